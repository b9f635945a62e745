// The drawing node's shape state as its setters leave it, and what it draws.
#include "VectorTestSupport.h"

#include "talp/extra/nvg/NVGDrawNode.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/vector/VectorPath.h"

#include <cmath>

using talp::Color4F;
using talp::Vec2;
using talp::extension::NVGDrawNode;
using namespace vector_test;

namespace {

// Checks which state the drawing node keeps after each call, and then which pixels that state
// paints. The VectorNode cases only read getters and need no GL surface; VectorNodeDrawing
// attaches one first and counts or samples pixels. Much of the state outlives the call that set
// it, so several cases make two calls in a row and look at what the second left alone. One case
// goes below the node and feeds odd angles straight to a path.
const Color4F kRed(1, 0, 0, 1);
const Color4F kBlue(0, 0, 1, 1);

class VectorNode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        node = NVGDrawNode::create();
        ASSERT_NE(node, nullptr);
    }
    void TearDown() override { talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear(); }

    // Renders the node and counts every pixel with any alpha. The expected zeros rely on each
    // render starting from an empty frame, since earlier shapes were painted on the same surface.
    int paintedPixels()
    {
        talp::test::renderNode(node);
        return talp::test::countPixels(0, 0, kSize, kSize, [](const talp::test::Pixel& p) { return p.a > 0; });
    }

    NVGDrawNode* node = nullptr;
};

} // namespace

TEST_F(VectorNode, StartsWithOpaqueBlackStrokeAndNoFill)
{
    EXPECT_EQ(node->getDrawMode(), NVGDrawNode::None);
    EXPECT_EQ(node->getLineColor().a, 255.0f);
    // A negative alpha is how the node says "no fill", separately from the fill flag.
    EXPECT_EQ(node->getFillColor().a, -1.0f);
    EXPECT_FALSE(node->isFillEnabled());
    EXPECT_EQ(node->getLineWidth(), 0.0f);
}

TEST_F(VectorNode, FillStateCarriesOverOnlyWhereTheSetterLeavesIt)
{
    node->drawSolidRect(Vec2(0, 0), Vec2(100, 50), kRed);
    node->drawRect(Vec2(1, 2), Vec2(11, 22), kBlue);
    EXPECT_TRUE(node->isFillEnabled());
    EXPECT_EQ(node->getFillColor().r, 1.0f) << "drawRect keeps the fill colour";
    EXPECT_EQ(node->getFillColor().a, 1.0f);
    // One rectangle, not two: drawRect replaces the solid one. Its size is the difference of the
    // corners, 11 - 1 = 10 by 22 - 2 = 20.
    ASSERT_EQ(node->getRects().size(), 1u);
    EXPECT_EQ(node->getRects()[0].size.width, 10.0f);
    EXPECT_EQ(node->getRects()[0].size.height, 20.0f);

    node->drawSolidCircle(Vec2(5, 5), 3, kRed);
    node->drawLine(Vec2(0, 0), Vec2(1, 1), kBlue);
    EXPECT_EQ(node->getFillColor().a, -1.0f) << "drawLine sets no fill";
    EXPECT_EQ(node->getFillColor().r, 1.0f) << "only the alpha changes";
}

TEST_F(VectorNode, FourCornerRectUsesTheFirstAndThird)
{
    // The second and fourth corners are far off on purpose. Only (10, 20) and (40, 60) count,
    // giving 30 by 40.
    node->drawRect(Vec2(10, 20), Vec2(99, 99), Vec2(40, 60), Vec2(-5, -5), kRed);
    ASSERT_EQ(node->getRects().size(), 1u);
    EXPECT_EQ(node->getRects()[0].origin, Vec2(10, 20));
    EXPECT_EQ(node->getRects()[0].size.width, 30.0f);
    EXPECT_EQ(node->getRects()[0].size.height, 40.0f);
    EXPECT_TRUE(node->getPoints().empty());
}

TEST_F(VectorNode, ArcAnglesAndDirection)
{
    struct Row
    {
        int direction;
        float expected;
    };
    // Only 2 is kept as it is; 0, 7 and -2 all fall back to 1.
    for (const Row& r : {Row{2, 2.0f}, Row{0, 1.0f}, Row{1, 1.0f}, Row{7, 1.0f}, Row{-2, 1.0f}}) {
        node->drawArc(Vec2(0, 0), 10, 0, 90, r.direction, kRed);
        EXPECT_EQ(node->getArcDirection(), r.expected) << r.direction;
    }
    EXPECT_EQ(node->getArcStartAngle(), 0.0f);
    // Angles go in as degrees and are kept in radians, so 90 reads back as about 1.5708.
    EXPECT_NEAR(node->getArcEndAngle(), 3.14159265f / 2, 1e-6);
}

