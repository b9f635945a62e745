// Protected children: their own list, ordering, drawing, lifecycle and colour.
#include <gtest/gtest.h>

#include "ProtectedTestSupport.h"
#include "talp/scene/LayerColor.h"
#include "talp/scene/ProtectedNode.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;
using talp::test::events;
using talp::test::Probe;

namespace {

// Records its own draw among the children's.
class ProbeProtectedNode : public ProtectedNode
{
public:
    static ProbeProtectedNode* create()
    {
        auto* node = new ProbeProtectedNode();
        node->init();
        node->autorelease();
        return node;
    }
    void draw(Renderer*, const Mat4&, uint32_t) override { events().push_back("draw self"); }
    // getChildrenCount leaves protected children out, so this reads the size of the base's list
    // itself.
    ssize_t protectedCount() const { return _protectedChildren.size(); }
};

// Returns what follows the prefix in each matching event, in the order logged. Matching starts at
// the first character, so "exit " does not pick up "start-exit a", and the trailing space in the
// prefix keeps the ids free of a leading blank.
std::vector<std::string> only(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& e : events())
        if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e.substr(prefix.size()));
    return out;
}

} // namespace

class ProtectedNodeTest : public talp::test::ProtectedGLTest
{
};

TEST_F(ProtectedNodeTest, VisitOrderMixesBothListsByZOrder)
{
    auto* node = ProbeProtectedNode::create();
    // Ids give the list, o for ordinary and p for protected, and the z-order. Both lists are
    // filled out of order, so the visit has to sort them.
    node->addChild(Probe::create("o-1"), -1);
    node->addChild(Probe::create("o0"), 0);
    node->addChild(Probe::create("o2"), 2);
    node->addChild(Probe::create("o-3"), -3);
    node->addProtectedChild(Probe::create("p-2"), -2);
    node->addProtectedChild(Probe::create("p0"), 0);
    node->addProtectedChild(Probe::create("p1"), 1);
    node->addProtectedChild(Probe::create("p-5"), -5);

    node->visit();

    // Five steps: negative ordinary, negative protected, the node itself, protected from 0 up,
    // ordinary from 0 up. z-orders are compared within a step, which is why p-5 comes after o-1.
    const std::vector<std::string> expected = {"o-3", "o-1", "p-5", "p-2", "self", "p0", "p1", "o0", "o2"};
    EXPECT_EQ(only("draw "), expected);
}

TEST_F(ProtectedNodeTest, PixelsShowWhichListIsDrawnOnTop)
{
    // Non-negative protected children go under non-negative ordinary ones whatever
    // their z-orders; negative ones go over negative ordinary ones.
    struct Case
    {
        int ordinaryZ;
        int protectedZ;
        // Colour expected on top, as 0xRRGGBBAA: red is the ordinary child, blue the protected
        // one.
        uint32_t top;
    };
    // The second case is the telling one: a protected child at 5 still lies under an ordinary one
    // at 0.
    const Case cases[] = {
        {0, 0, 0xFF0000FFu}, {0, 5, 0xFF0000FFu}, {-1, -1, 0x0000FFFFu}, {-1, 0, 0x0000FFFFu}, {0, -1, 0xFF0000FFu},
    };
    for (const Case& c : cases) {
        auto* node = ProtectedNode::create();
        node->addChild(LayerColor::create(Color4B(255, 0, 0, 255), 20, 20), c.ordinaryZ);
        node->addProtectedChild(LayerColor::create(Color4B(0, 0, 255, 255), 20, 20), c.protectedZ);
        test::renderNode(node);
        EXPECT_EQ(test::readPixel(10, 10).rgba(), c.top)
            << "ordinary z " << c.ordinaryZ << ", protected z " << c.protectedZ;
        // This point lies outside both 20 by 20 squares and must stay clear.
        EXPECT_EQ(test::readPixel(30, 30).rgba(), 0u);
    }
}

TEST_F(ProtectedNodeTest, ReorderMovesChildBehindItsEquals)
{
    auto* node = ProbeProtectedNode::create();
    auto* a = Probe::create("a");
    auto* b = Probe::create("b");
    auto* c = Probe::create("c");
    node->addProtectedChild(a, 1);
    node->addProtectedChild(b, 1);
    node->addProtectedChild(c, 1);
    node->visit();
    // Equal z-orders are drawn in the order of adding.
    EXPECT_EQ(only("draw "), (std::vector<std::string>{"self", "a", "b", "c"}));

    events().clear();
    // a already has z 1, yet the call counts as a fresh arrival and puts it behind b. c drops to
    // -1 and so moves ahead of the node's own drawing.
    node->reorderProtectedChild(a, 1);
    node->reorderProtectedChild(c, -1);
    node->visit();
    EXPECT_EQ(only("draw "), (std::vector<std::string>{"c", "self", "b", "a"}));
    EXPECT_EQ(c->getLocalZOrder(), -1);
    // Reordering must not move anything into the ordinary list.
    EXPECT_EQ(node->getChildrenCount(), 0);
}

