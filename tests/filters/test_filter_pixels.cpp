// What the filters draw, read back from the headless surface and compared with
// the formulas worked out on the CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "talp/extra/filters/BrightnessFilter.h"
#include "talp/extra/filters/ContrastFilter.h"
#include "talp/extra/filters/CustomFilter.h"
#include "talp/extra/filters/DropShadowFilter.h"
#include "talp/extra/filters/FilteredSpriteWithOne.h"
#include "talp/extra/filters/GrayFilter.h"
#include "talp/extra/filters/HBlurFilter.h"
#include "talp/extra/filters/HueFilter.h"
#include "talp/extra/filters/MaskFilter.h"
#include "talp/extra/filters/SaturationFilter.h"
#include "talp/extra/filters/SepiaFilter.h"
#include "talp/extra/filters/SharpenFilter.h"
#include "talp/extra/filters/VBlurFilter.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/scene/SpriteFrameCache.h"
#include "tests/filters/FilterTestSupport.h"

using namespace talp;
using namespace talp::extension;

namespace {

// Components are fractions of full intensity. They may leave the range 0 to 1 while a formula is
// worked out, and toByte brings them back.
struct Rgb
{
    float r, g, b;
};

int toByte(float v)
{
    // Clamping comes first, as the surface stores nothing outside 0 to 1. Then the value is
    // rounded: 0.5 gives 127.5 and so 128, and 1.2 gives 255.
    return int(std::lround(std::min(1.f, std::max(0.f, v)) * 255.f));
}

// The default tolerance of 2 levels absorbs rounding differences between the shader and the
// formulas here.
void expectPixel(int x, int y, int r, int g, int b, int a, int tolerance = 2)
{
    const test::Pixel p = test::readPixel(x, y);
    EXPECT_NEAR(p.r, r, tolerance) << "r at " << x << "," << y;
    EXPECT_NEAR(p.g, g, tolerance) << "g at " << x << "," << y;
    EXPECT_NEAR(p.b, b, tolerance) << "b at " << x << "," << y;
    EXPECT_NEAR(p.a, a, tolerance) << "a at " << x << "," << y;
}

class FilterPixels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so the cases need no check of
        // their own.
        if (!test::filterViewReady()) GTEST_SKIP() << "no headless GL surface";
    }

    // An opaque 16 x 16 sprite of one colour drawn through the filter; the centre pixel.
    void drawSolid(Filter* filter, Color4B colour)
    {
        test::renderNode(test::spriteWith(test::solidTexture(16, 16, colour), filter));
    }
};

TEST_F(FilterPixels, GrayUsesTheLumaWeightsAndKeepsAlpha)
{
    drawSolid(GrayFilter::create(), Color4B(200, 100, 50, 255));
    // For this colour the sum is 59.8 + 58.7 + 5.7 = 124.2, so each channel should read 124.
    const int grey = toByte((0.299f * 200 + 0.587f * 100 + 0.114f * 50) / 255.f);
    expectPixel(8, 8, grey, grey, grey, 255);

    // Other weights; the vertex colour tints the result.
    FilteredSpriteWithOne* sprite = test::spriteWith(test::solidTexture(16, 16, Color4B(200, 100, 50, 255)),
                                                     GrayFilter::create(0.f, 1.f, 0.f, 0.f));
    // With all the weight on green the grey is 100, and a tint without green then leaves 100, 0,
    // 100.
    sprite->setColor(Color3B(255, 0, 255));
    test::renderNode(sprite);
    expectPixel(8, 8, 100, 0, 100, 255);
}

