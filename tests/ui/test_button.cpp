// The button's press looks (zoom at once, animated zoom, grey tint), its image
// loading and cap-inset rules, slicing and the title font size, drawn for real.
#include <gtest/gtest.h>

#include <functional>

#include "UITestSupport.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/scene/SpriteFrameCache.h"
#include "talp/text/Label.h"
#include "talp/ui/Button.h"
#include "talp/ui/ImageView.h"
#include "talp/ui/Layout.h"
#include "talp/ui/Scale9Sprite.h"

using namespace talp;
using namespace talp::ui;
using namespace talp::test;

namespace {

// Drives real buttons through touches, image loads and title changes, then checks both their
// properties and the pixels they draw. Several tests take a button from redButton, send began and
// ended at its centre, render it and compare the area of a colour through count. Others build
// pairs: one button makes its images or title label on first use, its twin is forced to make them
// early by calling a getter, and both go through the same steps before they are compared. A getter
// can therefore change a button, so where a test calls it matters.
class ButtonTest : public UITest
{
protected:
    // A running button centred in the window with a 40 x 20 red normal image.
    Button* redButton(const std::string& pressed = "")
    {
        Button* b = Button::create(uiFixture("red.png"), pressed);
        b->setPosition(Vec2(100, 100));
        scene->addChild(b);
        return b;
    }
    // Matches all four channels exactly, so a blended or half-covered edge pixel is not counted.
    // The expected areas hold because the sizes used fall on whole pixels around the centre: 44 x
    // 22 at (100, 100) covers x 78 to 122 and y 89 to 111.
    static int count(uint8_t r, uint8_t g, uint8_t b)
    {
        return countPixels(0, 0, kUIViewSize, kUIViewSize,
                           [=](const Pixel& p) { return p.r == r && p.g == g && p.b == b && p.a == 255; });
    }
};

TEST_F(ButtonTest, OnlyANormalImageZoomsAtOnceWhilePressed)
{
    Button* b = redButton();
    EXPECT_EQ(b->getContentSize(), Size(40, 20));
    renderNode(b);
    EXPECT_EQ(count(255, 0, 0), 40 * 20);
    began(Vec2(100, 100));
    // No frame is stepped between the touch and this check, so the zoom has to be set directly and
    // not by an action. The title takes the same factor, or it would look detached from the
    // enlarged image.
    EXPECT_FLOAT_EQ(b->getRendererNormal()->getScaleX(), 1.1f);
    EXPECT_FLOAT_EQ(b->getTitleRenderer()->getScaleX(), 1.1f);
    renderNode(b);
    // A scale of 1.1 turns 40 x 20 into 44 x 22, which is 968 red pixels instead of 800.
    EXPECT_EQ(count(255, 0, 0), 44 * 22);
    ended(Vec2(100, 100));
    EXPECT_FLOAT_EQ(b->getRendererNormal()->getScaleX(), 1.0f);
    renderNode(b);
    EXPECT_EQ(count(255, 0, 0), 40 * 20);
}

TEST_F(ButtonTest, SlicedButtonWithoutPressedImageTintsGrey)
{
    Button* b = redButton();
    // Slicing turns off the automatic fit to the image size. Without that, the 60 x 30 set next
    // would not be kept; switching slicing off at the end of the test brings the fit back.
    b->setScale9Enabled(true);
    EXPECT_FALSE(b->isIgnoreContentAdaptWithSize());
    b->setContentSize(Size(60, 30));
    began(Vec2(100, 100));
    EXPECT_EQ(b->getRendererNormal()->getColor(), Color3B(166, 166, 166));
    renderNode(b);
    // The tint multiplies each channel, so red 255 becomes 255 * 166 / 255 = 166 while green and
    // blue stay 0. The area is still 60 x 30, which shows that a sliced button is tinted in place
    // of being zoomed.
    EXPECT_EQ(count(166, 0, 0), 60 * 30);
    ended(Vec2(100, 100));
    EXPECT_EQ(b->getRendererNormal()->getColor(), Color3B::WHITE);
    renderNode(b);
    EXPECT_EQ(count(255, 0, 0), 60 * 30);
    b->setScale9Enabled(false);
    EXPECT_TRUE(b->isIgnoreContentAdaptWithSize());
}

TEST_F(ButtonTest, PressedImageWithActionZoomsOverFiftyMilliseconds)
{
    Button* b = redButton(uiFixture("green.png"));
    b->setPressedActionEnabled(true);
    renderNode(b); // fitted once, as on screen
    began(Vec2(100, 100));
    EXPECT_FALSE(b->getRendererNormal()->isVisible());
    EXPECT_TRUE(b->getRendererClicked()->isVisible());
    EXPECT_FLOAT_EQ(b->getRendererClicked()->getScaleX(), 1.0f);
    step(0.025f); // an action's first frame only starts it
    EXPECT_FLOAT_EQ(b->getRendererClicked()->getScaleX(), 1.0f);
    step(0.025f);
    // The action lasts 0.05 s, so 0.025 s after its starting frame it is halfway from 1.0 to 1.1.
    // One frame more completes it.
    EXPECT_NEAR(b->getRendererClicked()->getScaleX(), 1.05f, 0.001f);
    step(0.025f);
    EXPECT_NEAR(b->getRendererClicked()->getScaleX(), 1.1f, 0.001f);
    renderNode(b);
    EXPECT_EQ(count(0, 255, 0), 44 * 22);
    EXPECT_EQ(count(255, 0, 0), 0);
    ended(Vec2(100, 100));
    // The first of these two frames only starts the release action and the second brings it
    // halfway. The value of 1.05 on the normal image means that it takes over at the pressed scale
    // of 1.1 and shrinks from there, so the swap of images causes no jump in size.
    step(0.025f, 2);
    EXPECT_NEAR(b->getRendererNormal()->getScaleX(), 1.05f, 0.001f);
    // Slightly longer than the 0.025 s that remain, so the action surely reaches its end despite
    // rounding.
    step(0.03f);
    EXPECT_NEAR(b->getRendererNormal()->getScaleX(), 1.0f, 0.001f);
}

// A colour and opacity given before the images come, the widget's own or cascaded from its
// parent, reach every image the widget loads afterwards.
TEST_F(ButtonTest, ImagesLoadedLaterTakeTheWidgetsColourAndOpacity)
{
    struct Case
    {
        const char* name;
        bool parentCascades;
        Color3B color;
        uint8_t opacity;
    };
    const Case cases[] = {
        {"its own", false, Color3B(200, 100, 50), 128},
        {"under a cascading parent", true, Color3B(100, 100, 50), 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout* parent = Layout::create();
        parent->setCascadeColorEnabled(c.parentCascades);
        parent->setCascadeOpacityEnabled(c.parentCascades);
        parent->setColor(Color3B(128, 255, 255));
        parent->setOpacity(128);
        scene->addChild(parent);
        Button* button = Button::create();
        ImageView* image = ImageView::create();
        // Colour and opacity are given while the widgets hold no image, so nothing but the later
        // load can carry them to the new sprites.
        for (Widget* widget : {static_cast<Widget*>(button), static_cast<Widget*>(image)}) {
            widget->setColor(Color3B(200, 100, 50));
            widget->setOpacity(128);
            parent->addChild(widget);
        }
        button->loadTextures(uiFixture("red.png"), uiFixture("red.png"), uiFixture("red.png"));
        image->loadTexture(uiFixture("red.png"));
        for (Scale9Sprite* renderer : {button->getRendererNormal(), button->getRendererClicked(),
                                       button->getRendererDisabled(), image->getRenderer()}) {
            // The inner sprite is checked, not the renderer, because it is the sprite that is
            // drawn. The assertion ends the test before a null sprite would be dereferenced.
            ASSERT_NE(renderer->getSprite(), nullptr);
            const Color3B shown = renderer->getSprite()->getDisplayedColor();
            EXPECT_EQ(shown.r, c.color.r);
            EXPECT_EQ(shown.g, c.color.g);
            EXPECT_EQ(shown.b, c.color.b);
            EXPECT_EQ(renderer->getSprite()->getDisplayedOpacity(), c.opacity);
        }
        parent->removeFromParent();
    }
}

TEST_F(ButtonTest, SameNameAndTypeIsNotReloaded)
{
    Button* b = redButton();
    // The sprite's address stands for the load: a repeated load that is skipped leaves the same
    // object in place.
    Sprite* first = b->getRendererNormal()->getSprite();
    b->loadTextureNormal(uiFixture("red.png"));
    EXPECT_EQ(b->getRendererNormal()->getSprite(), first);
    // The same name as a sprite-frame name loads again.
    Texture2D* texture = director->getTextureCache()->addImage(uiFixture("green.png"));
    ASSERT_NE(texture, nullptr);
    // The frame is cut from the green texture but registered under the red file's path. The button
    // then sees an unchanged name with a different type, and green pixels prove that the image
    // came from the frame cache and not from the file.
    SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, 40, 20)),
                                                    uiFixture("red.png"));
    b->loadTextureNormal(uiFixture("red.png"), Widget::PLIST);
    EXPECT_NE(b->getRendererNormal()->getSprite(), first);
    renderNode(b);
    EXPECT_EQ(count(0, 255, 0), 40 * 20);
    // The frame cache is a single shared instance, so a frame left under this path could be found
    // by tests that run later in the same process.
    SpriteFrameCache::getInstance()->removeSpriteFrameByName(uiFixture("red.png"));
}

