// Atlas labels drawn into the headless surface and read back.
#include <gtest/gtest.h>

#include "LabelTestSupport.h"
#include "talp/foundation/StringUtils.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "talp/text/FontAtlas.h"
#include "talp/text/Label.h"

namespace talp {
namespace test {
namespace {

// Draws labels made from a bitmap font, character maps and TrueType faces, then checks the pixels
// read back as well as the quads and batch nodes behind them. The usual path creates a label,
// passes it through placed() so its box starts at pixel (10, 10), calls render() and samples with
// pixel(), countLit() or countPixels(). Expected pixels are therefore layout positions plus 10,
// with y growing upwards. After a change of text, colour or opacity, render() must run again
// before sampling.
bool near(uint8_t value, int expected)
{
    // Blending 8-bit channels rounds, so a scaled value may miss by up to 2; widening to int first
    // keeps the difference signed.
    return std::abs(int(value) - expected) <= 2;
}

class LabelRenderTest : public LabelGLTest
{
protected:
    // A zero anchor puts the box's lower left corner, not its centre, at the position. A null
    // label is recorded as a failure and still returned, so callers that go on to use it need
    // their own ASSERT.
    static Label* placed(Label* label)
    {
        EXPECT_NE(label, nullptr);
        if (label) {
            label->setAnchorPoint(Vec2::ZERO);
            label->setPosition(10, 10);
        }
        return label;
    }
    // Lit pixels outside the label's box.
    int litOutside(Label* label)
    {
        // Works only for a label from placed(), as the box is taken to start at (10, 10).
        // Fractional sizes are rounded up so that a partly covered edge pixel counts as inside.
        const Size size = label->getContentSize();
        return countLit(0, 0, kViewWidth, kViewHeight) -
               countLit(10, 10, 10 + int(std::ceil(size.width)), 10 + int(std::ceil(size.height)));
    }
};

TEST_F(LabelRenderTest, BitmapFontLettersLandWhereTheyAreLaidOut)
{
    Label* label = placed(Label::createWithBMFont(fixture("blocks.fnt"), "AB"));
    render(label);
    // A covers x 10..18 and y 11..21, B starts at x 20.
    Pixel inA = pixel(14, 16);
    EXPECT_EQ(inA.r, 255);
    EXPECT_EQ(inA.a, 255);
    // Column 19 lies in the gap between A's 8 pixel block and B, which starts after an advance of
    // 10.
    EXPECT_EQ(pixel(19, 16).a, 0);
    EXPECT_EQ(pixel(24, 16).a, 255);
    EXPECT_EQ(pixel(14, 22).a, 0);
    EXPECT_EQ(pixel(14, 10).a, 0);
    // The exact total shows that neither block bleeds past its edges or is drawn twice.
    EXPECT_EQ(countLit(0, 0, kViewWidth, kViewHeight), 2 * 8 * 10);
    EXPECT_EQ(Director::getInstance()->getRenderer()->getBatchCount(), 1);

    label->setColor(Color3B(255, 0, 0));
    render(label);
    Pixel red = pixel(14, 16);
    EXPECT_EQ(red.r, 255);
    EXPECT_EQ(red.g, 0);

    label->setOpacity(128);
    render(label);
    Pixel half = pixel(14, 16);
    // The red channel drops along with alpha: 255 * 128 / 255 = 128.
    EXPECT_TRUE(near(half.a, 128)) << int(half.a);
    EXPECT_TRUE(near(half.r, 128)) << int(half.r);
}

TEST_F(LabelRenderTest, CharMapCellsFollowTheCharacterCodes)
{
    Texture2D* digits = Director::getInstance()->getTextureCache()->addImage(fixture("digits.png"));
    ASSERT_NE(digits, nullptr);
    Label* fromPlist = placed(Label::createWithCharMap(fixture("digits.plist")));
    Label* fromImage = placed(Label::createWithCharMap(fixture("digits.png"), 10, 10, '0'));
    Label* fromTexture = placed(Label::createWithCharMap(digits, 10, 10, '0'));
    for (Label* label : {fromPlist, fromImage, fromTexture}) {
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getLabelType(), LabelKind::CHAR_MAP);
        // A cell is picked by character code minus the start character, so '3' takes cell 3.
        // Writing the digits in descending order makes the colours come out reversed, which cell
        // order alone would not give.
        label->setString("3210");
        EXPECT_EQ(label->getContentSize(), Size(40, 10));
        render(label);
        // Cells are 10 wide from x 10, so these samples hit their centres.
        const Pixel white = pixel(15, 15), blue = pixel(25, 15), green = pixel(35, 15), red = pixel(45, 15);
        EXPECT_TRUE(white.r == 255 && white.g == 255 && white.b == 255);
        EXPECT_TRUE(blue.r == 0 && blue.g == 0 && blue.b == 255);
        EXPECT_TRUE(green.r == 0 && green.g == 255 && green.b == 0);
        EXPECT_TRUE(red.r == 255 && red.g == 0 && red.b == 0);
        EXPECT_EQ(pixel(15, 21).a, 0);
    }
}

TEST_F(LabelRenderTest, TrueTypeTextDrawsInTheTextColourInsideItsBox)
{
    Label* label = placed(Label::createWithTTF("H", kDejaVu, 40));
    render(label);
    const Size size = label->getContentSize();
    EXPECT_GT(size.width, 20);
    EXPECT_GT(size.height, 40);
    const int lit = countLit(0, 0, kViewWidth, kViewHeight);
    EXPECT_GT(lit, 150);
    EXPECT_EQ(litOutside(label), 0);
    // The H's crossbar is solid white in the middle of the box.
    EXPECT_GT(countPixels(10, 10, 60, 60, [](const Pixel& p) { return p.r == 255 && p.g == 255 && p.a == 255; }), 80);

    label->setTextColor(Color4B(255, 0, 0, 255));
    // A new text colour needs no new layout, which is why the lit count below must stay the same.
    EXPECT_FALSE(label->isContentDirty());
    render(label);
    EXPECT_EQ(countLit(0, 0, kViewWidth, kViewHeight), lit);
    EXPECT_EQ(countPixels(0, 0, kViewWidth, kViewHeight, [](const Pixel& p) { return p.a > 0 && (p.g || p.b); }), 0);
    EXPECT_GT(countPixels(0, 0, kViewWidth, kViewHeight, [](const Pixel& p) { return p.r > 200; }), 80);
}

TEST_F(LabelRenderTest, AnEmptyTextKeepsItsQuadsButDrawsNothing)
{
    Label* label = placed(Label::createWithTTF("HH", kDejaVu, 30));
    render(label);
    const Size before = label->getContentSize();
    ASSERT_GT(countLit(0, 0, kViewWidth, kViewHeight), 0);

    label->setString("");
    render(label);
    EXPECT_EQ(countLit(0, 0, kViewWidth, kViewHeight), 0);
    EXPECT_TRUE(label->isContentDirty()) << "an empty label is not rebuilt by visiting";
    // The two quads of "HH" and its size stay in place while the text is empty; only the drawing
    // is skipped. The next non-empty text replaces them.
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 2);
    EXPECT_EQ(label->getContentSize(), before);

