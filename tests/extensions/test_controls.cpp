// The button, slider, switch, stepper and potentiometer driven by touches through
// the event dispatcher, with their layouts, values and events.
#include "ControlTestSupport.h"

#include <cmath>

#include "talp/extensions/ControlButton.h"
#include "talp/extensions/ControlPotentiometer.h"
#include "talp/extensions/ControlSlider.h"
#include "talp/extensions/ControlStepper.h"
#include "talp/extensions/ControlSwitch.h"
#include "talp/extensions/ControlSwitchSprite.h"
#include "talp/scene/EventListenerTouch.h"
#include "talp/scene/ProgressTimer.h"
#include "talp/text/Label.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;
using namespace talp::test;
using namespace talp::extension;
using ET = Control::EventType;

namespace {

// Set to the fixture's vector in SetUp and cleared in TearDown. Recorder writes through it, so no
// recorded event may arrive outside a test.
std::vector<int>* g_events = nullptr;

class Recorder : public Ref
{
public:
    void on(Ref*, ET event) { g_events->push_back(int(event)); }
};

// Drives controls with dispatched touches and keeps two records: the control events sent, in
// order, and how many touches no control claimed.
class ControlsTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        g_events = &events;
        recorder = new Recorder();
        behind = EventListenerTouchOneByOne::create();
        behind->onTouchBegan = [this](Touch*, Event*) {
            ++behindBegan;
            return true;
        };
        // Fixed priority 1 comes after the controls in the scene. The listener sees a touch only
        // if no control swallowed it, which makes behindBegan a count of unclaimed touches.
        dispatcher->addEventListenerWithFixedPriority(behind, 1);
    }
    void TearDown() override
    {
        // The callback captures this, so it must leave the dispatcher before the fixture is
        // destroyed.
        dispatcher->removeEventListener(behind);
        SceneTest::TearDown();
        recorder->release();
        g_events = nullptr;
    }
    // The default mask 0x1FF covers the nine events, bits 1 to 256. The parameter hides the member
    // vector of the same name.
    void listen(Control* c, ET events = ET(0x1FF))
    {
        c->addTargetWithActionForControlEvents(recorder, TP_CONTROL_SELECTOR(Recorder::on), events);
    }
    std::vector<int> events;
    Recorder* recorder = nullptr;
    EventListenerTouchOneByOne* behind = nullptr;
    int behindBegan = 0;
};

TEST_F(ControlsTest, ButtonLayoutFollowsTitleMarginsAndPreferredSize)
{
    Label* label = Label::createWithSystemFont("Go", "DejaVu Sans", 20);
    ui::Scale9Sprite* bg = nineSlice(4, 4);
    ControlButton* button = ControlButton::create(label, bg);
    ASSERT_NE(button, nullptr);
    const Size title = label->getBoundingBox().size;
    ASSERT_GT(title.width, 0);
    EXPECT_EQ(button->getAnchorPoint(), Vec2(0.5f, 0.5f));
    // The default margins are 8 at the sides and 2 above and below. Each counts twice, hence 16
    // and 4.
    EXPECT_NEAR(bg->getContentSize().width, title.width + 16, 1e-3);
    EXPECT_NEAR(bg->getContentSize().height, title.height + 4, 1e-3);
    EXPECT_NEAR(button->getContentSize().width, title.width + 16, 1e-3);
    EXPECT_EQ(button->getHorizontalOrigin(), 8);

    // Margins are per side, so 10 and 3 add 20 to the width and 6 to the height of the title.
    button->setMargins(10, 3);
    EXPECT_NEAR(bg->getContentSize().width, title.width + 20, 1e-3);
    EXPECT_NEAR(bg->getContentSize().height, title.height + 6, 1e-3);

    // A preferred size replaces title plus margins and switches off the automatic fitting of the
    // background.
    button->setPreferredSize(Size(100, 40));
    EXPECT_FALSE(button->doesAdjustBackgroundImage());
    EXPECT_EQ(bg->getContentSize(), Size(100, 40));
    EXPECT_EQ(bg->getPreferredSize(), Size(100, 40));
    EXPECT_EQ(button->getContentSize(), Size(100, 40));
    // A zero on one axis falls back to the title's extent on that axis, without the margins:
    // title.width, not title.width + 20.
    button->setPreferredSize(Size(0, 40));
    EXPECT_NEAR(bg->getContentSize().width, title.width, 1e-3);
    // Only zero on both axes returns the button to automatic fitting.
    button->setPreferredSize(Size::ZERO);
    EXPECT_TRUE(button->doesAdjustBackgroundImage());

    // Titles fall back to NORMAL's; an empty title removes the state's own.
    button->setTitleForState("Hi", Control::State::HIGHLIGHTED);
    EXPECT_EQ(button->getTitleForState(Control::State::HIGHLIGHTED), "Hi");
    button->setTitleForState("", Control::State::HIGHLIGHTED);
    EXPECT_EQ(button->getTitleForState(Control::State::HIGHLIGHTED), "Go");
    EXPECT_EQ(button->getTitleForState(Control::State::DISABLED), "Go");
    // SELECTED was given no colour of its own, so the label's colour, taken over for NORMAL at
    // creation, answers for it.
    EXPECT_EQ(button->getTitleColorForState(Control::State::SELECTED), label->getColor());
    EXPECT_EQ(button->getTitleTTFForState(Control::State::NORMAL), "DejaVu Sans");
    EXPECT_FLOAT_EQ(button->getTitleTTFSizeForState(Control::State::NORMAL), 20);
    // A null label is accepted: the button is still created, just without a title label.
    EXPECT_EQ(ControlButton::create(nullptr, bg)->getTitleLabel(), nullptr);
}

