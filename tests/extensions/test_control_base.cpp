// The control base: target-actions per event, their removal rules, the order of
// target-actions and script events, touch claiming, states, and the colour and
// rectangle helpers.
#include "ControlTestSupport.h"

#include "talp/extensions/Control.h"
#include "talp/extensions/ControlColourPicker.h"
#include "talp/extensions/ControlUtils.h"
#include "talp/foundation/ScriptEngineManager.h"

#include <cmath>
#include <string>

using namespace talp;
using namespace talp::test;
using namespace talp::extension;
using ET = Control::EventType;

namespace {

// Points at the running test's log. It is set in SetUp and null again after TearDown, so the
// handlers and the script engine below may run only between the two.
std::vector<std::string>* g_log = nullptr;

class Target : public Ref
{
public:
    explicit Target(const std::string& name) : name(name) {}
    // Each call logs the target, the action letter and the number of the event passed in: onA of
    // "A" under TOUCH_DOWN logs "A.a1". A send with two bits makes one call per bit, so the number
    // is always that of a single event.
    void onA(Ref*, ET event) { g_log->push_back(name + ".a" + std::to_string(int(event))); }
    void onB(Ref*, ET event) { g_log->push_back(name + ".b" + std::to_string(int(event))); }
    // Removes its own registration from inside the send that is calling it, using the event it was
    // handed. The sender must be a Control, since the cast is unchecked.
    void removeSelf(Ref* sender, ET event)
    {
        g_log->push_back(name + ".self");
        static_cast<Control*>(sender)->removeTargetWithActionForControlEvents(
            this, TP_CONTROL_SELECTOR(Target::removeSelf), event);
    }
    std::string name;
};

// Records the control events the script engine receives.
class RecordingEngine : public ScriptEngineProtocol
{
public:
    int getScriptType() override { return kScriptTypeLua; }
    void removeScriptObjectByObject(Ref*) override {}
    void removeScriptHandler(int) override {}
    int executeString(const char*) override { return 0; }
    int executeScriptFile(const char*) override { return 0; }
    int executeGlobalFunction(const char*) override { return 0; }
    // Logs "script" plus the event number, read through the record's value pointer as a 32-bit
    // integer. Records of other types are ignored.
    int dispatchEvent(ScriptEventRecord* record) override
    {
        if (record->type == kControlEvent) {
            auto* data = static_cast<ObjectScriptArgs*>(record->data);
            g_log->push_back("script" + std::to_string(*static_cast<int32_t*>(data->value)));
        }
        return 0;
    }
};

class ControlBaseTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        g_log = &log;
        a = new Target("A");
        b = new Target("B");
    }
    void TearDown() override
    {
        // The scene goes first, then the test's own references to the targets, and g_log last, so
        // a handler that ran during the earlier steps would still find a log.
        SceneTest::TearDown();
        a->release();
        b->release();
        g_log = nullptr;
    }
    std::vector<std::string> log;
    Target* a = nullptr;
    Target* b = nullptr;
};

TEST_F(ControlBaseTest, InitLeavesAnEnabledNormalControl)
{
    Control* c = Control::create();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->isEnabled());
    EXPECT_FALSE(c->isSelected());
    EXPECT_FALSE(c->isHighlighted());
    EXPECT_EQ(c->getState(), Control::State::NORMAL);
    c->setEnabled(false);
    EXPECT_EQ(c->getState(), Control::State::DISABLED);
    c->setEnabled(true);
    EXPECT_EQ(c->getState(), Control::State::NORMAL);
}

