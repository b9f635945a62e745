// Parallax nodes: children placed by ratio and offset of the absolute position.
#include <gtest/gtest.h>

#include "ProtectedTestSupport.h"
#include "talp/scene/ParallaxNode.h"

using namespace talp;

namespace {

void expectPosition(const Node* node, float x, float y)
{
    EXPECT_FLOAT_EQ(node->getPosition().x, x);
    EXPECT_FLOAT_EQ(node->getPosition().y, y);
}

// Maps the node's own origin through its ancestors, so the result shows where the node really ends
// up.
Vec2 worldPosition(Node* node)
{
    return node->convertToWorldSpace(Vec2(0, 0));
}

} // namespace

class ParallaxNodeTest : public talp::test::ProtectedGLTest
{
};

TEST_F(ParallaxNodeTest, ChildPlacedByRatioAndOffsetWhenAdded)
{
    auto* parent = Node::create();
    auto* parallax = ParallaxNode::create();
    parallax->setPosition(100, 0);
    parent->addChild(parallax);

    auto* child = Node::create();
    child->setName("layer");
    parallax->addChild(child, 2, Vec2(0.5f, 1.0f), Vec2(10, 20));
    // The absolute position is (100, 0), so x = -100 + 100 * 0.5 + 10 = -40 and y = 0 + 0 + 20 =
    // 20. No visit has run: adding places the child at once.
    expectPosition(child, -40, 20);
    EXPECT_EQ(child->getParent(), parallax);
    EXPECT_EQ(child->getLocalZOrder(), 2);
    EXPECT_EQ(child->getName(), "layer");
    EXPECT_EQ(parallax->getParallaxArray()->num, 1);
}

TEST_F(ParallaxNodeTest, VisitFollowsTheAbsolutePosition)
{
    auto* grand = Node::create();
    auto* parent = Node::create();
    auto* parallax = ParallaxNode::create();
    grand->addChild(parent);
    parent->addChild(parallax);
    auto* half = Node::create();
    auto* still = Node::create();
    auto* with = Node::create();
    parallax->addChild(half, 0, Vec2(0.5f, 0.25f), Vec2(1, 2));
    parallax->addChild(still, 0, Vec2(0, 0), Vec2(30, 40));
    parallax->addChild(with, 0, Vec2(1, 1), Vec2(5, 6));

    parallax->setPosition(10, 20);
    parent->setPosition(30, 0);
    grand->setPosition(60, 60);
    // The visit must start at the top and finds p by summing the three levels: 10 + 30 + 60 and 20
    // + 0 + 60. The children were added while p was still zero, so their positions are stale until
    // now.
    grand->visit();
    // p = (100, 80).
    expectPosition(half, -100 + 50 + 1, -80 + 20 + 2);
    expectPosition(still, -100 + 30, -80 + 40);
    expectPosition(with, 5, 6);

    // Ratio 0 stays at its offset in the world, ratio 1 moves with the node.
    const Vec2 stillBefore = worldPosition(still);
    const Vec2 withBefore = worldPosition(with);
    parent->setPosition(-70, 15);
    grand->visit();
    EXPECT_NEAR(worldPosition(still).x, stillBefore.x, 1e-3);
    EXPECT_NEAR(worldPosition(still).y, stillBefore.y, 1e-3);
    // The parent went from (30, 0) to (-70, 15), a change of -100 and +15, which ratio 1 follows
    // in full.
    EXPECT_NEAR(worldPosition(with).x, withBefore.x - 100, 1e-3);
    EXPECT_NEAR(worldPosition(with).y, withBefore.y + 15, 1e-3);
}

TEST_F(ParallaxNodeTest, RepositionsOnlyWhenTheAbsolutePositionChanged)
{
    auto* parallax = ParallaxNode::create();
    auto* child = Node::create();
    parallax->addChild(child, 0, Vec2(0.5f, 0.5f), Vec2(0, 0));
    // The first visit always places the children.
    child->setPosition(77, 77);
    parallax->visit();
    expectPosition(child, 0, 0);

    child->setPosition(77, 77);
    parallax->visit();
    // The absolute position is the same as at the last visit, so a position set from outside
    // survives.
    expectPosition(child, 77, 77);

    parallax->setPosition(20, 40);
    parallax->visit();
    // Half of (20, 40) is taken back: -20 + 10 = -10 and -40 + 20 = -20.
    expectPosition(child, -10, -20);
}

TEST_F(ParallaxNodeTest, FormsWithoutRatioAddNothing)
{
    auto* parallax = ParallaxNode::create();
    auto* child = Node::create();
    // Without ratio and offset there would be no entry to place the child by, so these forms must
    // leave both the child list and the parallax array alone.
    parallax->addChild(child);
    parallax->addChild(child, 1);
    parallax->addChild(child, 1, 5);
    parallax->addChild(child, 1, std::string("x"));
    EXPECT_EQ(parallax->getChildrenCount(), 0);
    EXPECT_EQ(parallax->getParallaxArray()->num, 0);
    EXPECT_EQ(child->getParent(), nullptr);

    // Null children and children of another node get no entry either.
    parallax->addChild(nullptr, 0, Vec2(1, 1), Vec2(0, 0));
    auto* other = Node::create();
    other->addChild(child);
    parallax->addChild(child, 0, Vec2(1, 1), Vec2(0, 0));
    EXPECT_EQ(parallax->getParallaxArray()->num, 0);
    EXPECT_EQ(child->getParent(), other);
    parallax->setPosition(5, 5);
    parallax->visit();
    expectPosition(child, 0, 0);
}

TEST_F(ParallaxNodeTest, RemovedChildrenAreNoLongerMoved)
{
    auto* parallax = ParallaxNode::create();
    auto* a = Node::create();
    auto* b = Node::create();
    auto* c = Node::create();
    // Keeps a alive so that it can be looked at after its parent has let go of it.
    a->retain();
    parallax->addChild(a, 0, Vec2(0, 0), Vec2(1, 1));
    parallax->addChild(b, 0, Vec2(0, 0), Vec2(2, 2));
    parallax->addChild(c, 0, Vec2(0, 0), Vec2(3, 3));

    // Taking out the first of three shows that the entries left still match their own children.
    parallax->removeChild(a, true);
    EXPECT_EQ(parallax->getParallaxArray()->num, 2);
    EXPECT_EQ(a->getParent(), nullptr);
    parallax->setPosition(10, 10);
    parallax->visit();
    // a keeps the (1, 1) it got when added. The others follow p = (10, 10): -10 + 2 = -8 for b and
    // -10 + 3 = -7 for c.
    expectPosition(a, 1, 1);
    expectPosition(b, -8, -8);
    expectPosition(c, -7, -7);
    a->release();

    parallax->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(parallax->getParallaxArray()->num, 0);
    EXPECT_EQ(parallax->getChildrenCount(), 0);
    // Entries of freed children would be touched here.
    parallax->retain();
    // Called by hand to empty the pool now: a, b and c lose their last reference, while parallax
    // stays alive through the retain above. The fixture's own call later finds nothing left to
    // release.
    talp::test::ProtectedGLTest::TearDown();
    parallax->setPosition(20, 20);
    parallax->visit();
    parallax->release();
}
