/*
 * Exercises FontFreeType on a real DejaVu face: glyph sets, cached face data, bitmaps, outlines,
 * kerning and distance fields. Fonts come from create() and go back with release(), and that
 * pairing matters across tests, because face data is cached per path and one test begins by
 * asserting that nothing is cached. Kerning arrays, distance maps and the two-channel bitmaps of
 * outlined fonts are freed with delete[], while plain bitmaps are not. Many expectations are
 * relations, between two fonts or between a font and its FreeType face, so they do not depend on
 * exact glyph shapes.
 */
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TextTestSupport.h"
#include "talp/foundation/StringUtils.h"
#include "talp/scene/Director.h"
#include "talp/text/FontAtlas.h"
#include "talp/text/FontFreeType.h"

namespace talp {
namespace {

using test::kDejaVu;

class FontFreeTypeTest : public test::TextGLTest
{
};

TEST_F(FontFreeTypeTest, GlyphSetsHoldTheirFixedCharacters)
{
    FontFreeType* font = FontFreeType::create(kDejaVu, 12, GlyphSet::NEHE, nullptr);
    ASSERT_NE(font, nullptr);
    std::string nehe = font->getGlyphCharacters();
    EXPECT_EQ(nehe.size(), 95u);
    EXPECT_EQ(nehe.front(), '!');
    EXPECT_EQ(nehe.back(), ' ');

    font->setGlyphSet(GlyphSet::ASCII);
    // Counted in UTF-16 because a character beyond ASCII takes several bytes in UTF-8, so the size
    // of the raw string would not be the number of characters.
    std::u16string ascii;
    ASSERT_TRUE(StringUtils::utf8ToUtf16(font->getGlyphCharacters(), ascii));
    EXPECT_EQ(ascii.size(), 189u);
    // The quote comes before the exclamation mark here, while NEHE starts with the exclamation
    // mark; the space is last in both.
    EXPECT_EQ(ascii[0], u'"');
    EXPECT_EQ(ascii[1], u'!');
    EXPECT_EQ(ascii[2], u'#');
    EXPECT_EQ(ascii[188], u' ');

    font->setGlyphSet(GlyphSet::CUSTOM, "xyz");
    EXPECT_STREQ(font->getGlyphCharacters(), "xyz");
    // A null custom set replaces "xyz" instead of leaving it in place.
    font->setGlyphSet(GlyphSet::CUSTOM, nullptr);
    EXPECT_EQ(font->getGlyphCharacters(), nullptr);
    font->setGlyphSet(GlyphSet::DYNAMIC);
    EXPECT_EQ(font->getGlyphCharacters(), nullptr);
    font->release();
}

TEST_F(FontFreeTypeTest, FaceDataIsSharedBetweenSizesAndDroppedWithTheLastFont)
{
    // Holds only if every earlier font of this path in the process has been released.
    ASSERT_FALSE(FontFreeType::isFaceDataCached(kDejaVu));
    FontFreeType* small = FontFreeType::create(kDejaVu, 12, GlyphSet::DYNAMIC, nullptr);
    FontFreeType* large = FontFreeType::create(kDejaVu, 30, GlyphSet::DYNAMIC, nullptr);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(FontFreeType::isFaceDataCached(kDejaVu));
    EXPECT_LT(small->getMaxHeight(), large->getMaxHeight());
    EXPECT_GT(small->getAscender(), 0);
    EXPECT_LE(small->getAscender(), small->getMaxHeight());
    // The larger font still uses the shared data, so the first release must keep the entry and
    // only the second may drop it.
    small->release();
    EXPECT_TRUE(FontFreeType::isFaceDataCached(kDejaVu));
    large->release();
    EXPECT_FALSE(FontFreeType::isFaceDataCached(kDejaVu));
}

TEST_F(FontFreeTypeTest, UnreadableOrForeignFilesGiveNoFontAndLeaveNoCacheEntry)
{
    const std::string missing = "/nonexistent/font.ttf";
    EXPECT_EQ(FontFreeType::create(missing, 12, GlyphSet::DYNAMIC, nullptr), nullptr);
    EXPECT_FALSE(FontFreeType::isFaceDataCached(missing));
    const std::string notAFont = test::textFixtureDir() + "/font.fnt";
    // This path fails later than the missing one: the file can be read but is no font, and its
    // bytes must not stay cached.
    EXPECT_EQ(FontFreeType::create(notAFont, 12, GlyphSet::DYNAMIC, nullptr), nullptr);
    EXPECT_FALSE(FontFreeType::isFaceDataCached(notAFont));
}

TEST_F(FontFreeTypeTest, SpaceHasAdvanceButNoImageAndMissingGlyphHasNeither)
{
    FontFreeType* font = FontFreeType::create(kDejaVu, 20, GlyphSet::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    long w = -1, h = -1;
    Rect rect;
    int advance = 0;
    // A null bitmap alone does not mean a missing glyph; the advance tells a blank character,
    // above 0, from an absent one, exactly 0.
    EXPECT_EQ(font->getGlyphBitmap(u' ', w, h, rect, advance), nullptr);
    EXPECT_GT(advance, 0);

    unsigned char* image = font->getGlyphBitmap(u'A', w, h, rect, advance);
    ASSERT_NE(image, nullptr);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    EXPECT_EQ(rect.size.width, float(w));
    EXPECT_LT(rect.origin.y, 0); // the glyph rises above the baseline

    // Stale non-zero values go in first, so the zeros below prove that the call resets its outputs
    // when the glyph is missing.
    advance = 7;
    rect.size.width = 5;
    // A private-use code point DejaVu does not cover.
    EXPECT_EQ(font->getGlyphBitmap(char16_t(0xE000), w, h, rect, advance), nullptr);
    EXPECT_EQ(advance, 0);
    EXPECT_EQ(rect.size.width, 0);
    font->release();
}

TEST_F(FontFreeTypeTest, OutlineWidensAdvanceByTwiceTheScaledOutline)
{
    Director* director = Director::getInstance();
    const float oldScale = director->getContentScaleFactor();
    for (float scale : {1.0f, 2.0f}) {
        director->setContentScaleFactor(scale);
        FontFreeType* plain = FontFreeType::create(kDejaVu, 16, GlyphSet::DYNAMIC, nullptr);
        // The last two arguments are the distance field flag and the outline size before content
        // scaling.
        FontFreeType* outlined = FontFreeType::create(kDejaVu, 16, GlyphSet::DYNAMIC, nullptr, false, 2);
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(outlined, nullptr);
        EXPECT_EQ(outlined->getOutlineSize(), 2 * scale);
        for (char16_t c : std::u16string(u"AgW")) {
            long pw, ph, ow, oh;
            Rect pr, orr;
            int pa, oa;
            ASSERT_NE(plain->getGlyphBitmap(c, pw, ph, pr, pa), nullptr);
            unsigned char* blend = outlined->getGlyphBitmap(c, ow, oh, orr, oa);
            ASSERT_NE(blend, nullptr);
            // The outline is added on both sides: size 2 gives 2 + 2 = 4 more pixels at scale 1,
            // and 4 + 4 = 8 at scale 2.
            EXPECT_EQ(oa, pa + int(4 * scale)) << "scale " << scale;
            EXPECT_GE(ow, pw);
            EXPECT_GE(oh, ph);
            EXPECT_EQ(orr.size.width, float(ow));
            // Both channels carry coverage: the outline in byte 0, the glyph in byte 1.
            int outlineSum = 0, glyphSum = 0;
            for (long i = 0; i < ow * oh; ++i) {
                outlineSum += blend[i * 2];
                glyphSum += blend[i * 2 + 1];
            }
            // The outline channel covers the glyph grown by its rim, so it must add up to more
            // than the glyph channel.
            EXPECT_GT(outlineSum, glyphSum);
            EXPECT_GT(glyphSum, 0);
            delete[] blend;
        }
        plain->release();
        outlined->release();
    }
    director->setContentScaleFactor(oldScale);
}

TEST_F(FontFreeTypeTest, AnOutlineTakesPrecedenceOverADistanceField)
{
    FontFreeType* font = FontFreeType::create(kDejaVu, 16, GlyphSet::DYNAMIC, nullptr, true, 2);
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(font->isDistanceFieldEnabled());
    EXPECT_GT(font->getOutlineSize(), 0.0f);
    // An outline of 0 counts as none, so the same flag now takes effect.
    FontFreeType* field = FontFreeType::create(kDejaVu, 16, GlyphSet::DYNAMIC, nullptr, true, 0);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isDistanceFieldEnabled());
    font->release();
    field->release();
}

TEST_F(FontFreeTypeTest, KerningLandsOnTheSecondLetterAndAgreesWithTheFace)
{
    FontFreeType* font = FontFreeType::create(kDejaVu, 40, GlyphSet::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    int count = -1;
    EXPECT_EQ(font->getHorizontalKernings(u"", count), nullptr);

    const std::u16string text = u"AVATAR To Wa y.";
    int* kern = font->getHorizontalKernings(text, count);
    ASSERT_NE(kern, nullptr);
    ASSERT_EQ(count, int(text.size()));
    // Entry c is the shift between characters c - 1 and c, so the first one has no partner and
    // stays 0.
    EXPECT_EQ(kern[0], 0);
    FT_Face face = font->getFace();
    bool anyNonZero = false;
    for (int c = 1; c < count; ++c) {
        int expected = 0;
        if (FT_HAS_KERNING(face)) {
            FT_Vector v;
            FT_UInt a = FT_Get_Char_Index(face, text[c - 1]), b = FT_Get_Char_Index(face, text[c]);
            // Glyph index 0 means the face lacks the character, and such a pair expects no
            // kerning. FreeType returns 26.6 fixed point, already rounded to whole pixels in this
            // mode, so the shift loses nothing: -192 becomes -3.
            if (a && b && FT_Get_Kerning(face, a, b, FT_KERNING_DEFAULT, &v) == 0) expected = int(v.x >> 6);
        }
        EXPECT_EQ(kern[c], expected) << "pair " << c;
        anyNonZero |= kern[c] != 0;
    }
    // Without this, a text whose pairs all came out as 0 on both sides would pass the loop
    // unnoticed.
    if (FT_HAS_KERNING(face)) {
        EXPECT_TRUE(anyNonZero) << "AV should be kerned";
    }
    delete[] kern;
    font->release();
}

TEST(DistanceFieldTest, FieldIsPaddedAndReadsOutsideEdgeAndInside)
{
    // A 20 x 20 square in the middle of a 40 x 40 image.
    const int w = 40, h = 40;
    std::vector<unsigned char> img(w * h, 0);
    for (int r = 10; r < 30; ++r)
        for (int c = 10; c < 30; ++c)
            img[r * w + c] = 255;
    unsigned char* field = FontFreeType::makeDistanceMap(img.data(), w, h);
    ASSERT_NE(field, nullptr);
    // The map has 3 extra pixels on each side, so a row is 46 wide and the last of the 46 rows is
    // h + 5 = 45.
    const int fw = w + 6;
    auto at = [&](int c, int r) { return int(field[r * fw + c]); }; // grid column c = image column c - 3
    EXPECT_EQ(at(0, 0), 0);                                         // far outside
    EXPECT_EQ(at(0, h + 5), 0);                                     // the padding rows below the image
    // Grid row 20 is image row 17, which crosses the square's rows 10 to 29 well away from its
    // corners.
    EXPECT_EQ(at(3 + 20, 20), 255);                                 // deep inside
    // The edge reads as about half of 255; the tolerance allows for a pixel's centre not lying
    // exactly on it.
    EXPECT_NEAR(at(3 + 10, 20), 128, 16);                           // the square's first column
    // The field rises steadily from outside across the edge into the square.
    for (int c = 0; c < 3 + 20; ++c)
        EXPECT_LE(at(c, 20), at(c + 1, 20)) << c;
    delete[] field;
}

} // namespace
} // namespace talp
