// Instant actions: show, hide, toggle, remove, flip, place and the function calls,
// run directly and inside composites.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionTestSupport.h"
#include "talp/actions/ActionInstant.h"
#include "talp/actions/ActionInterval.h"
#include "talp/scene/Node.h"
#include "talp/scene/Sprite.h"

using namespace talp;

namespace {

class Instant : public talp::test::ActionTest
{
};

TEST_F(Instant, VisibilityActions)
{
    Show* show = Show::create();
    EXPECT_FLOAT_EQ(show->getDuration(), 0.0f);
    EXPECT_TRUE(show->isDone());

    node->setVisible(false);
    node->runAction(show);
    EXPECT_FALSE(node->isVisible()); // nothing is applied at start
    manager->update(0.1f);
    EXPECT_TRUE(node->isVisible());
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);

    node->runAction(Hide::create());
    manager->update(0.1f);
    EXPECT_FALSE(node->isVisible());

    EXPECT_NE(dynamic_cast<Hide*>(Show::create()->reverse()), nullptr);
    EXPECT_NE(dynamic_cast<Show*>(Hide::create()->reverse()), nullptr);
    EXPECT_NE(dynamic_cast<Show*>(Show::create()->clone()), nullptr);
    EXPECT_NE(dynamic_cast<Hide*>(Hide::create()->clone()), nullptr);

    ToggleVisibility* toggle = ToggleVisibility::create();
    node->runAction(toggle->clone());
    manager->update(0.1f);
    EXPECT_TRUE(node->isVisible());
    node->runAction(Sequence::create(ToggleVisibility::create(), toggle->reverse(), nullptr));
    frames(3, 0.1f);
    EXPECT_TRUE(node->isVisible());
}

TEST_F(Instant, RemoveSelfRemovesTheNodeWhileItIsStepped)
{
    unsigned int refs = node->getReferenceCount();
    node->runAction(RemoveSelf::create());
    node->runAction(MoveBy::create(10, Vec2(100, 0)));
    EXPECT_EQ(node->getReferenceCount(), refs + 1); // the manager's entry
    manager->update(0.1f);
    EXPECT_EQ(node->getParent(), nullptr);
    EXPECT_EQ(parent->getChildrenCount(), 0);
    // With clean up the node's other actions went too, and the entry was dropped.
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_EQ(node->getReferenceCount(), refs - 1); // parent and entry let go

    // Without clean up the other actions are kept (paused while the node is off stage)
    // and go on when it comes back.
    parent->addChild(node);
    node->runAction(RemoveSelf::create(false));
    node->runAction(MoveBy::create(10, Vec2(100, 0)));
    manager->update(0.1f);
    EXPECT_EQ(node->getParent(), nullptr);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    manager->update(1.0f);
    EXPECT_EQ(node->getPositionX(), 0.0f);
    parent->addChild(node);
    manager->update(1.0f);
    EXPECT_NEAR(node->getPositionX(), 10.0f, 1e-4f);

    EXPECT_NE(RemoveSelf::create(false)->reverse(), nullptr);
    EXPECT_NE(RemoveSelf::create()->clone(), nullptr);
}

// A sprite without a texture, so that the test needs no GL context.
class BareSprite : public Sprite
{
public:
    static BareSprite* create()
    {
        auto* s = new BareSprite();
        s->autorelease();
        return s;
    }
};

TEST_F(Instant, FlipAndPlace)
{
    Sprite* sprite = BareSprite::create();
    ASSERT_NE(sprite, nullptr);
    sprite->setActionManager(manager);
    parent->addChild(sprite);
    sprite->runAction(FlipX::create(true));
    sprite->runAction(FlipY::create(true));
    manager->update(0.1f);
    EXPECT_TRUE(sprite->isFlippedX());
    EXPECT_TRUE(sprite->isFlippedY());
    sprite->runAction(FlipX::create(true)->reverse());
    sprite->runAction(FlipY::create(true)->clone()->reverse());
    manager->update(0.1f);
    EXPECT_FALSE(sprite->isFlippedX());
    EXPECT_FALSE(sprite->isFlippedY());

    // A target that is not a sprite is left alone.
    node->runAction(FlipX::create(true));
    node->runAction(FlipY::create(true));
    manager->update(0.1f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);

    node->runAction(Place::create(Vec2(12, 34)));
    manager->update(0.1f);
    EXPECT_EQ(node->getPosition(), Vec2(12, 34));
    node->setPosition(Vec2(0, 0));
    node->runAction(Place::create(Vec2(12, 34))->reverse());
    manager->update(0.1f);
    EXPECT_EQ(node->getPosition(), Vec2(12, 34));
}

