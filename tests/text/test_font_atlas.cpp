/*
 * Tests glyph atlases made from a TrueType face: how letters are packed into pages, when a new
 * page opens, which glyphs are refused, what a purge forgets and how the cache shares atlases.
 * prepareLetters rasterises letters into the pages and findLetter then copies out their
 * definitions, so with a DYNAMIC glyph set a letter must be prepared before it is looked up. An
 * atlas made through createAtlas ends with release(), and one taken from FontAtlasCache ends with
 * releaseAtlas.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "TextTestSupport.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventCustom.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventListenerCustom.h"
#include "talp/text/FontAtlas.h"
#include "talp/text/FontAtlasCache.h"
#include "talp/text/FontFreeType.h"

namespace talp {
namespace {

using test::kDejaVu;

class FontAtlasTest : public test::TextGLTest
{
protected:
    // The atlas starts without letters because the glyph set is DYNAMIC. A face that cannot be
    // loaded gives null, so callers assert on the result, and they release the atlas themselves.
    static FontAtlas* atlasFor(int size, int outline = 0, bool df = false)
    {
        FontFreeType* font = FontFreeType::create(kDejaVu, size, GlyphSet::DYNAMIC, nullptr, df, outline);
        return font ? font->createAtlas() : nullptr;
    }

    // Every valid letter with an image lies wholly inside its page.
    static void expectLettersInsidePages(FontAtlas* atlas, const std::u16string& text)
    {
        for (char16_t c : text) {
            LetterDefinition d;
            // A fatal failure here leaves only this helper, and the calling test carries on to its
            // release() call.
            ASSERT_TRUE(atlas->findLetter(c, d)) << int(c);
            // Refused glyphs and blanks have no image in a page, so their position says nothing.
            if (!d.valid || d.width == 0) continue;
            EXPECT_GE(d.u, 0);
            EXPECT_LE(d.u + d.width, FontAtlas::PageWidth) << int(c);
            EXPECT_LE(d.v + d.height, FontAtlas::PageHeight) << int(c);
            EXPECT_NE(atlas->getTexture(d.page), nullptr);
        }
    }
};

TEST_F(FontAtlasTest, PreparedLettersHaveDefinitionsAndSpaceIsValidWithoutImage)
{
    FontAtlas* atlas = atlasFor(24);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getPages().size(), 1u);
    // The first page exists before any letter has been prepared.
    Texture2D* page = atlas->getTexture(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->getPixelFormat(), PixelFormat::A8);
    EXPECT_EQ(atlas->getTexture(1), nullptr);

    LetterDefinition d;
    // 99 is a marker: a failed lookup may write valid, but must not touch the other fields.
    d.width = 99;
    EXPECT_FALSE(atlas->findLetter(u'A', d));
    EXPECT_FALSE(d.valid);
    EXPECT_EQ(d.width, 99); // other fields keep what they held

    EXPECT_TRUE(atlas->prepareLetters(u""));
    EXPECT_TRUE(atlas->prepareLetters(u"AB A"));
    // The repeated A is stored once, which leaves A, B and the space.
    EXPECT_EQ(atlas->getLetterCount(), 3u);
    LetterDefinition a, b, space;
    ASSERT_TRUE(atlas->findLetter(u'A', a));
    ASSERT_TRUE(atlas->findLetter(u'B', b));
    ASSERT_TRUE(atlas->findLetter(u' ', space));
    EXPECT_TRUE(a.valid);
    EXPECT_GT(a.width, 0);
    EXPECT_GT(a.xAdvance, 0);
    EXPECT_EQ(b.u, a.u + a.width + 1); // one pixel gap in the row
    EXPECT_EQ(b.v, a.v);
    EXPECT_TRUE(space.valid);
    EXPECT_EQ(space.width, 0);
    EXPECT_GT(space.xAdvance, 0);
    // A private-use unit the face lacks is recorded, but not valid.
    atlas->prepareLetters(std::u16string(1, char16_t(0xE000)));
    // A true result only says that the atlas has an entry for the unit. Whether it can be drawn is
    // told by valid, so both must be checked.
    ASSERT_TRUE(atlas->findLetter(char16_t(0xE000), d));
    EXPECT_FALSE(d.valid);
    atlas->release();
}

TEST_F(FontAtlasTest, OutlinePagesHoldTwoBytesAndTallerLines)
{
    FontAtlas* plain = atlasFor(20);
    FontAtlas* outlined = atlasFor(20, 3);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(outlined, nullptr);
    EXPECT_EQ(outlined->getTexture(0)->getPixelFormat(), PixelFormat::AI88);
    // An outline of 3 is added above and below the line, which makes it 6 taller.
    EXPECT_EQ(outlined->getCommonLineHeight(), plain->getCommonLineHeight() + 6);
    EXPECT_TRUE(outlined->prepareLetters(u"Hello"));
    expectLettersInsidePages(outlined, u"Hello");
    plain->release();
    outlined->release();
}

TEST_F(FontAtlasTest, DistanceFieldLettersCarryTheMargin)
{
    FontAtlas* atlas = atlasFor(40, 0, true);
    ASSERT_NE(atlas, nullptr);
    EXPECT_TRUE(atlas->prepareLetters(u"Og"));
    LetterDefinition o;
    ASSERT_TRUE(atlas->findLetter(u'O', o));
    // getFont() returns a const font of the base type, while getGlyphBitmap is not const. The
    // downcast holds because atlasFor made this font as a FontFreeType.
    FontFreeType* font = const_cast<FontFreeType*>(static_cast<const FontFreeType*>(atlas->getFont()));
    long w, h;
    Rect r;
    int adv;
    font->getGlyphBitmap(u'O', w, h, r, adv);
    // The bare glyph is measured again for comparison. The distance field adds a margin of 3
    // pixels on each side, so width and height grow by 6 and offsetX moves by 3.
    EXPECT_EQ(o.width, r.size.width + 6);
    EXPECT_EQ(o.height, r.size.height + 6);
    EXPECT_EQ(o.offsetX, r.origin.x + 3);
    atlas->release();
}

TEST_F(FontAtlasTest, FullRowsOpenNewPagesAndEveryLetterStaysInsideItsPage)
{
    // At 90 points roughly five rows fit a page, so the Latin-1 set spans several pages.
    FontFreeType* font = FontFreeType::create(kDejaVu, 90, GlyphSet::ASCII, nullptr);
    ASSERT_NE(font, nullptr);
    std::u16string all;
    // The two ranges stop before 0x7F and 0xFF, giving 94 characters each. They are only used for
    // checking, as createAtlas fills the pages for this glyph set without a call to
    // prepareLetters.
    for (char16_t c = 0x21; c < 0x7F; ++c)
        all += c;
    for (char16_t c = 0xA1; c < 0xFF; ++c)
        all += c;
    FontAtlas* atlas = font->createAtlas();
    ASSERT_NE(atlas, nullptr);
    EXPECT_GT(atlas->getPages().size(), 2u);
    // The current page is a zero-based index and has to be the last page opened.
    EXPECT_EQ(atlas->getCurrentPage() + 1, int(atlas->getPages().size()));
    expectLettersInsidePages(atlas, all);

    // Purging keeps page 0 alone, forgets every letter and tells the labels.
    int events = 0;
    void* userData = nullptr;
    // The lambda holds references to the two locals above, so the listener must be removed before
    // the test returns. The event arrives during purgePages itself, which is why the count can be
    // checked right after the call.
    auto* listener = EventListenerCustom::create(FontAtlas::PurgeTexturesEvent, [&](EventCustom* e) {
        ++events;
        userData = e->getUserData();
    });
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    dispatcher->addEventListenerWithFixedPriority(listener, 1);
    atlas->purgePages();
    EXPECT_EQ(events, 1);
    EXPECT_EQ(userData, atlas);
    EXPECT_EQ(atlas->getPages().size(), 1u);
    EXPECT_EQ(atlas->getLetterCount(), 0u);
    EXPECT_EQ(atlas->getCurrentPage(), 0);
    atlas->purgePages(); // one page: nothing, no event
    EXPECT_EQ(events, 1);
    dispatcher->removeEventListener(listener);
    atlas->release();
}

TEST_F(FontAtlasTest, TallGlyphsOnTheLastRowMoveToANewPage)
{
    // Box-drawing and bracket glyphs reach from above the ascender to below the
    // descender; interleaved with wide letters they land on the last row of pages.
    FontAtlas* atlas = atlasFor(110);
    ASSERT_NE(atlas, nullptr);
    std::u16string text;
    for (int i = 0; i < 3; ++i)
        text += u"WMW|{}[]()\u00C5\u00C7\u2588\u2502";
    for (char16_t c = 0x2500; c < 0x2580; ++c)
        text += c;
    // Units that the face lacks may be among these 128. They are recorded as not valid and the
    // helper passes over them.
    EXPECT_TRUE(atlas->prepareLetters(text));
    expectLettersInsidePages(atlas, text);
    atlas->release();
}

TEST_F(FontAtlasTest, GlyphLargerThanAPageIsRefused)
{
    FontAtlas* atlas = atlasFor(700);
    ASSERT_NE(atlas, nullptr);
    // The call returns true although W is refused, so its result does not tell whether each letter
    // can be drawn.
    EXPECT_TRUE(atlas->prepareLetters(u"W."));
    LetterDefinition w, dot;
    ASSERT_TRUE(atlas->findLetter(u'W', w));
    EXPECT_FALSE(w.valid);
    ASSERT_TRUE(atlas->findLetter(u'.', dot));
    EXPECT_TRUE(dot.valid); // small letters of the same font still fit
    expectLettersInsidePages(atlas, u".");
    atlas->release();
}

TEST_F(FontAtlasTest, CacheSharesAtlasesByKeyAndReleasesTheEntryWithTheLastHolder)
{
    // The counts below are absolute, so the test needs a cache that earlier tests have left empty.
    ASSERT_EQ(FontAtlasCache::cachedAtlasCount(), 0u);
    TTFConfig config(kDejaVu, 18);
    FontAtlas* first = FontAtlasCache::getTrueTypeAtlas(config);
    FontAtlas* second = FontAtlasCache::getTrueTypeAtlas(config);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // Each request adds a reference, even for an atlas already cached, and has to be matched by
    // one releaseAtlas.
    EXPECT_EQ(first->getReferenceCount(), 2u);

    TTFConfig df = config;
    df.distanceFieldEnabled = true;
    FontAtlas* third = FontAtlasCache::getTrueTypeAtlas(df);
    EXPECT_NE(third, first);
    TTFConfig ascii = config;
    ascii.glyphs = GlyphSet::ASCII;
    FontAtlas* fourth = FontAtlasCache::getTrueTypeAtlas(ascii);
    // Changing only the glyph set from DYNAMIC to ASCII leads to the same atlas, whereas the
    // distance field flag and the outline size each lead to one of their own.
    EXPECT_EQ(fourth, first);
    TTFConfig outlined = config;
    outlined.outlineSize = 1;
    FontAtlas* fifth = FontAtlasCache::getTrueTypeAtlas(outlined);
    EXPECT_NE(fifth, first);
    // Five requests leave three entries: one shared by first, second and fourth, one for third and
    // one for fifth.
    EXPECT_EQ(FontAtlasCache::cachedAtlasCount(), 3u);

    // The name joins path, glyph set and size with underscores, and df stands before the size when
    // distance fields are on.
    EXPECT_EQ(FontAtlasCache::generateFontName("f.ttf", 50, GlyphSet::DYNAMIC, true), "f.ttf_DYNAMIC_df50");
    EXPECT_EQ(FontAtlasCache::generateFontName("f.fnt", 0, GlyphSet::CUSTOM, false), "f.fnt_CUSTOM_0");

    EXPECT_FALSE(FontAtlasCache::releaseAtlas(nullptr));
    // This atlas has three holders, and its entry leaves the cache with the third release.
    for (FontAtlas* a : {first, second, fourth})
        EXPECT_TRUE(FontAtlasCache::releaseAtlas(a));
    EXPECT_FALSE(FontAtlasCache::releaseAtlas(first)); // gone from the cache
    EXPECT_TRUE(FontAtlasCache::releaseAtlas(third));
    EXPECT_TRUE(FontAtlasCache::releaseAtlas(fifth));
    EXPECT_EQ(FontAtlasCache::cachedAtlasCount(), 0u);

    // A face that cannot be loaded gives null and leaves no entry behind.
    EXPECT_EQ(FontAtlasCache::getTrueTypeAtlas(TTFConfig("/nonexistent.ttf", 12)), nullptr);
    EXPECT_EQ(FontAtlasCache::cachedAtlasCount(), 0u);
}

} // namespace
} // namespace talp

namespace talp {
namespace {

// A face whose snowman glyph is taller than a line (or, when asked, wider than a page).
class OversizeFont : public FontFreeType
{
public:
    static OversizeFont* create(int size, long tallW, long tallH)
    {
        auto* font = new OversizeFont(tallW, tallH);
        font->setGlyphSet(GlyphSet::DYNAMIC);
        // The real face is loaded after construction, because every glyph but the snowman comes
        // from it. If that fails nobody else holds the font yet, so it is deleted directly.
        if (!font->createFontObject(test::kDejaVu, size)) {
            delete font;
            return nullptr;
        }
        return font;
    }

    unsigned char* getGlyphBitmap(char16_t unit, long& w, long& h, Rect& rect, int& advance) override
    {
        if (unit != u'\u2603') return FontFreeType::getGlyphBitmap(unit, w, h, rect, advance);
        w = _w;
        h = _h;
        // The origin lies the full height above the baseline, so the glyph has no part below it.
        rect = Rect(0, -float(_h), float(_w), float(_h));
        advance = int(_w);
        // The buffer stays with the font and is valid for as long as the font lives. The caller
        // must not free it.
        return _pixels.data();
    }

private:
    // The buffer holds one byte per pixel, all at 200, which fits a font made without outline and
    // distance field. It is sized from the parameters, not from the members.
    OversizeFont(long w, long h) : FontFreeType(false, 0), _w(w), _h(h), _pixels(size_t(w * h), 200) {}
    long _w, _h;
    std::vector<unsigned char> _pixels;
};

class OversizeGlyphTest : public test::TextGLTest
{
};

TEST_F(OversizeGlyphTest, GlyphTallerThanTheRoomLeftOpensANewPage)
{
    OversizeFont* font = OversizeFont::create(86, 20, 300);
    ASSERT_NE(font, nullptr);
    FontAtlas* atlas = font->createAtlas();
    ASSERT_NE(atlas, nullptr);
    const float lineHeight = atlas->getCommonLineHeight();
    // These bounds are what the scenario rests on: rows high enough for the alphabet to reach the
    // lower part of the page, yet lower than the glyph of 300.
    ASSERT_GT(lineHeight, 80);
    ASSERT_LT(lineHeight, 300);
    // Fill rows until the pen is below the point where 300 rows still fit.
    std::u16string letters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::u16string text;
    for (char16_t c : letters) {
        text += c;
        // Letters go in one at a time so that the loop can stop at the first one in a row that
        // starts too low.
        atlas->prepareLetters(std::u16string(1, c));
        LetterDefinition d;
        atlas->findLetter(c, d);
        // A glyph 300 high fits a page of 512 only from row 212 upwards. If rows lay 100 apart,
        // their tops would be 0, 100, 200 and 300, and the loop would stop at 300.
        if (d.v > 512 - 300 && atlas->getCurrentPage() == 0) break;
    }
    // Still being on page 0 shows that the move to page 1 below is caused by the tall glyph alone.
    ASSERT_EQ(atlas->getCurrentPage(), 0);
    EXPECT_TRUE(atlas->prepareLetters(u"\u2603"));
    LetterDefinition tall;
    ASSERT_TRUE(atlas->findLetter(u'\u2603', tall));
    EXPECT_TRUE(tall.valid);
    EXPECT_EQ(tall.page, 1);
    EXPECT_EQ(tall.v, 0);
    EXPECT_EQ(tall.height, 300);
    text += u'\u2603';
    // The earlier letters are checked again along with the tall one, so a new page must not have
    // disturbed them.
    for (char16_t c : text) {
        LetterDefinition d;
        ASSERT_TRUE(atlas->findLetter(c, d));
        if (d.valid && d.width > 0) {
            EXPECT_LE(d.v + d.height, FontAtlas::PageHeight) << int(c);
        }
    }
    atlas->release();
}

TEST_F(OversizeGlyphTest, GlyphWiderOrTallerThanAPageIsRefused)
{
    // Each pair breaks one limit only: 600 is too wide at a harmless height, and 520 is too tall
    // at a harmless width.
    for (auto size : {std::pair<long, long>{600, 20}, std::pair<long, long>{20, 520}}) {
        OversizeFont* font = OversizeFont::create(20, size.first, size.second);
        ASSERT_NE(font, nullptr);
        FontAtlas* atlas = font->createAtlas();
        ASSERT_NE(atlas, nullptr);
        EXPECT_TRUE(atlas->prepareLetters(u"a\u2603b"));
        LetterDefinition d;
        ASSERT_TRUE(atlas->findLetter(u'\u2603', d));
        EXPECT_FALSE(d.valid);
        // The letter after the refused one is still stored, and the single page shows that a
        // refusal opens no new page.
        ASSERT_TRUE(atlas->findLetter(u'b', d));
        EXPECT_TRUE(d.valid);
        EXPECT_EQ(atlas->getPages().size(), 1u);
        atlas->release();
    }
}

// A lookup answers what the atlas holds now: a letter stored again, one forgotten by a purge
// and one rasterised anew after it, ASCII or not.
TEST_F(FontAtlasTest, LettersAreFoundAsTheyNowStandAfterAReplacementOrAPurge)
{
    FontFreeType* font = FontFreeType::create(kDejaVu, 90, GlyphSet::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    FontAtlas* atlas = font->createAtlas();
    ASSERT_NE(atlas, nullptr);
    std::u16string all;
    for (char16_t c = 0x21; c < 0x7F; ++c)
        all += c;
    all += u"\u00E9\u00C5";
    ASSERT_TRUE(atlas->prepareLetters(all));
    // More than one page is needed because purgePages does nothing to an atlas with a single page.
    ASSERT_GT(atlas->getPages().size(), 1u);
    for (char16_t c : {u'A', u'\u00E9'}) {
        LetterDefinition def;
        ASSERT_TRUE(atlas->findLetter(c, def));
        EXPECT_TRUE(def.valid);
        // letterOf gives a pointer to the entry where findLetter fills a copy, and both must
        // report the same values.
        EXPECT_EQ(atlas->letterOf(c)->xAdvance, def.xAdvance);
        LetterDefinition changed = def;
        changed.xAdvance = def.xAdvance + 7;
        // Adding a definition for a letter already present replaces the old one. The advance
        // raised by 7 makes the replacement visible to the next lookup.
        atlas->addLetter(changed);
        LetterDefinition again;
        ASSERT_TRUE(atlas->findLetter(c, again));
        EXPECT_EQ(again.xAdvance, def.xAdvance + 7);
    }

    atlas->purgePages();
    for (char16_t c : {u'A', u'\u00E9'}) {
        LetterDefinition def;
        EXPECT_FALSE(atlas->findLetter(c, def));
        EXPECT_FALSE(def.valid);
        // For a letter that is not stored letterOf returns null, so the pointer has to be checked
        // before use.
        EXPECT_EQ(atlas->letterOf(c), nullptr);
    }
    // Only these two letters are rasterised again, so the count restarts at 2 and both land on
    // page 0.
    ASSERT_TRUE(atlas->prepareLetters(u"A\u00E9"));
    EXPECT_EQ(atlas->getLetterCount(), 2u);
    for (char16_t c : {u'A', u'\u00E9'}) {
        LetterDefinition def;
        ASSERT_TRUE(atlas->findLetter(c, def));
        EXPECT_TRUE(def.valid);
        EXPECT_EQ(def.page, 0);
    }
    // B was stored before the purge but not prepared since, so an old entry must not come back.
    EXPECT_EQ(atlas->letterOf(u'B'), nullptr);
    atlas->release();
}

} // namespace
} // namespace talp