TEST_F(ControlsTest, LongTitleStretchesTheNineSliceBackground)
{
    Label* label = Label::createWithSystemFont("A rather long button title", "DejaVu Sans", 16);
    ui::Scale9Sprite* bg = nineSlice(8, 8, 0, 0, 255);
    ControlButton* button = ControlButton::create(label, bg);
    button->setPosition(Vec2(240, 160));
    scene->addChild(button);
    const Size title = label->getBoundingBox().size;
    // Guards the premise: the title must be wide enough for the background to be plainly
    // stretched.
    ASSERT_GT(title.width, 150);
    EXPECT_EQ(button->getBackgroundSprite(), bg);
    EXPECT_NEAR(bg->getContentSize().width, title.width + 16, 1e-3);

    renderNode(scene);
    // Allows some tolerance in each channel instead of asking for the exact colour.
    const auto blue = [](const Pixel& p) { return p.b > 200 && p.r < 60 && p.g < 60; };
    // The button is centred on x 240. Rounding inwards gives the outermost whole pixels of the
    // background: a width of 201 runs from 139.5 to 340.5, so left is 140 and right is 340.
    const int left = int(std::ceil(240 - bg->getContentSize().width / 2));
    const int right = int(std::floor(240 + bg->getContentSize().width / 2));
    // The margins left and right of the title are the background's, the full width stretched.
    EXPECT_TRUE(blue(readPixel(left + 1, 160)));
    EXPECT_TRUE(blue(readPixel(right - 2, 160)));
    EXPECT_FALSE(blue(readPixel(left - 3, 160)));
    EXPECT_FALSE(blue(readPixel(right + 2, 160)));
    // The band is 20 rows high and the title covers part of it, so only more than half must be
    // blue: for a width of 200, over 2000 of 4000 pixels.
    EXPECT_GT(countPixels(left, 150, right, 170, blue), (right - left) * 20 / 2);
}

