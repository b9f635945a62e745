// Shared set-up of the draw-node and clipping tests: one 128 x 128 headless
// surface for the program, a node that runs a function inside a render
// command, and pixel helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "talp/render/CustomCommand.h"
#include "talp/scene/Node.h"
#include "tests/support/HeadlessScene.h"

namespace talp {
namespace test {

constexpr int kViewSize = 128;

class DrawGLTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    void render(Node* node);
    // 0xRRGGBBAA at GL coordinates (origin bottom left).
    static uint32_t pixel(int x, int y) { return readPixel(x, y).rgba(); }
    static bool lit(int x, int y) { return readPixel(x, y).a != 0; }
    // Number of pixels with any alpha in the square of the given half size around (x, y).
    static int litAround(int x, int y, int half);
    static int64_t batches();
    static int64_t vertices();
};

// Runs a function at render time, where the node's command falls in the order.
class CallbackNode : public Node
{
public:
    static CallbackNode* create(std::function<void()> callback);
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

private:
    std::function<void()> _callback;
    CustomCommand _command;
};

} // namespace test
} // namespace talp
