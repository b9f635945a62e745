/*
 * Drives the director's event dispatcher with custom, keyboard and touch events and checks who is
 * called, in what order, and when listeners are let go. Tests register listeners that write a tag
 * to a shared log, dispatch, and compare the log with the expected order. Dispatcher and running
 * scene belong to the singleton director and outlive a test, so the fixture strips the scene's
 * children and the listeners afterwards. A second fixture builds on the first with two touches,
 * and with listeners that log the phase and the touch id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "talp/scene/Director.h"
#include "talp/scene/EventCustom.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventKeyboard.h"
#include "talp/scene/EventListenerCustom.h"
#include "talp/scene/EventListenerKeyboard.h"
#include "talp/scene/EventListenerTouch.h"
#include "talp/scene/EventTouch.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Touch.h"
#include "tests/scene/SceneTestSupport.h"

using namespace talp;

namespace {

class DispatcherTest : public PoolFixture
{
protected:
    void SetUp() override
    {
        director = Director::getInstance();
        dispatcher = director->getEventDispatcher();
        // The flag lives on the shared dispatcher, so a value left by an earlier test must not
        // carry over.
        dispatcher->setEnabled(true);
        // The first test to run pushes a scene and switches to it by hand, as no main loop runs
        // here; later tests find it and reuse it.
        if (!director->getRunningScene()) {
            director->pushScene(Scene::create());
            director->switchToNextScene();
        }
        scene = director->getRunningScene();
        // Listeners on nodes outside a running scene are paused, so without this check the
        // scene-graph tests would fail with empty logs and no hint why.
        ASSERT_TRUE(scene->isRunning());
    }
    void TearDown() override
    {
        // The listeners' callbacks capture this fixture, so they have to leave the shared
        // dispatcher before the fixture is destroyed. The pool comes last and drops the references
        // it still holds.
        scene->removeAllChildren();
        dispatcher->removeAllEventListeners();
        PoolFixture::TearDown();
    }

    // A custom listener that logs its tag when called.
    EventListenerCustom* logger(const std::string& eventName, const std::string& tag,
                                std::function<void(EventCustom*)> extra = nullptr)
    {
        // The tag is logged before extra runs, so it appears even when extra throws, stops the
        // event or dispatches again. The listener is held by the autorelease pool; a test that
        // needs it beyond a pool clear or a counted removal retains it.
        return EventListenerCustom::create(eventName, [this, tag, extra](EventCustom* e) {
            log.push_back(tag);
            if (extra) extra(e);
        });
    }

    Node* addNode(Node* parent, int z = 0)
    {
        // The parent holds the node after addChild, so the returned pointer stays good while the
        // node is in the tree.
        Node* n = Node::create();
        parent->addChild(n, z);
        return n;
    }

    Director* director = nullptr;
    EventDispatcher* dispatcher = nullptr;
    Scene* scene = nullptr;
    std::vector<std::string> log;
};

// Fixed priorities run in rising order with the scene graph standing at 0 between them.
// Registration is shuffled so that insertion order cannot give the expected result by chance.
TEST_F(DispatcherTest, NegativeFixedThenSceneGraphThenPositiveFixed)
{
    dispatcher->addEventListenerWithFixedPriority(logger("ev", "+3"), 3);
    dispatcher->addEventListenerWithSceneGraphPriority(logger("ev", "sg"), addNode(scene));
    dispatcher->addEventListenerWithFixedPriority(logger("ev", "-5"), -5);
    dispatcher->addEventListenerWithFixedPriority(logger("ev", "+1"), 1);
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(log, (std::vector<std::string>{"-5", "sg", "+1", "+3"}));
}

TEST_F(DispatcherTest, SetPriorityResortsFixedListenersOnly)
{
    auto* a = logger("ev", "a");
    auto* b = logger("ev", "b");
    auto* sg = logger("ev", "sg");
    dispatcher->addEventListenerWithFixedPriority(a, 1);
    dispatcher->addEventListenerWithFixedPriority(b, 2);
    dispatcher->addEventListenerWithSceneGraphPriority(sg, addNode(scene));
    // Moves a from 1 to 5, behind b at 2. The call on sg is expected to be ignored; since sg would
    // come first at -9 as well, the check of its priority is what shows this.
    dispatcher->setPriority(a, 5);
    dispatcher->setPriority(sg, -9);
    EXPECT_EQ(sg->getFixedPriority(), 0);
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(log, (std::vector<std::string>{"sg", "b", "a"}));
}

TEST_F(DispatcherTest, SceneGraphOrderFollowsDrawingTopMostFirst)
{
    Node* first = addNode(scene);
    Node* second = addNode(scene);
    Node* posChild = addNode(first, 1);
    Node* negChild = addNode(first, -1);
    dispatcher->addEventListenerWithSceneGraphPriority(logger("ev", "first"), first);
    dispatcher->addEventListenerWithSceneGraphPriority(logger("ev", "second"), second);
    dispatcher->addEventListenerWithSceneGraphPriority(logger("ev", "pos"), posChild);
    dispatcher->addEventListenerWithSceneGraphPriority(logger("ev", "neg"), negChild);
    // No visit runs in the test, so the children are put in z-order by hand.
    scene->sortAllChildren();
    first->sortAllChildren();

    // Drawing goes neg (z -1, under its parent), first, pos, second; listeners are called in
    // reverse, from the top down.
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(log, (std::vector<std::string>{"second", "pos", "first", "neg"}));

    // Raising a node's global z-order moves its listeners ahead at the next dispatch.
    log.clear();
    // Only this node gets the new global z-order. Its children stay at 0, so pos and neg do not
    // follow it to the front.
    first->setGlobalZOrder(1);
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "pos", "neg"}));

    // A local z-order change re-sorts too.
    log.clear();
    first->setGlobalZOrder(0);
    // A local z-order carries the whole subtree: drawing now goes second, neg, first, pos, and the
    // listeners the other way round.
    first->setLocalZOrder(5);
    scene->sortAllChildren();
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(log, (std::vector<std::string>{"pos", "first", "neg", "second"}));
}

// The listener order the drawing implies: children sorted as a visit sorts them, negative
// ones before their parent; global z-order first; top-most first.
void drawOrder(Node* node, std::vector<Node*>& out)
{
    // Sorts a copy, so that working out the expected order does not sort the node's own children
    // on the dispatcher's behalf.
    std::vector<Node*> kids(node->getChildren().begin(), node->getChildren().end());
    std::stable_sort(kids.begin(), kids.end(), Node::childLess);
    size_t i = 0;
    for (; i < kids.size() && kids[i]->getLocalZOrder() < 0; ++i)
        drawOrder(kids[i], out);
    // Children at -1, 0 and 2 give the order: child -1, the node, child 0, child 2.
    out.push_back(node);
    for (; i < kids.size(); ++i)
        drawOrder(kids[i], out);
}

// Compares the dispatcher after many small changes with an order worked out afresh from the tree,
// to catch a listener left in a stale place.
TEST_F(DispatcherTest, ReorderingKeepsTheDrawingOrderDispatchAfterDispatch)
{
    // Five panels of four nodes; listeners on every node and on two panels.
    std::vector<Node*> nodes;
    std::map<Node*, std::string> tags;
    for (int p = 0; p < 5; ++p) {
        // Panels 0, 2 and 4 lie above the scene node, 1 and 3 below it. Their children get z -2 to
        // 1, two under the panel and two over it.
        Node* panel = addNode(scene, p % 2 ? -1 : 1);
        nodes.push_back(panel);
        // With the twenty children this makes 22 listeners; the other three panels have none and
        // must simply be passed over.
        if (p < 2) tags[panel] = "p" + std::to_string(p);
        for (int c = 0; c < 4; ++c) {
            Node* n = addNode(panel, c - 2);
            nodes.push_back(n);
            tags[n] = "n" + std::to_string(p) + std::to_string(c);
        }
    }
    for (const auto& t : tags)
        dispatcher->addEventListenerWithSceneGraphPriority(logger("ev", t.second), t.first);

    // Reads the tree as it stands at each call. The stable sort by global z-order keeps the
    // drawing order among equals, and the backward walk then puts the top-most first, skipping
    // nodes without a tag.
    auto expected = [&] {
        std::vector<Node*> order;
        drawOrder(scene, order);
        std::stable_sort(order.begin(), order.end(),
                         [](Node* a, Node* b) { return a->getGlobalZOrder() < b->getGlobalZOrder(); });
        std::vector<std::string> out;
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            if (tags.count(*it)) out.push_back(tags[*it]);
        return out;
    };
    // Local changes of one or a few nodes between dispatches, now and then a global one, a
    // node that leaves and comes back, and a second event kind dispatched in between.
    unsigned seed = 7;
    // The fixed seed gives the same sequence on each run, so a failing step can be repeated.
    // Unsigned overflow wraps by definition, and the shift drops the low bits, which repeat
    // soonest in such a generator.
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int step = 0; step < 60; ++step) {
        const int changes = 1 + static_cast<int>(next() % 3);
        // New z-orders run from -3 to 3; the cast comes before the subtraction, which would wrap
        // in unsigned arithmetic.
        for (int c = 0; c < changes; ++c)
            nodes[next() % nodes.size()]->setLocalZOrder(static_cast<int>(next() % 7) - 3);
        // Happens at steps 5, 18, 31, 44 and 57, with global z-orders 2, 0, 1, 2 and 0.
        if (step % 13 == 5) nodes[next() % nodes.size()]->setGlobalZOrder(static_cast<float>(step % 3));
        if (step % 17 == 9) {
            Node* n = nodes[next() % nodes.size()];
            // Panels hang directly on the scene and are left alone, so only a panel's child is
            // taken out and put back, at steps 9, 26 and 43 at most.
            if (n->getParent() && n->getParent() != scene) {
                Node* parent = n->getParent();
                // Removal drops the parent's reference, so the test holds its own until the node
                // is back in the tree.
                n->retain();
                // Removed without cleanup because the node's listener must still be registered on
                // its return: expected() goes on counting it.
                n->removeFromParentAndCleanup(false);
                parent->addChild(n, n->getLocalZOrder());
                n->release();
            }
        }
        log.clear();
        dispatcher->dispatchCustomEvent("ev");
        // Stops at the first mismatch, since later steps build on the same tree and would only
        // repeat it.
        ASSERT_EQ(log, expected()) << "step " << step;
        if (step % 7 == 3) dispatcher->dispatchCustomEvent("other");
    }

    // Twenty nodes reordered between two dispatches: more than are moved in place, so the
    // rest must be sorted again from the scene. The first sixteen are the children of the
    // first four panels; the last four, the last panel's children, turn their order round.
    // One global z-order throughout, so that the first ones move in place.
    for (Node* n : nodes)
        n->setGlobalZOrder(0);
    log.clear();
    // Settles the order after the global changes, so that the rounds below start from a correct
    // one.
    dispatcher->dispatchCustomEvent("ev");
    ASSERT_EQ(log, expected());
    for (int round = 0; round < 4; ++round) {
        for (size_t p = 0; p < 4; ++p)
            for (size_t c = 1; c <= 4; ++c) {
                // The vector holds each panel followed by its four children: panel p is at 5p and
                // its children at 5p + 1 to 5p + 4. The last one touched here is 3 * 5 + 4 = 19;
                // panel 4 is at 20.
                Node* n = nodes[p * 5 + c];
                n->setLocalZOrder(n->getLocalZOrder() == 3 ? -3 : n->getLocalZOrder() + 1); // a change each time
            }
        // Even rounds give -1 to -4, under the panel with the last child lowest; odd rounds give 1
        // to 4, over it with the last child highest. So the four reverse their order in each round
        // after the first.
        for (int c = 1; c <= 4; ++c)
            nodes[size_t(20 + c)]->setLocalZOrder(round % 2 ? c : -c);
        log.clear();
        dispatcher->dispatchCustomEvent("ev");
        ASSERT_EQ(log, expected()) << "round " << round;
    }
}

TEST_F(DispatcherTest, ListenersRemovedOneByOneLeaveTheRestInOrder)
{
    std::vector<EventListener*> sceneGraph, fixed;
    for (int i = 0; i < 12; ++i) {
        auto* l = logger("ev", "s" + std::to_string(i));
        // The z-order is i, so the scene-graph listeners run from s11 down to s0.
        dispatcher->addEventListenerWithSceneGraphPriority(l, addNode(scene, i));
        sceneGraph.push_back(l);
        auto* f = logger("ev", "f" + std::to_string(i));
        // Odd i takes priority i and runs after the scene graph; even i takes -i - 1, so 0 gives
        // -1 and 10 gives -11. No listener gets 0, which a fixed priority may not be.
        dispatcher->addEventListenerWithFixedPriority(f, i % 2 ? i : -i - 1);
        fixed.push_back(f);
    }
    // Holds i for a removed scene-graph listener and 100 + i for a removed fixed one.
    std::set<int> gone;
    // Even fixed ones come first from f10 down to f0, as f10 has the lowest priority; then the
    // scene graph from the top; then the odd fixed ones from f1 up to f11.
    auto expected = [&] {
        std::vector<std::string> out;
        for (int i = 11; i >= 0; --i)
            if (i % 2 == 0 && !gone.count(100 + i)) out.push_back("f" + std::to_string(i));
        for (int i = 11; i >= 0; --i)
            if (!gone.count(i)) out.push_back("s" + std::to_string(i));
        for (int i = 0; i < 12; ++i)
            if (i % 2 == 1 && !gone.count(100 + i)) out.push_back("f" + std::to_string(i));
        return out;
    };
    // Every other one, then from the back, with dispatches in between, and a reorder while
    // earlier removals have left gaps.
    const int order[] = {0, 2, 4, 6, 8, 10, 11, 9, 7, 5, 3, 1};
    for (int k = 0; k < 12; ++k) {
        const int i = order[k];
        dispatcher->removeEventListener(sceneGraph[size_t(i)]);
        gone.insert(i);
        // Odd k also removes the fixed listener, taking out 2, 6, 10, 9, 5 and 1. The other six go
        // after the loop.
        if (k % 2) {
            dispatcher->removeEventListener(fixed[size_t(i)]);
            gone.insert(100 + i);
        }
        if (k == 5) {
            // Only listeners were removed, so all twelve nodes are still there and index 11 is
            // valid. The z-order goes to 20 and back to 11, which leaves the expected order as it
            // was.
            scene->getChildren().at(11)->setLocalZOrder(20);
            scene->getChildren().at(11)->setLocalZOrder(11);
        }
        log.clear();
        dispatcher->dispatchCustomEvent("ev");
        EXPECT_EQ(log, expected()) << "after " << k;
    }
    for (int i = 0; i < 12; ++i)
        if (!gone.count(100 + i)) dispatcher->removeEventListener(fixed[size_t(i)]);
    // With its last listener gone, the event name must count as having none, and a dispatch to it
    // must do nothing.
    EXPECT_FALSE(dispatcher->hasEventListener("ev"));
    log.clear();
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_TRUE(log.empty());
}

TEST_F(DispatcherTest, CurrentTargetIsTheListenersNode)
{
    Node* n = addNode(scene);
    std::vector<Node*> targets;
    // Shared by both listeners, so the targets are recorded in call order: the node for the
    // scene-graph one, then null for the fixed one, which has no node.
    auto record = [&](EventCustom* e) { targets.push_back(e->getCurrentTarget()); };
    dispatcher->addEventListenerWithSceneGraphPriority(EventListenerCustom::create("ev", record), n);
    dispatcher->addEventListenerWithFixedPriority(EventListenerCustom::create("ev", record), 1);
    int payload = 5;
    void* seen = nullptr;
    // The payload pointer is expected to arrive as given, so its address is compared and not its
    // value.
    dispatcher->addCustomEventListener("ev", [&](EventCustom* e) { seen = e->getUserData(); });
    dispatcher->dispatchCustomEvent("ev", &payload);
    EXPECT_EQ(targets, (std::vector<Node*>{n, nullptr}));
    EXPECT_EQ(seen, &payload);
}

TEST_F(DispatcherTest, StopPropagationEndsDelivery)
{
    // Stops the event at priority 1, so b at 2 would log if the stop were not obeyed. The listener
    // on "other" has a different name and must stay silent anyway.
    dispatcher->addEventListenerWithFixedPriority(logger("ev", "a", [](EventCustom* e) { e->stopPropagation(); }), 1);
    dispatcher->addEventListenerWithFixedPriority(logger("ev", "b"), 2);
    dispatcher->addEventListenerWithFixedPriority(logger("other", "x"), 2);
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(log, std::vector<std::string>{"a"});
}

TEST_F(DispatcherTest, ListenerAddedInsideACallbackHearsOnlyTheNextEvent)
{
    auto* late = logger("ev", "late");
    bool added = false;
    dispatcher->addEventListenerWithFixedPriority(logger("ev", "adder",
                                                         [&](EventCustom*) {
                                                             // The adder runs in both dispatches; the flag keeps
                                                             // the second from registering late again.
                                                             if (added) return;
                                                             added = true;
                                                             // At -1 it sorts ahead of the adder, so the second
                                                             // log starts with it. In the first dispatch it must
                                                             // stay silent, although it is registered by the time
                                                             // that dispatch returns.
                                                             dispatcher->addEventListenerWithFixedPriority(late, -1);
                                                         }),
                                                  1);
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(log, std::vector<std::string>{"adder"});
    EXPECT_TRUE(late->isRegistered());
    log.clear();
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(log, (std::vector<std::string>{"late", "adder"}));
}

TEST_F(DispatcherTest, ListenerRemovedInsideACallbackIsReleasedWhenTheDispatchEnds)
{
    auto* victim = logger("ev", "victim");
    // Keeps the victim alive for the count checks made after it is removed.
    victim->retain();
    // Declared ahead of its listener because the callback captures it by reference and reads it
    // when called, by which time it is set.
    EventListenerCustom* self = nullptr;
    self = logger("ev", "self", [&](EventCustom*) {
        dispatcher->removeEventListener(victim);
        dispatcher->removeEventListener(self);
        // Still held by the group until the walk ends.
        EXPECT_EQ(victim->getReferenceCount(), 3u);
    });
    dispatcher->addEventListenerWithFixedPriority(self, 1);
    // Runs after self, so it is removed before its turn and must not be called in the same
    // dispatch.
    dispatcher->addEventListenerWithFixedPriority(victim, 2);
    EXPECT_EQ(victim->getReferenceCount(), 3u); // pool, test, group

    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(log, std::vector<std::string>{"self"});
    // The group has let go: 3 has become 2, the pool and the test.
    EXPECT_EQ(victim->getReferenceCount(), 2u);
    EXPECT_FALSE(victim->isRegistered());
    log.clear();
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(dispatcher->hasEventListener("ev"));
    victim->release();
}

TEST_F(DispatcherTest, NestedDispatchOfTheSameIdStaysSafe)
{
    // Tells the two levels apart. The outer call finds 0, raises it to 1 and dispatches again; the
    // nested call finds 1, changes the group and returns, which ends the recursion.
    int depth = 0;
    auto* b = logger("ev", "b");
    auto* d = logger("ev", "d");
    auto* a = logger("ev", "a", [&](EventCustom*) {
        if (depth > 0) {
            // Inside the nested dispatch: change the group the outer walk is on.
            dispatcher->removeEventListener(b);
            // Added during a dispatch, so neither the nested nor the outer walk may call d yet; it
            // is due at the next outermost dispatch.
            dispatcher->addEventListenerWithFixedPriority(d, 4);
            return;
        }
        ++depth;
        dispatcher->dispatchCustomEvent("ev");
        --depth;
    });
    dispatcher->addEventListenerWithFixedPriority(a, 1);
    dispatcher->addEventListenerWithFixedPriority(b, 2);
    dispatcher->addEventListenerWithFixedPriority(logger("ev", "c"), 3);

    dispatcher->dispatchCustomEvent("ev");
    // Outer a, nested a (removes b), nested c, then the outer walk skips b and calls c.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "a", "c", "c"}));
    log.clear();
    dispatcher->dispatchCustomEvent("ev");
    // Now d belongs to the group, so the nested walk gives a, c, d and the outer one goes on with
    // c, d. The nested a removes b and adds d a second time, which changes nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "a", "c", "d", "c", "d"}));
}

TEST_F(DispatcherTest, NestedDispatchOfAnotherIdSweepsItLater)
{
    auto* inner = logger("inner", "inner");
    inner->retain();
    auto* innerRemover = logger("inner", "remover", [&](EventCustom*) { dispatcher->removeEventListener(inner); });
    // The remover goes first, so inner is gone before its turn and its tag must not appear.
    dispatcher->addEventListenerWithFixedPriority(innerRemover, 1);
    dispatcher->addEventListenerWithFixedPriority(inner, 2);
    dispatcher->addEventListenerWithFixedPriority(
        logger("outer", "outer", [&](EventCustom*) { dispatcher->dispatchCustomEvent("inner"); }), 1);

    dispatcher->dispatchCustomEvent("outer");
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "remover"}));
    // Swept by the outermost dispatch once it ended.
    EXPECT_EQ(inner->getReferenceCount(), 2u);
    inner->release();
}

TEST_F(DispatcherTest, AListenerThatThrowsDoesNotWedgeTheDispatcher)
{
    dispatcher->addEventListenerWithFixedPriority(
        logger("boom", "boom", [](EventCustom*) { throw std::runtime_error("listener failed"); }), 1);
    // The exception must come through to the caller. The log still gets "boom", as logger() writes
    // the tag before it calls extra.
    EXPECT_THROW(dispatcher->dispatchCustomEvent("boom"), std::runtime_error);

    // Registration is immediate again, not deferred as inside a dispatch.
    dispatcher->addEventListenerWithFixedPriority(logger("ev", "after"), 1);
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(log, (std::vector<std::string>{"boom", "after"}));
}

TEST_F(DispatcherTest, PausedNodesListenersAreSkipped)
{
    Node* detached = Node::create();
    auto* listener = logger("ev", "n");
    // Registering on a node that is not running succeeds, but the listener starts out paused.
    dispatcher->addEventListenerWithSceneGraphPriority(listener, detached);
    EXPECT_TRUE(listener->isPaused());
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_TRUE(log.empty());

    // Entering the running scene wakes the listener without a call from the test.
    scene->addChild(detached);
    EXPECT_FALSE(listener->isPaused());
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(log, std::vector<std::string>{"n"});

    detached->pause();
    dispatcher->dispatchCustomEvent("ev");
    // Still the one entry from before; the log is not cleared in this test, so the size counts the
    // deliveries so far.
    EXPECT_EQ(log.size(), 1u);
    detached->resume();
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(log.size(), 2u);

    detached->retain();
    // Without cleanup the listener is paused and not removed. The test's reference keeps the node
    // alive after the scene drops it.
    scene->removeChild(detached, false);
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(log.size(), 2u);
    EXPECT_TRUE(listener->isPaused());
    detached->release();
}

TEST_F(DispatcherTest, DestroyedNodeTakesItsListenersAlong)
{
    Node* n = Node::create();
    Node* child = Node::create();
    n->addChild(child);
    scene->addChild(n);
    auto* own = logger("ev", "own");
    auto* childs = logger("ev", "child");
    // Both listeners are asked for their state after removal, and the pool is cleared further
    // down, so the test holds them itself.
    own->retain();
    childs->retain();
    dispatcher->addEventListenerWithSceneGraphPriority(own, n);
    dispatcher->addEventListenerWithSceneGraphPriority(childs, child);

    // The flag true takes in the descendants, so the child's listener goes as well.
    dispatcher->removeEventListenersForTarget(n, true);
    EXPECT_FALSE(own->isRegistered());
    EXPECT_FALSE(childs->isRegistered());

    dispatcher->addEventListenerWithSceneGraphPriority(logger("ev", "again"), n);
    scene->removeChild(n);
    // The scene has dropped the node and the pool now drops the last reference. The node is
    // destroyed, and its listener "again" must not be called afterwards.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_TRUE(log.empty());
    own->release();
    childs->release();
}

TEST_F(DispatcherTest, DisabledDispatcherDropsEvents)
{
    dispatcher->setEnabled(false);
    // Registration works while the dispatcher is disabled; only delivery is off.
    dispatcher->addEventListenerWithFixedPriority(logger("ev", "x"), 1);
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_TRUE(log.empty());
    dispatcher->setEnabled(true);
    // A single "x" shows that the earlier event was dropped and not kept for later.
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(log, std::vector<std::string>{"x"});
}

TEST_F(DispatcherTest, UnavailableListenersAreNotRegistered)
{
    auto* noBegan = EventListenerTouchOneByOne::create();
    // A move callback alone is not enough: a one-by-one listener claims a touch in onTouchBegan,
    // and this one has none.
    noBegan->onTouchMoved = [](Touch*, Event*) {};
    dispatcher->addEventListenerWithFixedPriority(noBegan, 1);
    EXPECT_FALSE(noBegan->isRegistered());

    auto* empty = dispatcher->addCustomEventListener("ev", nullptr);
    // The listener object comes back even though a null callback keeps it from being registered,
    // so callers cannot take a non-null result as success.
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->isRegistered());

    auto* fixedZero = logger("ev", "zero");
    // Priority 0 stands for the scene graph and is refused as a fixed one.
    dispatcher->addEventListenerWithFixedPriority(fixedZero, 0);
    EXPECT_FALSE(fixedZero->isRegistered());
    auto* nullNode = logger("ev", "null");
    dispatcher->addEventListenerWithSceneGraphPriority(nullNode, nullptr);
    EXPECT_FALSE(nullNode->isRegistered());

    // Registering the same listener twice keeps one registration.
    auto* twice = logger("ev", "twice");
    dispatcher->addEventListenerWithFixedPriority(twice, 1);
    // The second call is ignored, so one dispatch gives one tag and not two.
    dispatcher->addEventListenerWithFixedPriority(twice, 2);
    dispatcher->dispatchCustomEvent("ev");
    EXPECT_EQ(log, std::vector<std::string>{"twice"});
}

TEST_F(DispatcherTest, BulkRemovalKeepsInternalIdsAndIgnoresOtherTypes)
{
    // This name is treated as internal: it outlasts the removal by type and the removal of all
    // listeners, and goes only when removed by name.
    dispatcher->addEventListenerWithFixedPriority(logger("event_come_to_foreground", "fg"), 1);
    dispatcher->addEventListenerWithFixedPriority(logger("ev", "ev"), 1);
    auto* keys = EventListenerKeyboard::create();
    int keysSeen = 0;
    keys->onKeyReleased = [&](EventKeyboard::KeyCode, Event*) { keysSeen++; };
    dispatcher->addEventListenerWithFixedPriority(keys, 1);

    dispatcher->removeEventListenersForType(EventListener::Type::CUSTOM);
    // No focus listener exists; the call must leave the keyboard listener in place.
    dispatcher->removeEventListenersForType(EventListener::Type::FOCUS);
    EventKeyboard press(160, true);
    EventKeyboard release(160, false);
    dispatcher->dispatchEvent(&press);
    dispatcher->dispatchEvent(&release);
    EXPECT_EQ(keysSeen, 1); // only the release: no pressed callable
    dispatcher->removeEventListenersForType(EventListener::Type::KEYBOARD);
    // The same event object is sent again; with the keyboard listeners gone the count stays at 1.
    dispatcher->dispatchEvent(&release);
    EXPECT_EQ(keysSeen, 1);

    dispatcher->removeAllEventListeners();
    dispatcher->dispatchCustomEvent("ev");
    dispatcher->dispatchCustomEvent("event_come_to_foreground");
    EXPECT_EQ(log, std::vector<std::string>{"fg"});
    dispatcher->removeCustomEventListeners("event_come_to_foreground");
    dispatcher->dispatchCustomEvent("event_come_to_foreground");
    EXPECT_EQ(log.size(), 1u);
}

// ---------------------------------------------------------------- touches

class TouchDispatchTest : public DispatcherTest
{
protected:
    void SetUp() override
    {
        DispatcherTest::SetUp();
        // The ids 0 and 1 are what the logs show after the phase, as in "top.began0".
        t1.setTouchInfo(0, 10, 10);
        t2.setTouchInfo(1, 20, 20);
    }

    // A one-by-one listener on its own node; claims when `claim` says so.
    EventListenerTouchOneByOne* oneByOne(const std::string& tag, Node* node, std::function<bool(Touch*)> claim,
                                         bool swallow)
    {
        auto* l = EventListenerTouchOneByOne::create();
        l->setSwallowTouches(swallow);
        // Tag and claim are copied into the callback, as it outlives this call. Answering false
        // leaves the touch unclaimed, and its later phases then pass this listener by.
        l->onTouchBegan = [this, tag, claim](Touch* t, Event*) {
            log.push_back(tag + ".began" + std::to_string(t->getID()));
            return claim(t);
        };
        l->onTouchMoved = [this, tag](Touch* t, Event*) { log.push_back(tag + ".moved" + std::to_string(t->getID())); };
        l->onTouchEnded = [this, tag](Touch* t, Event*) { log.push_back(tag + ".ended" + std::to_string(t->getID())); };
        l->onTouchCancelled = [this, tag](Touch* t, Event*) {
            log.push_back(tag + ".cancelled" + std::to_string(t->getID()));
        };
        dispatcher->addEventListenerWithSceneGraphPriority(l, node);
        return l;
    }

    EventListenerTouchAllAtOnce* allAtOnce(const std::string& tag)
    {
        auto* l = EventListenerTouchAllAtOnce::create();
        // Builds one callback per phase. Touches 0 and 1 in a single call give "all.began01", so
        // the log shows which touches came together. The phase is a string literal, so storing the
        // pointer is enough.
        auto record = [this, tag](const char* phase) {
            return [this, tag, phase](const std::vector<Touch*>& touches, Event*) {
                std::string s = tag + "." + phase;
                for (auto* t : touches)
                    s += std::to_string(t->getID());
                log.push_back(s);
            };
        };
        l->onTouchesBegan = record("began");
        l->onTouchesMoved = record("moved");
        l->onTouchesEnded = record("ended");
        // A positive fixed priority, so it stands behind the listeners on scene nodes.
        dispatcher->addEventListenerWithFixedPriority(l, 10);
        return l;
    }

    void send(EventTouch::EventCode code, std::vector<Touch*> touches)
    {
        EventTouch ev;
        ev.setEventCode(code);
        ev.setTouches(touches);
        dispatcher->dispatchEvent(&ev);
        // Read after the dispatch to see whether swallowed touches were taken out of the event
        // itself.
        lastTouchCount = ev.getTouches().size();
    }

    Touch t1, t2;
    size_t lastTouchCount = 0;
};

TEST_F(TouchDispatchTest, ClaimedTouchesFollowTheirListener)
{
    Node* bottom = addNode(scene);
    Node* top = addNode(scene);
    // Takes only touch 0 and does not swallow it, so the bottom listener is asked as well and both
    // follow the touch to its end.
    oneByOne(
        "top", top, [](Touch* t) { return t->getID() == 0; }, false);
    oneByOne(
        "bottom", bottom, [](Touch*) { return true; }, false);

    send(EventTouch::EventCode::BEGAN, {&t1});
    send(EventTouch::EventCode::MOVED, {&t1});
    send(EventTouch::EventCode::ENDED, {&t1});
    EXPECT_EQ(log, (std::vector<std::string>{"top.began0", "bottom.began0", "top.moved0", "bottom.moved0", "top.ended0",
                                             "bottom.ended0"}));

    // After the end neither listener holds the touch: a stray move reaches no one.
    log.clear();
    send(EventTouch::EventCode::MOVED, {&t1});
    EXPECT_TRUE(log.empty());

    // Top refuses touch 1, so only bottom, which claimed it, hears the cancel.
    send(EventTouch::EventCode::BEGAN, {&t2});
    send(EventTouch::EventCode::CANCELLED, {&t2});
    EXPECT_EQ(log, (std::vector<std::string>{"top.began1", "bottom.began1", "bottom.cancelled1"}));
}

// A handler may take its listener's node out of the scene (dropping its last reference) and go
// on with it, or give its listener another callback while its own still runs.
TEST_F(TouchDispatchTest, AHandlerThatFreesItsNodeOrReplacesItselfEndsItsCall)
{
    Node* node = addNode(scene);
    auto* l = EventListenerTouchOneByOne::create();
    const std::string tag(64, 'e'); // long enough to live on the heap
    bool alive = false;
    l->onTouchBegan = [&alive, node](Touch*, Event*) {
        // The scene held the last reference, so the node lives on only if the dispatcher holds it
        // during the call. The next line reads it to check that.
        node->removeFromParent();
        alive = node->getReferenceCount() > 0 && node->getParent() == nullptr;
        return true;
    };
    dispatcher->addEventListenerWithSceneGraphPriority(l, node);
    auto* other = EventListenerTouchOneByOne::create();
    other->onTouchBegan = [](Touch*, Event*) { return true; };
    other->onTouchEnded = [this, other, tag](Touch*, Event*) {
        // Destroys the function object whose body is running. The captured tag used next survives
        // only if the dispatcher calls a copy.
        other->onTouchEnded = nullptr;
        log.push_back(tag.substr(0, 3));
    };
    dispatcher->addEventListenerWithFixedPriority(other, 5);
    // Also drops the pool's hold on the two listeners, which now rest on their registration alone.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear(); // the scene alone holds the node
    send(EventTouch::EventCode::BEGAN, {&t1});
    EXPECT_TRUE(alive);
    send(EventTouch::EventCode::ENDED, {&t1});
    EXPECT_EQ(log, std::vector<std::string>{"eee"});
}

TEST_F(TouchDispatchTest, SwallowedTouchesSkipLaterListeners)
{
    Node* bottom = addNode(scene);
    Node* top = addNode(scene);
    oneByOne(
        "top", top, [](Touch* t) { return t->getID() == 0; }, true);
    oneByOne(
        "bottom", bottom, [](Touch*) { return true; }, false);

    // Touch 0 is claimed and swallowed by top, so bottom is not asked. Touch 1 is refused by top
    // and goes on to bottom.
    send(EventTouch::EventCode::BEGAN, {&t1, &t2});
    EXPECT_EQ(log, (std::vector<std::string>{"top.began0", "top.began1", "bottom.began1"}));
    // With only one-by-one listeners the event keeps every touch.
    EXPECT_EQ(lastTouchCount, 2u);

    log.clear();
    // Swallowing lasts beyond the start: each touch moves only with the listener that claimed it.
    send(EventTouch::EventCode::MOVED, {&t1, &t2});
    EXPECT_EQ(log, (std::vector<std::string>{"top.moved0", "bottom.moved1"}));
}

TEST_F(TouchDispatchTest, AllAtOnceListenersGetOnlyUnswallowedTouches)
{
    Node* top = addNode(scene);
    oneByOne(
        "top", top, [](Touch* t) { return t->getID() == 0; }, true);
    allAtOnce("all");

    // The batch is delivered after the one-by-one listeners have had their pick, so it holds touch
    // 1 alone.
    send(EventTouch::EventCode::BEGAN, {&t1, &t2});
    EXPECT_EQ(log, (std::vector<std::string>{"top.began0", "top.began1", "all.began1"}));

    // Every touch swallowed: no all-at-once call at all.
    log.clear();
    send(EventTouch::EventCode::MOVED, {&t1});
    EXPECT_EQ(log, std::vector<std::string>{"top.moved0"});
}

TEST_F(TouchDispatchTest, StopPropagationEndsTheWholeTouchEvent)
{
    Node* bottom = addNode(scene);
    Node* top = addNode(scene);
    auto* stopper = EventListenerTouchOneByOne::create();
    stopper->onTouchBegan = [this](Touch* t, Event* e) {
        log.push_back("stopper" + std::to_string(t->getID()));
        // Ends more than this touch's walk: touch 1, the bottom listener and the all-at-once
        // listener must all go without a call.
        e->stopPropagation();
        return false;
    };
    dispatcher->addEventListenerWithSceneGraphPriority(stopper, top);
    oneByOne(
        "bottom", bottom, [](Touch*) { return true; }, false);
    allAtOnce("all");

    send(EventTouch::EventCode::BEGAN, {&t1, &t2});
    EXPECT_EQ(log, std::vector<std::string>{"stopper0"});
}

TEST_F(TouchDispatchTest, ListenerRemovedInItsBeganDoesNotClaim)
{
    Node* n = addNode(scene);
    // The callback captures this variable by reference, so it reads the pointer assigned after
    // oneByOne() returns, before any touch is sent.
    EventListenerTouchOneByOne* l = nullptr;
    l = oneByOne(
        "l", n,
        [&](Touch*) {
            dispatcher->removeEventListener(l);
            return true;
        },
        true);
    // The callback takes the listener off the dispatcher while it runs; the test's own reference
    // lasts until the release at the end.
    l->retain();
    // Sits on a child of n, which is drawn over its parent, so it is asked first. It refuses the
    // touch and plays no part in the end phase.
    oneByOne(
        "other", addNode(n), [](Touch*) { return false; }, false);
    send(EventTouch::EventCode::BEGAN, {&t1});
    // Not swallowed because it is no longer registered.
    EXPECT_EQ(log, (std::vector<std::string>{"other.began0", "l.began0"}));
    log.clear();
    // The callback answered true, but the listener had left by then, so no claim may remain and
    // the end reaches no one.
    send(EventTouch::EventCode::ENDED, {&t1});
    EXPECT_TRUE(log.empty());
    l->release();
}

} // namespace