TEST_F(ControlBaseTest, RegistrationsRunPerEventAndRemoveByTargetOrAction)
{
    Control* c = Control::create();
    c->addTargetWithActionForControlEvents(a, TP_CONTROL_SELECTOR(Target::onA), ET::TOUCH_DOWN);
    // The repeat is deliberate: an equal registration is stored again, not merged, so onA runs
    // twice for one event.
    c->addTargetWithActionForControlEvents(a, TP_CONTROL_SELECTOR(Target::onA), ET::TOUCH_DOWN);
    // One call with two bits registers the action under both events. Removing it later under one
    // of them leaves the other in place.
    c->addTargetWithActionForControlEvents(b, TP_CONTROL_SELECTOR(Target::onA), ET::TOUCH_DOWN | ET::VALUE_CHANGED);
    c->addTargetWithActionForControlEvents(b, TP_CONTROL_SELECTOR(Target::onB), ET::TOUCH_DOWN);
    c->sendActionsForControlEvents(ET::TOUCH_DOWN);
    EXPECT_EQ(log, (std::vector<std::string>{"A.a1", "A.a1", "B.a1", "B.b1"}));

    // One removal takes both copies of a registration.
    log.clear();
    // Target, action and event must all match, so B's onA under the same event stays.
    c->removeTargetWithActionForControlEvents(a, TP_CONTROL_SELECTOR(Target::onA), ET::TOUCH_DOWN);
    c->sendActionsForControlEvents(ET::TOUCH_DOWN);
    EXPECT_EQ(log, (std::vector<std::string>{"B.a1", "B.b1"}));

    // A null target removes the action for every target; an empty action every action of the target.
    log.clear();
    c->removeTargetWithActionForControlEvents(nullptr, TP_CONTROL_SELECTOR(Target::onA), ET::TOUCH_DOWN);
    // Only TOUCH_DOWN lost onA above. Bit 1 therefore reaches just B.onB, while bit 256 still
    // reaches B.onA, which gives "B.b1" and then "B.a256".
    c->sendActionsForControlEvents(ET::TOUCH_DOWN | ET::VALUE_CHANGED);
    EXPECT_EQ(log, (std::vector<std::string>{"B.b1", "B.a256"}));
    log.clear();
    c->removeTargetWithActionForControlEvents(b, nullptr, ET::TOUCH_DOWN);
    c->sendActionsForControlEvents(ET::TOUCH_DOWN);
    EXPECT_TRUE(log.empty());

    // Null target and empty action clear the event; bits above 8 do nothing.
    c->removeTargetWithActionForControlEvents(nullptr, nullptr, ET::VALUE_CHANGED);
    // 0x7FFFFE00 sets bits 9 to 30. VALUE_CHANGED, 256, is bit 8, the highest event.
    c->sendActionsForControlEvents(ET(0x7FFFFE00));
    c->sendActionsForControlEvents(ET::VALUE_CHANGED);
    EXPECT_TRUE(log.empty());
}

TEST_F(ControlBaseTest, TargetActionsRunBeforeTheScriptEventOfEachBit)
{
    // The engine has to be in place before the send, and it is taken out again before the check so
    // that later tests run without script events.
    ScriptEngineManager::getInstance()->setScriptEngine(new RecordingEngine());
    Control* c = Control::create();
    c->addTargetWithActionForControlEvents(a, TP_CONTROL_SELECTOR(Target::onA), ET::TOUCH_DOWN | ET::TOUCH_UP_INSIDE);
    c->sendActionsForControlEvents(ET::TOUCH_DOWN | ET::TOUCH_UP_INSIDE);
    ScriptEngineManager::getInstance()->removeScriptEngine();
    // Bits go from low to high, and each is finished before the next: 1 runs the target and then
    // the script, and only then does 32 do the same.
    EXPECT_EQ(log, (std::vector<std::string>{"A.a1", "script1", "A.a32", "script32"}));
}

TEST_F(ControlBaseTest, HandlerRemovingItselfDoesNotDisturbTheSend)
{
    Control* c = Control::create();
    c->addTargetWithActionForControlEvents(a, TP_CONTROL_SELECTOR(Target::removeSelf), ET::TOUCH_DOWN);
    c->addTargetWithActionForControlEvents(b, TP_CONTROL_SELECTOR(Target::onA), ET::TOUCH_DOWN);
    c->sendActionsForControlEvents(ET::TOUCH_DOWN);
    c->sendActionsForControlEvents(ET::TOUCH_DOWN);
    // In the first send A drops out while running, yet B, registered after it, is not skipped. The
    // second send finds only B.
    EXPECT_EQ(log, (std::vector<std::string>{"A.self", "B.a1", "B.a1"}));
}

