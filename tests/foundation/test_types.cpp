// Colour conversions, named constants, blend pairs and the GPU record layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "talp/foundation/Types.h"

using namespace talp;

TEST(ColorTypes, DefaultsAndOpacity)
{
    // A const object without an initialiser compiles only if the type sets up its own members, so
    // this line also pins down that default construction leaves nothing undefined.
    const Color4B transparent;
    EXPECT_EQ(transparent, Color4B(0, 0, 0, 0));
    EXPECT_EQ(Color3B(), Color3B(0, 0, 0));
    EXPECT_EQ(Color4F(), Color4F(0, 0, 0, 0));
    // Widening from three channels makes the colour opaque, even for black. Narrowing drops alpha
    // without scaling the other channels, so 9, 8, 7 stay as they are under alpha 6.
    EXPECT_EQ(Color4B(Color3B(1, 2, 3)), Color4B(1, 2, 3, 255));
    EXPECT_EQ(Color4B(Color3B()).a, 255);
    EXPECT_EQ(Color3B(Color4B(9, 8, 7, 6)), Color3B(9, 8, 7));
    // Bytes map to floats by dividing by 255, so 51 becomes 0.2. Alpha follows the same scale when
    // the source has one and is 1 when it has none.
    EXPECT_EQ(Color4F(Color3B(255, 0, 51)), Color4F(1, 0, 0.2f, 1));
    EXPECT_EQ(Color4F(Color4B(255, 0, 0, 51)), Color4F(1, 0, 0, 0.2f));
    EXPECT_EQ(Tex2F(), Tex2F(0, 0));
}

// The expected bytes come from three steps: multiply by 255, cut toward zero to a 32-bit integer,
// keep the low byte. 0.5 gives 127.5 and so 127; 0.999 gives 254.745 and so 254. Nothing is
// rounded or clamped to 0..255, which is why 2.0 ends at 254 and not at 255.
TEST(ColorTypes, FloatToByteTruncatesAndWraps)
{
    struct Case
    {
        float in;
        uint8_t out;
    };
    const Case cases[] = {
        {1.0f, 255},  {0.5f, 127}, {0.999f, 254},
        {0.0f, 0},    {-0.0f, 0},  {-0.1f, 231}, // -25.5 toward zero is -25, low byte 231
        {2.0f, 254},                             // 510 keeps its low byte
        {1e20f, 255},                            // saturates at INT32_MAX before the low byte is kept
        {-1e20f, 0},                             // INT32_MIN
        {NAN, 0},
    };
    for (const Case& c : cases) {
        const Color4B b(Color4F(c.in, c.in, c.in, c.in));
        EXPECT_EQ(b.r, c.out) << c.in;
        // Alpha goes through the same conversion as the colour channels, with no clamping of its
        // own.
        EXPECT_EQ(b.a, c.out) << c.in;
        EXPECT_EQ(Color3B(Color4F(c.in, 0, 0, 1)).r, c.out) << c.in;
    }

    // 127 / 255 has no exact float form, so the product with 255 must not land below 127, or the
    // cut would yield 126.
    const Color4F orange(Color3B(255, 127, 0));
    EXPECT_EQ(orange, Color4F(1, 127 / 255.0f, 0, 1));
    EXPECT_EQ(Color4B(orange), Color4B(255, 127, 0, 255));
}

// Because the way back truncates, one quotient that came out slightly low would lose a whole step.
// Trying all 256 values rules that out for both the three- and the four-channel source.
TEST(ColorTypes, EveryByteSurvivesTheFloatRoundTrip)
{
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int v = 0; v < 256; ++v) {
        const uint8_t b = static_cast<uint8_t>(v);
        const Color4B back(Color4F(Color3B(b, b, b)));
        EXPECT_EQ(back, Color4B(b, b, b, 255)) << v;
        EXPECT_EQ(Color4B(Color4F(Color4B(b, 0, 0, b))), Color4B(b, 0, 0, b)) << v;
    }
}

TEST(ColorTypes, NamedConstants)
{
    struct Named
    {
        const char* name;
        Color3B c3;
        Color4B c4;
        Color4F cf;
        Color3B bytes;
    };
    const Named table[] = {
        {"WHITE", Color3B::WHITE, Color4B::WHITE, Color4F::WHITE, {255, 255, 255}},
        {"YELLOW", Color3B::YELLOW, Color4B::YELLOW, Color4F::YELLOW, {255, 255, 0}},
        {"GREEN", Color3B::GREEN, Color4B::GREEN, Color4F::GREEN, {0, 255, 0}},
        {"BLUE", Color3B::BLUE, Color4B::BLUE, Color4F::BLUE, {0, 0, 255}},
        {"RED", Color3B::RED, Color4B::RED, Color4F::RED, {255, 0, 0}},
        {"MAGENTA", Color3B::MAGENTA, Color4B::MAGENTA, Color4F::MAGENTA, {255, 0, 255}},
        {"BLACK", Color3B::BLACK, Color4B::BLACK, Color4F::BLACK, {0, 0, 0}},
        {"ORANGE", Color3B::ORANGE, Color4B::ORANGE, Color4F::ORANGE, {255, 127, 0}},
        {"GRAY", Color3B::GRAY, Color4B::GRAY, Color4F::GRAY, {166, 166, 166}},
    };
    // The byte constants are compared in full, with alpha 255 for the four-channel one. For the
    // float constants just alpha is checked here, since their channels need not equal byte / 255.
    for (const Named& n : table) {
        EXPECT_EQ(n.c3, n.bytes) << n.name;
        EXPECT_EQ(n.c4, Color4B(n.bytes)) << n.name;
        EXPECT_EQ(n.cf.a, 1.0f) << n.name;
    }
    // The float constants are their own values, not conversions of the byte ones.
    EXPECT_EQ(Color4F::ORANGE, Color4F(1, 0.5f, 0, 1));
    // 0.65 is not 166 / 255, and converting it back gives 165.75, cut to 165 instead of the 166 in
    // the byte constant.
    EXPECT_EQ(Color4F::GRAY, Color4F(0.65f, 0.65f, 0.65f, 1));
    EXPECT_EQ(Color4F::MAGENTA, Color4F(1, 0, 1, 1));
    EXPECT_EQ(Color4F::BLACK, Color4F(0, 0, 0, 1));
}