    label->setString("H");
    render(label);
    EXPECT_GT(countLit(0, 0, kViewWidth, kViewHeight), 0);
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 1);
}

TEST_F(LabelRenderTest, InvisibleLabelsAreSkipped)
{
    Label* label = placed(Label::createWithBMFont(fixture("blocks.fnt"), "A"));
    label->setVisible(false);
    render(label);
    EXPECT_EQ(countLit(0, 0, kViewWidth, kViewHeight), 0);
}

TEST_F(LabelRenderTest, TextBeyondOnePageGetsOneBatchNodePerPage)
{
    std::u16string many;
    // 94 codes here and 64 below give 158 letters. Space and control codes are left out, so the
    // quad total can be compared with the text length.
    for (char16_t c = 33; c < 127; ++c)
        many += c;
    for (char16_t c = 0xC0; c <= 0xFF; ++c)
        many += c;
    std::string utf8;
    ASSERT_TRUE(StringUtils::utf16ToUtf8(many, utf8));

    Label* all = Label::createWithTTF(utf8, kDejaVu, 72);
    ASSERT_NE(all, nullptr);
    all->updateContent();
    FontAtlas* atlas = all->getFontAtlas();
    const size_t pages = atlas->getPages().size();
    ASSERT_GE(pages, 2u);
    ASSERT_EQ(all->getBatchNodes().size(), pages);
    // The label itself is the batch node of page 0; later pages use child nodes, hence the parent
    // check only for i > 0.
    EXPECT_EQ(all->getBatchNodes()[0], all);
    size_t quads = 0;
    for (size_t i = 0; i < pages; ++i) {
        SpriteBatchNode* batch = all->getBatchNodes()[i];
        EXPECT_EQ(batch->getTexture(), atlas->getTexture(int(i)));
        quads += batch->getTextureAtlas()->getTotalQuads();
        if (i > 0) {
            EXPECT_EQ(batch->getParent(), all);
        }
    }
    EXPECT_EQ(quads, many.size());

    // A letter from the last page draws through the label that shows it.
    const LetterPlacement& last = all->getLetterPlacements().back();
    EXPECT_EQ(last.definition.page, int(pages) - 1);
    Label* one = placed(Label::createWithTTF("\xC3\xBF", kDejaVu, 72)); // U+00FF
    one->updateContent();
    // Same face and size as the long label, so it meets the same pages and gets a node for each,
    // even with a single letter. Its own atlas stays empty because that letter sits on the last
    // page.
    EXPECT_EQ(one->getBatchNodes().size(), pages);
    EXPECT_EQ(one->getTextureAtlas()->getTotalQuads(), 0);
    render(one);
    EXPECT_GT(countLit(0, 0, kViewWidth, kViewHeight), 100);

    // A letter sprite handed out from a later page belongs to that page's batch node.
    Sprite* late = all->getLetter(int(many.size()) - 1);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->getParent(), all->getBatchNodes().back());
    // Asking again for the same index returns the same sprite, not a second one.
    EXPECT_EQ(all->getLetter(int(many.size()) - 1), late);
}

