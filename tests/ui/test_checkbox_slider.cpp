// The check box toggle and its event order, and the slider grabbed on its ball
// only with every move reporting, both drawn for real.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UITestSupport.h"
#include "talp/scene/Sprite.h"
#include "talp/ui/CheckBox.h"
#include "talp/ui/Scale9Sprite.h"
#include "talp/ui/Slider.h"

using namespace talp;
using namespace talp::ui;
using namespace talp::test;

namespace {

// Taps and drags a check box and a slider through the event dispatcher and checks their state, the
// pixels drawn and the order in which listeners report. The helpers box and slider build each
// widget centred at (100, 100) and attach listeners that append to the shared log, so one
// comparison covers the order across different kinds of listener. Slider tests render once before
// touching, because the draw fits the bar and so gives the length that turns a position into a
// percentage.
class CheckBoxSliderTest : public UITest
{
protected:
    static int count(uint8_t r, uint8_t g, uint8_t b)
    {
        return countPixels(0, 0, kUIViewSize, kUIViewSize,
                           [=](const Pixel& p) { return p.r == r && p.g == g && p.b == b && p.a == 255; });
    }
    CheckBox* box()
    {
        CheckBox* c = CheckBox::create(uiFixture("white.png"), uiFixture("green.png"), uiFixture("red.png"),
                                       uiFixture("blue.png"), uiFixture("ball.png"));
        c->setPosition(Vec2(100, 100));
        // Only ENDED is recorded from the touch reports. An empty log after a drag off the box
        // therefore means no end, no click and no toggle, while a cancel may still have been
        // reported.
        c->addTouchEventListener([this](Ref*, Widget::TouchEventType t) {
            if (t == Widget::TouchEventType::ENDED) log.push_back("ended");
        });
        c->addClickEventListener([this](Ref*) { log.push_back("click"); });
        c->addEventListener([this](Ref*, CheckBox::EventType t) {
            log.push_back(t == CheckBox::EventType::SELECTED ? "selected" : "unselected");
        });
        scene->addChild(c);
        return c;
    }
    Slider* slider()
    {
        Slider* s = Slider::create();
        s->loadBarTexture(uiFixture("bar.png"));
        s->loadProgressBarTexture(uiFixture("red.png"));
        // The ball looks the same in all three states, so pressing it does not disturb the pixel
        // counts.
        s->loadSlidBallTextures(uiFixture("ball.png"), uiFixture("ball.png"), uiFixture("ball.png"));
        s->setPosition(Vec2(100, 100)); // bar from x 0 to 200, y 95 to 105
        s->addEventListener([this](Ref*, Slider::EventType) { log.push_back("percent"); });
        scene->addChild(s);
        return s;
    }