TEST_F(ButtonTest, CapInsetsWiderThanTheTextureAreCut)
{
    Button* b = redButton();
    // Each axis is judged alone against the 40 x 20 texture. Width 50 exceeds 40, so x and width
    // drop to 0 while y 3 and height 4 stay. In the second call width 30 fits and height 40 does
    // not, which leaves (2, 0, 30, 0).
    b->setCapInsetsNormalRenderer(Rect(2, 3, 50, 4));
    EXPECT_TRUE(b->getCapInsetsNormalRenderer().equals(Rect(0, 3, 0, 4)));
    b->setCapInsetsNormalRenderer(Rect(2, 3, 30, 40));
    EXPECT_TRUE(b->getCapInsetsNormalRenderer().equals(Rect(2, 0, 30, 0)));
}

TEST_F(ButtonTest, TitleFontSizeIsTruncated)
{
    Button* b = Button::create();
    // The fraction is dropped, not rounded: 12.7 gives 12, where rounding would give 13.
    b->setTitleFontSize(12.7f);
    EXPECT_FLOAT_EQ(b->getTitleFontSize(), 12.0f);
    EXPECT_EQ(b->getTitleFontName(), "Thonburi");
    b->setTitleText("OK");
    EXPECT_EQ(b->getTitleText(), "OK");
    b->setTitleColor(Color3B(1, 2, 3));
    EXPECT_EQ(b->getTitleColor(), Color3B(1, 2, 3));
}