TEST(VectorPath, ArcsWithANaNSweepAddNoPoints)
{
    const float nan = std::nanf("");
    struct Row
    {
        float a0, a1;
        int direction;
    };
    // Puts NaN in the start, the end or both, and tries both directions, as each direction may
    // limit the sweep in its own way.
    for (const Row& row : {Row{0, nan, 2}, Row{nan, 1, 2}, Row{0, nan, 1}, Row{nan, nan, 1}}) {
        talp::vector::Path path;
        path.moveTo(0, 0);
        // moveTo has already added one point, so a count of 1 afterwards means the arc added none.
        path.arc(0, 0, 10, row.a0, row.a1, row.direction);
        ASSERT_EQ(path.contours().size(), 1u);
        EXPECT_EQ(path.contours()[0].points.size(), 1u) << row.a0 << " " << row.a1 << " " << row.direction;
    }
    talp::vector::Path whole;
    // Here no moveTo comes first, so the arc opens the contour itself. The upper bound on points
    // shows that their number does not grow with the angle.
    whole.arc(0, 0, 10, 0, 1e30f, 2);
    ASSERT_EQ(whole.contours().size(), 1u);
    EXPECT_GT(whole.contours()[0].points.size(), 8u) << "a huge angle is one full turn";
    EXPECT_LT(whole.contours()[0].points.size(), 10000u);
}

TEST_F(VectorNode, ClearKeepsWidthsAndFlags)
{
    node->drawSolidRect(Vec2(0, 0), Vec2(10, 10), kRed);
    node->setLineWidth(3);
    node->setRadius(7);
    node->clear();
    EXPECT_EQ(node->getDrawMode(), NVGDrawNode::None);
    EXPECT_TRUE(node->getRects().empty());
    EXPECT_EQ(node->getFillColor().a, -1.0f);
    EXPECT_EQ(node->getLineColor().a, 255.0f);
    // The flag stays on while the fill alpha is back at -1, so the two can disagree after clear().
    EXPECT_TRUE(node->isFillEnabled());
    EXPECT_EQ(node->getLineWidth(), 3.0f);
    EXPECT_EQ(node->getRadius(), 7.0f);
}

class VectorNodeDrawing : public VectorNode
{
protected:
    void SetUp() override
    {
        // The skip returns at once, so the node stays null and the test body does not run.
        // TearDown still runs, but it touches only the pool.
        if (!attachView()) GTEST_SKIP() << "no headless GL surface";
        VectorNode::SetUp();
    }
};

TEST_F(VectorNodeDrawing, ShapesWithUnusablePointCountsDrawNothing)
{
    node->drawQuadBezier(Vec2(20, 20), Vec2(80, 150), Vec2(140, 20), kRed);
    node->setLineWidth(3);
    EXPECT_GT(paintedPixels(), 100);
    // Adding points keeps the curve mode, so the same node goes from three points to four and then
    // five, and only the count decides whether it can be drawn.
    node->addPoint(Vec2(150, 150));
    EXPECT_EQ(node->getPoints().size(), 4u);
    EXPECT_GT(paintedPixels(), 100) << "four points make a cubic curve";
    node->addPoint(Vec2(10, 150));
    EXPECT_EQ(paintedPixels(), 0) << "five points are no curve";

    const Vec2 one[] = {Vec2(10, 10)};
    node->drawPolygon(one, 1, false, kRed);
    EXPECT_EQ(paintedPixels(), 0);
    node->drawSolidRect(Vec2(10, 10), Vec2(60, 60), kRed);
    // The square is 50 x 50, or 2500 pixels, which leaves room below for edge effects.
    EXPECT_GT(paintedPixels(), 2000);
    node->clear();
    EXPECT_EQ(paintedPixels(), 0) << "nothing after clear";
}

TEST_F(VectorNodeDrawing, OpacityReachesStrokeAndFill)
{
    node->drawSolidRect(Vec2(20, 20), Vec2(120, 70), kRed);
    node->setOpacityf(0.5f);
    talp::test::renderNode(node);
    const talp::test::Pixel inside = talp::test::readPixel(70, 45);
    // Half of 255 is about 128. Red reads the same as alpha, not 255, because the frame holds
    // premultiplied colour.
    EXPECT_NEAR(inside.a, 128, 2);
    EXPECT_NEAR(inside.r, 128, 2);
    node->setOpacityf(-1);
    EXPECT_EQ(paintedPixels(), 0) << "a negative alpha turns both off";
}

// Points follow the node's transform; radii and widths stay in canvas units.
TEST_F(VectorNodeDrawing, ScaledNodeMovesPointsButKeepsRadius)
{
    node->drawCircle(Vec2(30, 30), 10, Color4F(1, 1, 1, 1));
    node->setLineWidth(2);
    // The centre (30, 30) lands on (60, 60), while the radius stays 10. The ring therefore crosses
    // x = 70, not 80, and nothing is left at 30 + 10 = 40.
    node->setScale(2);
    talp::test::renderNode(node);
    EXPECT_GT(talp::test::readPixel(70, 60).a, 200) << "the ring at the centre (60, 60) plus the radius 10";
    EXPECT_EQ(talp::test::readPixel(80, 60).a, 0) << "a radius scaled to 20 would be here";
    EXPECT_EQ(talp::test::readPixel(40, 30).a, 0) << "the unscaled place is empty";
}
