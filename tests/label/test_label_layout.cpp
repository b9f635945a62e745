// Letter placement, line breaking and alignment, on a bitmap font whose metrics are
// known exactly: blocks 8 x 10 advancing 10 (X is 14 wide), space advancing 5, CJK
// blocks 10 x 10 advancing 12, line height 12, kerning B->A of 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "LabelTestSupport.h"
#include "talp/foundation/StringUtils.h"
#include "talp/render/TextureAtlas.h"
#include "talp/text/Font.h"
#include "talp/text/FontAtlas.h"
#include "talp/text/Label.h"

namespace talp {
namespace test {
namespace {

class LabelLayoutTest : public LabelGLTest
{
protected:
    Label* laidOut(const std::string& text, const std::function<void(Label*)>& setup = nullptr)
    {
        Label* label = Label::createWithBMFont(fixture("blocks.fnt"), text);
        EXPECT_NE(label, nullptr);
        if (setup) setup(label);
        label->updateContent();
        return label;
    }
    static float x(Label* label, int index) { return label->getLetterPlacements().at(index).position.x; }
    static float y(Label* label, int index) { return label->getLetterPlacements().at(index).position.y; }
};

TEST_F(LabelLayoutTest, LettersAdvanceAndSitBelowTheTopOfTheLine)
{
    Label* label = laidOut("AB C");
    EXPECT_EQ(label->getShownLetterCount(), 4);
    EXPECT_EQ(x(label, 0), 0);
    EXPECT_EQ(x(label, 1), 10);
    EXPECT_EQ(x(label, 2), 20);
    EXPECT_EQ(x(label, 3), 25);
    EXPECT_EQ(y(label, 0), 11); // line top 12, y offset 1
    EXPECT_EQ(label->getContentSize(), Size(35, 12));
    EXPECT_EQ(label->getStringNumLines(), 1);

    Label* two = laidOut("A\nB");
    EXPECT_EQ(y(two, 0), 23);
    EXPECT_EQ(x(two, 2), 0);
    EXPECT_EQ(y(two, 2), 11);
    EXPECT_EQ(two->getContentSize(), Size(10, 24));
}

TEST_F(LabelLayoutTest, KerningShiftsTheLetterItIsStoredAtAndTheAdvanceAfterIt)
{
    // Bitmap fonts store a pair's amount at its first letter.
    Label* label = laidOut("BAB");
    EXPECT_EQ(x(label, 0), 3);
    EXPECT_EQ(x(label, 1), 13);
    EXPECT_EQ(x(label, 2), 23);
    EXPECT_EQ(label->getContentSize().width, 33);

    Label* extra = laidOut("AA", [](Label* l) { l->setAdditionalKerning(4); });
    EXPECT_EQ(x(extra, 1), 14);
    // The additional kerning after the last letter does not widen the label.
    EXPECT_EQ(extra->getContentSize().width, 24);
}

TEST_F(LabelLayoutTest, ALastGlyphWiderThanItsAdvanceWidensTheLabel)
{
    EXPECT_EQ(laidOut("AX")->getContentSize().width, 24);
    EXPECT_EQ(laidOut("XA")->getContentSize().width, 20);
}

TEST_F(LabelLayoutTest, MissingLettersAreLoggedAndTakeNoSpace)
{
    testing::internal::CaptureStdout();
    Label* label = laidOut("AZB");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("WARNING: can't find letter definition in font file for letter: Z"), std::string::npos);
    EXPECT_FALSE(label->getLetterPlacements()[1].definition.valid);
    EXPECT_EQ(x(label, 2), 10);
    EXPECT_EQ(label->getLetter(1), nullptr);
    EXPECT_NE(label->getLetter(2), nullptr);
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 2);
}

TEST_F(LabelLayoutTest, ATextOfLineFeedsRecordsPlaceholdersOnly)
{
    Label* label = laidOut("\n\n");
    EXPECT_EQ(label->getShownLetterCount(), 2);
    EXPECT_FALSE(label->getLetterPlacements()[0].definition.valid);
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 0);
    EXPECT_EQ(label->getContentSize().height, 24);
    EXPECT_EQ(label->getLetter(0), nullptr);
}