TEST_F(ButtonTest, DisabledButtonWithoutDisabledImageShowsNoImage)
{
    Button* b = redButton();
    // Going dark switches to the disabled renderer even though it holds no image, so the button
    // draws nothing instead of falling back to the normal image.
    b->setBright(false);
    EXPECT_FALSE(b->getRendererNormal()->isVisible());
    EXPECT_TRUE(b->getRendererDisabled()->isVisible());
    EXPECT_EQ(b->getVirtualRenderer(), b->getRendererDisabled());
    renderNode(b);
    EXPECT_EQ(count(255, 0, 0), 0);
    b->setBright(true);
    renderNode(b);
    EXPECT_EQ(count(255, 0, 0), 40 * 20);
}

TEST_F(ButtonTest, CloneKeepsImagesAndZoom)
{
    Button* b = redButton(uiFixture("green.png"));
    b->setZoomScale(0.3f);
    b->setTitleText("go");
    auto* copy = dynamic_cast<Button*>(b->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(copy->getZoomScale(), 0.3f);
    EXPECT_EQ(copy->getTitleText(), "go");
    // The copy is neither added to the scene nor drawn, so its size has to come from the images
    // that clone loaded into it.
    EXPECT_EQ(copy->getContentSize(), Size(40, 20));
    EXPECT_EQ(copy->getDescription(), "Button");
}

// A button's state while two of its kind are compared.
enum class State
{
    Normal,
    Pressed,
    Disabled
};

// One image of a button that made it on first use against the same image of one that made it at
// once: they must show and sit alike.
void expectSameImage(const Scale9Sprite* lazy, const Scale9Sprite* eager)
{
    EXPECT_EQ(lazy->isVisible(), eager->isVisible());
    EXPECT_FLOAT_EQ(lazy->getScaleX(), eager->getScaleX());
    EXPECT_FLOAT_EQ(lazy->getScaleY(), eager->getScaleY());
    EXPECT_EQ(lazy->getColor(), eager->getColor());
    EXPECT_EQ(lazy->getPosition(), eager->getPosition());
    EXPECT_EQ(lazy->getContentSize(), eager->getContentSize());
    EXPECT_EQ(lazy->isScale9Enabled(), eager->isScale9Enabled());
    EXPECT_EQ(lazy->getPreferredSize(), eager->getPreferredSize());
    EXPECT_TRUE(lazy->getCapInsets().equals(eager->getCapInsets()));
}

// The images of a button made without any are made when first needed: a button given its
// images after its slicing, size, press state and a draw looks, drawn and as a node tree, as
// one whose images were there from the start and went through the same steps.
TEST_F(ButtonTest, ImagesMadeLaterMatchImagesMadeAtOnce)
{
    struct Case
    {
        const char* name;
        bool scale9;
        State state;
        bool drawnBeforeImages;
    };
    const Case cases[] = {
        {"plain, normal", false, State::Normal, false},
        {"plain, pressed, drawn first", false, State::Pressed, true},
        {"sliced, pressed", true, State::Pressed, false},
        {"sliced, normal, drawn first", true, State::Normal, true},
        {"plain, disabled, drawn first", false, State::Disabled, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Index 0 makes its images late and index 1 early. Every later step must be applied to
        // both alike, or a difference would say nothing about when the images were made.
        Button* buttons[2] = {Button::create(), Button::create()};
        buttons[1]->getRendererNormal(); // the images made at once
        for (Button* b : buttons) {
            b->setPosition(Vec2(100, 100));
            b->setScale9Enabled(c.scale9);
            if (c.scale9) {
                // On the 40 x 20 image these insets leave borders of 10 at the left and right and
                // 5 above and below, so only the middle 20 x 10 stretches towards 60 x 30.
                b->setCapInsets(Rect(10, 5, 20, 10));
                b->setContentSize(Size(60, 30));
            }
            if (c.state == State::Pressed) b->setHighlighted(true);
            if (c.state == State::Disabled) b->setBright(false);
            scene->addChild(b);
            if (c.drawnBeforeImages) renderNode(b);
        }
        // First index is the button, second the colour: plain red, red under the grey press tint,
        // and the blue of the disabled image.
        int drawn[2][3];
        for (int i = 0; i < 2; ++i) {
            Button* b = buttons[i];
            b->loadTextureNormal(uiFixture("red.png"));
            b->loadTextureDisabled(uiFixture("blue.png"));
            // Before a draw sorts them: a look-up by tag finds the normal image first.
            EXPECT_EQ(b->getProtectedChildByTag(-1), b->getRendererNormal());
            renderNode(b);
            drawn[i][0] = count(255, 0, 0);
            drawn[i][1] = count(166, 0, 0);
            drawn[i][2] = count(0, 0, 255);
            // Both buttons are read again after they leave the scene, so this removal must not
            // destroy them.
            scene->removeChild(b);
        }
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(drawn[0][k], drawn[1][k]) << "colour " << k;
        // Two blank pictures would also match, so at least one of the colours has to be present.
        EXPECT_GT(drawn[1][0] + drawn[1][1] + drawn[1][2], 0);
        // The draw has sorted the protected children by now, and the normal image must still be
        // the first one found.
        for (Button* b : buttons)
            EXPECT_EQ(b->getProtectedChildByTag(-1), b->getRendererNormal());
        // These getters may create images the first button has not needed so far. They come after
        // the pixel counts, since calling them earlier would turn it into a copy of its twin.
        const Scale9Sprite* lazy[3] = {buttons[0]->getRendererNormal(), buttons[0]->getRendererClicked(),
                                       buttons[0]->getRendererDisabled()};
        const Scale9Sprite* eager[3] = {buttons[1]->getRendererNormal(), buttons[1]->getRendererClicked(),
                                        buttons[1]->getRendererDisabled()};
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            expectSameImage(lazy[k], eager[k]);
        }
    }
}

// A button's pressed and disabled images are made when first shown: one whose images were asked
// for at once and one that makes them on first use go through the same loads (a file that does
// not load among them), slicing, cap insets given after the images, size and press state, and
// draw and hold the same; the images' sizes cut the cap insets alike meanwhile.
TEST_F(ButtonTest, PressedAndDisabledImagesMadeWhenShownMatchImagesMadeAtOnce)
{
    struct Case
    {
        const char* name;
        bool scale9;
        State state;
        bool missingFile;
    };
    const Case cases[] = {
        {"plain, pressed", false, State::Pressed, false},
        {"plain, disabled, after a missing file", false, State::Disabled, true},
        {"sliced, pressed, after a missing file", true, State::Pressed, true},
        {"sliced, disabled", true, State::Disabled, false},
        {"sliced, normal", true, State::Normal, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Button* buttons[2] = {Button::create(), Button::create()};
        buttons[1]->getRendererClicked(); // the images made at once
        buttons[1]->getRendererDisabled();
        int drawn[2][4];
        for (int i = 0; i < 2; ++i) {
            Button* b = buttons[i];
            b->setPosition(Vec2(100, 100));
            b->setScale9Enabled(c.scale9);
            b->loadTextures(uiFixture("red.png"), uiFixture("white.png"), uiFixture("blue.png"));
            if (c.missingFile) {
                // The failed load follows a good one on purpose. The checks below still expect
                // white or blue pixels in these cases, so a file that does not load must leave the
                // earlier image in place.
                b->loadTexturePressed(uiFixture("no_such.png"));
                b->loadTextureDisabled(uiFixture("no_such.png"));
            }
            // A width of 30 fits the 40 x 20 red image but not the 20 x 20 white one, so the same
            // insets meet a texture that keeps them and one that is too narrow for them.
            b->setCapInsets(Rect(4, 4, 30, 12));
            if (c.scale9) b->setContentSize(Size(60, 30));
            scene->addChild(b);
            // Draws the normal state first, so the pressed or disabled image has to appear on a
            // button that is already fitted. Only the second draw is counted.
            renderNode(b);
            if (c.state == State::Pressed) b->setHighlighted(true);
            if (c.state == State::Disabled) b->setBright(false);
            renderNode(b);
            drawn[i][0] = count(255, 0, 0);
            drawn[i][1] = count(255, 255, 255);
            drawn[i][2] = count(0, 0, 255);
            drawn[i][3] = count(166, 0, 0);
            scene->removeChild(b);
        }
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(drawn[0][k], drawn[1][k]) << "colour " << k;
        if (c.state == State::Pressed) {
            EXPECT_GT(drawn[1][1], 0);
        }
        if (c.state == State::Disabled) {
            EXPECT_GT(drawn[1][2], 0);
        }
        EXPECT_TRUE(buttons[0]->getCapInsetsPressedRenderer().equals(buttons[1]->getCapInsetsPressedRenderer()));
        EXPECT_TRUE(buttons[0]->getCapInsetsDisabledRenderer().equals(buttons[1]->getCapInsetsDisabledRenderer()));
        const Scale9Sprite* lazy[2] = {buttons[0]->getRendererClicked(), buttons[0]->getRendererDisabled()};
        const Scale9Sprite* eager[2] = {buttons[1]->getRendererClicked(), buttons[1]->getRendererDisabled()};
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k ? "disabled image" : "pressed image");
            expectSameImage(lazy[k], eager[k]);
            ASSERT_NE(lazy[k]->getSprite(), nullptr);
            ASSERT_NE(eager[k]->getSprite(), nullptr);
            // Both buttons loaded the same path, so they must share one texture object and not
            // merely hold equal pictures.
            EXPECT_EQ(lazy[k]->getSprite()->getTexture(), eager[k]->getSprite()->getTexture());
        }
    }
}

