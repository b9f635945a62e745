/*
 * Checks a label that wraps an inner system-font label and translates the older settings into
 * those of the inner one. Sizes, shadow opacity and stroke width lose their fractions on the way,
 * and flips turn into negative scales. The wrapper's own size is brought up to date late, when it
 * is measured, asked for its bounding box or visited for drawing. Calls through
 * Node::getContentSize() read the stored size without starting that update. Colour and opacity
 * reach the inner label by cascading.
 */
#include <gtest/gtest.h>

#include "OldLabelsTestSupport.h"
#include "talp/scene/Director.h"
#include "talp/text/Label.h"
#include "talp/text/LabelTTF.h"

namespace talp {
namespace test {
namespace {

class LabelTTFTest : public OldLabelsGLTest
{
};

TEST_F(LabelTTFTest, CreateForwardsEverySettingToTheInnerLabel)
{
    LabelTTF* label =
        LabelTTF::create("Hi", "DejaVu Sans", 18, Size(100.7f, 40.2f), TextHAlignment::RIGHT, TextVAlignment::BOTTOM);
    ASSERT_NE(label, nullptr);
    Label* inner = label->getRenderLabel();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->getParent(), label);
    EXPECT_EQ(inner->getAnchorPoint(), Vec2(0, 0));
    EXPECT_EQ(label->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_TRUE(label->isCascadeColorEnabled());
    EXPECT_TRUE(label->isCascadeOpacityEnabled());

    EXPECT_EQ(inner->getString(), "Hi");
    EXPECT_EQ(inner->getSystemFontName(), "DejaVu Sans");
    EXPECT_FLOAT_EQ(inner->getSystemFontSize(), 18);
    EXPECT_EQ(inner->getDimensions(), Size(100, 40)) << "dimensions are whole points";
    EXPECT_EQ(inner->getHorizontalAlignment(), TextHAlignment::RIGHT);
    EXPECT_EQ(inner->getVerticalAlignment(), TextVAlignment::BOTTOM);
    EXPECT_EQ(label->getString(), "Hi");
    EXPECT_EQ(label->getFontName(), "DejaVu Sans");
    EXPECT_FLOAT_EQ(label->getFontSize(), 18);
    EXPECT_EQ(label->getDimensions(), Size(100, 40));

    // The two alignments are changed one at a time, to show that setting one axis leaves the other
    // as it was.
    label->setHorizontalAlignment(TextHAlignment::CENTER);
    EXPECT_EQ(inner->getHorizontalAlignment(), TextHAlignment::CENTER);
    EXPECT_EQ(inner->getVerticalAlignment(), TextVAlignment::BOTTOM);
    label->setVerticalAlignment(TextVAlignment::TOP);
    EXPECT_EQ(label->getHorizontalAlignment(), TextHAlignment::CENTER);
    EXPECT_EQ(label->getVerticalAlignment(), TextVAlignment::TOP);

    label->setFontName("DejaVu Serif");
    label->setFontSize(24.5f);
    // The fraction is cut, not rounded: 64.9 becomes 64. A height of 0 passes through unchanged.
    label->setDimensions(Size(64.9f, 0));
    EXPECT_EQ(inner->getSystemFontName(), "DejaVu Serif");
    EXPECT_FLOAT_EQ(inner->getSystemFontSize(), 24.5f);
    EXPECT_EQ(inner->getDimensions(), Size(64, 0));

    BlendFunc additive{GL_SRC_ALPHA, GL_ONE};
    label->setBlendFunc(additive);
    EXPECT_EQ(inner->getBlendFunc().dst, static_cast<GLenum>(GL_ONE));
    EXPECT_EQ(label->getBlendFunc().src, static_cast<GLenum>(GL_SRC_ALPHA));
}

TEST_F(LabelTTFTest, EffectsBecomeInnerLabelEffects)
{
    LabelTTF* label = LabelTTF::create("Hi", "DejaVu Sans", 18);
    Label* inner = label->getRenderLabel();
    // Shadow offsets are expected multiplied by the content scale factor, so it is read here
    // instead of being taken as 1.
    const float csf = Director::getInstance()->getContentScaleFactor();

    label->enableShadow(Size(2, -3), 0.5f, 1.7f);
    EXPECT_TRUE(inner->isShadowEnabled());
    EXPECT_EQ(inner->getShadowColor(), Color3B::BLACK);
    // 0.5 * 255 is 127.5, stored as the byte 127, so the opacity read back is about 0.498 and not
    // 0.5.
    EXPECT_NEAR(inner->getShadowOpacity(), 127 / 255.0f, 1e-6) << "0.5 x 255, truncated";
    EXPECT_EQ(inner->getShadowOffset(), Size(2 * csf, -3 * csf));
    label->disableShadow();
    EXPECT_FALSE(inner->isShadowEnabled());

    label->enableStroke(Color3B::RED, 2.9f);
    EXPECT_EQ(inner->getLabelEffectType(), TextEffect::OUTLINE);
    // The outline size is a whole number: 2.9 is cut to 2.
    EXPECT_EQ(inner->getOutlineSize(), 2);
    // The effect colour is held as floats from 0 to 1, unlike the text colour below, which uses
    // bytes.
    EXPECT_EQ(inner->getEffectColor().r, 1.0f);
    EXPECT_EQ(inner->getEffectColor().a, 1.0f);
    label->disableStroke();
    EXPECT_EQ(inner->getLabelEffectType(), TextEffect::NONE);

    label->setFontFillColor(Color3B(10, 20, 30));
    const Color4B fill = inner->getTextColor();
    EXPECT_EQ(fill.r, 10);
    EXPECT_EQ(fill.g, 20);
    EXPECT_EQ(fill.b, 30);
    // The colour passed in has no alpha, so the fill must come out fully opaque.
    EXPECT_EQ(fill.a, 255);
}

// A flip is a scale of -1 on the inner label. The wrapper's scale stays at 1, so its own scale
// remains free for callers. Both axes are then switched back to show that a flip can be undone.
TEST_F(LabelTTFTest, FlippingScalesOnlyTheInnerLabel)
{
    LabelTTF* label = LabelTTF::create("Hi", "DejaVu Sans", 18);
    Label* inner = label->getRenderLabel();
    label->setFlippedX(true);
    EXPECT_FLOAT_EQ(inner->getScaleX(), -1.0f);
    EXPECT_FLOAT_EQ(label->getScaleX(), 1.0f);
    EXPECT_FLOAT_EQ(inner->getScaleY(), 1.0f);
    label->setFlippedY(true);
    EXPECT_FLOAT_EQ(inner->getScaleY(), -1.0f);
    EXPECT_FLOAT_EQ(label->getScaleY(), 1.0f);
    label->setFlippedX(false);
    label->setFlippedY(false);
    EXPECT_FLOAT_EQ(inner->getScaleX(), 1.0f);
    EXPECT_FLOAT_EQ(inner->getScaleY(), 1.0f);
}

TEST_F(LabelTTFTest, OwnSizeFollowsTheInnerLabelWhenMeasuredOrVisited)
{
    LabelTTF* label = LabelTTF::create("A", "DejaVu Sans", 20);
    ASSERT_NE(label, nullptr);
    Label* inner = label->getRenderLabel();
    EXPECT_EQ(label->Node::getContentSize(), Size::ZERO) << "nothing measured yet";
    // This call measures the inner label and stores the result in the wrapper, which is why the
    // next stored-size check finds this value and not zero.
    const Size one = label->getContentSize();
    EXPECT_EQ(one, inner->getContentSize());
    ASSERT_GT(one.width, 0) << "system-font text renders";

    label->setString("AAAA");
    EXPECT_EQ(label->Node::getContentSize(), one) << "still the old size until visited or measured";
    // Visiting the wrapper during the render is what copies the new size; the stored size is read
    // directly afterwards.
    render(label);
    const Size four = label->Node::getContentSize();
    EXPECT_GT(four.width, one.width);

    label->setString("AA");
    // Unlike the bitmap-font wrapper, whose box keeps the copied size, this one refreshes the
    // stored size when asked for its bounding box.
    EXPECT_EQ(label->getBoundingBox().size, inner->getContentSize());
    EXPECT_LT(label->Node::getContentSize().width, four.width);

    // A fill colour is drawn as it is; it does not ask for a new size.
    label->setString("AAAA");
    // Called for its effect: it settles the size request left by setString. Without it the render
    // below would copy the inner size whatever the fill colour did.
    label->getContentSize();
    label->setFontFillColor(Color3B::RED);
    // Shortens the text without the wrapper knowing. Had the fill colour asked for a new size, the
    // render would have copied the width of one letter in place of four.
    inner->setString("A");
    render(label);
    EXPECT_EQ(label->Node::getContentSize(), four);
}

TEST_F(LabelTTFTest, FontDefinitionFormSetsTheDefinitionThenTheText)
{
    FontDefinition def;
    def._fontName = "DejaVu Sans";
    def._fontSize = 22;
    def._fontFillColor = Color3B(1, 2, 3);
    def._shadow._shadowEnabled = true;
    def._shadow._shadowOffset = Size(1, -1);
    def._shadow._shadowOpacity = 1.0f;
    LabelTTF* label = LabelTTF::createWithFontDefinition("Def", def);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getString(), "Def");
    EXPECT_EQ(label->getTextDefinition()._fontName, "DejaVu Sans");
    EXPECT_EQ(label->getTextDefinition()._fontSize, 22);
    EXPECT_EQ(label->getTextDefinition()._fontFillColor, Color3B(1, 2, 3));
    EXPECT_TRUE(label->getRenderLabel()->isShadowEnabled());