TEST_F(LabelLayoutTest, AFixedHeightCutsTheTextAtTheLastWholeLine)
{
    Label* label = laidOut("A\nB\nC", [](Label* l) { l->setDimensions(0, 12); });
    EXPECT_EQ(label->getShownLetterCount(), 2); // A and the first line feed
    EXPECT_EQ(label->getContentSize().height, 12);
    EXPECT_EQ(label->getLetter(2), nullptr);
    EXPECT_EQ(label->getLetter(4), nullptr);
    EXPECT_NE(label->getLetter(0), nullptr);

    // Vertical alignment inside a taller box.
    struct Case
    {
        TextVAlignment v;
        float firstTop;
    };
    for (const Case& c :
         {Case{TextVAlignment::TOP, 40}, Case{TextVAlignment::CENTER, 26}, Case{TextVAlignment::BOTTOM, 12}}) {
        Label* boxed = laidOut("A", [&](Label* l) {
            l->setDimensions(0, 40);
            l->setVerticalAlignment(c.v);
        });
        EXPECT_EQ(y(boxed, 0), c.firstTop - 1) << int(c.v);
        EXPECT_EQ(boxed->getContentSize().height, 40);
    }
}

// Line breaking by the maximum line width: the text after breaking, its line count
// and where the letters land.
struct BreakCase
{
    const char* name;
    std::u16string text;
    unsigned int maxWidth;
    bool withoutSpace;
    std::u16string broken;
    int lines;
};

class LabelBreakTest : public LabelLayoutTest, public testing::WithParamInterface<BreakCase>
{
};

TEST_P(LabelBreakTest, BreaksAsExpected)
{
    const BreakCase& c = GetParam();
    std::string utf8;
    ASSERT_TRUE(StringUtils::utf16ToUtf8(c.text, utf8));
    Label* label = laidOut(utf8, [&](Label* l) {
        l->setMaxLineWidth(c.maxWidth);
        l->setLineBreakWithoutSpace(c.withoutSpace);
    });
    EXPECT_EQ(label->getUTF16String(), c.broken);
    EXPECT_EQ(label->getStringNumLines(), c.lines);
    // The UTF-8 text is what was set; the line feeds live only in the laid-out units.
    EXPECT_EQ(label->getString(), utf8);
}

const BreakCase kBreakCases[] = {
    // Room for "AB A": the second word moves and the space before the break goes.
    {"word moves to the next line", u"AB AB", 40, false, u"AB\nAB", 2},
    {"fits", u"AB AB", 45, false, u"AB AB", 1},
    // Narrower than one letter: each letter stays alone on its line instead of looping.
    {"every letter on its own line", u"ABC", 5, true, u"A\nB\nC\n", 3},
    {"break inside a word", u"ABAB", 25, true, u"AB\nAB", 2},
    // Without breaking inside words a long word stays whole.
    {"long word stays whole", u"ABAB", 25, false, u"ABAB", 1},
    // A result made only of spaces is dropped, so no line begins with a line feed.
    {"leading spaces dropped", u" ABABAB", 30, false, u"ABABAB", 1},
    {"CJK then Latin are two words", u"\u4E00\u4E00AB", 40, false, u"\u4E00\u4E00\nAB", 2},
    {"CJK breaks between characters", u"\u4E00\u4E01\u4E00\u4E01", 30, false, u"\u4E00\u4E01\n\u4E00\u4E01", 2},
    {"given line feeds are kept", u"AB\nAB AB", 40, false, u"AB\nAB\nAB", 3},
};

