// Every container kind over inner trees of every kind, driven by hand as a script drives one:
// after the manager ran it to its end, with pieces of it stopped mid-way, and never started.
// A container that has no node (stopped, never started) starts nothing, and a stopped tree
// changes nothing; none reaches a node that is not there.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "talp/actions/ActionEase.h"
#include "talp/actions/ActionGrid3D.h"
#include "talp/actions/ActionInstant.h"
#include "talp/actions/ActionInterval.h"
#include "talp/actions/ActionManager.h"
#include "talp/actions/ActionTiledGrid.h"
#include "talp/actions/ActionTween.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Grid3D.h"
#include "talp/scene/NodeGrid.h"
#include "talp/scene/TiledGrid3D.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;

namespace {

struct InnerKind
{
    const char* name;
    std::function<ActionInterval*(Node* other)> make;
};

struct ContainerKind
{
    const char* name;
    std::function<Action*(ActionInterval* inner, Node* other)> make;
};

ActionInterval* twoMoves()
{
    return Sequence::createWithTwoActions(MoveBy::create(0.2f, Vec2(10, 0)), MoveBy::create(0.2f, Vec2(0, 10)));
}

const std::vector<InnerKind>& innerKinds()
{
    static const std::vector<InnerKind> kinds = {
        {"move", [](Node*) { return MoveBy::create(0.3f, Vec2(10, 0)); }},
        {"sequence", [](Node*) { return twoMoves(); }},
        {"spawn",
         [](Node*) {
             return Spawn::createWithTwoActions(MoveBy::create(0.2f, Vec2(5, 0)), RotateBy::create(0.4f, 30));
         }},
        {"repeat", [](Node*) { return Repeat::create(twoMoves(), 2); }},
        {"repeat_forever", [](Node*) { return RepeatForever::create(twoMoves()); }},
        {"targeted", [](Node* other) { return TargetedAction::create(other, twoMoves()); }},
        {"reverse_time", [](Node*) { return ReverseTime::create(twoMoves()); }},
        {"ease", [](Node*) { return EaseIn::create(twoMoves(), 2); }},
        {"bezier_ease", [](Node*) { return EaseBezierAction::create(twoMoves()); }},
        {"shaky_grid", [](Node*) { return Shaky3D::create(0.3f, Size(2, 2), INT_MAX, true); }},
        {"reversed_grid", [](Node*) { return Waves3D::create(0.3f, Size(2, 2), 2, 5)->reverse(); }},
        {"tiles_in_sequence",
         [](Node*) {
             return Sequence::createWithTwoActions(ShakyTiles3D::create(0.2f, Size(2, 2), 3, true),
                                                   MoveBy::create(0.2f, Vec2(3, 3)));
         }},
        {"tween", [](Node*) { return ActionTween::create(0.3f, "x", 0, 1); }},
        {"call_then_move",
         [](Node*) {
             return Sequence::createWithTwoActions(CallFuncN::create([](Node*) {}), MoveBy::create(0.2f, Vec2(4, 0)));
         }},
    };
    return kinds;
}

const std::vector<ContainerKind>& containerKinds()
{
    static const std::vector<ContainerKind> kinds = {
        {"sequence_first",
         [](ActionInterval* a, Node*) { return Sequence::createWithTwoActions(a, DelayTime::create(0.1f)); }},
        {"sequence_second",
         [](ActionInterval* a, Node*) { return Sequence::createWithTwoActions(DelayTime::create(0.1f), a); }},
        {"spawn", [](ActionInterval* a, Node*) { return Spawn::createWithTwoActions(a, DelayTime::create(0.5f)); }},
        {"repeat", [](ActionInterval* a, Node*) { return Repeat::create(a, 2); }},
        {"repeat_forever", [](ActionInterval* a, Node*) { return RepeatForever::create(a); }},
        {"speed", [](ActionInterval* a, Node*) { return Speed::create(a, 2); }},
        {"targeted", [](ActionInterval* a, Node* other) { return TargetedAction::create(other, a); }},
        {"reverse_time", [](ActionInterval* a, Node*) { return ReverseTime::create(a); }},
        {"ease_in", [](ActionInterval* a, Node*) { return EaseIn::create(a, 2); }},
        {"ease_bounce", [](ActionInterval* a, Node*) { return EaseBounceOut::create(a); }},
        {"ease_elastic", [](ActionInterval* a, Node*) { return EaseElasticInOut::create(a, 0.3f); }},
        {"ease_bezier", [](ActionInterval* a, Node*) { return EaseBezierAction::create(a); }},
    };
    return kinds;
}

// Every action of the tree once.
std::vector<Action*> treeOf(Action* root)
{
    std::vector<Action*> all{root};
    for (size_t k = 0; k < all.size(); ++k)
        for (size_t i = 0; Action* inner = all[k]->getInnerActionAt(i); ++i)
            all.push_back(inner);
    return all;
}

// What the actions could have changed on a node: its place, turn and grid.
std::vector<float> stateOf(NodeGrid* node)
{
    std::vector<float> state{node->getPositionX(), node->getPositionY(), node->getRotation()};
    if (auto* grid = dynamic_cast<Grid3D*>(node->getGrid()))
        state.insert(state.end(), grid->getVertices().begin(), grid->getVertices().end());
    if (auto* tiles = dynamic_cast<TiledGrid3D*>(node->getGrid()))
        state.insert(state.end(), tiles->getVertices().begin(), tiles->getVertices().end());
    return state;
}

// The times a script steps and updates an action with, the odd ones included.
void driveByHand(Action* action)
{
    for (float t : {0.25f, 0.75f, 0.0f, 1.0f, 0.5f, -1.0f, 2.0f}) {
        action->update(t);
        action->step(0.1f);
    }
}

class TreesAfterEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::attachHeadlessView("trees_after_end", 64, 48)) << "no headless GL surface";
        manager = new ActionManager();
        parent = Node::create();
        parent->retain();
        parent->onEnter();
    }
    void TearDown() override
    {
        if (manager) manager->removeAllActions();
        if (parent) {
            parent->onExit();
            parent->removeAllChildren();
            parent->release();
        }
        if (manager) manager->release();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
    NodeGrid* makeNode()
    {
        NodeGrid* n = NodeGrid::create();
        n->setActionManager(manager);
        parent->addChild(n);
        return n;
    }
    // Runs the action on the node until the manager stops it at its end; one that never ends
    // is taken off after a bounded number of frames and stopped as the manager stops one.
    void runToItsEnd(Action* action, NodeGrid* node)
    {
        node->runAction(action);
        for (int frame = 0; frame < 40 && manager->getNumberOfRunningActionsInTarget(node) > 0; ++frame)
            manager->update(0.1f);
        if (manager->getNumberOfRunningActionsInTarget(node) == 0) return;
        node->stopAction(action);
        action->stop();
    }

    ActionManager* manager = nullptr;
    Node* parent = nullptr;
};