    std::vector<std::string> log;
};

TEST_F(CheckBoxSliderTest, NewCheckBoxIsUncheckedAndTapsToggleAfterTheTouchReports)
{
    CheckBox* c = box();
    EXPECT_FALSE(c->isSelected());
    EXPECT_FALSE(c->getRendererFrontCross()->isVisible());
    // The size follows the 20 x 20 background alone, although the pressed background and the cross
    // are 40 x 20 and draw beyond it.
    EXPECT_EQ(c->getContentSize(), Size(20, 20));
    renderNode(c);
    EXPECT_EQ(count(255, 0, 0), 0);
    EXPECT_EQ(count(255, 255, 255), 20 * 20);

    began(Vec2(100, 100));
    renderNode(c);
    EXPECT_EQ(count(0, 255, 0), 40 * 20); // the pressed background at its own size
    ended(Vec2(100, 100));
    EXPECT_TRUE(c->isSelected());
    renderNode(c);
    EXPECT_EQ(count(255, 0, 0), 40 * 20); // the cross over the background
    began(Vec2(100, 100));
    ended(Vec2(100, 100));
    EXPECT_FALSE(c->isSelected());
    EXPECT_EQ(log, (std::vector<std::string>{"ended", "click", "selected", "ended", "click", "unselected"}));

    // A drag off the box cancels and does not toggle.
    log.clear();
    began(Vec2(100, 100));
    moved(Vec2(150, 150));
    ended(Vec2(150, 150));
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(c->isSelected());
}

TEST_F(CheckBoxSliderTest, SelectingWhileDisabledShowsTheCrossNotTheDisabledCross)
{
    CheckBox* c = box();
    c->setBright(false);
    c->setSelected(true);
    EXPECT_TRUE(c->getRendererFrontCross()->isVisible());
    EXPECT_FALSE(c->getRendererFrontCrossDisabled()->isVisible());
    EXPECT_TRUE(log.empty()); // setSelected sends nothing
    // The disabled cross is chosen when brightness changes on a selected box, not by setSelected,
    // so the box has to turn bright and dark again before the crosses swap.
    c->setBright(true);
    c->setBright(false);
    EXPECT_TRUE(c->getRendererFrontCrossDisabled()->isVisible());
    EXPECT_FALSE(c->getRendererFrontCross()->isVisible());
}

TEST_F(CheckBoxSliderTest, ListenerDroppingTheLastReferenceIsSafe)
{
    CheckBox* c = box();
    c->addEventListener([&](Ref* sender, CheckBox::EventType) {
        log.push_back("event");
        // The scene's reference goes away while the box is still reporting its own event, so the
        // widget code has to keep the box alive until the touch is finished. The test reads only
        // the log afterwards, because the box may be gone.
        static_cast<CheckBox*>(sender)->removeFromParent();
    });
    began(Vec2(100, 100));
    ended(Vec2(100, 100));
    EXPECT_EQ(log.back(), "event");
}

TEST_F(CheckBoxSliderTest, SliderIsGrabbedOnlyOnItsBall)
{
    Slider* s = slider();
    EXPECT_EQ(s->getContentSize(), Size(200, 10));
    renderNode(s); // fits the bar: length 200
    // At 0 percent the ball is centred on the bar's left end and covers x -5 to 5. A touch at 50
    // is on the bar but misses the ball, so it neither moves it nor reports.
    began(Vec2(50, 100));
    ended(Vec2(50, 100));
    EXPECT_EQ(s->getPercent(), 0);
    EXPECT_TRUE(log.empty());

    // This touch lands on the ball and sets the value at once: 2 of 200 is 1 percent. Later
    // positions beyond the bar are held to 0 and 100.
    began(Vec2(2, 100));
    EXPECT_EQ(s->getPercent(), 1);
    moved(Vec2(100, 100));
    EXPECT_EQ(s->getPercent(), 50);
    moved(Vec2(100, 100));
    EXPECT_EQ(s->getPercent(), 50);
    moved(Vec2(400, 100));
    EXPECT_EQ(s->getPercent(), 100);
    moved(Vec2(-100, 100));
    EXPECT_EQ(s->getPercent(), 0);
    ended(Vec2(-100, 100));
    EXPECT_EQ(log.size(), 5u); // the begin and every move, changed or not
}

TEST_F(CheckBoxSliderTest, SliderProgressIsCroppedOrStretched)
{
    Slider* s = slider();
    renderNode(s);
    s->setPercent(150);
    EXPECT_EQ(s->getPercent(), 100);
    s->setPercent(-5);
    EXPECT_EQ(s->getPercent(), 0);
    s->setPercent(50);
    renderNode(s);
    // The left half of the progress image, at the bar's scale, less what the ball covers.
    EXPECT_EQ(count(255, 0, 0), 100 * 10 - 5 * 10);
    // The ball is centred at x 100 and covers 95 to 105, so it hides five columns of each half:
    // 950 red and 950 blue pixels remain.
    EXPECT_EQ(count(255, 255, 0), 10 * 10);
    EXPECT_EQ(count(0, 0, 255), 95 * 10);
    EXPECT_FLOAT_EQ(s->getSlidBallRenderer()->getPosition().x, 100);

    s->setScale9Enabled(true);
    EXPECT_FALSE(s->isIgnoreContentAdaptWithSize());
    s->setContentSize(Size(160, 10));
    renderNode(s);
    // When sliced, the progress image is resized instead of cropped: 50 percent of 160 is 80, at
    // full height.
    EXPECT_EQ(s->getProgressBarRenderer()->getContentSize(), Size(80, 10));
    s->setScale9Enabled(false);
    EXPECT_TRUE(s->isIgnoreContentAdaptWithSize());
}

TEST_F(CheckBoxSliderTest, SliderWithoutABarImageNeverDividesByZero)
{
    Slider* s = Slider::create();
    s->loadSlidBallTextureNormal(uiFixture("ball.png"));
    s->setPosition(Vec2(100, 100));
    scene->addChild(s);
    renderNode(s);
    // Without a bar image the bar length is zero, so a drag of 50 to the right has nothing to be
    // measured against and the value must stay 0.
    began(Vec2(100, 100));
    moved(Vec2(150, 100));
    ended(Vec2(150, 100));
    EXPECT_EQ(s->getPercent(), 0);
    auto* copy = dynamic_cast<Slider*>(s->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDescription(), "Slider");
}

} // namespace
