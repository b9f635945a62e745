// The label's properties, dirty marks, creators, fallbacks and letter sprites.
#include <gtest/gtest.h>

#include <functional>

#include "LabelTestSupport.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/render/TextureAtlas.h"
#include "talp/scene/Sprite.h"
#include "talp/text/FontAtlas.h"
#include "talp/text/FontAtlasCache.h"
#include "talp/text/Label.h"

namespace talp {
namespace test {
namespace {

// Exercises a label's stored properties, its dirty marks, its font atlas and its letter sprites as
// text and font change. In most tests a setter only marks the content dirty, and updateContent or
// a measuring getter such as getContentSize then lays the letters out, so an assertion placed
// between the two still sees the old layout. The block bitmap font gives small round sizes that
// can be checked by hand, and DejaVu covers what needs a TrueType atlas. The atlas cache and the
// release pool are shared process state, so tests that count atlases compare with a count taken at
// their start.
class LabelCoreTest : public LabelGLTest
{
protected:
    // EXPECT_NE is used because a fatal ASSERT cannot appear in a function that returns a value. A
    // missing fixture is therefore recorded as a failure while null still goes back to the caller.
    Label* bitmapLabel(const std::string& text)
    {
        Label* label = Label::createWithBMFont(fixture("blocks.fnt"), text);
        EXPECT_NE(label, nullptr);
        return label;
    }
};

TEST_F(LabelCoreTest, CreatorsFailWithoutTheirFontAndLeaveNothingCached)
{
    // Taken as a baseline instead of expecting zero, so atlases already held elsewhere do not
    // disturb the comparison at the end.
    const size_t cached = FontAtlasCache::cachedAtlasCount();
    EXPECT_EQ(Label::createWithTTF("x", "/nonexistent/font.ttf", 12), nullptr);
    EXPECT_EQ(Label::createWithTTF(TTFConfig("/nonexistent/font.ttf", 12), "x"), nullptr);
    EXPECT_EQ(Label::createWithBMFont(fixture("missing.fnt"), "x"), nullptr);
    EXPECT_EQ(Label::createWithCharMap(fixture("missing.plist")), nullptr);
    EXPECT_EQ(Label::createWithCharMap(fixture("missing.png"), 10, 10, 48), nullptr);
    // The cast gives the null argument a type, which selects the overload taking a texture rather
    // than the one taking a path.
    EXPECT_EQ(Label::createWithCharMap(static_cast<Texture2D*>(nullptr), 10, 10, 48), nullptr);
    // A file that exists but is no font: the check passes, the atlas does not.
    EXPECT_EQ(Label::createWithTTF("x", fixture("blocks.fnt"), 12), nullptr);
    // A creator that cached its atlas before finding the font unusable would leave the count one
    // higher here.
    EXPECT_EQ(FontAtlasCache::cachedAtlasCount(), cached);
}

TEST_F(LabelCoreTest, CreatorsSetKindAlignmentAndSizes)
{
    Label* ttf =
        Label::createWithTTF("Hi", kDejaVu, 20.7f, Size(80, 30), TextHAlignment::CENTER, TextVAlignment::BOTTOM);
    ASSERT_NE(ttf, nullptr);
    EXPECT_EQ(ttf->getLabelType(), LabelKind::TRUETYPE);
    // The size is cut, not rounded: 20.7 becomes 20, never 21.
    EXPECT_EQ(ttf->getTTFConfig().fontSize, 20);
    EXPECT_EQ(ttf->getTTFConfig().glyphs, GlyphSet::DYNAMIC);
    EXPECT_EQ(ttf->getWidth(), 80u);
    EXPECT_EQ(ttf->getHeight(), 30u);
    // Nobody set a line limit; it follows from the fixed width of 80 passed as dimensions.
    EXPECT_EQ(ttf->getMaxLineWidth(), 80u);
    EXPECT_EQ(ttf->getHorizontalAlignment(), TextHAlignment::CENTER);
    EXPECT_EQ(ttf->getVerticalAlignment(), TextVAlignment::BOTTOM);
    EXPECT_EQ(ttf->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(ttf->getString(), "Hi");

    // The 70 is a limit for line breaking, not a box width, which is why it is read back through
    // getMaxLineWidth.
    Label* bm = Label::createWithBMFont(fixture("blocks.fnt"), "AB", TextHAlignment::RIGHT, 70);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(bm->getLabelType(), LabelKind::BITMAP_FONT);
    EXPECT_EQ(bm->getBMFontFilePath(), fixture("blocks.fnt"));
    EXPECT_EQ(bm->getMaxLineWidth(), 70u);
    EXPECT_EQ(bm->getTextAlignment(), TextHAlignment::RIGHT);
    EXPECT_EQ(bm->getLineHeight(), 12.0f);

    Label* sys = Label::createWithSystemFont("Hi", "DejaVu Sans", 18);
    EXPECT_EQ(sys->getLabelType(), LabelKind::SYSTEM_FONT);
    EXPECT_EQ(sys->getSystemFontName(), "DejaVu Sans");
    EXPECT_EQ(sys->getSystemFontSize(), 18.0f);
    // A new system-font label starts with its own flag set, since nothing has been rendered for it
    // yet.
    EXPECT_TRUE(sys->isSystemFontDirty());

    Label* plain = Label::create();
    EXPECT_EQ(plain->getSystemFontName(), "Helvetica");
    EXPECT_EQ(plain->getSystemFontSize(), 12.0f);
    EXPECT_EQ(plain->getTextColor(), Color4B::WHITE);
    EXPECT_EQ(plain->getHorizontalAlignment(), TextHAlignment::LEFT);
    EXPECT_EQ(plain->getVerticalAlignment(), TextVAlignment::TOP);
}

TEST_F(LabelCoreTest, TheSameTextTwiceIsNotAChangeAndNothingLaysOutUntilMeasured)
{
    Label* label = bitmapLabel("AB");
    // Clears the mark left by creation; without this the next two checks could not tell an old
    // mark from a new one.
    label->updateContent();
    EXPECT_FALSE(label->isContentDirty());
    label->setString("AB");
    EXPECT_FALSE(label->isContentDirty());

    label->setString("ABC");
    EXPECT_TRUE(label->isContentDirty());
    EXPECT_EQ(label->getShownLetterCount(), 2); // not laid out yet
    // Measuring forces the pending layout: the three letters come to 30, the mark is cleared and
    // the shown count moves from 2 to 3.
    EXPECT_EQ(label->getContentSize().width, 30.0f);
    EXPECT_FALSE(label->isContentDirty());
    EXPECT_EQ(label->getShownLetterCount(), 3);
}

TEST_F(LabelCoreTest, SettersMarkDirtyOnlyWhenAValueChanges)
{
    Label* label = bitmapLabel("AB");
    struct Case
    {
        const char* name;
        std::function<void()> same;
        std::function<void()> changed;
    };
    // The cases share one label and build on each other's state. Setting the line limit to 30
    // works only because the width is still 0 after the dimensions case, and 12 counts as "same"
    // because it is the line height the font file supplies.
    const Case cases[] = {
        {"alignment", [&] { label->setAlignment(TextHAlignment::LEFT, TextVAlignment::TOP); },
         [&] { label->setVerticalAlignment(TextVAlignment::CENTER); }},
        {"dimensions", [&] { label->setDimensions(0, 0); }, [&] { label->setHeight(40); }},
        {"max line width", [&] { label->setMaxLineWidth(0); }, [&] { label->setMaxLineWidth(30); }},
        {"line break", [&] { label->setLineBreakWithoutSpace(false); }, [&] { label->setLineBreakWithoutSpace(true); }},
        {"line height", [&] { label->setLineHeight(12); }, [&] { label->setLineHeight(20); }},
        {"kerning", [&] { label->setAdditionalKerning(0); }, [&] { label->setAdditionalKerning(2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the mark set by the previous case's change, which would otherwise make the "same
        // value" check fail.
        label->updateContent();
        c.same();
        EXPECT_FALSE(label->isContentDirty());
        c.changed();
        EXPECT_TRUE(label->isContentDirty());
    }

    // Colour and clip margin are read at draw time or at the next layout only.
    label->updateContent();
    label->setTextColor(Color4B(10, 20, 30, 40));
    label->setClipMarginEnabled(true);
    EXPECT_FALSE(label->isContentDirty());
    EXPECT_EQ(label->getTextColor(), Color4B(10, 20, 30, 40));

    // System font changes use their own flag.
    label->setSystemFontName("Helvetica");
    // Helvetica is already the default name even on a bitmap-font label, so setting it is no
    // change; the size of 30 differs from the default 12 and is.
    EXPECT_FALSE(label->isSystemFontDirty());
    label->setSystemFontSize(30);
    EXPECT_TRUE(label->isSystemFontDirty());
    EXPECT_FALSE(label->isContentDirty());
}

TEST_F(LabelCoreTest, MaxLineWidthYieldsToAFixedWidth)
{
    Label* label = bitmapLabel("AB");
    // A non-zero width takes over the line limit: it reads 50 at once, and the later request for
    // 10 is ignored. Height 0 leaves the box open downwards.
    label->setDimensions(50, 0);
    EXPECT_EQ(label->getMaxLineWidth(), 50u);
    label->setMaxLineWidth(10);
    EXPECT_EQ(label->getMaxLineWidth(), 50u);
    // Width 0 releases the limit, so 10 is now accepted. The width of 30 set afterwards overrides
    // it again, although 10 was asked for explicitly.
    label->setWidth(0);
    label->setMaxLineWidth(10);
    EXPECT_EQ(label->getMaxLineWidth(), 10u);
    label->setWidth(30);
    EXPECT_EQ(label->getDimensions(), Size(30, 0));
    EXPECT_EQ(label->getMaxLineWidth(), 30u);
}

TEST_F(LabelCoreTest, IllFormedUtf8KeepsTheShownText)
{
    Label* label = bitmapLabel("AB");
    // The byte C0 can never start a valid UTF-8 sequence. The raw string is stored as given, but
    // the conversion to UTF-16 fails and the previous "AB" stays as the text to lay out.
    label->setString("\xC0\xAF");
    EXPECT_EQ(label->getString(), "\xC0\xAF");
    EXPECT_EQ(label->getUTF16String(), u"AB");
    label->updateContent();
    EXPECT_EQ(label->getUTF16String(), u"AB");
    label->setString("\xED\xA0\x80"); // an encoded surrogate
    // The 2 is the length of the retained "AB", not of anything in the refused string.
    EXPECT_EQ(label->getStringLength(), 2);
    label->setString("A\xF0\x9F\x98\x80"); // outside the BMP: two units
    // Length counts UTF-16 units, not characters: one for A plus a surrogate pair makes 3.
    EXPECT_EQ(label->getStringLength(), 3);
}

// A label's shadow and font files are its own: one without them reads none, another label's
// never show through, and a second shadow replaces the first.
TEST_F(LabelCoreTest, ShadowAndFontFilesBelongToTheirLabel)
{
    Label* plain = Label::createWithSystemFont("Hi", "DejaVu Sans", 18);
    Label* shadowed = Label::createWithSystemFont("Hi", "DejaVu Sans", 18);
    Label* bm = bitmapLabel("AB");
    Label* ttf = Label::createWithTTF("Hi", kDejaVu, 20);
    ASSERT_NE(ttf, nullptr);
    shadowed->enableShadow(Color4B(255, 0, 0, 255), Size(3, -3));
    // The second call must replace colour, offset and opacity together. Alpha 51 reads back as 51
    // / 255 = 0.2.
    shadowed->enableShadow(Color4B(0, 0, 255, 51), Size(2, 4));
    EXPECT_TRUE(shadowed->isShadowEnabled());
    EXPECT_EQ(shadowed->getShadowOffset(), Size(2, 4));
    EXPECT_EQ(shadowed->getShadowColor(), Color3B(0, 0, 255));
    EXPECT_FLOAT_EQ(shadowed->getShadowOpacity(), 0.2f);
    shadowed->disableEffect();
    EXPECT_FALSE(shadowed->isShadowEnabled());

    // Run after another label has had a shadow set, so values kept in a place common to several
    // labels would show up here.
    for (Label* none : {plain, bm, ttf}) {
        EXPECT_FALSE(none->isShadowEnabled());
        EXPECT_EQ(none->getShadowOffset(), Size::ZERO);
        EXPECT_EQ(none->getShadowColor(), Color3B());
        EXPECT_EQ(none->getShadowOpacity(), 0.0f);
    }
    for (Label* system : {plain, shadowed}) {
        EXPECT_EQ(system->getTTFConfig().fontFilePath, "");
        // This 12 is the default of an unused TrueType configuration; the 18 given to the creator
        // is the system font size and is held separately.
        EXPECT_EQ(system->getTTFConfig().fontSize, 12);
        EXPECT_EQ(system->getTTFConfig().outlineSize, 0);
        EXPECT_EQ(system->getBMFontFilePath(), "");
    }
    EXPECT_EQ(bm->getTTFConfig().fontFilePath, "");
    EXPECT_EQ(bm->getBMFontFilePath(), fixture("blocks.fnt"));
    EXPECT_EQ(ttf->getTTFConfig().fontFilePath, kDejaVu);
    EXPECT_EQ(ttf->getBMFontFilePath(), "");
}

TEST_F(LabelCoreTest, LinesAndDescription)
{
    Label* label = bitmapLabel("A\nB\n");
    EXPECT_EQ(label->getStringNumLines(), 2); // a trailing line feed opens no line
    label->setString("");
    EXPECT_EQ(label->getStringNumLines(), 0);
    // An empty line between two feeds does count, unlike the one after a trailing feed, so this
    // gives 3.
    label->setString("A\n\nB");
    EXPECT_EQ(label->getStringNumLines(), 3);
    label->setTag(7);
    label->setString("AB");
    EXPECT_EQ(label->getDescription(), "<Label | Tag = 7, Label = 'AB'>");
}

TEST_F(LabelCoreTest, AFailedFontSwitchFallsBackToTheSystemFontDefaults)
{
    Label* label = Label::createWithTTF("AB", kDejaVu, 20);
    ASSERT_NE(label, nullptr);
    // Colour, name and node colour are moved off their defaults first, so that the checks after
    // the failed switch prove a reset and not values that were never touched.
    label->setTextColor(Color4B::RED);
    label->setSystemFontName("Other");
    label->setColor(Color3B::GREEN);
    label->updateContent();
    EXPECT_EQ(label->getBatchNodes().front()->getTextureAtlas()->getTotalQuads(), 2);

    // A failed switch does not restore the previous font: it returns false, gives up the atlas and
    // turns the label into a system-font one. Only the text survives.
    EXPECT_FALSE(label->setTTFConfig(TTFConfig("/nonexistent.ttf", 20)));
    EXPECT_EQ(label->getLabelType(), LabelKind::SYSTEM_FONT);
    EXPECT_EQ(label->getFontAtlas(), nullptr);
    EXPECT_EQ(label->getSystemFontName(), "Helvetica");
    EXPECT_EQ(label->getSystemFontSize(), 12.0f);
    EXPECT_EQ(label->getTextColor(), Color4B::WHITE);
    EXPECT_EQ(label->getColor(), Color3B::WHITE);
    EXPECT_EQ(label->getTTFConfig().fontFilePath, "");
    EXPECT_EQ(label->getString(), "AB");
    // The old quads are gone and the next visit renders the text with the system font.
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 0);
    EXPECT_TRUE(label->isContentDirty());
    EXPECT_EQ(label->getLetter(0), nullptr);

    // Failing again from the fallen-back state must end in the same state, for the bitmap font and
    // the character map alike.
    EXPECT_FALSE(label->setBMFontFilePath(fixture("missing.fnt")));
    EXPECT_FALSE(label->setCharMap(fixture("missing.plist")));
    EXPECT_EQ(label->getLabelType(), LabelKind::SYSTEM_FONT);
}

// A TrueType label hears its atlas drop the pages and lays its letters out again, whether it
// was made for the font or turned to it afterwards.
TEST_F(LabelCoreTest, ATrueTypeLabelLaysItsLettersOutAgainWhenItsAtlasDropsItsPages)
{
    // At 90 points the printable Latin-1 letters fill several pages.
    std::string text;
    // Starts after the space and stops before DEL, which gives 94 visible ASCII letters of one
    // byte each.
    for (unsigned c = 0x21; c < 0x7F; ++c)
        text += static_cast<char>(c);
    // Encodes each code as two UTF-8 bytes, the upper bits in the first and the lower six in the
    // second: 0xE9 becomes C3 A9. The range starts at A1 to skip the no-break space.
    for (unsigned c = 0xA1; c < 0x100; ++c) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    const std::pair<const char*, std::function<Label*()>> makers[] = {
        {"made for the font", [&] { return Label::createWithTTF(text, kDejaVu, 90); }},
        {"turned to it",
         [&] {
             Label* label = Label::create();
             // The label has no text when it receives the font, so hearing the atlas must not
             // depend on letters having been laid out already.
             EXPECT_TRUE(label->setTTFConfig(TTFConfig(kDejaVu, 90)));
             label->setString(text);
             return label;
         }},
    };
    for (const auto& maker : makers) {
        SCOPED_TRACE(maker.first);
        Label* label = maker.second();
        ASSERT_NE(label, nullptr);
        // Puts the label into the running state, in which it hears the purge; getContentSize then
        // fills the atlas with its letters.
        label->onEnter();
        label->getContentSize();
        FontAtlas* atlas = label->getFontAtlas();
        ASSERT_NE(atlas, nullptr);
        // With a single page there would be nothing to purge and the check below would pass
        // without proving anything.
        ASSERT_GT(atlas->getPages().size(), 1u);
        atlas->purgePages();
        // The test asks for no layout after the purge, so letters found here were put back by the
        // label's own reaction to it.
        EXPECT_GT(atlas->getLetterCount(), 0u);
        label->onExit();
    }
}

TEST_F(LabelCoreTest, TheLabelKeepsItsOwnCopyOfTheCustomGlyphs)
{
    std::string glyphs = "ABC";
    // The configuration stores only a pointer into the caller's string, so it is good for just as
    // long as that buffer is.
    TTFConfig config(kDejaVu, 16, GlyphSet::CUSTOM, glyphs.c_str());
    Label* label = Label::createWithTTF(config, "AB");
    ASSERT_NE(label, nullptr);
    // Overwrites or reallocates the buffer behind that pointer; a label that had kept the pointer
    // would no longer read "ABC".
    glyphs.assign("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");
    ASSERT_NE(label->getTTFConfig().customGlyphs, nullptr);
    EXPECT_STREQ(label->getTTFConfig().customGlyphs, "ABC");
    EXPECT_EQ(label->getTTFConfig().glyphs, GlyphSet::CUSTOM);

    // Applying the stored configuration again (as the effects do) keeps it intact.
    EXPECT_TRUE(label->setTTFConfig(label->getTTFConfig()));
    // The glyph pointer handed in was the label's own copy, so storing it must not destroy the
    // source before it has been read.
    EXPECT_STREQ(label->getTTFConfig().customGlyphs, "ABC");

    Label* none = Label::createWithTTF(TTFConfig(kDejaVu, 16), "AB");
    // No custom glyphs must stay null and not turn into an empty string.
    EXPECT_EQ(none->getTTFConfig().customGlyphs, nullptr);
}

TEST_F(LabelCoreTest, AtlasesAreSharedAndGivenBack)
{
    const size_t cached = FontAtlasCache::cachedAtlasCount();
    {
        // No other test in this file uses size 31, so the pair should add exactly one atlas to the
        // cache.
        Label* a = Label::createWithTTF("A", kDejaVu, 31);
        Label* b = Label::createWithTTF("B", kDejaVu, 31);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->getFontAtlas(), b->getFontAtlas());
        EXPECT_EQ(FontAtlasCache::cachedAtlasCount(), cached + 1);
        // Switching to the same font again keeps one reference per label.
        EXPECT_TRUE(a->setTTFConfig(TTFConfig(kDejaVu, 31)));
        // One reference for each of the two labels. Taking a new one without giving the old one
        // back would make 3.
        EXPECT_EQ(a->getFontAtlas()->getReferenceCount(), 2u);
    }
    // Leaving the braces ends only the pointers. The pool still owns the labels, and clearing it
    // destroys them and so returns their atlas references.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(FontAtlasCache::cachedAtlasCount(), cached);
}

TEST_F(LabelCoreTest, GetLetterHandsOutOneSpritePerShownLetter)
{
    Label* sys = Label::createWithSystemFont("AB", "DejaVu Sans", 12);
    EXPECT_EQ(sys->getLetter(0), nullptr);

    Label* label = bitmapLabel("A B");
    // No updateContent is needed first: getLetter lays the text out itself. The sprite is made on
    // the first request and returned again afterwards, tagged with its letter index.
    Sprite* a = label->getLetter(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(label->getLetter(0), a);
    EXPECT_EQ(a->getTag(), 0);
    EXPECT_EQ(a->getParent(), label);
    EXPECT_EQ(a->getBatchNode(), label);
    // Centre of the top-left placed 8 x 10 block at (0, 11).
    EXPECT_EQ(a->getPosition(), Vec2(4, 6));
    EXPECT_EQ(a->getTextureRect(), Rect(0, 0, 8, 10));

    Sprite* space = label->getLetter(1); // a valid zero-size letter
    EXPECT_NE(space, nullptr);
    EXPECT_EQ(label->getLetter(3), nullptr);
    EXPECT_EQ(label->getLetter(-1), nullptr);
    EXPECT_EQ(label->getLetter(1000), nullptr);

    Sprite* b = label->getLetter(2);
    ASSERT_NE(b, nullptr);
    // Keeps the sprite alive once the label lets go of it, so that its parent can still be read;
    // the release at the end balances this.
    b->retain();
    label->setString("AB");
    label->updateContent();
    // Index 2 is past the new text: its sprite is removed; letter 0 stays the same sprite.
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(label->getLetter(0), a);
    EXPECT_EQ(label->getLetter(2), nullptr);
    b->release();
}

TEST_F(LabelCoreTest, LetterSpritesFollowTheirQuadWhenTheTextChanges)
{
    Label* label = bitmapLabel("A\nB");
    Sprite* b = label->getLetter(2);
    ASSERT_NE(b, nullptr);
    // The line feed had no quad: B owns quad 1.
    EXPECT_EQ(b->getAtlasIndex(), 1);
    // Letter index and quad index are different counts. In "A\nB" the feed takes index 1 but no
    // quad; here the space does take quad 1, so the sprite for index 2 must move from quad 1 to
    // quad 2.
    label->setString("A BB");
    label->updateContent();
    // Letter 2 is now the first B, whose quad comes after A's and the space's.
    EXPECT_EQ(label->getLetter(2), b);
    EXPECT_EQ(b->getAtlasIndex(), 2);
    label->setString("A\nA");
    // A height of 12 holds one line of 12. Index 2 still exists in the text but is clipped, and
    // that must remove its sprite too.
    label->setDimensions(0, 12); // only the first line fits
    label->updateContent();
    EXPECT_EQ(b->getParent(), nullptr) << "a letter no longer shown keeps no sprite";
    EXPECT_EQ(label->getLetter(2), nullptr);
}

TEST_F(LabelCoreTest, RemovingChildrenFromOutsideLeavesNoDanglingPages)
{
    Label* label = bitmapLabel("AB");
    label->getLetter(0);
    label->removeAllChildren();
    // The sprite is gone but the first page stays listed, so the label can still lay out new text
    // and make new letter sprites.
    EXPECT_EQ(label->getBatchNodes().size(), 1u);
    EXPECT_EQ(label->getChildrenCount(), 0);
    label->setString("ABC");
    EXPECT_EQ(label->getContentSize().width, 30.0f);
    EXPECT_NE(label->getLetter(2), nullptr);

    // Adding children from outside is refused.
    Node* other = Node::create();
    label->addChild(other);
    label->addChild(other, 1, 2);
    label->addChild(other, 1, "n");
    EXPECT_EQ(other->getParent(), nullptr);

    Label* sys = Label::createWithSystemFont("x", "DejaVu Sans", 12);
    sys->removeAllChildrenWithCleanup(true); // no texture atlas behind it
    EXPECT_EQ(sys->getChildrenCount(), 0);
}

TEST_F(LabelCoreTest, ASystemFontChangeDropsTheAtlasAtTheNextRebuild)
{
    Label* label = bitmapLabel("AB");
    label->updateContent();
    ASSERT_NE(label->getFontAtlas(), nullptr);
    // The request takes effect in two steps: letters are refused at once, while the atlas is held
    // until the next rebuild, here caused by measuring.
    label->requestSystemFontRefresh();
    EXPECT_EQ(label->getLetter(0), nullptr);
    EXPECT_NE(label->getFontAtlas(), nullptr);
    label->getContentSize();
    EXPECT_EQ(label->getFontAtlas(), nullptr);
    EXPECT_EQ(label->getLabelType(), LabelKind::SYSTEM_FONT);

    // A font set after a system-font change keeps its atlas.
    Label* other = Label::createWithSystemFont("AB", "DejaVu Sans", 14);
    EXPECT_TRUE(other->setBMFontFilePath(fixture("blocks.fnt")));
    // The creator left the system-font flag set. If choosing the bitmap font did not cancel it,
    // this rebuild would throw the new atlas away.
    other->getContentSize();
    EXPECT_NE(other->getFontAtlas(), nullptr);
    EXPECT_EQ(other->getLabelType(), LabelKind::BITMAP_FONT);
}

} // namespace
} // namespace test
} // namespace talp