TEST_F(ControlsTest, ButtonTouchSequenceSendsTheTouchEvents)
{
    ControlButton* button =
        ControlButton::create(Label::createWithSystemFont("Press", "DejaVu Sans", 20), nineSlice(4, 4));
    button->setPreferredSize(Size(100, 40));
    button->setPosition(Vec2(240, 160)); // box (190..290, 140..180)
    scene->addChild(button);
    listen(button);

    began(Vec2(240, 160));
    EXPECT_TRUE(button->isPushed());
    EXPECT_EQ(button->getState(), Control::State::HIGHLIGHTED);
    EXPECT_NE(button->getActionByTag(ControlButton::ZOOM_ACTION_TAG), nullptr);
    // The zoom is an action, so time has to pass before the scale changes. After 0.1 s it has
    // reached 1.1.
    advance(0.1f);
    EXPECT_NEAR(button->getScale(), 1.1f, 1e-4);
    moved(Vec2(250, 160));
    // Crossing the edge sends only the exit event, 16. The next move, which starts and ends
    // outside, sends 4.
    moved(Vec2(400, 160));
    EXPECT_EQ(button->getState(), Control::State::NORMAL);
    moved(Vec2(410, 160));
    // Coming back in sends 8 alone, and the release then counts as inside, 32, although the finger
    // had left in between.
    moved(Vec2(240, 170));
    ended(Vec2(240, 170));
    EXPECT_FALSE(button->isPushed());
    advance(0.1f);
    EXPECT_NEAR(button->getScale(), 1.0f, 1e-4);
    // In order: down 1, move inside 2, leaving 16, move outside 4, entering 8, release inside 32.
    // Each move adds exactly one event.
    EXPECT_EQ(events, (std::vector<int>{1, 2, 16, 4, 8, 32}));
    EXPECT_EQ(behindBegan, 0); // claimed touches are swallowed

    events.clear();
    began(Vec2(240, 160));
    ended(Vec2(10, 10));
    began(Vec2(240, 160));
    cancelled(Vec2(240, 160));
    // A release outside sends 64 and a cancel sends 128. Each of them closes its own touch, so the
    // second press starts again with 1.
    EXPECT_EQ(events, (std::vector<int>{1, 64, 1, 128}));

    // Outside, disabled or hidden: not claimed, offered to later listeners.
    events.clear();
    began(Vec2(20, 20));
    ended(Vec2(20, 20));
    button->setEnabled(false);
    EXPECT_EQ(button->getState(), Control::State::DISABLED);
    began(Vec2(240, 160));
    ended(Vec2(240, 160));
    EXPECT_TRUE(events.empty());
    // The press beside the button and the one on the disabled button both fall through. All
    // earlier presses were claimed, so the count goes from 0 to 2.
    EXPECT_EQ(behindBegan, 2);

    // A selected button neither zooms nor sends drag events.
    button->setEnabled(true);
    button->setSelected(true);
    began(Vec2(240, 160));
    advance(0.1f);
    EXPECT_NEAR(button->getScale(), 1.0f, 1e-4);
    moved(Vec2(400, 160));
    ended(Vec2(400, 160));
    // The move to x 400 leaves no trace between the press, 1, and the release outside, 64.
    EXPECT_EQ(events, (std::vector<int>{1, 64}));
}

