// Shared set-up of the sprite tests: one headless GL context for the program, a
// fixture folder written once by make_fixtures.py, and pixel helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace talp {

class Node;

namespace test {

constexpr int kViewWidth = 128;
constexpr int kViewHeight = 128;

// The folder holding the generated sheets, animation lists and images.
const std::string& fixtureDir();

// Draws nothing itself: a GL context is current, the director's view is the
// 128 x 128 surface with a 2D projection, and the sprite caches are empty.
class SpriteGLTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Clears to transparent black, visits the node with the director's
    // projection, renders, and reads back.
    void render(Node* node);
    // 0xRRGGBBAA at GL coordinates (origin bottom left).
    uint32_t pixel(int x, int y);
};

} // namespace test
} // namespace talp