TEST_F(ControlBaseTest, TouchInsideUsesTheBoundingBoxInTheParent)
{
    Control* c = Control::create();
    c->setContentSize(Size(100, 50));
    // With the anchor at the lower left corner and in use for positioning, the box in the parent
    // covers x 10 to 110 and y 20 to 70.
    c->ignoreAnchorPointForPosition(false);
    c->setAnchorPoint(Vec2::ZERO);
    c->setPosition(Vec2(10, 20));
    scene->addChild(c);
    Touch t;
    // A Touch stores UI coordinates, whose y runs downwards, so the scene point is converted
    // first. The point (110, 70) is the box's upper right corner.
    t.setTouchInfo(0, director->convertToUI(Vec2(110, 70)).x, director->convertToUI(Vec2(110, 70)).y);
    EXPECT_TRUE(c->isTouchInside(&t)); // edges count
    // The location is relative to the control's own origin: 110 - 10 = 100 across and 70 - 20 = 50
    // up.
    EXPECT_NEAR(c->getTouchLocation(&t).x, 100, 1e-3);
    EXPECT_NEAR(c->getTouchLocation(&t).y, 50, 1e-3);
    t.setTouchInfo(0, director->convertToUI(Vec2(111, 70)).x, director->convertToUI(Vec2(111, 70)).y);
    EXPECT_FALSE(c->isTouchInside(&t));
}

TEST(ControlUtilsTest, HsvConversions)
{
    struct Case
    {
        RGBA rgb;
        // Hue is in degrees, saturation and value run from 0 to 1. Black has no hue and reports -1
        // for it.
        double h, s, v;
    } cases[] = {
        {{1, 0, 0, 1}, 0, 1, 1},
        {{0, 1, 0, 1}, 120, 1, 1},
        {{0, 0, 1, 1}, 240, 1, 1},
        {{0, 0, 0, 1}, -1, 0, 0},
    };
    for (const auto& c : cases) {
        const HSV hsv = ControlUtils::HSVfromRGB(c.rgb);
        EXPECT_DOUBLE_EQ(hsv.h, c.h);
        EXPECT_DOUBLE_EQ(hsv.s, c.s);
        EXPECT_DOUBLE_EQ(hsv.v, c.v);
    }
    const HSV grey = ControlUtils::HSVfromRGB({0.5, 0.5, 0.5, 1});
    // A grey's hue is NaN, unlike black's -1. NaN equals nothing, not even itself, so it needs
    // isnan.
    EXPECT_TRUE(std::isnan(grey.h));
    EXPECT_EQ(grey.s, 0);
    EXPECT_EQ(grey.v, 0.5);
    const RGBA back = ControlUtils::RGBfromHSV(grey);
    EXPECT_EQ(back.r, 0.5);
    EXPECT_EQ(back.b, 0.5);
    // Zero saturation with a real hue gives black here, whereas the NaN hue above gives the grey
    // back. A caller that replaces the NaN by a number changes the result.
    const RGBA black = ControlUtils::RGBfromHSV({120, 0, 0.5});
    EXPECT_EQ(black.r + black.g + black.b, 0);
    // Hue 360 wraps round to 0, so it is red, and the conversion fills in an alpha of 1.
    const RGBA red = ControlUtils::RGBfromHSV({360, 1, 1});
    EXPECT_EQ(red.r, 1);
    EXPECT_EQ(red.g, 0);
    EXPECT_EQ(red.b, 0);
    EXPECT_EQ(red.a, 1);

    // An empty rectangle is not skipped: its origin still counts. The union of 10..15 with the
    // point 0 runs from 0 to 15 on both axes.
    const Rect u = ControlUtils::RectUnion(Rect(10, 10, 5, 5), Rect::ZERO);
    EXPECT_EQ(u.origin, Vec2::ZERO);
    EXPECT_EQ(u.size, Size(15, 15));
}

TEST_F(ControlBaseTest, ColourPickerWithoutItsSheetIsNotCreated)
{
    // The sheet is not in the search paths, so the panel cannot be built.
    EXPECT_EQ(ControlColourPicker::create(), nullptr);
}

} // namespace