TEST_F(FilterPixels, BrightnessContrastAndSaturationFollowTheirFormulas)
{
    const Color4B colour(100, 150, 200, 255);
    // The same colour as above, as fractions: the bytes go into the texture and these go into the
    // formulas.
    const Rgb c{100 / 255.f, 150 / 255.f, 200 / 255.f};
    struct Case
    {
        const char* name;
        std::function<Filter*()> make;
        std::function<Rgb(Rgb)> expect;
    };
    const Case cases[] = {
        {"brightness +0.2", [] { return BrightnessFilter::create(0.2f); },
         [](Rgb v) {
             return Rgb{v.r + 0.2f, v.g + 0.2f, v.b + 0.2f};
         }},
        {"brightness -0.5", [] { return BrightnessFilter::create(-0.5f); },
         [](Rgb v) {
             // Red falls below zero here (100 - 127.5), so this case also covers clamping at the
             // dark end.
             return Rgb{v.r - 0.5f, v.g - 0.5f, v.b - 0.5f};
         }},
        {"contrast 2", [] { return ContrastFilter::create(2.f); },
         [](Rgb v) {
             // Distances from the middle are doubled: blue 200 becomes 272.5 in byte terms and is
             // clamped to 255, while red 100 drops to about 72.
             return Rgb{(v.r - 0.5f) * 2 + 0.5f, (v.g - 0.5f) * 2 + 0.5f, (v.b - 0.5f) * 2 + 0.5f};
         }},
        {"contrast 0", [] { return ContrastFilter::create(0.f); },
         [](Rgb) {
             return Rgb{0.5f, 0.5f, 0.5f};
         }},
        {"saturation 0", [] { return SaturationFilter::create(0.f); },
         [](Rgb v) {
             // The luma of this colour is 21.25 + 107.31 + 14.42, about 143, and all three
             // channels take it.
             const float l = 0.2125f * v.r + 0.7154f * v.g + 0.0721f * v.b;
             return Rgb{l, l, l};
         }},
        {"saturation 1.5", [] { return SaturationFilter::create(1.5f); },
         [](Rgb v) {
             const float l = 0.2125f * v.r + 0.7154f * v.g + 0.0721f * v.b;
             // A factor above 1 pushes channels away from the luma: red goes from 100 to about
             // 78.5 and blue from 200 to about 228.5.
             return Rgb{l + (v.r - l) * 1.5f, l + (v.g - l) * 1.5f, l + (v.b - l) * 1.5f};
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        drawSolid(k.make(), colour);
        const Rgb e = k.expect(c);
        expectPixel(8, 8, toByte(e.r), toByte(e.g), toByte(e.b), 255);
    }
}

TEST_F(FilterPixels, HueRotatesInYiqSpace)
{
    const Rgb c{200 / 255.f, 60 / 255.f, 30 / 255.f};
    // The same quarter turn that is passed to the filter below as 90 degrees.
    const float adjust = float(M_PI / 2);
    const float y = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
    float i = 0.595716f * c.r - 0.274453f * c.g - 0.321263f * c.b;
    float q = 0.211456f * c.r - 0.522591f * c.g + 0.31135f * c.b;
    const float hue = std::atan2(q, i) - adjust;
    const float chroma = std::sqrt(i * i + q * q);
    i = chroma * std::cos(hue);
    q = chroma * std::sin(hue);
    // The way back to RGB can leave the valid range: blue comes out near -0.32 here and is
    // expected as 0.
    const Rgb e{y + 0.9563f * i + 0.6210f * q, y - 0.2721f * i - 0.6474f * q, y - 1.1070f * i + 1.7046f * q};

    drawSolid(HueFilter::create(90.f), Color4B(200, 60, 30, 255));
    expectPixel(8, 8, toByte(e.r), toByte(e.g), toByte(e.b), 255);

    // A full turn leaves the colour as it was.
    drawSolid(HueFilter::create(360.f), Color4B(200, 60, 30, 255));
    // Adding a full circle to the angle gives the same sine and cosine, so the result must match
    // the input.
    expectPixel(8, 8, 200, 60, 30, 255);
}

TEST_F(FilterPixels, SharpenRaisesTheEdgeBetweenTwoGreys)
{
    // Left half 100, right half 200; taps one texel apart, sharpness 1.
    Texture2D* texture = test::makeTexture(
        8, 8, [](int x, int) { return x < 4 ? Color4B(100, 100, 100, 255) : Color4B(200, 200, 200, 255); });
    // Tap distances are in texture coordinates, so 1/8 is one texel of this 8 x 8 texture.
    test::renderNode(test::spriteWith(texture, SharpenFilter::create(1.f, 1.f / 8, 1.f / 8)));
    // Away from the edge the four neighbours equal the centre, and 5 x 100 - 4 x 100 leaves 100 as
    // it was.
    expectPixel(1, 4, 100, 100, 100, 255);
    // 5 x 100 - (100 + 200 + 100 + 100) = 0 and 5 x 200 - (100 + 200 + 200 + 200) > 255.
    expectPixel(3, 4, 0, 0, 0, 255);
    expectPixel(4, 4, 255, 255, 255, 255);
    expectPixel(6, 4, 200, 200, 200, 255);
}

TEST_F(FilterPixels, SepiaIsOpaqueEvenOverTransparentTexels)
{
    drawSolid(SepiaFilter::create(1.f), Color4B(0, 0, 0, 0));
    expectPixel(8, 8, 0, 0, 0, 255);

    const Rgb c{100 / 255.f, 150 / 255.f, 200 / 255.f};
    const float grey = 0.299f * c.r + 0.587f * c.g + 0.144f * c.b;
    drawSolid(SepiaFilter::create(1.f), Color4B(100, 150, 200, 255));
    // Each channel moves three quarters of the way to its tone, which is the grey times 1.2 for
    // red, 1 for green and 0.8 for blue. With a grey of 146.75, red goes from 100 to 157, green
    // from 150 to 148 and blue from 200 to 138.
    expectPixel(8, 8, toByte(c.r + (grey * 1.2f - c.r) * 0.75f), toByte(c.g + (grey - c.g) * 0.75f),
                toByte(c.b + (grey * 0.8f - c.b) * 0.75f), 255);
}

TEST_F(FilterPixels, FifteenTapBlurSpreadsALineOneTexelPerTap)
{
    // A radius of 0.07 on 100 texels puts the taps one texel apart.
    Texture2D* line = test::makeTexture(
        100, 4, [](int x, int) { return x == 50 ? Color4B(255, 255, 255, 255) : Color4B(0, 0, 0, 255); });
    test::renderNode(test::spriteWith(line, HBlurFilter::create(0.07f)));
    // Indexed by the distance from the centre tap. The first weight is used once and the other
    // seven on both sides, which makes 15 taps with a sum of about 1.
    const float weights[] = {0.159576912161f,  0.147308056121f,  0.115876621105f,   0.0776744219933f,
                             0.0443683338718f, 0.0215963866053f, 0.00895781211794f, 0.0044299121055113265f};
    for (int k = 0; k <= 7; ++k) {
        SCOPED_TRACE(k);
        // Only one column is lit, so a pixel k columns away receives exactly weight k: 41 on the
        // line itself and 1 at a distance of 7.
        const int v = toByte(weights[k]);
        expectPixel(50 + k, 2, v, v, v, 255);
        expectPixel(50 - k, 2, v, v, v, 255);
    }
    // Ten columns away is beyond the seventh tap, so nothing of the line arrives.
    expectPixel(60, 2, 0, 0, 0, 255);

    // The vertical blur leaves a vertical line alone.
    Texture2D* column = test::makeTexture(
        20, 20, [](int x, int) { return x == 10 ? Color4B(255, 255, 255, 255) : Color4B(0, 0, 0, 255); });
    test::renderNode(test::spriteWith(column, VBlurFilter::create(0.2f)));
    // Every tap up or down the column reads the same white, and weights that sum to 1 give it back
    // unchanged.
    expectPixel(10, 10, 255, 255, 255, 255);
    expectPixel(11, 10, 0, 0, 0, 255);
}

TEST_F(FilterPixels, DropShadowDarkensByWindowPosition)
{
    auto expected = [](int x, int y, Rgb c) {
        // Positions are measured against a fixed 480 x 320, not against the size of the test view,
        // so the view covers only one corner of that area.
        const float rx = 480.f, ry = 320.f;
        // The half addresses the centre of the pixel, where the fragment is evaluated.
        float px = (x + 0.5f) / rx - 0.5f;
        const float py = (y + 0.5f) / ry - 0.5f;
        px *= rx / ry;
        const float len = std::sqrt(px * px + py * py);
        // A smooth step with falling edges: 0 from a distance of 0.75 outwards and 1 from 0.30
        // inwards. Pixel (4, 4) lies at about 0.88 and gets 0, which halves its colour; pixel
        // (144, 114) lies at about 0.33 and gets about 0.99.
        const float t = std::min(1.f, std::max(0.f, (len - 0.75f) / (0.30f - 0.75f)));
        const float vignette = t * t * (3 - 2 * t);
        Rgb v{c.r + (c.r * vignette - c.r) * 0.5f, c.g + (c.g * vignette - c.g) * 0.5f,
              c.b + (c.b * vignette - c.b) * 0.5f};
        const float grey = 0.299f * v.r + 0.587f * v.g + 0.144f * v.b;
        return Rgb{v.r + (grey * 1.2f - v.r) * 0.75f, v.g + (grey - v.g) * 0.75f, v.b + (grey * 0.8f - v.b) * 0.75f};
    };
    const Rgb c{0.8f, 0.6f, 0.4f};
    FilteredSpriteWithOne* sprite =
        test::spriteWith(test::solidTexture(16, 16, Color4B(204, 153, 102, 255)), DropShadowFilter::create());
    test::renderNode(sprite);
    // Kept now because the second render replaces the surface that this pixel is read from.
    const test::Pixel near = test::readPixel(4, 4);
    Rgb e = expected(4, 4, c);
    expectPixel(4, 4, toByte(e.r), toByte(e.g), toByte(e.b), 255);

    // The same texel further into the window is darkened less.
    sprite->setPosition(Vec2(140, 110));
    test::renderNode(sprite);
    e = expected(144, 114, c);
    expectPixel(144, 114, toByte(e.r), toByte(e.g), toByte(e.b), 255);
    EXPECT_GT(int(test::readPixel(144, 114).r), int(near.r));
}

TEST_F(FilterPixels, MaskKeepsThePictureWhereTheMaskHasAlpha)
{
    Texture2D* maskTexture =
        test::makeTexture(16, 16, [](int x, int) { return x < 8 ? Color4B(255, 255, 255, 255) : Color4B(0, 0, 0, 0); });
    // The filter finds its mask by name, so the frame has to be in the cache before the filter is
    // created.
    SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(maskTexture, Rect(0, 0, 16, 16)),
                                                    "filters-mask-left");
    FilteredSpriteWithOne* sprite = test::spriteWith(test::solidTexture(16, 16, Color4B(255, 0, 0, 255)),
                                                     MaskFilter::createWithSpriteFrameName("filters-mask-left"));
    test::renderNode(sprite);
    expectPixel(3, 8, 255, 0, 0, 255);
    // Under a transparent mask texel the alpha goes to 0 along with the colour.
    expectPixel(12, 8, 0, 0, 0, 0);

    // No mask, or a mask that cannot be made, leaves the sprite's picture.
    FilteredSpriteWithOne* plain = test::spriteWith(test::solidTexture(16, 16, Color4B(0, 255, 0, 255)),
                                                    MaskFilter::createWithSpriteFrameName("no-such-frame"));
    test::renderNode(plain);
    expectPixel(12, 8, 0, 255, 0, 255);
    FilteredSpriteWithOne* missingFile =
        test::spriteWith(test::solidTexture(16, 16, Color4B(0, 255, 0, 255)), MaskFilter::create("/no/such/mask.png"));
    test::renderNode(missingFile);
    expectPixel(12, 8, 0, 255, 0, 255);
}

TEST_F(FilterPixels, CustomProgramDrawsWithItsJsonUniforms)
{
    // The shader goes to disk because the JSON refers to it by path. Adding u_unused to the output
    // keeps the uniform active in the program and makes its value visible in the pixel.
    const std::string frag = test::writeFile("custom-scale.fsh", R"(
varying vec2 v_texCoord;
uniform vec4 u_colour;
uniform float u_scale;
uniform vec2 u_unused;
void main()
{
    gl_FragColor = vec4(u_colour.rgb * u_scale, 1.0) + vec4(u_unused, 0.0, 0.0);
}
)");
    // Five numbers fit no vector type and "note" names no uniform, so neither may affect the
    // drawing. If the first two numbers reached u_unused, red and green would saturate at 255.
    const std::string json = "{\"frag\": \"" + frag +
                             "\", \"shaderName\": \"filters-custom-scale\", \"u_colour\": [0.2, 0.4, 0.6, 1.0], "
                             "\"u_scale\": 0.5, \"u_unused\": [1, 2, 3, 4, 5], \"note\": \"text\"}";
    CustomFilter* filter = CustomFilter::create(json);
    ASSERT_NE(filter->getGLProgramState(), nullptr);
    drawSolid(filter, Color4B(255, 255, 255, 255));
    // The colour 0.2, 0.4, 0.6 times the scale 0.5. The white texture plays no part, as the shader
    // does not sample it.
    expectPixel(8, 8, toByte(0.1f), toByte(0.2f), toByte(0.3f), 255);
}

} // namespace