INSTANTIATE_TEST_SUITE_P(Table, LabelBreakTest, testing::ValuesIn(kBreakCases),
                         [](const testing::TestParamInfo<BreakCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST_F(LabelLayoutTest, BrokenLinesAreLaidOutAgain)
{
    Label* label = laidOut("AB AB", [](Label* l) { l->setMaxLineWidth(40); });
    // "AB\nAB": the second word starts the second line.
    EXPECT_EQ(x(label, 3), 0);
    EXPECT_EQ(y(label, 3), 11);
    EXPECT_EQ(y(label, 0), 23);
    EXPECT_EQ(label->getContentSize(), Size(20, 24));
    EXPECT_EQ(label->getStringLength(), 5);
}

TEST_F(LabelLayoutTest, LinesAlignInsideTheLabelWidth)
{
    Label* centred = laidOut("AB\nA", [](Label* l) {
        l->setDimensions(100, 0);
        l->setHorizontalAlignment(TextHAlignment::CENTER);
    });
    EXPECT_EQ(centred->getContentSize().width, 100);
    EXPECT_EQ(x(centred, 0), 41); // line width 18
    EXPECT_EQ(x(centred, 1), 51);
    EXPECT_EQ(x(centred, 3), 46); // line width 8

    Label* right = laidOut("AB\nA", [](Label* l) { l->setHorizontalAlignment(TextHAlignment::RIGHT); });
    EXPECT_EQ(right->getContentSize().width, 20);
    EXPECT_EQ(x(right, 0), 2);
    EXPECT_EQ(x(right, 3), 12);

    // A label width narrower than the text keeps the text's width.
    Label* narrow = laidOut("AB", [](Label* l) {
        l->setDimensions(15, 0);
        l->setHorizontalAlignment(TextHAlignment::CENTER);
    });
    EXPECT_EQ(narrow->getContentSize().width, 20);

    // One line with left alignment is not shifted.
    Label* left = laidOut("AB", [](Label* l) { l->setDimensions(100, 0); });
    EXPECT_EQ(x(left, 0), 0);
    EXPECT_EQ(left->getContentSize().width, 100);
}

TEST_F(LabelLayoutTest, AlignmentCopesWithMissingAndCutOffLetters)
{
    // A missing letter ending a line joins it to the next; a text cut by the height
    // is walked only as far as it was placed.
    testing::internal::CaptureStdout();
    Label* joined = laidOut("AZ\nAB", [](Label* l) {
        l->setDimensions(60, 0);
        l->setHorizontalAlignment(TextHAlignment::CENTER);
    });
    Label* cut = laidOut("AB\nAB\nAB", [](Label* l) {
        l->setDimensions(60, 12);
        l->setHorizontalAlignment(TextHAlignment::RIGHT);
    });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(joined->getShownLetterCount(), 5);
    EXPECT_EQ(cut->getShownLetterCount(), 3);
    EXPECT_EQ(x(cut, 0), 42);
    EXPECT_EQ(x(cut, 1), 52);
}

TEST_F(LabelLayoutTest, ClipMarginsTrimTheTrueTypeLineToItsInk)
{
    auto make = [](bool clip) {
        Label* label = Label::createWithTTF("Hxo", kDejaVu, 24);
        EXPECT_NE(label, nullptr);
        label->setClipMarginEnabled(clip);
        label->updateContent();
        return label;
    };
    Label* plain = make(false);
    Label* clipped = make(true);
    FontAtlas* atlas = clipped->getFontAtlas();
    int clipTop = 1 << 20;
    int clipBottom = 1 << 20;
    for (char16_t c : std::u16string(u"Hxo")) {
        LetterDefinition def;
        ASSERT_TRUE(atlas->findLetter(c, def));
        clipTop = std::min(clipTop, static_cast<int>(def.offsetY));
        clipBottom = std::min(clipBottom, def.clipBottom);
    }
    EXPECT_GT(clipTop, 0);
    EXPECT_EQ(plain->getContentSize().height, atlas->getCommonLineHeight());
    EXPECT_EQ(clipped->getContentSize().height, atlas->getCommonLineHeight() - (clipTop + clipBottom));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(y(clipped, i), y(plain, i) - clipBottom);

    // The flag alone does not touch a label already laid out.
    plain->setClipMarginEnabled(true);
    EXPECT_EQ(plain->getContentSize().height, atlas->getCommonLineHeight());
    plain->setAdditionalKerning(0.5f);
    EXPECT_EQ(plain->getContentSize().height, clipped->getContentSize().height);

    // Other kinds ignore it.
    Label* bm = laidOut("AB", [](Label* l) { l->setClipMarginEnabled(true); });
    EXPECT_EQ(bm->getContentSize().height, 12);
}

TEST_F(LabelLayoutTest, TrueTypeKerningLandsOnTheSecondLetterOfAPair)
{
    Label* label = Label::createWithTTF("AVA", kDejaVu, 40);
    ASSERT_NE(label, nullptr);
    label->updateContent();
    FontAtlas* atlas = label->getFontAtlas();
    int count = 0;
    int* kernings = atlas->getFont()->getHorizontalKernings(u"AVA", count);
    ASSERT_NE(kernings, nullptr);
    LetterDefinition a, v;
    ASSERT_TRUE(atlas->findLetter(u'A', a));
    ASSERT_TRUE(atlas->findLetter(u'V', v));
    EXPECT_EQ(x(label, 1), a.xAdvance + static_cast<int>(v.offsetX) + kernings[1]);
    EXPECT_EQ(x(label, 2), a.xAdvance + kernings[1] + v.xAdvance + static_cast<int>(a.offsetX) + kernings[2]);
    delete[] kernings;
}

} // namespace
} // namespace test
} // namespace talp