    // The label was already built from this definition, so the new size must arrive through
    // setTextDefinition. It is read back from the inner label to show it went all the way.
    def._fontSize = 30;
    label->setTextDefinition(def);
    EXPECT_EQ(label->getRenderLabel()->getFontDefinition()._fontSize, 30);
}

TEST_F(LabelTTFTest, ColourAndOpacityCascadeToTheInnerLabel)
{
    LabelTTF* label = LabelTTF::create("Hi", "DejaVu Sans", 18);
    label->setColor(Color3B(200, 100, 0));
    label->setOpacity(100);
    // The displayed values are checked because they include what the parent passes down. The
    // colour arrives unscaled, although the opacity is 100.
    EXPECT_EQ(label->getRenderLabel()->getDisplayedColor(), Color3B(200, 100, 0));
    EXPECT_EQ(label->getRenderLabel()->getDisplayedOpacity(), 100);
}

TEST_F(LabelTTFTest, DescriptionNamesFontSizeAndText)
{
    LabelTTF* label = LabelTTF::create("Hi", "DejaVu Sans", 18);
    // The font size is printed with six decimals, so 18 appears as 18.000000; the whole string
    // must match.
    EXPECT_EQ(label->getDescription(), "<LabelTTF | FontName = DejaVu Sans, FontSize = 18.000000, Label = 'Hi'>");
    LabelTTF* empty = LabelTTF::create();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getString(), "");
    // A label made without arguments still names a font, and its text is empty.
    EXPECT_EQ(empty->getFontName(), "Helvetica");
}

} // namespace
} // namespace test
} // namespace talp