TEST_F(Instant, CallFuncRunsOnceAfterTheMoveEnds)
{
    std::vector<Vec2> seenAt;
    node->runAction(Sequence::create(MoveBy::create(1, Vec2(20, 0)),
                                     CallFunc::create([&] { seenAt.push_back(node->getPosition()); }), nullptr));
    frames(4, 0.25f);
    EXPECT_TRUE(seenAt.empty());
    manager->update(0.25f);
    ASSERT_EQ(seenAt.size(), 1u);
    EXPECT_EQ(seenAt[0], Vec2(20, 0)); // after the move's final update
    frames(3, 0.25f);
    EXPECT_EQ(seenAt.size(), 1u);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);

    // An empty function does nothing.
    node->runAction(CallFunc::create(nullptr));
    node->runAction(CallFuncN::create(nullptr));
    manager->update(0.1f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
}

TEST_F(Instant, CallFuncNGetsTheNodeItRunsOn)
{
    std::vector<Node*> got;
    auto record = [&](Node* n) { got.push_back(n); };
    node->runAction(CallFuncN::create(record));
    manager->update(0.1f);

    // Inside a TargetedAction it gets the forced target.
    Node* other = Node::create();
    node->runAction(TargetedAction::create(other, CallFuncN::create(record)));
    frames(2, 0.1f);

    CallFunc* reversed = CallFuncN::create(record)->reverse();
    ASSERT_NE(dynamic_cast<CallFuncN*>(reversed), nullptr);
    node->runAction(reversed);
    manager->update(0.1f);
    // The held action is updated at both ends of the epsilon duration, so an instant
    // one inside a TargetedAction is applied in each of its two frames.
    EXPECT_EQ(got, (std::vector<Node*>{node, other, other, node}));
}

TEST_F(Instant, CallFuncTargetCallbackAndClone)
{
    int calls = 0;
    Node* holder = Node::create();
    unsigned int refs = holder->getReferenceCount();
    CallFunc* call = CallFunc::create([&] { ++calls; });
    call->setTargetCallback(holder);
    call->setTargetCallback(holder);
    EXPECT_EQ(holder->getReferenceCount(), refs + 1);
    EXPECT_EQ(call->getTargetCallback(), holder);

    CallFunc* copy = call->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getTargetCallback(), holder);
    EXPECT_EQ(holder->getReferenceCount(), refs + 2);
    node->runAction(call);
    node->runAction(copy);
    manager->update(0.1f);
    EXPECT_EQ(calls, 2);

    call->setTargetCallback(nullptr);
    EXPECT_EQ(holder->getReferenceCount(), refs + 1);
    call->execute();
    EXPECT_EQ(calls, 3);
}

// The shape of a script-side callback: update reaches the overridden execute with the target.
class Hooked : public CallFuncN
{
public:
    static Hooked* create(std::vector<Node*>* seen)
    {
        auto* h = new Hooked();
        h->_seen = seen;
        h->autorelease();
        return h;
    }
    void execute() override { _seen->push_back(_target); }
    Hooked* clone() const override { return create(_seen); }

private:
    std::vector<Node*>* _seen = nullptr;
};

TEST_F(Instant, SubclassesOverrideExecute)
{
    std::vector<Node*> seen;
    Hooked* hook = Hooked::create(&seen);
    node->runAction(Sequence::create(hook, DelayTime::create(0.1f), hook->reverse(), nullptr));
    frames(4, 0.1f);
    EXPECT_EQ(seen, (std::vector<Node*>{node, node}));
}

TEST_F(Instant, RepeatOfAnInstantInsideASequence)
{
    int calls = 0;
    node->runAction(
        Sequence::create(DelayTime::create(0.2f), Repeat::create(CallFunc::create([&] { ++calls; }), 4), nullptr));
    frames(10, 0.1f);
    EXPECT_EQ(calls, 3);
}

} // namespace
