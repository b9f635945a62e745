// Drawing set-up of the 3D tests: a 64 x 64 headless view with a running scene.
#pragma once

#include "Fixtures3D.h"

#include "talp/foundation/Rect.h"
#include "tests/support/HeadlessScene.h"

#include <gtest/gtest.h>

#include <functional>

namespace talp {
class Camera;
class Node;
class Scene;
namespace test {

constexpr int kView = 64;

struct PixelBox
{
    int count = 0;
    int x0 = kView, y0 = kView, x1 = -1, y1 = -1; // inclusive
};

// The pixels for which the test holds, with their bounding rectangle.
PixelBox coveredPixels(const std::function<bool(const Pixel&)>& test);

bool isRed(const Pixel& p);

class Render3DTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Renders the node as the camera sees it (the camera visiting, its
    // projection loaded); without a camera, with the director's 2D projection.
    void render(Node* node, const Camera* camera = nullptr);

    Scene* scene = nullptr;
};

} // namespace test
} // namespace talp