TEST_F(ProtectedNodeTest, TagLookupsDoNotCrossLists)
{
    auto* node = ProtectedNode::create();
    auto* ordinary = Node::create();
    auto* prot = Node::create();
    node->addChild(ordinary, 0, 7);
    node->addProtectedChild(prot, 0, 8);

    // Each lookup searches its own list alone, although both children have the same parent.
    EXPECT_EQ(node->getChildByTag(7), ordinary);
    EXPECT_EQ(node->getChildByTag(8), nullptr);
    EXPECT_EQ(node->getProtectedChildByTag(8), prot);
    EXPECT_EQ(node->getProtectedChildByTag(7), nullptr);
    EXPECT_EQ(node->getChildrenCount(), 1);
    EXPECT_EQ(prot->getParent(), node);

    // The one-argument form keeps the child's own z-order and tag.
    auto* tagged = Node::create();
    tagged->setTag(42);
    tagged->setLocalZOrder(3);
    node->addProtectedChild(tagged);
    EXPECT_EQ(node->getProtectedChildByTag(42), tagged);
    EXPECT_EQ(tagged->getLocalZOrder(), 3);
}

TEST_F(ProtectedNodeTest, RefusesNullAndParentedChildren)
{
    auto* node = ProbeProtectedNode::create();
    node->addProtectedChild(nullptr);
    node->addProtectedChild(nullptr, 1, 2);

    auto* other = Node::create();
    auto* child = Node::create();
    other->addChild(child);
    node->addProtectedChild(child, 0, 5);
    EXPECT_EQ(node->protectedCount(), 0);
    EXPECT_EQ(child->getParent(), other);
    // The tag is checked as well, because a refusal must come before the new tag 5 is written to a
    // child that belongs to another node.
    EXPECT_EQ(child->getTag(), Node::INVALID_TAG);
}

