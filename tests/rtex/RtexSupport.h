// Shared by the drawing-node tests: the headless 128 x 128 view, solid and
// quartered textures made in memory, and pixel helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "talp/foundation/ReleasePool.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "tests/support/HeadlessScene.h"

namespace rtex {

// Gives the drawing tests a headless GL view, in-memory textures and pixel predicates. The fixture
// attaches the view before each case and clears the current release pool after it, which lets go
// of autoreleased objects made in between. The predicates are plain functions so that count() can
// pass them on as pointers.
constexpr int kView = 128;

inline bool isRed(const talp::test::Pixel& p)
{
    return p.r > 200 && p.g < 50 && p.b < 50 && p.a > 200;
}
// Alpha alone is enough, so an opaque black pixel counts as lit.
inline bool isLit(const talp::test::Pixel& p)
{
    return p.r > 0 || p.g > 0 || p.b > 0 || p.a > 0;
}

// An opaque texture of one colour (0xRRGGBBAA); the caller owns the reference.
inline talp::Texture2D* solidTexture(int w, int h, uint32_t rgba)
{
    // Widening w first keeps the product from being computed in int.
    std::vector<unsigned char> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        // Shifts put red first in memory whatever the machine's byte order.
        px[i] = uint8_t(rgba >> 24);
        px[i + 1] = uint8_t(rgba >> 16);
        px[i + 2] = uint8_t(rgba >> 8);
        px[i + 3] = uint8_t(rgba);
    }
    auto* t = new talp::Texture2D();
    t->initWithData(px.data(), ssize_t(px.size()), talp::PixelFormat::RGBA8888, w, h, talp::Size(float(w), float(h)));
    return t;
}

// Image rows run top down: top-left red, top-right green, bottom-left blue, bottom-right white.
inline talp::Texture2D* quarteredTexture(int size)
{
    std::vector<unsigned char> px(size_t(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            unsigned char* p = &px[(size_t(y) * size + x) * 4];
            // Integer halving gives an odd size its extra row and column at the bottom and right:
            // size 5 splits into 2 and 3.
            const bool top = y < size / 2, left = x < size / 2;
            const uint32_t c = top ? (left ? 0xff0000ff : 0x00ff00ff) : (left ? 0x0000ffff : 0xffffffff);
            p[0] = uint8_t(c >> 24);
            p[1] = uint8_t(c >> 16);
            p[2] = uint8_t(c >> 8);
            p[3] = uint8_t(c);
        }
    }
    // As with solidTexture, the caller owns this reference and must release it.
    auto* t = new talp::Texture2D();
    t->initWithData(px.data(), ssize_t(px.size()), talp::PixelFormat::RGBA8888, size, size,
                    talp::Size(float(size), float(size)));
    return t;
}

class GLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the framework skip the test body.
        ASSERT_TRUE(talp::test::attachHeadlessView("rtex", kView, kView)) << "no headless GL surface";
    }
    void TearDown() override { talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear(); }

    talp::Renderer* renderer() { return talp::Director::getInstance()->getRenderer(); }
    int count(int x0, int y0, int x1, int y1, bool (*test)(const talp::test::Pixel&))
    {
        return talp::test::countPixels(x0, y0, x1, y1, test);
    }
};

} // namespace rtex