TEST(BlendTypes, StandardPairs)
{
    EXPECT_EQ(BlendFunc::DISABLE.src, 1u);
    EXPECT_EQ(BlendFunc::DISABLE.dst, 0u);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(BlendFunc::ALPHA_PREMULTIPLIED, (BlendFunc{1, 0x303}));
    EXPECT_EQ(BlendFunc::ALPHA_NON_PREMULTIPLIED, (BlendFunc{0x302, 0x303}));
    EXPECT_EQ(BlendFunc::ADDITIVE, (BlendFunc{0x302, 1}));
    EXPECT_NE(BlendFunc::ADDITIVE, BlendFunc::ALPHA_NON_PREMULTIPLIED);
}

// The sizes add up without padding: 12 bytes of vertices, 4 of colour and 8 of texture coordinates
// make 24. A new, widened or reordered member shifts these offsets and breaks code that addresses
// the records by byte position.
TEST(VertexRecords, FixedLayouts)
{
    EXPECT_EQ(sizeof(V3F_C4B_T2F), 24u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F, vertices), 0u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F, colors), 12u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F, texCoords), 16u);
    EXPECT_EQ(sizeof(V3F_C4B_T2F_Quad), 96u);
    // The corner order is top-left, bottom-left, top-right, bottom-right in steps of 24 bytes, so
    // index lists built on that order depend on it.
    EXPECT_EQ(offsetof(V3F_C4B_T2F_Quad, tl), 0u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F_Quad, bl), 24u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F_Quad, tr), 48u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F_Quad, br), 72u);
    EXPECT_EQ(sizeof(V2F_C4B_T2F), 20u);
    EXPECT_EQ(offsetof(V2F_C4B_T2F, colors), 8u);
    EXPECT_EQ(offsetof(V2F_C4B_T2F, texCoords), 12u);
    EXPECT_EQ(sizeof(V2F_C4B_T2F_Triangle), 60u);
    // The third vertex starts after two records of 20 bytes.
    EXPECT_EQ(offsetof(V2F_C4B_T2F_Triangle, c), 40u);
    EXPECT_EQ(sizeof(Color4B), 4u);
    EXPECT_EQ(sizeof(Color4F), 16u);
}

TEST(TextTypes, AlignmentValuesAndFontDefinitionDefaults)
{
    EXPECT_EQ(static_cast<int>(TextHAlignment::LEFT), 0);
    EXPECT_EQ(static_cast<int>(TextHAlignment::CENTER), 1);
    EXPECT_EQ(static_cast<int>(TextHAlignment::RIGHT), 2);
    EXPECT_EQ(static_cast<int>(TextVAlignment::TOP), 0);
    EXPECT_EQ(static_cast<int>(TextVAlignment::CENTER), 1);
    EXPECT_EQ(static_cast<int>(TextVAlignment::BOTTOM), 2);
    // The enum takes four bytes, so narrowing its underlying type would change the size of
    // structures that hold it.
    EXPECT_EQ(sizeof(TextHAlignment), 4u);

    const FontDefinition def;
    EXPECT_TRUE(def._fontName.empty());
    EXPECT_EQ(def._fontSize, 0);
    // The defaults differ by axis: 1 is CENTER horizontally, while 0 is TOP vertically.
    EXPECT_EQ(static_cast<int>(def._alignment), 1);
    EXPECT_EQ(static_cast<int>(def._vertAlignment), 0);
    EXPECT_EQ(def._dimensions, Size::ZERO);
    EXPECT_EQ(def._fontFillColor, Color3B::WHITE);
    EXPECT_FALSE(def._shadow._shadowEnabled);
    EXPECT_EQ(def._shadow._shadowOffset, Size::ZERO);
    EXPECT_EQ(def._shadow._shadowBlur, 0.0f);
    EXPECT_EQ(def._shadow._shadowOpacity, 0.0f);
    EXPECT_FALSE(def._stroke._strokeEnabled);
    EXPECT_EQ(def._stroke._strokeColor, Color3B::BLACK);
    EXPECT_EQ(def._stroke._strokeSize, 0.0f);

    EXPECT_TRUE(EMPTY_TEXT.empty());
}
