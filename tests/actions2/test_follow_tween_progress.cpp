/*
 * Checks the actions that write one value per step: Follow moves a layer so that a node inside it
 * stays in view, ActionTween hands numbers to a delegate, and the progress actions change a
 * ProgressTimer's percentage. Most tests start an action by hand and feed it chosen times; others
 * let an ActionManager run it to see when it ends. The expected layer positions rest on a view of
 * 960 by 640, whose centre is (480, 320). One fixture with a layer and its child serves all the
 * tests, though those on tweens and timers build their own nodes.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Probe.h"
#include "SceneFixture.h"
#include "talp/actions/ActionManager.h"
#include "talp/actions/ActionProgressTimer.h"
#include "talp/actions/ActionTween.h"
#include "talp/actions/Follow.h"
#include "talp/scene/ProgressTimer.h"

using namespace talp;

namespace {

class FollowTest : public talp::test::SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        if (HasFatalFailure()) return;
        layer = Node::create();
        hero = Node::create();
        // The hero must be a child of the layer: its position is in the layer's space, so moving
        // the layer shifts it on the screen. The layer also keeps it alive, hence only the layer
        // is retained.
        layer->addChild(hero);
        layer->retain();
    }
    void TearDown() override
    {
        if (layer) layer->release();
        SceneTest::TearDown();
    }

    // Places the hero, runs a single step and returns where the layer ended up. The expected
    // values are reached in that one step, so there is no easing towards the goal.
    Vec2 followAt(Follow* follow, const Vec2& heroPosition)
    {
        hero->setPosition(heroPosition);
        follow->step(1.0f / 60);
        return layer->getPosition();
    }

    Node* layer = nullptr;
    Node* hero = nullptr;
};

// A node with a tweened property, recording each value with its key.
class TweenedNode : public Node, public ActionTweenDelegate
{
public:
    static TweenedNode* create()
    {
        auto* node = new TweenedNode();
        node->init();
        node->autorelease();
        return node;
    }
    // Keeps every call in order, so tests can check the number of updates as well as their values.
    void updateTweenAction(float value, const std::string& key) override { calls.emplace_back(value, key); }

    std::vector<std::pair<float, std::string>> calls;
};

TEST_F(FollowTest, ClampsToAWorldLargerThanTheScreen)
{
    Follow* follow = Follow::create(hero, Rect(0, 0, 2000, 1000));
    ASSERT_NE(follow, nullptr);
    EXPECT_TRUE(follow->isBoundarySet());
    follow->startWithTarget(layer);

    struct Row
    {
        Vec2 hero, layer;
    };
    // Bounds: x from -1040 to 0, y from -360 to 0.
    const Row rows[] = {
        {{100, 100}, {0, 0}},       {{1500, 700}, {-1020, -360}}, {{480, 320}, {0, 0}},
        {{800, 500}, {-320, -180}}, {{3000, -200}, {-1040, 0}},
    };
    for (const Row& r : rows) {
        const Vec2 p = followAt(follow, r.hero);
        EXPECT_FLOAT_EQ(p.x, r.layer.x) << r.hero.x << "," << r.hero.y;
        EXPECT_FLOAT_EQ(p.y, r.layer.y) << r.hero.x << "," << r.hero.y;
    }
}

TEST_F(FollowTest, AWorldSmallerThanTheScreenIsFullyCoveredAndNeverMoves)
{
    Follow* follow = Follow::create(hero, Rect(0, 0, 500, 300));
    follow->startWithTarget(layer);
    // An odd position set after the start shows that the steps write nothing at all, not even a
    // corrected or centred place.
    layer->setPosition(7, 9);
    EXPECT_EQ(followAt(follow, Vec2(100, 100)), Vec2(7, 9));
    EXPECT_EQ(followAt(follow, Vec2(-900, 4000)), Vec2(7, 9));

    // Narrow only in x: x is pinned to the centre of its bounds, y still follows.
    Follow* narrow = Follow::create(hero, Rect(0, 0, 500, 1000));
    narrow->startWithTarget(layer);
    // In x the bounds are 960 - 500 = 460 and 0, with 230 half-way, wherever the hero stands. In y
    // the world is taller than the view, so 320 - 500 = -180 lies within -360 to 0 and is used as
    // it is.
    EXPECT_EQ(followAt(narrow, Vec2(100, 500)), Vec2(230, -180));
    EXPECT_EQ(followAt(narrow, Vec2(900, 600)), Vec2(230, -280));
}

TEST_F(FollowTest, WithoutABoundaryTheFollowedNodeStaysCentred)
{
    Follow* follow = Follow::create(hero);
    EXPECT_FALSE(follow->isBoundarySet());
    follow->startWithTarget(layer);
    for (Vec2 at : {Vec2(0, 0), Vec2(5000, -3000), Vec2(-12.5f, 40)}) {
        const Vec2 p = followAt(follow, at);
        // Layer plus hero is the hero's place on the screen, which must be the centre however far
        // out it goes.
        EXPECT_FLOAT_EQ(p.x + at.x, 480.0f);
        EXPECT_FLOAT_EQ(p.y + at.y, 320.0f);
    }
}

TEST_F(FollowTest, RunsUntilTheFollowedNodeStopsRunning)
{
    ActionManager* manager = new ActionManager();
    Follow* follow = Follow::create(hero, Rect::ZERO);
    // Keeps the action alive after the manager drops it, so its target can still be read below.
    follow->retain();
    // Entering the layer enters its child too. The hero has to be running, or the follow would end
    // at once.
    layer->onEnter();
    EXPECT_TRUE(hero->isRunning());
    manager->addAction(follow, layer, false);
    // The follow has no duration of its own, so it must outlast any number of updates while the
    // hero runs.
    for (int i = 0; i < 3; i++)
        manager->update(0.1f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(layer), 1);

    // Only the hero leaves; the layer goes on running, so it is the followed node that decides the
    // end. One more update is enough to stop and remove the action.
    hero->onExit();
    manager->update(0.1f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(layer), 0);
    EXPECT_EQ(follow->getTarget(), nullptr);
    layer->onExit();
    follow->release();
    manager->release();
}

TEST_F(FollowTest, CloneAndReverseFollowTheSameNodeInTheSameWorld)
{
    Follow* follow = Follow::create(hero, Rect(0, 0, 2000, 1000));
    // Reversing a follow gives another follow with the same node and world, so both copies must
    // reach the clamped position worked out in the first test.
    for (Follow* copy : {follow->clone(), follow->reverse()}) {
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, follow);
        EXPECT_TRUE(copy->isBoundarySet());
        copy->startWithTarget(layer);
        EXPECT_EQ(followAt(copy, Vec2(1500, 700)), Vec2(-1020, -360));
    }
    EXPECT_EQ(Follow::create(nullptr), nullptr);
}

TEST_F(FollowTest, ActionTweenHandsTheDelegateEachValueWithItsKey)
{
    TweenedNode* node = TweenedNode::create();
    ActionManager* manager = new ActionManager();
    manager->addAction(ActionTween::create(2.0f, "width", 100.0f, 200.0f), node, false);
    // Two seconds in steps of 0.5 give five calls, not four, because the manager's first update
    // runs the action at time 0. The cap of 10 bounds the loop should the action never end.
    for (int i = 0; i < 10 && manager->getNumberOfRunningActionsInTarget(node) > 0; i++)
        manager->update(0.5f);
    manager->release();

    // Fatal, since the loop below indexes five entries.
    ASSERT_EQ(node->calls.size(), 5u);
    const float expected[] = {100.0f, 125.0f, 150.0f, 175.0f, 200.0f};
    for (size_t i = 0; i < 5; i++) {
        EXPECT_FLOAT_EQ(node->calls[i].first, expected[i]) << i;
        EXPECT_EQ(node->calls[i].second, "width");
    }
}

TEST_F(FollowTest, ActionTweenReverseCloneAndPlainTargets)
{
    ActionTween* tween = ActionTween::create(1.0f, "alpha", 10.0f, -30.0f);
    TweenedNode* node = TweenedNode::create();

    ActionTween* back = tween->reverse();
    ASSERT_NE(back, nullptr);
    back->startWithTarget(node);
    back->update(0.0f);
    // Reversed, the tween runs from -30 to 10, so a quarter of the way is -30 + 40 * 0.25 = -20.
    back->update(0.25f);
    back->update(1.0f);
    ASSERT_EQ(node->calls.size(), 3u);
    EXPECT_FLOAT_EQ(node->calls[0].first, -30.0f);
    EXPECT_FLOAT_EQ(node->calls[1].first, -20.0f);
    EXPECT_FLOAT_EQ(node->calls[2].first, 10.0f);
    EXPECT_EQ(node->calls[2].second, "alpha");

    ActionTween* copy = tween->clone();
    EXPECT_FLOAT_EQ(copy->getDuration(), 1.0f);
    copy->startWithTarget(node);
    copy->update(0.5f);
    // The node still holds the three calls of the reversed tween, so the clone's value is the last
    // one: 10 - 40 * 0.5 = -10.
    EXPECT_FLOAT_EQ(node->calls.back().first, -10.0f);

    // A node that is no delegate is not touched.
    Node* plain = Node::create();
    plain->setPosition(3, 4);
    tween->startWithTarget(plain);
    tween->update(0.5f);
    EXPECT_EQ(plain->getPosition(), Vec2(3, 4));
}

TEST_F(FollowTest, ProgressToStartsFromTheTimersPercentage)
{
    ProgressTimer* timer = ProgressTimer::create(Sprite::create());
    ASSERT_NE(timer, nullptr);
    // The start value is read from the timer when the action starts, so it must be set before
    // startWithTarget().
    timer->setPercentage(20.0f);

    ProgressTo* to = ProgressTo::create(1.0f, 80.0f);
    to->startWithTarget(timer);
    to->update(0.0f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 20.0f);
    to->update(0.5f);
    // Half-way from 20 to 80.
    EXPECT_FLOAT_EQ(timer->getPercentage(), 50.0f);
    to->update(1.0f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 80.0f);

    // Restarting reads the percentage again.
    timer->setPercentage(100.0f);
    to->startWithTarget(timer);
    to->update(0.25f);
    // The new start is 100, giving 100 + (80 - 100) * 0.25 = 95.
    EXPECT_FLOAT_EQ(timer->getPercentage(), 95.0f);

    // Beyond 100 the timer clamps.
    ProgressTo* over = ProgressTo::create(1.0f, 150.0f);
    over->startWithTarget(timer);
    over->update(1.0f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 100.0f);

    // Only the end value is given at creation, so there is no reverse to build; callers must
    // expect null.
    EXPECT_EQ(to->reverse(), nullptr);
    ProgressTo* copy = to->clone();
    timer->setPercentage(0.0f);
    copy->startWithTarget(timer);
    copy->update(1.0f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 80.0f);
}

TEST_F(FollowTest, ProgressFromToAndItsReverseUnderTheManager)
{
    ProgressTimer* timer = ProgressTimer::create(Sprite::create());
    ActionManager* manager = new ActionManager();
    ProgressFromTo* forth = ProgressFromTo::create(1.0f, 0.0f, 100.0f);
    std::vector<float> seen;

    // Reversed, the timer runs down from 100 to 0.
    manager->addAction(forth->reverse(), timer, false);
    for (int i = 0; i < 10 && manager->getNumberOfRunningActionsInTarget(timer) > 0; i++) {
        manager->update(0.25f);
        // Sampled after each update, the last one included. The first update is at time 0 and
        // shows the start value; the four quarter steps after it are exact in floating point, so
        // the lists can be compared for equality.
        seen.push_back(timer->getPercentage());
    }
    EXPECT_EQ(seen, (std::vector<float>{100.0f, 75.0f, 50.0f, 25.0f, 0.0f}));

    // The start value is its own, whatever the timer showed before.
    timer->setPercentage(60.0f);
    ProgressFromTo* copy = forth->clone();
    copy->startWithTarget(timer);
    copy->update(0.1f);
    // A tenth of the way from 0 to 100. Had the 60 been taken as the start, the result would be
    // 64.
    EXPECT_FLOAT_EQ(timer->getPercentage(), 10.0f);

    // Any other node is left alone.
    Node* plain = Node::create();
    ProgressFromTo* stray = ProgressFromTo::create(1.0f, 0.0f, 100.0f);
    stray->startWithTarget(plain);
    // Neither stray action has an expectation; getting through start and update on a node that is
    // no timer is the check.
    stray->update(0.5f);
    ProgressTo* strayTo = ProgressTo::create(1.0f, 50.0f);
    strayTo->startWithTarget(plain);
    strayTo->update(0.5f);
    manager->release();
}

} // namespace
