// The image view's fitting and slicing rules and the loading bar cut to its
// percent from either end, checked as pixels.
#include <gtest/gtest.h>

#include "UITestSupport.h"
#include "talp/scene/Sprite.h"
#include "talp/ui/ImageView.h"
#include "talp/ui/LoadingBar.h"
#include "talp/ui/Scale9Sprite.h"

using namespace talp;
using namespace talp::ui;
using namespace talp::test;

namespace {

class ImageLoadingBarTest : public UITest
{
protected:
    // Counts only exact, opaque red, so a pixel blended at an edge or by filtering is left out and
    // the total falls short.
    static int countRed(int x0, int y0, int x1, int y1)
    {
        return countPixels(x0, y0, x1, y1, [](const Pixel& p) { return p.r == 255 && p.g == 0 && p.a == 255; });
    }
    // Searches the whole view. Compared with a count over one region, it shows whether the colour
    // also appears outside that region.
    static int countColour(uint8_t r, uint8_t g, uint8_t b)
    {
        return countPixels(0, 0, kUIViewSize, kUIViewSize,
                           [=](const Pixel& p) { return p.r == r && p.g == g && p.b == b && p.a == 255; });
    }
};

TEST_F(ImageLoadingBarTest, ImageViewStretchesToItsSize)
{
    ImageView* view = ImageView::create(uiFixture("red.png"));
    view->setPosition(Vec2(100, 100));
    // Until a size is set the view takes the size of its image, 40 x 20.
    EXPECT_EQ(view->getContentSize(), Size(40, 20));
    renderNode(view);
    EXPECT_EQ(countRed(0, 0, kUIViewSize, kUIViewSize), 40 * 20);
    view->ignoreContentAdaptWithSize(false);
    view->setContentSize(Size(80, 60));
    renderNode(view);
    // 80 x 60 around (100, 100) covers x 60 to 140 and y 70 to 130. The count equals the full
    // area, so a single gap would fail.
    EXPECT_EQ(countRed(60, 70, 140, 130), 80 * 60);
    EXPECT_EQ(view->getDescription(), "ImageView");
}

TEST_F(ImageLoadingBarTest, ImageViewSlicingTogglesIgnoreSize)
{
    ImageView* view = ImageView::create(uiFixture("nine.png"));
    view->setPosition(Vec2(100, 100));
    EXPECT_TRUE(view->isIgnoreContentAdaptWithSize());
    view->setScale9Enabled(true);
    // Slicing needs a size of its own, so turning it on ends the mode in which the view follows
    // its image. Turning it off at the end of the test brings that mode back.
    EXPECT_FALSE(view->isIgnoreContentAdaptWithSize());
    view->ignoreContentAdaptWithSize(true); // refused while slicing
    EXPECT_FALSE(view->isIgnoreContentAdaptWithSize());
    view->setContentSize(Size(90, 60));
    renderNode(view);
    // Corners keep 10 x 10, the blue centre stretches to 70 x 40 (from (55, 70) to (145, 130)).
    EXPECT_EQ(readPixel(100, 100).rgba(), 0x0000ffffu);
    EXPECT_EQ(readPixel(57, 72).rgba(), 0xff0000ffu);
    EXPECT_EQ(readPixel(143, 128).rgba(), 0xff0000ffu);
    EXPECT_EQ(readPixel(100, 72).rgba(), 0x00ff00ffu);
    EXPECT_EQ(readPixel(57, 100).rgba(), 0x00ff00ffu);
    // The view starts at x 55 and ends at y 130, so this point and the next lie just outside it
    // and must be empty.
    EXPECT_EQ(readPixel(53, 100).a, 0);
    EXPECT_EQ(readPixel(100, 132).a, 0);
    // The counted area lies wholly inside the blue centre, x 65 to 135 and y 80 to 120, so every
    // pixel in it must be blue.
    EXPECT_EQ(countPixels(70, 85, 130, 115, [](const Pixel& p) { return p.b == 255 && p.r == 0; }), 60 * 30);
    view->setScale9Enabled(false);
    EXPECT_TRUE(view->isIgnoreContentAdaptWithSize());
}

// An image view made without an image makes its renderer when first needed: given its image
// after its slicing, cap insets, size and a draw, it draws and holds the renderer as one whose
// renderer was there from the start and went through the same steps.
TEST_F(ImageLoadingBarTest, ImageViewRendererMadeLaterMatchesOneMadeAtOnce)
{
    struct Case
    {
        const char* name;
        bool scale9;
        bool drawnBeforeImage;
    };
    const Case cases[] = {
        {"plain", false, false},
        {"plain, drawn first", false, true},
        {"sliced", true, false},
        {"sliced, drawn first", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last is asked for its renderer before it has an image.
        ImageView* views[3] = {ImageView::create(), ImageView::create(), ImageView::create()};
        // This view has its renderer before any setting is made and serves as the reference. View
        // 0 is not asked until it has been drawn, and view 2 is asked after its settings but
        // before an image.
        views[1]->getRenderer(); // made at once
        for (ImageView* view : views) {
            view->setPosition(Vec2(100, 100));
            // The tint multiplies the image: red and green stay at 255 while blue becomes 128.
            // Finding (0, 0, 128) below shows that a colour set before the renderer existed still
            // reaches it.
            view->setColor(Color3B(255, 255, 128));
            view->setScale9Enabled(c.scale9);
            view->setCapInsets(Rect(10, 10, 20, 20));
            view->ignoreContentAdaptWithSize(false);
            view->setContentSize(Size(90, 60));
            if (c.drawnBeforeImage) renderNode(view);
        }
        const Scale9Sprite* asked = views[2]->getRenderer();
        const Scale9Sprite* first = views[1]->getRenderer();
        EXPECT_EQ(asked->getDisplayedColor(), first->getDisplayedColor());
        EXPECT_EQ(asked->isScale9Enabled(), first->isScale9Enabled());
        EXPECT_EQ(asked->getPosition(), first->getPosition());
        EXPECT_TRUE(asked->getCapInsets().equals(first->getCapInsets()));
        // First index: 0 for the view made late, 1 for the reference. Second index: red, green and
        // blue pixel counts.
        int drawn[2][3];
        for (int i = 0; i < 2; ++i) {
            views[i]->loadTexture(uiFixture("nine.png"));
            renderNode(views[i]);
            drawn[i][0] = countColour(255, 0, 0);
            drawn[i][1] = countColour(0, 255, 0);
            drawn[i][2] = countColour(0, 0, 128);
        }
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(drawn[0][k], drawn[1][k]) << "colour " << k;
        // Without this, two views that drew nothing would agree on every count and pass.
        EXPECT_GT(drawn[1][2], 0);
        // Asked only now, because getRenderer itself makes a missing renderer and would hide
        // whether loading the image does so.
        const Scale9Sprite* lazy = views[0]->getRenderer();
        const Scale9Sprite* eager = views[1]->getRenderer();
        // The renderer must also hang in the view as its protected child with tag -1, not merely
        // exist.
        EXPECT_EQ(views[0]->getProtectedChildByTag(-1), lazy);
        EXPECT_EQ(lazy->isScale9Enabled(), eager->isScale9Enabled());
        EXPECT_EQ(lazy->getSlices().size(), eager->getSlices().size());
        EXPECT_TRUE(lazy->getCapInsets().equals(eager->getCapInsets()));
        EXPECT_EQ(lazy->getPosition(), eager->getPosition());
        EXPECT_FLOAT_EQ(lazy->getScaleX(), eager->getScaleX());
        EXPECT_EQ(lazy->getDisplayedColor(), eager->getDisplayedColor());
    }
}

TEST_F(ImageLoadingBarTest, ImageViewLoadsOncePerNameAndType)
{
    ImageView* view = ImageView::create(uiFixture("red.png"));
    // The sprite pointer serves as the witness: while it stays the same, no image was loaded
    // again. The same name and an empty name both leave it alone.
    Sprite* first = view->getRenderer()->getSprite();
    view->loadTexture(uiFixture("red.png"));
    EXPECT_EQ(view->getRenderer()->getSprite(), first);
    view->loadTexture("");
    EXPECT_EQ(view->getRenderer()->getSprite(), first);
    view->loadTexture(uiFixture("green.png"));
    EXPECT_NE(view->getRenderer()->getSprite(), first);
}

TEST_F(ImageLoadingBarTest, LoadingBarAtAQuarterShowsTheLeftQuarter)
{
    LoadingBar* bar = LoadingBar::create(uiFixture("bar.png"), 25);
    bar->setPosition(Vec2(100, 100)); // 200 x 10, from x 0 to 200
    EXPECT_FLOAT_EQ(bar->getPercent(), 25);
    Sprite* inner = bar->getRenderer()->getSprite();
    ASSERT_NE(inner, nullptr);
    // A quarter of the 200 wide image is 50. The bar is cut by narrowing the texture rectangle, so
    // the image is not squeezed.
    EXPECT_FLOAT_EQ(inner->getTextureRect().size.width, 50);
    EXPECT_FLOAT_EQ(inner->getTextureRect().origin.x, 0);
    renderNode(bar);
    EXPECT_EQ(countColour(0, 0, 255), 50 * 10);
    EXPECT_EQ(countPixels(0, 95, 50, 105, [](const Pixel& p) { return p.b == 255; }), 50 * 10);

    bar->setDirection(LoadingBar::Direction::RIGHT);
    // The right-hand bar is the same sprite mirrored and anchored at its right edge, so the cut
    // piece now fills x 150 to 200.
    EXPECT_TRUE(inner->isFlippedX());
    EXPECT_EQ(bar->getRenderer()->getAnchorPoint(), Vec2(1, 0.5f));
    renderNode(bar);
    EXPECT_EQ(countPixels(150, 95, 200, 105, [](const Pixel& p) { return p.b == 255; }), 50 * 10);
    EXPECT_EQ(countColour(0, 0, 255), 50 * 10);
}

TEST_F(ImageLoadingBarTest, SlicedLoadingBarAtFortyPercent)
{
    LoadingBar* bar = LoadingBar::create(uiFixture("bar.png"), 100);
    bar->setScale9Enabled(true);
    bar->setContentSize(Size(150, 20));
    bar->setPosition(Vec2(100, 100)); // from x 25 to 175, y 90 to 110
    bar->setPercent(40);
    renderNode(bar);
    // A sliced bar is shortened through its preferred size and not by cutting the texture: 40
    // percent of 150 is 60.
    EXPECT_EQ(bar->getRenderer()->getPreferredSize(), Size(60, 20));
    // Thin caps, so the short bar is not made of overlapping default thirds.
    bar->setCapInsets(Rect(1, 1, 198, 8));
    bar->setContentSize(Size(150, 20));
    renderNode(bar);
    EXPECT_EQ(bar->getRenderer()->getPreferredSize(), Size(60, 20));
    EXPECT_EQ(countPixels(25, 90, 85, 110, [](const Pixel& p) { return p.b == 255; }), 60 * 20);
    // The whole view holds as much blue as the region x 25 to 85, so nothing is drawn in the
    // remaining 60 percent.
    EXPECT_EQ(countColour(0, 0, 255), 60 * 20);
}

TEST_F(ImageLoadingBarTest, PercentIsClampedAndKeptBeforeATexture)
{
    // There is no image yet, so the percent must be held by the bar itself. It is clamped to 0 and
    // 100 on the way in: 150 becomes 100 and -5 becomes 0.
    LoadingBar* bar = LoadingBar::create();
    bar->setPercent(150);
    EXPECT_FLOAT_EQ(bar->getPercent(), 100);
    bar->setPercent(-5);
    EXPECT_FLOAT_EQ(bar->getPercent(), 0);
    bar->setPercent(30);
    EXPECT_EQ(bar->getRenderer()->getSprite(), nullptr);
    bar->loadTexture(uiFixture("bar.png"));
    bar->setDirection(LoadingBar::Direction::RIGHT);
    // The clone comes back as a base type, hence the cast. Percent and direction must both travel
    // with it, and 30 also shows that loading the image did not reset the earlier value.
    auto* copy = dynamic_cast<LoadingBar*>(bar->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(copy->getPercent(), 30);
    EXPECT_EQ(copy->getDirection(), LoadingBar::Direction::RIGHT);
}

} // namespace
