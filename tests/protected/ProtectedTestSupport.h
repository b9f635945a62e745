// Shared by the protected-children, grid and parallax tests: a headless view,
// and a probe node that records what happens to it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "talp/scene/Node.h"

namespace talp {
namespace test {

constexpr int kViewWidth = 64;
constexpr int kViewHeight = 48;

// One shared record of probe events, in the order they happened.
std::vector<std::string>& events();

class Probe : public Node
{
public:
    static Probe* create(const std::string& id);

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    void onExitTransitionDidStart() override;
    void cleanup() override;

    std::string id;
};

class ProtectedGLTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};

// Every pixel of the view, bottom row first.
std::vector<uint32_t> readFrame();

} // namespace test
} // namespace talp
