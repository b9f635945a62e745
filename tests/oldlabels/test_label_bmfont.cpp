/*
 * Checks a label that wraps an inner bitmap-font label and passes its settings on. Text, font
 * file, width, alignment and colour go to the inner label, while the wrapper keeps its own copy of
 * the size. Much of the testing is about when that copy is refreshed. The qualified call
 * Node::getContentSize() reads the stored copy, whereas the wrapper's own getContentSize()
 * measures the inner label first. Glyph sizes in the expectations come from the two fonts written
 * during set-up.
 */
#include <gtest/gtest.h>

#include "OldLabelsTestSupport.h"
#include "talp/scene/Sprite.h"
#include "talp/text/Label.h"
#include "talp/text/LabelBMFont.h"

namespace talp {
namespace test {
namespace {

class LabelBMFontTest : public OldLabelsGLTest
{
protected:
    // The base set-up comes first to attach the view, then both fonts are written afresh. The
    // second has the same letters at twice the size, so a change of font shows in the measured
    // width.
    void SetUp() override
    {
        OldLabelsGLTest::SetUp();
        font = writeBitmapFont("small");
        bigFont = writeBitmapFont("big", 2);
    }

    std::string font;
    std::string bigFont;
};

TEST_F(LabelBMFontTest, CreateWrapsABitmapFontLabelAndTakesItsSize)
{
    LabelBMFont* label = LabelBMFont::create("ABC", font);
    ASSERT_NE(label, nullptr);
    Label* inner = label->getRenderLabel();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->getParent(), label);
    // The inner label is the one child; its letters belong to it and do not count here.
    EXPECT_EQ(label->getChildrenCount(), 1);
    EXPECT_EQ(inner->getLabelType(), LabelKind::BITMAP_FONT);
    EXPECT_EQ(inner->getAnchorPoint(), Vec2(0, 0));
    EXPECT_EQ(label->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_TRUE(label->isCascadeOpacityEnabled());
    EXPECT_EQ(label->getString(), "ABC");
    EXPECT_EQ(label->getFntFile(), font);

    const Size innerSize = inner->getContentSize();
    EXPECT_GT(innerSize.width, 0);
    // Already the node's own size, before anyone measured the wrapper.
    EXPECT_EQ(label->Node::getContentSize(), innerSize);
    EXPECT_EQ(label->getContentSize(), innerSize);

    EXPECT_EQ(LabelBMFont::create("ABC", scratchDir() + "/missing.fnt"), nullptr);
}

TEST_F(LabelBMFontTest, ChildByTagIsTheInnerLabelsLetter)
{
    LabelBMFont* label = LabelBMFont::create("ABC", font);
    ASSERT_NE(label, nullptr);
    // The number is treated as a letter index and not as a node tag: 2 is the third letter, and 3
    // is already past the end of "ABC".
    Node* third = label->getChildByTag(2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third, label->getLetter(2));
    EXPECT_EQ(third, label->getRenderLabel()->getLetter(2));
    EXPECT_NE(third->getParent(), label) << "a letter of the inner label, not a child of the wrapper";
    auto* sprite = dynamic_cast<Sprite*>(third);
    ASSERT_NE(sprite, nullptr);
    // The fixture places "C" at x=20 with a size of 8 x 12, so this ties the sprite to the right
    // glyph.
    EXPECT_EQ(sprite->getTextureRect(), Rect(20, 0, 8, 12)); // the "C" of the font
    EXPECT_EQ(label->getChildByTag(3), nullptr);
    EXPECT_EQ(label->getChildByTag(-1), nullptr);
}

TEST_F(LabelBMFontTest, SetFntFileLoadsOnlyADifferentPath)
{
    LabelBMFont* label = LabelBMFont::create("AB", font);
    ASSERT_NE(label, nullptr);
    Label* inner = label->getRenderLabel();
    const Size smallSize = label->getContentSize();
    FontAtlas* atlas = inner->getFontAtlas();
    // The checks after the repeated path mean something only if the inner label starts out clean.
    ASSERT_FALSE(inner->isContentDirty());

    label->setFntFile(font, Vec2(3, 3));
    EXPECT_EQ(inner->getFontAtlas(), atlas);
    EXPECT_FALSE(inner->isContentDirty()) << "the same path, whatever the offset, changes nothing";

    label->setFntFile(bigFont);
    EXPECT_EQ(label->getFntFile(), bigFont);
    EXPECT_EQ(inner->getBMFontFilePath(), bigFont);
    EXPECT_NE(inner->getFontAtlas(), atlas);
    // No size copy here; the next measurement takes the new size.
    EXPECT_EQ(label->Node::getContentSize(), smallSize);
    EXPECT_GT(label->getContentSize().width, smallSize.width);

    label->setFntFile(scratchDir() + "/missing.fnt");
    // The wrapper remembers the path even though loading failed, while the inner label drops its
    // atlas and falls back to the system-font kind.
    EXPECT_EQ(label->getFntFile(), scratchDir() + "/missing.fnt");
    EXPECT_EQ(inner->getLabelType(), LabelKind::SYSTEM_FONT);
    EXPECT_EQ(inner->getFontAtlas(), nullptr);
}

TEST_F(LabelBMFontTest, SettersCopyTheInnerSizeBoundingBoxDoesNot)
{
    LabelBMFont* label = LabelBMFont::create("A", font);
    ASSERT_NE(label, nullptr);
    Label* inner = label->getRenderLabel();
    const float oneLetter = label->getContentSize().width;

    // The size is copied as part of setString: the stored copy is read straight after it, with no
    // measurement or render between.
    label->setString("ABCA");
    EXPECT_GT(label->Node::getContentSize().width, oneLetter);
    EXPECT_EQ(label->Node::getContentSize(), inner->getContentSize());

    // A maximum width of one letter breaks "A B" onto two lines.
    label->setString("A B");
    const Size oneLine = label->Node::getContentSize();
    // "A" advances 11 and fits into 12, but "A B" needs 11 + 5 + 10 = 26, so the text must break
    // at the space.
    label->setWidth(12);
    EXPECT_EQ(inner->getMaxLineWidth(), 12u);
    EXPECT_GT(label->Node::getContentSize().height, oneLine.height);
    label->setAlignment(TextHAlignment::RIGHT);
    EXPECT_EQ(inner->getHorizontalAlignment(), TextHAlignment::RIGHT);
    label->setLineBreakWithoutSpace(true);
    EXPECT_EQ(label->Node::getContentSize(), inner->getContentSize());

    // Changed behind the wrapper's back: the bounding box keeps the copied size.
    label->setWidth(0);
    const Size copied = label->Node::getContentSize();
    // Nine letters advance 3 * (11 + 10 + 9) = 90, well past the three characters measured before,
    // so a stale size is easy to tell from a fresh one.
    inner->setString("ABCABCABC");
    EXPECT_EQ(label->getBoundingBox().size, copied);
    EXPECT_GT(label->getContentSize().width, copied.width);
}

TEST_F(LabelBMFontTest, ColourGoesToTheInnerLabel)
{
    LabelBMFont* label = LabelBMFont::create("AB", font);
    ASSERT_NE(label, nullptr);
    label->setColor(Color3B::RED);
    EXPECT_EQ(label->getRenderLabel()->getColor(), Color3B::RED);
    // The wrapper's own colour stays white: the setter hands the value to the inner label instead
    // of storing it in the node.
    EXPECT_EQ(label->Node::getColor(), Color3B::WHITE);

    label->setOpacityModifyRGB(true);
    EXPECT_TRUE(label->isOpacityModifyRGB());
    EXPECT_TRUE(label->getRenderLabel()->isOpacityModifyRGB());
    label->setOpacityModifyRGB(false);
    EXPECT_FALSE(label->isOpacityModifyRGB());

    BlendFunc additive{GL_SRC_ALPHA, GL_ONE};
    label->setBlendFunc(additive);
    EXPECT_EQ(label->getRenderLabel()->getBlendFunc().dst, static_cast<GLenum>(GL_ONE));
    EXPECT_EQ(label->getBlendFunc().dst, static_cast<GLenum>(GL_ONE));
}

TEST_F(LabelBMFontTest, DescriptionAndDrawing)
{
    LabelBMFont* label = LabelBMFont::create("ABC", font);
    ASSERT_NE(label, nullptr);
    label->setTag(4);
    EXPECT_EQ(label->getDescription(), "<LabelBMFont | Tag = 4, Label = 'ABC'>");

    // The page is white: the letters draw white boxes around the wrapper's centre.
    label->setPosition(Vec2(64, 64));
    render(label);
    EXPECT_EQ(pixel(64, 64), 0xffffffffu);
    EXPECT_EQ(pixel(64, 100), 0u);
    label->setOpacity(0);
    render(label);
    EXPECT_EQ(pixel(64, 64), 0u) << "opacity cascades to the letters";
}

} // namespace
} // namespace test
} // namespace talp
