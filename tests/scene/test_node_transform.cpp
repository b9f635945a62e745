/*
 * Checks how a node turns its position, anchor, scale, rotation, skew and extra matrices into its
 * transform, and how visit carries that transform down a tree. The first group compares matrices
 * and mapped points with values worked out by hand, including the conversions to and from world
 * space. The later group calls visit and reads the transform and dirty flags that DrawRecorder
 * nodes saw when drawn. Since one visit clears the flags for the next, the order of setters and
 * visits matters in those cases.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "talp/scene/Director.h"
#include "talp/scene/Node.h"
#include "tests/scene/SceneTestSupport.h"

using namespace talp;

namespace {

// Sines and cosines of angles such as 90 degrees are not exact in float, so results are compared
// within this distance.
constexpr float kEps = 1e-4f;

void expectPoint(const Vec2& actual, float x, float y, float eps = kEps)
{
    EXPECT_NEAR(actual.x, x, eps);
    EXPECT_NEAR(actual.y, y, eps);
}

// Maps a point through a matrix as the renderer would (w = 1).
Vec2 apply(const Mat4& m, float x, float y)
{
    Vec3 v;
    m.transformVector(x, y, 0.0f, 1.0f, &v);
    return Vec2(v.x, v.y);
}

// The expected values are listed column by column, so the translation sits in elements 12 to 14.
void expectMatrix(const Mat4& actual, const float (&expected)[16], float eps = kEps)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected[i], eps) << "element " << i;
}

class TransformTest : public PoolFixture
{
};

TEST_F(TransformTest, AnchorAndScaleGiveTheTranslationColumn)
{
    Node* n = Node::create();
    n->setPosition(10, 20);
    n->setAnchorPoint(Vec2(0.5f, 0.5f));
    n->setContentSize(Size(100, 50));
    n->setScale(2.0f);
    // The anchor in points is (50, 25), scaled to (100, 50), and it has to land on the position:
    // 10 - 100 = -90 and 20 - 50 = -30.
    const float expected[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, -90, -30, 0, 1};
    expectMatrix(n->getNodeToParentTransform(), expected);

    n->ignoreAnchorPointForPosition(true);
    // The position now places the unscaled origin, but scaling still happens about the anchor: 10
    // + 50 - 100 = -40 and 20 + 25 - 50 = -5.
    const float ignored[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, -40, -5, 0, 1};
    expectMatrix(n->getNodeToParentTransform(), ignored);
}

TEST_F(TransformTest, PositiveRotationTurnsClockwise)
{
    Node* n = Node::create();
    n->setPosition(100, 50);
    n->setRotation(90);
    // x axis goes to -y, y axis to +x.
    const float expected[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 100, 50, 0, 1};
    expectMatrix(n->getNodeToParentTransform(), expected);
}

TEST_F(TransformTest, RotatedParentPlacesChildren)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    parent->setPosition(100, 50);
    parent->setRotation(90);
    child->setPosition(10, 0);

    // The child's offset (10, 0) turns clockwise to (0, -10), and adding the parent's (100, 50)
    // gives (100, 40).
    expectPoint(child->convertToWorldSpace(Vec2(0, 0)), 100, 40);
    // In the parent's space this is (10, 5), which turns to (5, -10) and so ends at (105, 40).
    expectPoint(child->convertToWorldSpace(Vec2(0, 5)), 105, 40);
    expectPoint(child->convertToNodeSpace(Vec2(100, 40)), 0, 0);
    expectPoint(parent->convertToNodeSpace(Vec2(100, 40)), 10, 0);
}

TEST_F(TransformTest, SkewWithAndWithoutAnchor)
{
    Node* n = Node::create();
    n->setSkewX(45);
    // x' = x + tan(45°)·y
    expectPoint(apply(n->getNodeToParentTransform(), 0, 10), 10, 10);
    expectPoint(apply(n->getNodeToParentTransform(), 3, 0), 3, 0);

    n->setContentSize(Size(10, 10));
    n->setAnchorPoint(Vec2(0.5f, 0.5f));
    // The skew takes the anchor (5, 5) to (10, 5), so the translation has to be (-10, -5) to bring
    // it back to the position (0, 0).
    const float expected[16] = {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, -10, -5, 0, 1};
    expectMatrix(n->getNodeToParentTransform(), expected);
    // The anchor point lands on the position.
    expectPoint(apply(n->getNodeToParentTransform(), 5, 5), 0, 0);

    Node* sy = Node::create();
    sy->setSkewY(45);
    expectPoint(apply(sy->getNodeToParentTransform(), 10, 0), 10, 10);
}

TEST_F(TransformTest, ScaledParentAndScaledChild)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    parent->setScale(2.0f, 3.0f);
    child->setPosition(10, 10);
    child->setScale(0.5f);
    // The child maps (4, 4) to 4 * 0.5 + 10 = 12 on both axes; the parent then scales by 2 and 3
    // to (24, 36).
    expectPoint(child->convertToWorldSpace(Vec2(4, 4)), 24, 36);
    expectPoint(child->convertToNodeSpace(Vec2(24, 36)), 4, 4);

    // The anchor-relative forms shift by the anchor in points.
    child->setContentSize(Size(8, 8));
    child->setAnchorPoint(Vec2(0.5f, 0.5f));
    // The anchor in points is (4, 4), which the child puts on its position (10, 10); the parent's
    // scale makes that (20, 30).
    expectPoint(child->convertToWorldSpaceAR(Vec2(0, 0)), 20, 30);
    expectPoint(child->convertToNodeSpaceAR(Vec2(20, 30)), 0, 0);
}

TEST_F(TransformTest, MixedChainRoundTripsAndAffineFormsAgree)
{
    Node* a = Node::create();
    Node* b = Node::create();
    Node* c = Node::create();
    a->addChild(b);
    b->addChild(c);
    a->setPosition(30, -20);
    a->setRotation(33);
    a->setScale(1.5f, 0.75f);
    b->setSkewX(12);
    b->setSkewY(-7);
    b->setContentSize(Size(40, 30));
    b->setAnchorPoint(Vec2(0.25f, 0.75f));
    b->setPosition(5, 6);
    // Unequal X and Y parts make this a shear as well as a turn, so the round trip cannot pass by
    // treating rotation as a single angle.
    c->setRotationSkewX(20);
    c->setRotationSkewY(50);
    c->setPosition(-3, 9);
    c->setScale(2.0f);

    for (const Vec2& p : {Vec2(0, 0), Vec2(7, -3), Vec2(100, 250)}) {
        Vec2 world = c->convertToWorldSpace(p);
        // The tolerance is wider than kEps because errors add up over three matrices, their
        // inverses and coordinates up to 250.
        expectPoint(c->convertToNodeSpace(world), p.x, p.y, 1e-3f);
        Vec2 affine = applyAffineTransformToPoint(p, c->getNodeToWorldAffineTransform());
        expectPoint(affine, world.x, world.y, 1e-3f);
        Vec2 back = applyAffineTransformToPoint(world, c->getWorldToNodeAffineTransform());
        expectPoint(back, p.x, p.y, 1e-3f);
    }
}

TEST_F(TransformTest, ExplicitNodeToParentTransformAndItsInverse)
{
    Node* n = Node::create();
    Mat4 m;
    Mat4::createTranslation(5, -2, 0, &m);
    m.rotateZ(0.5f);
    m.scale(2.0f);
    n->setNodeToParentTransform(m);
    expectMatrix(n->getNodeToParentTransform(), m.m);
    // A matrix set by hand must drive the inverse too; if that still came from the node's fields,
    // the product would not be the identity.
    Mat4 product = n->getNodeToParentTransform() * n->getParentToNodeTransform();
    expectMatrix(product, Mat4::IDENTITY.m);

    // Any later change rebuilds from the node's fields.
    n->setPosition(1, 1);
    // The node's own fields hold no rotation or scale, so those of the explicit matrix vanish and
    // only the translation (1, 1) is left.
    const float rebuilt[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1};
    expectMatrix(n->getNodeToParentTransform(), rebuilt);
}

TEST_F(TransformTest, BoundingBoxOfARotatedNode)
{
    Node* n = Node::create();
    n->setContentSize(Size(100, 50));
    n->setRotation(90);
    // Turning clockwise about the origin sends (100, 0) to (0, -100) and (0, 50) to (50, 0), so
    // the box starts at (0, -100) and measures 50 by 100.
    Rect box = n->getBoundingBox();
    EXPECT_NEAR(box.size.width, 50, 1e-3);
    EXPECT_NEAR(box.size.height, 100, 1e-3);
    EXPECT_NEAR(box.origin.x, 0, 1e-3);
    EXPECT_NEAR(box.origin.y, -100, 1e-3);
}

TEST_F(TransformTest, RotationComparesOnlyTheXPart)
{
    Node* n = Node::create();
    n->setRotation(30);
    n->setRotationSkewY(45);
    Mat4 sheared = n->getNodeToParentTransform();
    // The X part is already 30, so this call counts as no change and the Y part stays at 45.
    n->setRotation(30);
    expectMatrix(n->getNodeToParentTransform(), sheared.m);
    EXPECT_FLOAT_EQ(n->getRotationSkewY(), 45);
    // In a plain rotation element 1 is the negative of element 4. Here they are about -0.71 (45
    // degrees) and 0.5 (30 degrees), a gap of about 0.21.
    EXPECT_GT(std::fabs(sheared.m[1] - (-sheared.m[4])), 0.1f); // not a plain rotation
}

TEST_F(TransformTest, PositionZIsTheGlobalZOrder)
{
    Node* n = Node::create();
    n->setPositionZ(5);
    EXPECT_FLOAT_EQ(n->getGlobalZOrder(), 5);
    EXPECT_FLOAT_EQ(n->getNodeToParentTransform().m[14], 5);
    n->setPosition3D(Vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(n->getGlobalZOrder(), 3);
    EXPECT_FLOAT_EQ(n->getPositionX(), 1);
}

TEST_F(TransformTest, AdditionalTransformIsAppliedLast)
{
    Node* n = Node::create();
    n->setPosition(10, 0);
    Mat4 extra;
    Mat4::createScale(3, 3, 1, &extra);
    n->setAdditionalTransform(&extra);
    // The point goes through the extra matrix before the node's translation: (1, 1) becomes (3,
    // 3), then (13, 3). The opposite order would give (33, 3).
    expectPoint(apply(n->getNodeToParentTransform(), 1, 1), 13, 3);
    n->setAdditionalTransform(nullptr);
    expectPoint(apply(n->getNodeToParentTransform(), 1, 1), 11, 1);
    n->setAdditionalTransform(AffineTransformMake(1, 0, 0, 1, 0, 7));
    expectPoint(apply(n->getNodeToParentTransform(), 1, 1), 11, 8);
}

TEST_F(TransformTest, NormalizedPositionFollowsTheParentSize)
{
    std::vector<std::string> log;
    Node* parent = Node::create();
    parent->setContentSize(Size(200, 100));
    DrawRecorder* child = DrawRecorder::create(&log, "c");
    parent->addChild(child);
    child->setNormalizedPosition(Vec2(0.5f, 0.5f));
    // The fraction is turned into a position during the visit, from the parent's size at that
    // moment: half of 200 by 100 is (100, 50).
    parent->visit(nullptr, Mat4::IDENTITY, 0);
    expectPoint(child->getPosition(), 100, 50);

    parent->setContentSize(Size(40, 20));
    parent->visit(nullptr, Mat4::IDENTITY, 0);
    expectPoint(child->getPosition(), 20, 10);
    expectPoint(apply(child->lastTransform, 0, 0), 20, 10);

    // A plain position ends the normalized one, so the parent's next resize must not move the
    // child.
    child->setPosition(3, 4);
    parent->setContentSize(Size(400, 200));
    parent->visit(nullptr, Mat4::IDENTITY, 0);
    expectPoint(child->getPosition(), 3, 4);
}

TEST_F(TransformTest, VisitRefreshesModelViewOnlyWhenSomethingChanged)
{
    std::vector<std::string> log;
    DrawRecorder* root = DrawRecorder::create(&log, "root");
    DrawRecorder* child = DrawRecorder::create(&log, "child");
    root->addChild(child);
    root->setPosition(10, 0);
    child->setPosition(0, 5);
    Mat4 base;
    Mat4::createTranslation(100, 0, 0, &base);

    root->visit(nullptr, base, 0);
    expectPoint(apply(child->lastTransform, 0, 0), 110, 5);
    EXPECT_TRUE(child->lastFlags & Node::FLAGS_TRANSFORM_DIRTY);

    root->visit(nullptr, base, 0);
    EXPECT_EQ(child->lastFlags, 0u); // a static tree recomputes nothing

    root->setPosition(20, 0);
    root->visit(nullptr, base, 0);
    // Only the root moved, yet the child is flagged as well: its model-view depends on the root's,
    // so the flag travels down.
    EXPECT_TRUE(child->lastFlags & Node::FLAGS_TRANSFORM_DIRTY);
    expectPoint(apply(child->lastTransform, 0, 0), 120, 5);

    // The model-view stack is balanced after a visit.
    const Mat4& top = Director::getInstance()->getMatrix(MATRIX_STACK_MODELVIEW);
    expectMatrix(top, Mat4::IDENTITY.m);
}

TEST_F(TransformTest, CameraMaskFiltersDrawingButNotChildren)
{
    std::vector<std::string> log;
    DrawRecorder* parent = DrawRecorder::create(&log, "parent");
    DrawRecorder* child = DrawRecorder::create(&log, "child");
    parent->addChild(child);
    parent->setCameraMask(1, false);
    child->setCameraMask(2, false);

    Node::setVisitingCameraFlag(2);
    parent->visit(nullptr, Mat4::IDENTITY, 0);
    // The flag is static and would go on filtering the visits of later cases if it were left set.
    Node::setVisitingCameraFlag(0);
    EXPECT_EQ(log, std::vector<std::string>{"child"});

    log.clear();
    parent->setCameraMask(4, true);
    EXPECT_EQ(child->getCameraMask(), 4);
    // With the flag back at 0 both nodes draw although their mask is 4, so a zero flag filters
    // nothing.
    parent->visit(nullptr, Mat4::IDENTITY, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"parent", "child"}));
}

TEST_F(TransformTest, SettersIgnoreUnchangedValues)
{
    std::vector<std::string> log;
    DrawRecorder* n = DrawRecorder::create(&log, "n");
    n->setAnchorPoint(Vec2(0.5f, 0.5f));
    n->visit(nullptr, Mat4::IDENTITY, 0);
    n->visit(nullptr, Mat4::IDENTITY, 0);
    // The first visit used up the flags of a new node; a clean second one makes sure that flags
    // seen later come from the setters below.
    ASSERT_EQ(n->lastFlags, 0u);

    n->setAnchorPoint(Vec2(0.5f + 1e-8f, 0.5f)); // within the float epsilon
    n->setScale(1.0f);
    n->setPosition(0, 0);
    n->setVisible(true);
    n->setContentSize(Size(0, 0));
    n->visit(nullptr, Mat4::IDENTITY, 0);
    EXPECT_EQ(n->lastFlags, 0u);

    n->setContentSize(Size(4, 4));
    n->visit(nullptr, Mat4::IDENTITY, 0);
    EXPECT_EQ(n->lastFlags, static_cast<uint32_t>(Node::FLAGS_DIRTY_MASK));
    EXPECT_FLOAT_EQ(n->getAnchorPointInPoints().x, 2);
}

} // namespace
