// Actions that end while their manager steps their node: the ended ones leave the node's list at
// the end of its turn, and what a later action's step asks of the manager in between (counts,
// tags, removals, new actions) sees only the actions still running. A node run by two managers
// keeps each one's list apart.
#include <gtest/gtest.h>

#include <functional>

#include "talp/actions/ActionInstant.h"
#include "talp/actions/ActionInterval.h"
#include "talp/actions/ActionManager.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Node.h"

using namespace talp;

namespace {

// An endless action that runs a call at each step.
class Stepper : public ActionInterval
{
public:
    static Stepper* create(std::function<void()> onStep)
    {
        auto* s = new Stepper();
        s->initWithDuration(100);
        s->_onStep = std::move(onStep);
        s->autorelease();
        return s;
    }
    void step(float dt) override
    {
        ActionInterval::step(dt);
        if (_onStep) _onStep();
    }
    void update(float) override {}

private:
    std::function<void()> _onStep;
};

class ActionManagerEnds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager = new ActionManager();
        node = Node::create();
        node->retain();
    }
    void TearDown() override
    {
        manager->release();
        node->release();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
    FiniteTimeAction* ending(int tag)
    {
        auto* a = DelayTime::create(0.001f);
        a->setTag(tag);
        return a;
    }

    ActionManager* manager = nullptr;
    Node* node = nullptr;
};

TEST_F(ActionManagerEnds, AStepAfterEndedActionsSeesOnlyTheRunningOnes)
{
    // Ending ones before and after the asking step, and ones that go on.
    manager->addAction(ending(1), node, false);
    manager->addAction(DelayTime::create(50), node, false);
    manager->addAction(ending(2), node, false);
    ssize_t counted = -1;
    Action* const unasked = DelayTime::create(1);
    Action* tagOne = unasked;
    Action* tagTwo = unasked;
    bool afterAdded = false;
    int round = 0;
    auto* added = DelayTime::create(50);
    added->setTag(7);
    manager->addAction(Stepper::create([&] {
                           if (++round != 2) return;
                           counted = manager->getNumberOfRunningActionsInTarget(node);
                           tagOne = manager->getActionByTag(1, node);
                           tagTwo = manager->getActionByTag(2, node);
                           manager->removeActionByTag(9, node);
                           manager->removeAllActionsByTag(3, node);
                           manager->addAction(added, node, false);
                           afterAdded = manager->containsAction(added, node);
                       }),
                       node, false);
    manager->addAction(ending(3), node, false);
    auto* last = ending(9);
    manager->addAction(last, node, false);
    manager->addAction(ending(3), node, false);

    manager->update(0.016f); // each starts at time 0
    manager->update(0.016f); // the ending ones end: 1 and 2 before the step, 3 and 9 after it
    // Ended: 1 and 2; running: the long delay, the stepper, 3, 9, 3. The step removed 9 and both 3s
    // and added one.
    EXPECT_EQ(counted, 5);
    EXPECT_EQ(tagOne, nullptr);
    EXPECT_EQ(tagTwo, nullptr);
    EXPECT_TRUE(afterAdded);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 3);
    EXPECT_EQ(manager->getActionByTag(7, node), added);
    EXPECT_FALSE(manager->containsAction(last, node));
}

TEST_F(ActionManagerEnds, AStepThatRemovesEverythingAfterSomeEnded)
{
    for (int i = 0; i < 5; ++i)
        manager->addAction(ending(i), node, false);
    int steps = 0;
    manager->addAction(Stepper::create([&] {
                           if (++steps == 2) manager->removeAllActionsFromTarget(node);
                       }),
                       node, false);
    manager->addAction(ending(5), node, false);
    manager->update(0.016f);
    manager->update(0.016f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    // The node's entry is gone and a new one starts cleanly.
    manager->addAction(DelayTime::create(1), node, false);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    manager->update(0.016f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
}

TEST_F(ActionManagerEnds, ThousandsEndingInOneFrameAllEnd)
{
    for (int i = 0; i < 30000; ++i)
        manager->addAction(ending(i % 2 ? 1 : 2), node, false);
    manager->addAction(DelayTime::create(1), node, false);
    manager->update(0.016f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 30001);
    manager->update(0.016f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    EXPECT_EQ(manager->getActionByTag(1, node), nullptr);
}

TEST_F(ActionManagerEnds, TwoManagersOnOneNodeKeepTheirListsApart)
{
    auto* second = new ActionManager();
    auto* first = DelayTime::create(0.001f);
    auto* longer = DelayTime::create(50);
    auto* secondOwn = DelayTime::create(50);
    manager->addAction(first, node, false);
    second->addAction(secondOwn, node, false);
    manager->addAction(longer, node, false);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 2);
    EXPECT_EQ(second->getNumberOfRunningActionsInTarget(node), 1);
    EXPECT_FALSE(second->containsAction(first, node));

    // The first manager's list goes while the second's stays, then comes back.
    manager->removeAllActionsFromTarget(node);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_TRUE(second->containsAction(secondOwn, node));
    auto* again = DelayTime::create(50);
    manager->addAction(again, node, false);
    EXPECT_TRUE(manager->containsAction(again, node));
    EXPECT_FALSE(second->containsAction(again, node));
    second->removeAllActionsFromTarget(node);
    EXPECT_EQ(second->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    second->addAction(DelayTime::create(50), node, false);
    manager->removeAllActions();
    EXPECT_EQ(second->getNumberOfRunningActionsInTarget(node), 1);
    second->release();
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
}

} // namespace
