/*
 * Checks bitmap fonts from the bottom up: the configuration parsed from a text or a binary file,
 * the kerning that FontFNT derives for a string, and the atlas that FontAtlasCache builds and
 * shares. The expected numbers belong to the fixture files and must change together with them.
 * Each atlas taken from the cache is given back with releaseAtlas, while configurations and fonts
 * are left to the cache purge and the pool drain in TearDown.
 */
#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "talp/render/Texture2D.h"
#include "talp/text/BMFontConfiguration.h"
#include "talp/text/FontAtlas.h"
#include "talp/text/FontAtlasCache.h"
#include "talp/text/FontFNT.h"

namespace talp {
namespace {

class BitmapFontTest : public test::TextGLTest
{
protected:
    void TearDown() override
    {
        // Cached font data goes first and the base class drains the pool after it, so the next
        // test starts from the files again.
        FontFNT::purgeCachedData();
        test::TextGLTest::TearDown();
    }
    static std::string path(const char* name) { return test::textFixtureDir() + "/" + name; }
};

TEST_F(BitmapFontTest, TextAndBinaryFormsLoadTheSameFont)
{
    BMFontConfiguration* text = BMFontConfiguration::create(path("font.fnt"));
    BMFontConfiguration* binary = BMFontConfiguration::create(path("font_bin.fnt"));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(binary, nullptr);
    // Both forms face the same expectations, and the trace tells which of them failed.
    for (BMFontConfiguration* c : {text, binary}) {
        SCOPED_TRACE(c == text ? "text" : "binary");
        EXPECT_EQ(c->getCommonHeight(), 16);
        EXPECT_EQ(c->getPadding().top, 1);
        EXPECT_EQ(c->getPadding().right, 2);
        EXPECT_EQ(c->getPadding().bottom, 3);
        EXPECT_EQ(c->getPadding().left, 4);
        EXPECT_EQ(c->getAtlasName(), path("page.png")); // no carriage return kept in values
        EXPECT_EQ(c->getCharacterSet(), (std::set<unsigned>{32, 65, 66, 67}));
        EXPECT_EQ(c->getKerningDictionary().size(), 7u);
        EXPECT_EQ(c->kerningAmount(65, 66), -2);
        EXPECT_EQ(c->kerningAmount(65, 32), 5);
        EXPECT_EQ(c->kerningAmount(67, 67), 0);
    }
    // Equal sizes, together with at() throwing for an id the binary form lacks, prove that both
    // dictionaries hold the same ids.
    ASSERT_EQ(text->getFontDefDictionary().size(), binary->getFontDefDictionary().size());
    for (const auto& p : text->getFontDefDictionary()) {
        const BMFontDef& a = p.second;
        const BMFontDef& b = binary->getFontDefDictionary().at(p.first);
        EXPECT_EQ(a.rect.origin.x, b.rect.origin.x) << p.first;
        EXPECT_EQ(a.rect.origin.y, b.rect.origin.y);
        EXPECT_EQ(a.rect.size.width, b.rect.size.width);
        EXPECT_EQ(a.rect.size.height, b.rect.size.height);
        EXPECT_EQ(a.xOffset, b.xOffset);
        EXPECT_EQ(a.yOffset, b.yOffset);
        EXPECT_EQ(a.xAdvance, b.xAdvance);
    }
    const BMFontDef& a = text->getFontDefDictionary().at(65);
    EXPECT_EQ(a.rect.origin.x, 30); // the later definition of a repeated id wins
    EXPECT_EQ(a.xAdvance, 12);
    EXPECT_EQ(text->getFontDefDictionary().at(67).xOffset, -1);
}

TEST_F(BitmapFontTest, BrokenFilesGiveNoConfiguration)
{
    EXPECT_EQ(BMFontConfiguration::create(path("empty.fnt")), nullptr);
    EXPECT_EQ(BMFontConfiguration::create(path("missing.fnt")), nullptr);
    // A block reaching past the end stops reading; what came before is kept.
    BMFontConfiguration* cut = BMFontConfiguration::create(path("font_cut.fnt"));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->getCommonHeight(), 16);
    EXPECT_TRUE(cut->getCharacterSet().empty());
    EXPECT_EQ(FontFNT::create(path("font_cut.fnt")), nullptr); // no page image named
}

TEST_F(BitmapFontTest, KerningLandsOnTheFirstLetterOfEachPair)
{
    FontFNT* font = FontFNT::create(path("font.fnt"));
    ASSERT_NE(font, nullptr);
    int count = 0;
    int* kern = font->getHorizontalKernings(u"ABCA A", count);
    ASSERT_NE(kern, nullptr);
    ASSERT_EQ(count, 6);
    // Entry i is the kerning between letter i and the one after it: A-B is -2, B-C 1, C-A 3,
    // A-space 5 and space-A -4. The last letter has no follower and gets 0.
    const int expected[] = {-2, 1, 3, 5, -4, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(kern[i], expected[i]) << i;
    // The caller owns the array and frees it with delete[]. The empty string below gives null, so
    // there is nothing to free.
    delete[] kern;
    EXPECT_EQ(font->getHorizontalKernings(u"", count), nullptr);
}

TEST_F(BitmapFontTest, AtlasHoldsEveryCharacterOverThePageImageAndIsSharedAcrossOffsets)
{
    FontAtlas* atlas = FontAtlasCache::getBitmapFontAtlas(path("font.fnt"), Vec2(5, 7));
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getCommonLineHeight(), 16);
    ASSERT_NE(atlas->getTexture(0), nullptr);
    EXPECT_EQ(atlas->getTexture(0)->getPixelsWide(), 64);
    EXPECT_EQ(atlas->getLetterCount(), 4u);
    // False is no error here: the four letters were already in the atlas when it was built.
    EXPECT_FALSE(atlas->prepareLetters(u"AB")); // nothing to rasterise
    LetterDefinition a, space;
    ASSERT_TRUE(atlas->findLetter(u'A', a));
    // The offset passed to the cache is added to the place in the image, so x 30 plus 5 gives 35.
    // The advance of 12 stays as in the file.
    EXPECT_EQ(a.u, 35);
    EXPECT_EQ(a.v, 7);
    EXPECT_EQ(a.width, 10);
    EXPECT_EQ(a.offsetY, 2);
    EXPECT_EQ(a.xAdvance, 12);
    ASSERT_TRUE(atlas->findLetter(u' ', space));
    EXPECT_TRUE(space.valid);
    EXPECT_EQ(space.width, 0);
    EXPECT_EQ(space.offsetY, 44);
    EXPECT_EQ(space.xAdvance, 14);

    // The offset is not part of the cache key, so this returns the atlas built with (5, 7) and
    // takes one more hold on it. That is why it is released twice below.
    FontAtlas* again = FontAtlasCache::getBitmapFontAtlas(path("font.fnt"), Vec2(0, 0));
    EXPECT_EQ(again, atlas);
    FontAtlas* binary = FontAtlasCache::getBitmapFontAtlas(path("font_bin.fnt"));
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(binary->getLetterCount(), atlas->getLetterCount());
    EXPECT_TRUE(FontAtlasCache::releaseAtlas(again));
    EXPECT_TRUE(FontAtlasCache::releaseAtlas(atlas));
    EXPECT_TRUE(FontAtlasCache::releaseAtlas(binary));
    EXPECT_EQ(FontAtlasCache::cachedAtlasCount(), 0u);
    EXPECT_EQ(FontAtlasCache::getBitmapFontAtlas(path("empty.fnt")), nullptr);
}

} // namespace
} // namespace talp
