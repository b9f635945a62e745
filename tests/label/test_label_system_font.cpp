// System-font labels: the text sprite, its shadow sprite, colour changes and the
// font definition, drawn into the headless surface.
#include <gtest/gtest.h>

#include "LabelTestSupport.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Sprite.h"
#include "talp/text/Label.h"

namespace talp {
namespace test {
namespace {

// Renders system-font labels into the headless surface and checks them both through the label's
// getters and by counting the pixels of a colour. A case wraps a factory call in placed(), changes
// the label, then calls render() before it looks at pixels. Setters that alter the text mark the
// content dirty, and the sprite is made again in that render, while shadow and blend changes reach
// existing sprites at once. The pixel counts are compared with loose bounds or with zero, so the
// cases do not depend on exact glyph shapes.
class LabelSystemFontTest : public LabelGLTest
{
protected:
    // Anchored at its bottom-left corner, the label starts at pixel (10, 10), which is where the
    // pixel regions in the cases begin. The label must not be null.
    static Label* placed(Label* label)
    {
        label->setAnchorPoint(Vec2::ZERO);
        label->setPosition(10, 10);
        return label;
    }
    // Red needs green below 60 and white needs it above 150, so no pixel counts as both. A faint
    // edge pixel such as (120, 0, 0) counts as neither.
    int redPixels()
    {
        return countPixels(0, 0, kViewWidth, kViewHeight,
                           [](const Pixel& p) { return p.a > 100 && p.r > 150 && p.g < 60 && p.b < 60; });
    }
    int whitePixels()
    {
        return countPixels(0, 0, kViewWidth, kViewHeight,
                           [](const Pixel& p) { return p.a > 100 && p.r > 150 && p.g > 150 && p.b > 150; });
    }
};

TEST_F(LabelSystemFontTest, TextIsDrawnThroughOneTextSprite)
{
    Label* label = placed(Label::createWithSystemFont("Hello", "DejaVu Sans", 20));
    render(label);
    Sprite* text = label->getTextSprite();
    ASSERT_NE(text, nullptr) << "the system text renderer made no texture";
    EXPECT_EQ(label->getLabelType(), LabelKind::SYSTEM_FONT);
    EXPECT_EQ(label->getFontAtlas(), nullptr);
    EXPECT_EQ(text->getParent(), label);
    EXPECT_EQ(label->getContentSize(), text->getContentSize());
    EXPECT_GT(label->getContentSize().width, 30);
    // The whole text is one sprite, so there is no line height to report and no letter to hand
    // out.
    EXPECT_EQ(label->getLineHeight(), 0.0f);
    EXPECT_EQ(label->getLetter(0), nullptr);
    const Size size = label->getContentSize();
    const int lit = countLit(0, 0, kViewWidth, kViewHeight);
    EXPECT_GT(lit, 40);
    // The label's own box holds as many lit pixels as the whole view, so nothing is drawn outside
    // the content size. The 1 makes up for int() cutting a fraction: a width of 52.4 ends at 63,
    // which takes in the partly covered column 62.
    EXPECT_EQ(countLit(10, 10, 10 + int(size.width) + 1, 10 + int(size.height) + 1), lit);

    // Visiting again with nothing changed keeps the sprite.
    render(label);
    EXPECT_EQ(label->getTextSprite(), text);

    label->setString("");
    render(label);
    EXPECT_EQ(countLit(0, 0, kViewWidth, kViewHeight), 0);
}

TEST_F(LabelSystemFontTest, ANewTextColourRendersTheTextAgain)
{
    Label* label = placed(Label::createWithSystemFont("Hello", "DejaVu Sans", 20));
    render(label);
    Sprite* before = label->getTextSprite();
    ASSERT_NE(before, nullptr);
    EXPECT_GT(whitePixels(), 20);
    label->setTextColor(Color4B(255, 0, 0, 255));
    render(label);
    // A different address is not required, since a new sprite may be given the memory of a freed
    // one. The pixel counts below show the change.
    EXPECT_NE(label->getTextSprite(), nullptr);
    EXPECT_EQ(label->getFontDefinition()._fontFillColor, Color3B(255, 0, 0));
    EXPECT_GT(redPixels(), 20);
    // No white at all means the old text is not left under the red one.
    EXPECT_EQ(whitePixels(), 0);
}

TEST_F(LabelSystemFontTest, TheShadowIsASecondSpriteAtTheOffset)
{
    Label* label = placed(Label::createWithSystemFont("Hi", "DejaVu Sans", 30));
    label->enableShadow(Color4B(255, 0, 0, 255), Size(6, -6), 3);
    render(label);
    Sprite* shadow = label->getShadowSprite();
    ASSERT_NE(shadow, nullptr);
    // Both sprites share one texture, so the shadow gets its colour from the sprite's tint and
    // needs no second rendering of the text.
    EXPECT_EQ(shadow->getTexture(), label->getTextSprite()->getTexture());
    // The position is relative to the label, so the shadow's origin falls at (16, 4) in the view.
    EXPECT_EQ(shadow->getPosition(), Vec2(6, -6));
    EXPECT_GT(redPixels(), 20);
    EXPECT_GT(whitePixels(), 20);

    // A new shadow colour recolours the existing sprite.
    label->enableShadow(Color4B(0, 0, 255, 255), Size(3, -3));
    // No render() comes between, so the change has to reach the sprite inside enableShadow()
    // itself.
    EXPECT_EQ(label->getShadowSprite(), shadow);
    EXPECT_EQ(shadow->getColor(), Color3B(0, 0, 255));
    EXPECT_EQ(shadow->getPosition(), Vec2(3, -3));

    // The blend function reaches both sprites.
    label->setBlendFunc(BlendFunc::ADDITIVE);
    EXPECT_EQ(label->getTextSprite()->getBlendFunc(), BlendFunc::ADDITIVE);
    EXPECT_EQ(shadow->getBlendFunc(), BlendFunc::ADDITIVE);

    // The shadow sprite goes at once, without a render, so the shadow pointer must not be used
    // from here on.
    label->disableEffect();
    EXPECT_EQ(label->getShadowSprite(), nullptr);
    render(label);
    EXPECT_EQ(redPixels(), 0);
}

TEST_F(LabelSystemFontTest, AnOutlineStrokesTheSystemText)
{
    Label* label = placed(Label::createWithSystemFont("Hi", "DejaVu Sans", 30));
    label->enableOutline(Color4B(255, 0, 0, 255), 2);
    EXPECT_EQ(label->getLabelEffectType(), TextEffect::OUTLINE);
    EXPECT_TRUE(label->isContentDirty());
    render(label);
    const FontDefinition& def = label->getFontDefinition();
    // The outline travels in the font definition, which is read after the render that follows the
    // dirty mark.
    EXPECT_TRUE(def._stroke._strokeEnabled);
    EXPECT_EQ(def._stroke._strokeSize, 2.0f);
    EXPECT_EQ(def._stroke._strokeColor, Color3B(255, 0, 0));
    EXPECT_GT(redPixels(), 10);
}

TEST_F(LabelSystemFontTest, AFontDefinitionFromOutsideIsKeptAndNotRenderedEveryFrame)
{
    Label* label = placed(Label::create());
    FontDefinition def;
    def._fontName = "DejaVu Sans";
    def._fontSize = 24;
    def._alignment = TextHAlignment::LEFT;
    def._fontFillColor = Color3B(255, 0, 0);
    def._shadow._shadowEnabled = true;
    def._shadow._shadowOffset = Size(4, -4);
    def._shadow._shadowOpacity = 0.5f;
    label->setFontDefinition(def);
    // The shadow moves out of the definition and becomes the label's own, so the label reports it
    // while the flag in the stored definition is off.
    EXPECT_TRUE(label->isShadowEnabled());
    EXPECT_FALSE(label->getFontDefinition()._shadow._shadowEnabled);
    EXPECT_EQ(label->getShadowColor(), Color3B::BLACK);
    // The opacity is kept as a byte: 0.5 * 255 = 127.5 is cut to 127, which reads back as about
    // 0.498.
    EXPECT_NEAR(label->getShadowOpacity(), 127 / 255.0f, 1e-6);
    label->setString("Hi");
    render(label);
    Sprite* text = label->getTextSprite();
    ASSERT_NE(text, nullptr);
    EXPECT_GT(redPixels(), 20);
    render(label);
    EXPECT_EQ(label->getTextSprite(), text);

    // The label's own settings do not replace the definition...
    label->setSystemFontSize(40);
    render(label);
    EXPECT_EQ(label->getFontDefinition()._fontSize, 24);
    // ...but a fill colour set later still shows.
    label->setTextColor(Color4B(255, 255, 255, 255));
    render(label);
    EXPECT_EQ(label->getFontDefinition()._fontFillColor, Color3B::WHITE);
    EXPECT_GT(whitePixels(), 20);
}

TEST_F(LabelSystemFontTest, AFailedFontLeavesTheTextInTheDefaultSystemFont)
{
    Label* label = placed(Label::createWithTTF("Hi", kDejaVu, 30));
    ASSERT_NE(label, nullptr);
    render(label);
    // The refused font does not leave the old atlas text standing: the next render draws it as a
    // system-font sprite with the default name and size.
    EXPECT_FALSE(label->setTTFConfig(TTFConfig("/nonexistent.ttf", 30)));
    render(label);
    ASSERT_NE(label->getTextSprite(), nullptr);
    EXPECT_EQ(label->getFontDefinition()._fontName, "Helvetica");
    EXPECT_EQ(label->getFontDefinition()._fontSize, 12);
    EXPECT_GT(whitePixels(), 5);
    // The fallback is set at 12, not at the 30 asked for, whose line would be taller than this
    // bound.
    EXPECT_LT(label->getContentSize().height, 25);
}

TEST_F(LabelSystemFontTest, ASystemFontChangeReplacesAnAtlasLabel)
{
    Label* label = placed(Label::createWithBMFont(fixture("blocks.fnt"), "AB"));
    render(label);
    label->setSystemFontName("DejaVu Sans");
    render(label);
    EXPECT_EQ(label->getFontAtlas(), nullptr);
    ASSERT_NE(label->getTextSprite(), nullptr);
    EXPECT_EQ(label->getLabelType(), LabelKind::SYSTEM_FONT);
    // The letter blocks are gone: only glyph shapes are drawn now.
    EXPECT_LT(countLit(10, 11, 18, 21), 80);
}

} // namespace
} // namespace test
} // namespace talp