TEST_F(ControlsTest, SliderMapsTouchesToValuesWithinTheAllowedRange)
{
    // The track is 200 wide and the thumb 20. The checks below rest on these numbers: one unit of
    // x is 0.005 of the value, and half a thumb is 10.
    ControlSlider* slider = ControlSlider::create(solid(200, 10), solid(200, 10), solid(20, 20));
    ASSERT_NE(slider, nullptr);
    slider->setAnchorPoint(Vec2::ZERO);
    slider->setPosition(Vec2(100, 100)); // track from x 100 to 300
    scene->addChild(slider);
    listen(slider, ET::VALUE_CHANGED);

    began(Vec2(150, 105));
    EXPECT_TRUE(slider->isSelected());
    // The normal thumb is hidden for as long as the drag lasts and shown again at its end.
    EXPECT_FALSE(slider->getThumbSprite()->isVisible());
    // 50 units into a track of 200 give 0.25.
    EXPECT_NEAR(slider->getValue(), 0.25f, 1e-4);
    moved(Vec2(400, 105)); // past the right end
    EXPECT_FLOAT_EQ(slider->getValue(), 1.0f);
    // The progress image is cropped to the share of the value, so at 1.0 its full width of 200
    // shows.
    EXPECT_NEAR(slider->getProgressSprite()->getTextureRect().size.width, 200, 1e-3);
    ended(Vec2(400, 105));
    EXPECT_FALSE(slider->isSelected());
    EXPECT_TRUE(slider->getThumbSprite()->isVisible());
    // Press, move and release each report at least once, even when the value stays the same.
    EXPECT_GE(events.size(), 3u);

    // Half a thumb beyond either end still counts.
    began(Vec2(91, 105));
    // x 91 is 9 left of the track, within the half thumb of 10. The touch is claimed and its
    // position is held at the start, value 0.
    EXPECT_FLOAT_EQ(slider->getValue(), 0.0f);
    ended(Vec2(91, 105));
    const int before = behindBegan;
    // x 89 is 11 left of the track and so too far: the slider refuses it and the listener behind
    // gets it.
    began(Vec2(89, 105));
    ended(Vec2(89, 105));
    EXPECT_EQ(behindBegan, before + 1);

    slider->setMinimumAllowedValue(0.25f);
    slider->setMaximumAllowedValue(0.75f);
    // The touch maps to 0 and is raised to the allowed minimum 0.25. The move to x 300 maps to 1
    // and is lowered to 0.75.
    began(Vec2(100, 105));
    EXPECT_FLOAT_EQ(slider->getValue(), 0.25f);
    moved(Vec2(300, 105));
    EXPECT_FLOAT_EQ(slider->getValue(), 0.75f);
    cancelled(Vec2(300, 105));
    EXPECT_FALSE(slider->isSelected()); // a cancel ends the drag
    // The allowed range limits touches only. A value set by code is held just between the minimum
    // and maximum values, so 1 passes the 0.75 limit.
    slider->setValue(1);
    EXPECT_FLOAT_EQ(slider->getValue(), 1.0f);

    events.clear();
    // 2 is cut to the maximum 1, which is already the value, and the event is sent all the same.
    slider->setValue(2);
    EXPECT_FLOAT_EQ(slider->getValue(), 1.0f);
    EXPECT_EQ(events.size(), 1u);
    slider->setValue(0.5f);
    // A minimum of 5 lies above the maximum of 1, so the maximum moves to minimum + 1 = 6, and the
    // value 0.5 is lifted to 5.
    slider->setMinimumValue(5);
    EXPECT_FLOAT_EQ(slider->getMaximumValue(), 6);
    EXPECT_FLOAT_EQ(slider->getValue(), 5);
    // The background is optional: the slider is created without one.
    EXPECT_EQ(ControlSlider::create(nullptr, solid(2, 2), solid(2, 2))->getBackgroundSprite(), nullptr);
}

TEST_F(ControlsTest, SwitchTogglesOnTapAndFollowsTheDragRelease)
{
    ControlSwitch* sw = ControlSwitch::create(solid(80, 30), solid(80, 30), solid(80, 30), solid(30, 30));
    ASSERT_NE(sw, nullptr);
    sw->setPosition(Vec2(240, 160)); // centred: x 200..280
    scene->addChild(sw);
    listen(sw, ET::VALUE_CHANGED);
    ControlSwitchSprite* strip = sw->getSwitchSprite();
    EXPECT_TRUE(sw->isOn());
    // The off position is half the thumb's width less the width of the switch images: 15 - 80 =
    // -65.
    EXPECT_FLOAT_EQ(strip->getOffPosition(), 15 - 80);

    // A press and release without a move is a tap, which flips the switch whatever side it hits.
    began(Vec2(240, 160));
    ended(Vec2(240, 160));
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(events.size(), 1u);
    // The value changes at the release, while the strip slides there over time: it is still on its
    // way after 0.1 s and has arrived by 0.3 s.
    advance(0.1f);
    EXPECT_GT(strip->getSliderXPosition(), strip->getOffPosition());
    advance(0.2f);
    EXPECT_FLOAT_EQ(strip->getSliderXPosition(), strip->getOffPosition());

    // A drag released right of the middle turns it on, wherever it began.
    began(Vec2(205, 160));
    EXPECT_EQ(strip->getThumbSprite()->getColor(), Color3B::GRAY);
    moved(Vec2(500, 160));
    EXPECT_FLOAT_EQ(strip->getSliderXPosition(), strip->getOnPosition()); // never past the end
    // The middle is x 240. Released at 245 the switch goes on, and the next drag, released at 235,
    // turns it off.
    moved(Vec2(245, 160));
    ended(Vec2(245, 160));
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(strip->getThumbSprite()->getColor(), Color3B::WHITE);
    began(Vec2(270, 160));
    moved(Vec2(235, 160));
    ended(Vec2(235, 160));
    EXPECT_FALSE(sw->isOn());

    // A cancelled drag settles like a release, by where it stopped.
    const size_t before = events.size();
    began(Vec2(270, 160));
    moved(Vec2(245, 160));
    cancelled(Vec2(245, 160));
    EXPECT_TRUE(sw->isOn());
    // The cancel reports the change as a release would, with a single event.
    EXPECT_EQ(events.size(), before + 1);
    EXPECT_EQ(strip->getThumbSprite()->getColor(), Color3B::WHITE);

    // Passing false skips the slide, so the strip is at its end although no time has been
    // advanced.
    sw->setOn(true, false);
    EXPECT_FLOAT_EQ(strip->getSliderXPosition(), strip->getOnPosition());
    sw->setEnabled(false);
    // Unlike the button, a disabled switch keeps the NORMAL state and shows the change by its
    // opacity, 128.
    EXPECT_EQ(sw->getState(), Control::State::NORMAL);
    EXPECT_EQ(strip->getOpacity(), 128);
    EXPECT_EQ(ControlSwitch::create(nullptr, solid(2, 2), solid(2, 2), solid(2, 2)), nullptr);
}