TEST_F(LabelRenderTest, ChineseTextRendersWithACJKFace)
{
    const std::string cjk = cjkFontPath();
    if (cjk.empty()) GTEST_SKIP() << "no CJK font installed";
    Label* label = placed(Label::createWithTTF("\xE4\xB8\xAD\xE6\x96\x87", cjk, 32)); // 中文
    ASSERT_NE(label, nullptr);
    render(label);
    ASSERT_EQ(label->getShownLetterCount(), 2);
    for (const LetterPlacement& letter : label->getLetterPlacements()) {
        EXPECT_TRUE(letter.definition.valid);
        EXPECT_GT(letter.definition.width, 10);
        EXPECT_GT(letter.definition.height, 10);
    }
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 2);
    // Two windows side by side, split at x 45, so ink from one character alone cannot satisfy both
    // checks.
    EXPECT_GT(countLit(10, 10, 45, 50), 100);
    EXPECT_GT(countLit(45, 10, 80, 50), 100);
}

TEST_F(LabelRenderTest, LetterSpritesDriveTheirQuads)
{
    Label* label = placed(Label::createWithBMFont(fixture("blocks.fnt"), "AB"));
    Sprite* b = label->getLetter(1);
    ASSERT_NE(b, nullptr);
    // Moving the sprite up by 30 must carry B's quad along at the next render: the sample at y 16
    // empties, y 46 fills, and A stays put.
    b->setPosition(b->getPosition() + Vec2(0, 30));
    render(label);
    EXPECT_EQ(pixel(24, 16).a, 0);
    EXPECT_EQ(pixel(24, 46).a, 255);
    EXPECT_EQ(pixel(14, 16).a, 255);
}

} // namespace
} // namespace test
} // namespace talp