TEST_F(ButtonTest, AButtonWithoutATitleKeepsNoLabel)
{
    Button* b = Button::create();
    b->setPosition(Vec2(100, 100));
    // With neither image nor text there is nothing to take a size from, so one is set by hand to
    // give the touch an area to hit.
    b->ignoreContentAdaptWithSize(false);
    b->setContentSize(Size(40, 20));
    scene->addChild(b);
    b->setTitleColor(Color3B::RED);
    b->setTitleFontSize(14);
    b->setTitleFontName("DejaVu Sans");
    began(Vec2(100, 100));
    ended(Vec2(100, 100));
    renderNode(b);
    // Its protected children are its renderers, and it has made none.
    EXPECT_EQ(b->getProtectedChildByTag(-1), nullptr);
    EXPECT_EQ(b->getTitleText(), "");
    EXPECT_EQ(b->getTitleColor(), Color3B::RED);
    // The first text is what creates the label. It becomes the first protected child with tag -1
    // and takes the red that was set while no label existed.
    b->setTitleText("Go");
    ASSERT_NE(b->getTitleRenderer(), nullptr);
    EXPECT_EQ(b->getProtectedChildByTag(-1), b->getTitleRenderer());
    EXPECT_EQ(b->getTitleRenderer()->getColor(), Color3B::RED);
}