TEST_F(ControlsTest, StepperStepsOnTapAndRepeatsWhileHeld)
{
    ControlStepper* stepper = ControlStepper::create(solid(50, 30), solid(50, 30));
    ASSERT_NE(stepper, nullptr);
    stepper->setAnchorPoint(Vec2::ZERO);
    stepper->setPosition(Vec2(100, 100)); // minus 100..150, plus 150..200
    scene->addChild(stepper);
    listen(stepper, ET::VALUE_CHANGED);
    // The stepper starts at its minimum, 0, so the minus label has the greyed colour.
    EXPECT_EQ(stepper->getMinusLabel()->getColor(), Color3B(147, 147, 147));

    // At the minimum the minus half presses nothing, yet its release still sets the value.
    began(Vec2(120, 110));
    EXPECT_EQ(stepper->getTouchedPart(), ControlStepper::Part::NONE);
    ended(Vec2(120, 110));
    EXPECT_EQ(stepper->getValue(), 0);
    EXPECT_EQ(events.size(), 1u);

    events.clear();
    began(Vec2(170, 110));
    EXPECT_EQ(stepper->getPlusSprite()->getColor(), Color3B::GRAY);
    // Time advances in small frames so that the repeat timer can fire in between. A step every
    // 0.45 s makes four in 1.85 s, and the press itself adds none.
    advance(1.85f, 0.05f); // steps at 0.45, 0.9, 1.35 and 1.8 s
    EXPECT_EQ(stepper->getValue(), 4);
    // This reaches 2.15 s, just short of the next step, so the value stays at 4.
    advance(0.3f, 0.05f); // the fast phase starts at 2.25 s
    EXPECT_EQ(stepper->getValue(), 4);
    // This reaches 2.45 s. In the fast phase two steps fit in since 2.25 s, which gives 6.
    advance(0.3f, 0.05f);
    EXPECT_EQ(stepper->getValue(), 6);
    // The release adds a step of its own, 6 to 7, on top of the repeated ones.
    ended(Vec2(170, 110));
    EXPECT_EQ(stepper->getValue(), 7);
    EXPECT_EQ(stepper->getPlusSprite()->getColor(), Color3B::WHITE);
    advance(1.0f, 0.05f);
    EXPECT_EQ(stepper->getValue(), 7); // the repeat stopped

    // Without continuous, repeats are silent; leaving the stepper stops them.
    stepper->setContinuous(false);
    events.clear();
    began(Vec2(170, 110));
    advance(1.0f, 0.05f);
    // From 7, the repeats at 0.45 and 0.9 s give 9. The value moves although no event is sent.
    EXPECT_EQ(stepper->getValue(), 9);
    EXPECT_TRUE(events.empty());
    moved(Vec2(400, 110));
    advance(1.0f, 0.05f);
    EXPECT_EQ(stepper->getValue(), 9);
    // A cancel, unlike a release on a half, adds no step, and the repeat does not start again.
    cancelled(Vec2(400, 110));
    advance(1.0f, 0.05f);
    EXPECT_EQ(stepper->getValue(), 9);

    stepper->setWraps(true);
    // The range is 0 to 100. With wrapping, anything above the maximum becomes the minimum and
    // anything below the minimum becomes the maximum, so 101 gives 0 and -1 gives 100.
    stepper->setValue(101);
    EXPECT_EQ(stepper->getValue(), 0);
    stepper->setValue(-1);
    EXPECT_EQ(stepper->getValue(), 100);
    // At 100 the plus label keeps its active colour, because with wrapping the plus half still has
    // somewhere to go.
    EXPECT_EQ(stepper->getPlusLabel()->getColor(), Color3B(55, 55, 55));
}

