// Shared set-up of the label tests: one headless GL surface with a 2D projection,
// the fixtures written once by make_fixtures.py, and pixel read-back helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "tests/support/HeadlessScene.h"

namespace talp {

class Node;

namespace test {

constexpr int kViewWidth = 128;
constexpr int kViewHeight = 128;
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const std::string& labelFixtureDir();
std::string fixture(const std::string& name);
// The CJK face, or empty when fontconfig does not know it.
std::string cjkFontPath();

class LabelGLTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Clears to transparent black, visits the node with the director's projection,
    // renders and waits for GL.
    void render(Node* node);
    // At GL coordinates (origin bottom left).
    Pixel pixel(int x, int y) { return readPixel(x, y); }
    int countLit(int x0, int y0, int x1, int y1)
    {
        return countPixels(x0, y0, x1, y1, [](const Pixel& p) { return p.a > 0; });
    }
};

} // namespace test
} // namespace talp