// The title label takes, when first made, what the title setters and press states gave before:
// each sequence leaves the same label as on a button whose label was there from the start.
TEST_F(ButtonTest, TitleMadeLaterMatchesTitleMadeAtOnce)
{
    const std::string ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    struct Case
    {
        const char* name;
        std::function<void(Button*)> steps;
    };
    const Case cases[] = {
        {"nothing set", [](Button*) {}},
        {"colour, size and a system font as a UI file gives them",
         [](Button* b) {
             b->setTitleColor(Color3B(10, 20, 30));
             b->setTitleFontSize(14);
             b->setTitleFontName("DejaVu Sans");
         }},
        {"a fractional size after the name",
         [](Button* b) {
             b->setTitleFontName("DejaVu Sans");
             b->setTitleFontSize(12.7f);
         }},
        {"a font file, then its size",
         [&](Button* b) {
             // The size is set on both sides of the font file: 9 has to be remembered until the
             // font is known, and 20 has to reach the font that is already chosen.
             b->setTitleFontSize(9);
             b->setTitleFontName(ttf);
             b->setTitleFontSize(20);
         }},
        {"a font file, then a system font",
         [&](Button* b) {
             b->setTitleFontName(ttf);
             b->setTitleFontName("DejaVu Serif");
             b->setTitleFontSize(11);
         }},
        {"pressed while the image zooms",
         [](Button* b) {
             // With only a normal image, a press scales image and title together, so a label made
             // during the press has to start out scaled.
             b->loadTextureNormal(uiFixture("red.png"));
             b->setHighlighted(true);
         }},
        {"tinted and faded button",
         [](Button* b) {
             b->setCascadeColorEnabled(true);
             b->setCascadeOpacityEnabled(true);
             b->setColor(Color3B(128, 255, 0));
             b->setOpacity(100);
             // The title keeps (200, 100, 50) as its own colour but shows it multiplied by the
             // button's: 200 * 128 / 255 = 100, 100 and 0. That is why own and displayed colours
             // are compared separately below.
             b->setTitleColor(Color3B(200, 100, 50));
         }},
        {"resized",
         [](Button* b) {
             b->ignoreContentAdaptWithSize(false);
             b->setContentSize(Size(80, 30));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Button* lazy = Button::create();
        Button* eager = Button::create();
        // Called only for its effect: asking for the label creates it before any step has run.
        eager->getTitleRenderer();
        for (Button* b : {lazy, eager}) {
            scene->addChild(b);
            c.steps(b);
            // The text comes last in each case, so the late label must pick up everything the
            // steps left behind.
            b->setTitleText("Go");
            renderNode(b);
        }
        const Label* l = lazy->getTitleRenderer();
        const Label* e = eager->getTitleRenderer();
        EXPECT_EQ(l->getString(), e->getString());
        EXPECT_EQ(l->getColor(), e->getColor());
        EXPECT_EQ(l->getDisplayedColor(), e->getDisplayedColor());
        EXPECT_EQ(l->getDisplayedOpacity(), e->getDisplayedOpacity());
        EXPECT_EQ(l->getSystemFontName(), e->getSystemFontName());
        EXPECT_FLOAT_EQ(l->getSystemFontSize(), e->getSystemFontSize());
        EXPECT_EQ(l->getTTFConfig().fontFilePath, e->getTTFConfig().fontFilePath);
        EXPECT_EQ(l->getTTFConfig().fontSize, e->getTTFConfig().fontSize);
        EXPECT_FLOAT_EQ(l->getScaleX(), e->getScaleX());
        EXPECT_FLOAT_EQ(l->getScaleY(), e->getScaleY());
        EXPECT_EQ(l->getPosition(), e->getPosition());
        EXPECT_EQ(l->getContentSize(), e->getContentSize());
        EXPECT_EQ(lazy->getContentSize(), eager->getContentSize());
        EXPECT_EQ(lazy->getTitleColor(), eager->getTitleColor());
        EXPECT_EQ(lazy->getTitleFontSize(), eager->getTitleFontSize());
        EXPECT_EQ(lazy->getTitleFontName(), eager->getTitleFontName());
        scene->removeChild(lazy);
        scene->removeChild(eager);
    }
}

} // namespace
