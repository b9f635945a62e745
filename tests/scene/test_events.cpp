/*
 * Exercises input events and their listeners: first the values that touch and mouse events keep by
 * themselves, then what makes a listener usable and what its clone takes over, then the way from
 * dispatchEvent to callbacks. The cases share the dispatcher owned by the Director singleton, so
 * the fixture switches it on beforehand and strips its listeners afterwards. A listener has to be
 * registered before an event is dispatched. Results come back through locals that the callbacks
 * capture by reference.
 */
#include <gtest/gtest.h>

#include "talp/scene/Director.h"
#include "talp/scene/EventAcceleration.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventFocus.h"
#include "talp/scene/EventKeyboard.h"
#include "talp/scene/EventListenerAcceleration.h"
#include "talp/scene/EventListenerCustom.h"
#include "talp/scene/EventListenerFocus.h"
#include "talp/scene/EventListenerKeyboard.h"
#include "talp/scene/EventListenerMouse.h"
#include "talp/scene/EventListenerTouch.h"
#include "talp/scene/EventMouse.h"
#include "talp/scene/EventTouch.h"
#include "talp/scene/Touch.h"
#include "tests/scene/SceneTestSupport.h"

using namespace talp;

namespace {

class EventsTest : public PoolFixture
{
protected:
    void SetUp() override
    {
        dispatcher = Director::getInstance()->getEventDispatcher();
        // The dispatcher outlives a single case, so its enabled state is set here instead of being
        // taken from whatever ran before.
        dispatcher->setEnabled(true);
    }
    void TearDown() override
    {
        // The registered callbacks capture locals of the test body, which are gone by now. Unless
        // the listeners are removed, a later dispatch would call into dead variables.
        dispatcher->removeAllEventListeners();
        PoolFixture::TearDown();
    }
    EventDispatcher* dispatcher = nullptr;
};

TEST_F(EventsTest, TouchInfoCapturesStartAndPrevious)
{
    Touch t;
    t.setTouchInfo(3, 10, 20);
    EXPECT_EQ(t.getID(), 3);
    EXPECT_EQ(t.getStartLocationInView(), Vec2(10, 20));
    EXPECT_EQ(t.getPreviousLocationInView(), Vec2(10, 20));
    EXPECT_EQ(t.getDelta(), Vec2(0, 0));
    // A second call with the same id moves the current point to previous and leaves the start
    // alone: previous (10, 20), current (15, 18).
    t.setTouchInfo(3, 15, 18);
    EXPECT_EQ(t.getPreviousLocationInView(), Vec2(10, 20));
    EXPECT_EQ(t.getLocationInView(), Vec2(15, 18));
    EXPECT_EQ(t.getStartLocationInView(), Vec2(10, 20));
}

TEST_F(EventsTest, MouseKeepsPreviousPointOnFirstPosition)
{
    EventMouse m(EventMouse::MouseEventType::MOUSE_MOVE);
    EXPECT_EQ(m.getMouseButton(), -1);
    m.setCursorPosition(4, 5);
    EXPECT_EQ(m.getStartLocationInView(), Vec2(4, 5));
    // Differs from Touch, whose first point also fills previous; here previous is still (0, 0)
    // after the first position.
    EXPECT_EQ(m.getPreviousLocationInView(), Vec2(0, 0));
    EXPECT_FLOAT_EQ(m.getCursorX(), 4);
}

TEST_F(EventsTest, ListenerAvailabilityAndClones)
{
    auto* keys = EventListenerKeyboard::create();
    EXPECT_FALSE(keys->checkAvailable());
    keys->onKeyReleased = [](EventKeyboard::KeyCode, Event*) {};
    EXPECT_TRUE(keys->checkAvailable());
    // Mouse and acceleration listeners count as available with no callback set, while the focus,
    // custom and all-at-once touch listeners below do not.
    EXPECT_TRUE(EventListenerMouse::create()->checkAvailable());
    EXPECT_TRUE(EventListenerAcceleration::create(nullptr)->checkAvailable());
    EXPECT_FALSE(EventListenerFocus::create()->checkAvailable());
    EXPECT_FALSE(EventListenerCustom::create("x", nullptr)->checkAvailable());
    EXPECT_FALSE(EventListenerTouchAllAtOnce::create()->checkAvailable());

    auto* touch = EventListenerTouchOneByOne::create();
    // Returning true claims the touch, which is what entitles the listener to hear its later
    // phases.
    touch->onTouchBegan = [](Touch*, Event*) { return true; };
    touch->setSwallowTouches(true);
    dispatcher->addEventListenerWithFixedPriority(touch, 1);
    Touch t;
    EventTouch began;
    began.setEventCode(EventTouch::EventCode::BEGAN);
    began.setTouches({&t});
    // Has to come before the clone is made, since the claim recorded by this dispatch is what the
    // copy is expected to carry.
    dispatcher->dispatchEvent(&began);

    auto* copy = touch->clone();
    EXPECT_FALSE(copy->isRegistered());
    EXPECT_TRUE(copy->isPaused());
    EXPECT_TRUE(copy->isSwallowTouches());
    // The clone carries the claimed touch: it hears the end of it.
    int ended = 0;
    // The original has no onTouchEnded, so a count of 1 can only come from the copy.
    copy->onTouchEnded = [&](Touch*, Event*) { ended++; };
    dispatcher->removeEventListener(touch);
    dispatcher->addEventListenerWithFixedPriority(copy, 1);
    EventTouch end;
    end.setEventCode(EventTouch::EventCode::ENDED);
    end.setTouches({&t});
    dispatcher->dispatchEvent(&end);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(copy->getListenerID(), "__tp_touch_one_by_one");
}

TEST_F(EventsTest, EachKindRoutesToItsListeners)
{
    std::vector<std::string> log;
    auto* mouse = EventListenerMouse::create();
    mouse->onMouseDown = [&](Event*) { log.push_back("down"); };
    mouse->onMouseScroll = [&](Event* e) {
        log.push_back("scroll" + std::to_string(static_cast<int>(static_cast<EventMouse*>(e)->getScrollY())));
    };
    dispatcher->addEventListenerWithFixedPriority(mouse, 1);

    double seenX = 0;
    dispatcher->addEventListenerWithFixedPriority(
        EventListenerAcceleration::create([&](Acceleration* a, Event*) { seenX = a->x; }), 1);
    // Available in spite of its null callback, so the acceleration event below also passes a
    // listener that has nothing to call.
    dispatcher->addEventListenerWithFixedPriority(EventListenerAcceleration::create(nullptr), 2);

    auto* focus = EventListenerFocus::create();
    bool sawNulls = false;
    focus->onFocusChanged = [&](ui::Widget* lose, ui::Widget* get) { sawNulls = !lose && !get; };
    dispatcher->addEventListenerWithFixedPriority(focus, 1);

    auto* keys = EventListenerKeyboard::create();
    keys->onKeyPressed = [&](EventKeyboard::KeyCode code, Event*) { log.push_back("key" + std::to_string(code)); };
    dispatcher->addEventListenerWithFixedPriority(keys, 1);

    EventMouse down(EventMouse::MouseEventType::MOUSE_DOWN);
    // No onMouseUp is set, so this event must leave no entry between "down" and "scroll3".
    EventMouse up(EventMouse::MouseEventType::MOUSE_UP);
    EventMouse scroll(EventMouse::MouseEventType::MOUSE_SCROLL);
    scroll.setScrollData(0, 3);
    dispatcher->dispatchEvent(&down);
    dispatcher->dispatchEvent(&up);
    dispatcher->dispatchEvent(&scroll);
    Acceleration sample;
    sample.x = 0.25;
    EventAcceleration acc(sample);
    dispatcher->dispatchEvent(&acc);
    // Two null widgets are a valid focus change; sawNulls turns true only if the callback ran and
    // got both as null.
    EventFocus f(nullptr, nullptr);
    dispatcher->dispatchEvent(&f);
    EventKeyboard k(159, true);
    dispatcher->dispatchEvent(&k);

    EXPECT_EQ(log, (std::vector<std::string>{"down", "scroll3", "key159"}));
    EXPECT_DOUBLE_EQ(seenX, 0.25);
    EXPECT_TRUE(sawNulls);
    EXPECT_EQ(EventDispatcher::listenerIdForEvent(&f), "__tp_focus_event");
    EXPECT_EQ(EventDispatcher::listenerIdForEvent(&acc), "__tp_acceleration");
}

} // namespace