TEST_F(TreesAfterEndTest, EveryContainerOverEveryTreeIsSafeToDriveByHand)
{
    for (const ContainerKind& container : containerKinds()) {
        for (const InnerKind& inner : innerKinds()) {
            SCOPED_TRACE(std::string(container.name) + " over " + inner.name);
            NodeGrid* node = makeNode();
            NodeGrid* other = makeNode();

            // Run to its end by the manager: driven again, it changes nothing.
            Action* ended = container.make(inner.make(other), other);
            ASSERT_NE(ended, nullptr);
            ended->retain();
            runToItsEnd(ended, node);
            const std::vector<float> nodeAtEnd = stateOf(node), otherAtEnd = stateOf(other);
            driveByHand(ended);
            EXPECT_EQ(stateOf(node), nodeAtEnd);
            EXPECT_EQ(stateOf(other), otherAtEnd);
            ended->release();

            // Started by hand, and every piece of it stopped mid-way.
            Action* pieces = container.make(inner.make(other), other);
            ASSERT_NE(pieces, nullptr);
            pieces->retain();
            pieces->startWithTarget(node);
            pieces->step(0.0f);
            pieces->step(0.15f);
            for (Action* piece : treeOf(pieces))
                piece->stop();
            driveByHand(pieces);
            // Started again from whole, it runs as before.
            pieces->startWithTarget(node);
            driveByHand(pieces);
            pieces->stop();
            pieces->release();

            // Given a target but never started.
            Action* unstarted = container.make(inner.make(other), other);
            ASSERT_NE(unstarted, nullptr);
            unstarted->retain();
            unstarted->setTarget(node);
            driveByHand(unstarted);
            unstarted->release();

            node->removeFromParent();
            other->removeFromParent();
            ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        }
    }
}

// A grid effect reaches its grid through its target only: one whose node is gone (the forced
// target of a finished targeted action, let go of) deforms nothing and reads nothing freed.
TEST_F(TreesAfterEndTest, AGridEffectWhoseNodeIsGoneChangesNothing)
{
    NodeGrid* node = makeNode();
    NodeGrid* gone = NodeGrid::create();
    gone->retain();
    auto* shaky = Shaky3D::create(0.2f, Size(2, 2), 4, true);
    auto* targeted = TargetedAction::create(gone, Spawn::createWithTwoActions(shaky, DelayTime::create(0.1f)));
    targeted->retain();
    runToItsEnd(targeted, node);
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    targeted->setForcedTarget(node);
    gone->release(); // the targeted action held the last other reference
    const std::vector<float> before = stateOf(node);
    driveByHand(targeted);
    EXPECT_EQ(stateOf(node), before);
    // Set on another node by hand, the effect works on that node's grid.
    shaky->startWithTarget(node);
    ASSERT_NE(dynamic_cast<Grid3D*>(node->getGrid()), nullptr);
    targeted->release();
}

// A targeted action whose forced target was set to none runs on nothing: a line, and its action
// is not started; the frames go on.
TEST_F(TreesAfterEndTest, ATargetedActionWithoutAForcedTargetRunsItsActionOnNothing)
{
    for (bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "a move" : "a sequence of moves");
        NodeGrid* node = makeNode();
        NodeGrid* other = makeNode();
        auto* targeted = TargetedAction::create(other, alone ? MoveBy::create(0.3f, Vec2(10, 0)) : twoMoves());
        targeted->setForcedTarget(nullptr);
        testing::internal::CaptureStdout();
        node->runAction(targeted);
        for (int frame = 0; frame < 6; ++frame)
            manager->update(0.1f);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("TargetedAction::startWithTarget: the action has no forced target to run on"),
                  std::string::npos)
            << out;
        EXPECT_EQ(node->getPosition(), Vec2(0, 0));
        EXPECT_EQ(other->getPosition(), Vec2(0, 0));
        EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    }
}

} // namespace