TEST_F(ProtectedNodeTest, RemovalExitsCleansAndReleases)
{
    auto* node = ProbeProtectedNode::create();
    // The node has to be running and past its transition, so that a child added later gets both
    // calls at once.
    node->onEnter();
    node->onEnterTransitionDidFinish();

    auto* kept = Probe::create("kept");
    // Keeps the probe alive across the removals. The count read next is the baseline against which
    // the node's single reference shows.
    kept->retain();
    const unsigned int refs = kept->getReferenceCount();
    node->addProtectedChild(kept, 0, 1);
    EXPECT_EQ(only("enter "), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(only("finish "), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(kept->getReferenceCount(), refs + 1);

    events().clear();
    node->removeProtectedChild(kept, false);
    // The transition call comes before the exit, and with the flag false no cleanup follows.
    EXPECT_EQ(events(), (std::vector<std::string>{"start-exit kept", "exit kept"}));
    EXPECT_EQ(kept->getParent(), nullptr);
    EXPECT_EQ(kept->getReferenceCount(), refs);
    EXPECT_FALSE(kept->isRunning());

    // Not a member (any more): nothing happens.
    events().clear();
    // The flag is true here on purpose: a cleanup run on a child that is no longer a member would
    // leave an entry.
    node->removeProtectedChild(kept, true);
    node->removeProtectedChildByTag(99, true);
    node->removeProtectedChild(nullptr, true);
    EXPECT_TRUE(events().empty());

    node->addProtectedChild(kept, 0, 1);
    // Drops the enter and finish entries of adding the child again, leaving just those of the
    // removal.
    events().clear();
    node->removeProtectedChildByTag(1, true);
    // Removal by tag takes the same steps, with cleanup last.
    EXPECT_EQ(events(), (std::vector<std::string>{"start-exit kept", "exit kept", "cleanup kept"}));
    EXPECT_EQ(node->protectedCount(), 0);
    kept->release();
    // Balances the onEnter above, so the node is not still running when the pool lets go of it.
    node->onExit();
}

TEST_F(ProtectedNodeTest, RemoveAllHonoursCleanupFlag)
{
    auto* node = ProbeProtectedNode::create();
    auto* a = Probe::create("a");
    auto* b = Probe::create("b");
    a->retain();
    b->retain();
    const unsigned int refs = a->getReferenceCount();
    node->addProtectedChild(a);
    node->addProtectedChild(b);
    // The children finish no transition here, yet their removal still reports the start of one on
    // the way out.
    node->onEnter();

    events().clear();
    node->removeAllProtectedChildrenWithCleanup(false);
    // Each child goes through both steps before the next one is begun.
    EXPECT_EQ(events(), (std::vector<std::string>{"start-exit a", "exit a", "start-exit b", "exit b"}));
    EXPECT_EQ(node->protectedCount(), 0);
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(a->getReferenceCount(), refs);

    node->addProtectedChild(a);
    node->addProtectedChild(b);
    events().clear();
    // The form without an argument cleans up.
    node->removeAllProtectedChildren();
    EXPECT_EQ(only("cleanup "), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(b->getParent(), nullptr);
    node->onExit();
    a->release();
    b->release();
}

TEST_F(ProtectedNodeTest, LifecycleReachesProtectedChildrenAfterOrdinaryOnes)
{
    auto* node = ProtectedNode::create();
    // The protected child is added first, so the order expected below cannot come from the order
    // of adding.
    node->addProtectedChild(Probe::create("p"));
    node->addChild(Probe::create("o"));

    node->onEnter();
    node->onEnterTransitionDidFinish();
    node->onExitTransitionDidStart();
    node->onExit();
    node->cleanup();

    const std::vector<std::string> expected = {"enter o",      "enter p", "finish o", "finish p",  "start-exit o",
                                               "start-exit p", "exit o",  "exit p",   "cleanup o", "cleanup p"};
    // The node itself is no probe, so the list holds the children's entries alone.
    EXPECT_EQ(events(), expected);
}

TEST_F(ProtectedNodeTest, ProtectedChildrenAlwaysFollowColourAndOpacity)
{
    auto* node = ProtectedNode::create();
    auto* ordinary = Node::create();
    auto* prot = Node::create();
    node->addChild(ordinary);
    node->addProtectedChild(prot);
    // Cascading has to be off at the start: then the ordinary child keeps its own values, and a
    // change in the protected one shows that it follows regardless.
    ASSERT_FALSE(node->isCascadeColorEnabled());
    ASSERT_FALSE(node->isCascadeOpacityEnabled());

    node->setColor(Color3B(200, 100, 51));
    node->setOpacity(128);
    EXPECT_EQ(prot->getDisplayedColor(), Color3B(200, 100, 51));
    EXPECT_EQ(prot->getDisplayedOpacity(), 128);
    EXPECT_EQ(ordinary->getDisplayedColor(), Color3B(255, 255, 255));
    EXPECT_EQ(ordinary->getDisplayedOpacity(), 255);

    // The child's own values are scaled and truncated.
    prot->setColor(Color3B(128, 255, 10));
    prot->setOpacity(100);
    // A full parent colour and opacity leave the node's own values as they are and send them down
    // to the child again.
    node->updateDisplayedColor(Color3B(255, 255, 255));
    node->updateDisplayedOpacity(255);
    // 128 * 200 / 255 = 100.4, 255 * 100 / 255 = 100 and 10 * 51 / 255 = 2; the fraction is
    // dropped.
    EXPECT_EQ(prot->getDisplayedColor(), Color3B(100, 100, 2));
    // 100 * 128 / 255 = 50.2, truncated to 50.
    EXPECT_EQ(prot->getDisplayedOpacity(), 50);

    // Switching cascading off resets both lists to the child's own values.
    node->setCascadeColorEnabled(true);
    node->setCascadeOpacityEnabled(true);
    // The ordinary child's own colour is white, so with cascading on it shows the node's colour
    // unchanged.
    EXPECT_EQ(ordinary->getDisplayedColor(), Color3B(200, 100, 51));
    EXPECT_EQ(ordinary->getDisplayedOpacity(), 128);
    node->setCascadeColorEnabled(false);
    node->setCascadeOpacityEnabled(false);
    EXPECT_EQ(ordinary->getDisplayedColor(), Color3B(255, 255, 255));
    EXPECT_EQ(prot->getDisplayedColor(), Color3B(128, 255, 10));
    EXPECT_EQ(ordinary->getDisplayedOpacity(), 255);
    EXPECT_EQ(prot->getDisplayedOpacity(), 100);

    // A new protected child of a cascading node takes its colour at once.
    node->setCascadeColorEnabled(true);
    auto* late = Node::create();
    node->addProtectedChild(late);
    // Nothing sets a colour after the add, so the add itself must have passed it on.
    EXPECT_EQ(late->getDisplayedColor(), Color3B(200, 100, 51));
}

TEST_F(ProtectedNodeTest, CameraThatCannotSeeNodeSkipsWholeSubtree)
{
    auto* node = ProbeProtectedNode::create();
    auto* child = Probe::create("child");
    auto* prot = Probe::create("prot");
    node->addChild(child);
    node->addProtectedChild(prot);
    child->setCameraMask(2, false);
    prot->setCameraMask(2, false);

    // Both children match camera flag 2, while the node keeps its default mask and does not.
    // Checked one by one the children would be drawn, so an empty record means the node's own test
    // stopped the walk.
    Node::setVisitingCameraFlag(2);
    node->visit();
    // The flag is static and would carry over into later visits, so it is put back.
    Node::setVisitingCameraFlag(0);
    EXPECT_TRUE(only("draw ").empty());

    // The same tree is drawn in full without a camera flag, which shows that the silence above was
    // the camera's doing.
    node->visit();
    EXPECT_EQ(only("draw "), (std::vector<std::string>{"self", "prot", "child"}));
}

TEST_F(ProtectedNodeTest, SurvivingChildForgetsDestroyedParent)
{
    auto* child = Node::create();
    // Lets the child outlive its parent, whose list would otherwise hold the last reference once
    // the pool is emptied.
    child->retain();
    {
        auto* node = ProtectedNode::create();
        node->retain();
        node->addProtectedChild(child);
        node->release();
        // The retain and release above cancel out, which leaves the pool's reference as the node's
        // last; emptying the pool destroys the node.
        test::ProtectedGLTest::TearDown();
    }
    // A pointer left in place would now lead to freed memory.
    EXPECT_EQ(child->getParent(), nullptr);
    child->release();
}
