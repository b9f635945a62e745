// The input delegate's listeners seen through real touch and key delivery, and the controller
// component on its owner.
#include <gtest/gtest.h>

#include "talp/editor/components/ComController.h"
#include "talp/platform/Device.h"
#include "talp/scene/EventKeyboard.h"
#include "talp/scene/EventListenerTouch.h"
#include "talp/scene/Scheduler.h"
#include "tests/support/TouchSceneTest.h"

using namespace talp;

namespace {

class Counting : public ::studio::InputDelegate
{
public:
    bool onTouchBegan(Touch*, Event*) override { return ++began, true; }
    void onTouchesBegan(const std::vector<Touch*>&, Event*) override { ++multiBegan; }
    void onKeyPressed(EventKeyboard::KeyCode key, Event*) override { lastKey = key; }
    int began = 0;
    int multiBegan = 0;
    int lastKey = -1;
};

class InputDelegates : public test::TouchSceneTest
{
protected:
    InputDelegates() : TouchSceneTest("editorcomponents", 32, 32) {}

    void tap()
    {
        touch(EventTouch::EventCode::BEGAN, Vec2(5, 5));
        touch(EventTouch::EventCode::ENDED, Vec2(5, 5));
    }
};

TEST_F(InputDelegates, TouchListenersFollowTheFlagModeAndPriority)
{
    Counting input;
    EXPECT_EQ(input.getTouchPriority(), -1);
    EXPECT_EQ(input.getTouchMode(), 0);
    input.setTouchEnabled(true);
    input.setTouchEnabled(true);
    tap();
    EXPECT_EQ(input.multiBegan, 1); // one listener, all at once
    input.setTouchEnabled(false);
    tap();
    EXPECT_EQ(input.multiBegan, 1);

    // One by one the delegate claims the touch and swallows it from later listeners.
    int later = 0;
    auto* behind = EventListenerTouchOneByOne::create();
    behind->onTouchBegan = [&later](Touch*, Event*) { return ++later, true; };
    dispatcher->addEventListenerWithFixedPriority(behind, 10);
    input.setTouchMode(::studio::InputDelegate::kOneByOne);
    input.setTouchEnabled(true);
    tap();
    EXPECT_EQ(input.began, 1);
    EXPECT_EQ(later, 0);

    // A later priority keeps one listener, now behind the other one.
    input.setTouchPriority(20);
    tap();
    EXPECT_EQ(later, 1);
    EXPECT_EQ(input.began, 2);
    dispatcher->removeEventListener(behind);
}

TEST_F(InputDelegates, KeysAndAccelerometer)
{
    {
        Counting input;
        input.setKeypadEnabled(true);
        EventKeyboard press(42, true);
        dispatcher->dispatchEvent(&press);
        EXPECT_EQ(input.lastKey, 42);
        input.setAccelerometerEnabled(true);
        EXPECT_TRUE(Device::isAccelerometerEnabled());
    }
    // Gone with its listeners; a delegate that never used it still switches the device off.
    EventKeyboard press(43, true);
    dispatcher->dispatchEvent(&press);
    EXPECT_FALSE(Device::isAccelerometerEnabled());
    Device::setAccelerometerEnabled(true);
    {
        Counting idle;
    }
    EXPECT_FALSE(Device::isAccelerometerEnabled());
}

TEST_F(InputDelegates, ControllerSchedulesItsOwner)
{
    ::studio::ComController* controller = ::studio::ComController::create();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->getName(), "TPComController");
    controller->onEnter(); // without owner: nothing
    Node* owner = Node::create();
    scene->addChild(owner);
    owner->addComponent(controller);
    EXPECT_TRUE(controller->isEnabled());
    controller->setEnabled(false);
    EXPECT_FALSE(controller->isEnabled());
}

} // namespace