TEST_F(ControlsTest, PotentiometerTurnsWithTheAngleSwept)
{
    ProgressTimer* timer = ProgressTimer::create(solid(100, 100));
    timer->setPosition(Vec2(50, 50));
    // Images that do not load give no knob.
    ControlPotentiometer* knob = ControlPotentiometer::create("missing.png", "missing.png", "missing.png");
    EXPECT_EQ(knob, nullptr);
    Sprite* track = solid(100, 100);
    track->setPosition(Vec2(50, 50));
    // Built from the pieces, as the file-name create does once the images load.
    struct Access : ControlPotentiometer
    {
        // Returns a bare knob holding one reference. The initialiser has to succeed before it is
        // used, and autorelease then hands that reference over.
        static ControlPotentiometer* make() { return new Access(); }
    };
    knob = Access::make();
    ASSERT_TRUE(knob->initWithTrackSprite_ProgressTimer_ThumbSprite(track, timer, solid(10, 10)));
    knob->autorelease();
    knob->ignoreAnchorPointForPosition(false);
    knob->setAnchorPoint(Vec2::ZERO);
    knob->setPosition(Vec2(100, 100)); // centre at (150, 150), radius 50
    scene->addChild(knob);

    // Half of the range 0 to 1 is 50 per cent of the ring and 180 degrees of the thumb.
    knob->setValue(0.5f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 50);
    EXPECT_FLOAT_EQ(knob->getThumbSprite()->getRotation(), 180);

    // Across the bottom, clockwise: a small change, not almost a whole turn.
    began(Vec2(140, 110));
    EXPECT_TRUE(knob->isSelected());
    EXPECT_EQ(knob->getThumbSprite()->getColor(), Color3B::GRAY);
    // Seen from the centre, the finger goes from (-10, -40) to (10, -40), about 14 degrees on each
    // side of straight down. That is 28 of 360 degrees, or 0.08 of the range, so the value falls
    // to about 0.42. Taking the long way round would change it by 0.92.
    moved(Vec2(160, 110));
    EXPECT_LT(knob->getValue(), 0.5f);
    EXPECT_GT(knob->getValue(), 0.4f);
    ended(Vec2(160, 110));
    EXPECT_FALSE(knob->isSelected());

    // Outside the inscribed circle: refused.
    const float value = knob->getValue();
    // (101, 101) lies in the knob's square but about 69 from the centre, beyond the radius of 50.
    // As the press is refused, the move after it has no effect either.
    began(Vec2(101, 101));
    moved(Vec2(190, 190));
    ended(Vec2(190, 190));
    EXPECT_FLOAT_EQ(knob->getValue(), value);

    knob->setMinimumValue(0.5f);
    // The old value, about 0.42, is not lifted to the new minimum but set to the maximum, 1.
    EXPECT_FLOAT_EQ(knob->getValue(), 1.0f);
    knob->setMinimumValue(0);
    knob->setMaximumValue(0.2f);
    // Changing the maximum works the other way round and puts the value at the minimum, 0.
    EXPECT_FLOAT_EQ(knob->getValue(), 0.0f);
}

} // namespace
