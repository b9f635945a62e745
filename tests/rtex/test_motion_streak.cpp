// Motion streaks: the head position, ageing and dropping points, the append
// rules, fast and full ribbon modes, tinting, drawing, and the ribbon geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "RtexSupport.h"
#include "talp/render/Renderer.h"
#include "talp/scene/MotionStreak.h"

using namespace talp;
using talp::test::readPixel;
using talp::test::renderNode;

namespace {

// Moves streaks by setting positions and calling update with chosen time steps, then compares the
// stored points, their remaining life, and the ribbon's vertices and colours with values worked
// out by hand. StreakPeek reaches the streak's protected members: naming them through a derived
// type satisfies access control, and the resulting member pointer applies to a plain MotionStreak.
// Its array getters return pointers into live storage, so a later update can change what they
// show. The last cases test the ribbon geometry functions without a GL view.
struct StreakPeek : MotionStreak
{
    static unsigned points(const MotionStreak* s) { return s->*(&StreakPeek::_nuPoints); }
    static unsigned maxPoints(const MotionStreak* s) { return s->*(&StreakPeek::_maxPoints); }
    static float minSeg(const MotionStreak* s) { return s->*(&StreakPeek::_minSeg); }
    static const Vec2* pointAt(const MotionStreak* s) { return s->*(&StreakPeek::_pointVertexes); }
    static const float* states(const MotionStreak* s) { return s->*(&StreakPeek::_pointState); }
    static const Vec2* vertices(const MotionStreak* s) { return s->*(&StreakPeek::_vertices); }
    static const uint8_t* colours(const MotionStreak* s) { return s->*(&StreakPeek::_colorPointer); }
};

void expectNear(const Vec2& a, const Vec2& b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
}

class MotionStreakTest : public rtex::GLTest
{
protected:
    void SetUp() override
    {
        rtex::GLTest::SetUp();
        white = rtex::solidTexture(8, 8, 0xffffffff);
    }
    void TearDown() override
    {
        // Clearing the pool first lets the streaks go while the fixture still holds its reference
        // to the texture.
        rtex::GLTest::TearDown();
        white->release();
    }
    MotionStreak* make(float fade = 1, float minSeg = -1, float stroke = 10)
    {
        return MotionStreak::create(fade, minSeg, stroke, Color3B(255, 0, 0), white);
    }
    Texture2D* white = nullptr;
};

TEST_F(MotionStreakTest, CreationSizesAndDefaults)
{
    MotionStreak* s = make(0.5f, -1, 10);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(StreakPeek::maxPoints(s), 32u);
    // The minimum is stored squared: the -1 above lets the streak pick 2 for a stroke of 10,
    // giving 4, and an explicit 3 gives 9.
    EXPECT_FLOAT_EQ(StreakPeek::minSeg(s), 4.0f);
    EXPECT_FLOAT_EQ(StreakPeek::minSeg(make(1, 3, 10)), 9.0f);
    EXPECT_TRUE(s->isFastMode());
    EXPECT_FALSE(s->isStartingPositionInitialized());
    EXPECT_EQ(s->getTexture(), white);
    EXPECT_EQ(s->getBlendFunc(), (BlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
    EXPECT_EQ(s->getAnchorPoint(), Vec2::ZERO);
    EXPECT_TRUE(s->isIgnoreAnchorPointForPosition());
    EXPECT_EQ(s->getOpacity(), 0);
    // The setter has no effect; fading lives in the alpha of each vertex instead.
    s->setOpacity(200);
    EXPECT_EQ(s->getOpacity(), 0);
    s->setOpacityModifyRGB(true);
    EXPECT_FALSE(s->isOpacityModifyRGB());

    // A fade that is not positive cannot size the point arrays.
    EXPECT_EQ(make(0), nullptr);
    EXPECT_EQ(make(-1), nullptr);
    // NaN compares false with everything, so a plain test for fade <= 0 would let it through.
    EXPECT_EQ(make(std::nanf("")), nullptr);
}

TEST_F(MotionStreakTest, PositionMovesTheHeadNotTheNode)
{
    MotionStreak* s = make();
    s->setPosition(Vec2(10, 20));
    EXPECT_TRUE(s->isStartingPositionInitialized());
    EXPECT_EQ(s->getPosition(), Vec2(10, 20));
    // The qualified call skips the streak's override and reads the node's own position, which
    // stays at the origin.
    EXPECT_EQ(static_cast<Node*>(s)->Node::getPosition(), Vec2::ZERO);
    s->setPositionX(3);
    s->setPositionY(4);
    float x = 0, y = 0;
    s->getPosition(&x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    EXPECT_EQ(s->getPositionX(), 3);
    EXPECT_EQ(s->getPositionY(), 4);
    s->setPosition(7, 8);
    EXPECT_EQ(s->getPosition(), Vec2(7, 8));
    EXPECT_EQ(static_cast<Node*>(s)->Node::getPosition(), Vec2::ZERO);
}

TEST_F(MotionStreakTest, UnsetHeadDoesNothingAndStillHeadMakesOnePoint)
{
    MotionStreak* s = make();
    s->update(0.016f);
    EXPECT_EQ(StreakPeek::points(s), 0u);
    renderNode(s);
    EXPECT_EQ(renderer()->getBatchCount(), 0);

    s->setPosition(20, 20);
    // The first update adds the head; later ones find it at zero distance from the last point and
    // add nothing. One point makes no ribbon, hence no batch.
    for (int i = 0; i < 5; ++i)
        s->update(0.016f);
    EXPECT_EQ(StreakPeek::points(s), 1u);
    renderNode(s);
    EXPECT_EQ(renderer()->getBatchCount(), 0);
}

TEST_F(MotionStreakTest, MinimumSegmentDecidesAppends)
{
    MotionStreak* s = make(1, -1, 10); // minimum 2 points
    s->setPosition(0, 0);
    s->update(0.001f);
    // Squared distances decide: 1.9 gives 3.61, below the minimum of 4, while 2.1 gives 4.41 and
    // is appended.
    s->setPosition(1.9f, 0);
    s->update(0.001f);
    EXPECT_EQ(StreakPeek::points(s), 1u);
    s->setPosition(2.1f, 0);
    s->update(0.001f);
    EXPECT_EQ(StreakPeek::points(s), 2u);
    // Far enough from the last point but too close to the one before it.
    s->setPosition(0, 2.1f);
    // From (2.1, 0) the squared distance is 8.82, well over 4, but from (0, 0) it is 4.41 and
    // still refused, so the second-last point is held to a larger minimum.
    s->update(0.001f);
    EXPECT_EQ(StreakPeek::points(s), 2u);
    s->setPosition(4.2f, 0);
    s->update(0.001f);
    EXPECT_EQ(StreakPeek::points(s), 3u);
}

TEST_F(MotionStreakTest, AppendsStopAtTheMaximumUntilPointsFade)
{
    MotionStreak* s = make(0.5f, 1, 4);
    for (int i = 0; i < 40; ++i) {
        s->setPosition(float(i * 3), 0);
        // Forty steps age the points by at most 0.004 seconds, so none fades out and the array
        // fills; the last 8 positions are dropped.
        s->update(0.0001f);
    }
    EXPECT_EQ(StreakPeek::points(s), 32u);
    EXPECT_EQ(StreakPeek::pointAt(s)[31], Vec2(31 * 3, 0));
    // Every point fades out together after the fade time; the head comes back as the first.
    s->setPosition(500, 0);
    // Ageing runs before the append, so the freed slots are available to the head within the same
    // update.
    s->update(0.6f);
    EXPECT_EQ(StreakPeek::points(s), 1u);
    EXPECT_EQ(StreakPeek::pointAt(s)[0], Vec2(500, 0));
}

TEST_F(MotionStreakTest, AgeingFadesAlphaAndDropsOldestInPlace)
{
    MotionStreak* s = make(1, 1, 4);
    s->setColor(Color3B(10, 20, 30));
    s->setPosition(0, 0);
    s->update(0.0f);
    s->setPosition(10, 0);
    s->update(0.5f);
    s->setPosition(20, 0);
    // An update ages existing points before adding the head, so a new point keeps full life until
    // the next one: the first has lost 0.75, the second 0.25, the third nothing.
    s->update(0.25f);
    ASSERT_EQ(StreakPeek::points(s), 3u);
    EXPECT_FLOAT_EQ(StreakPeek::states(s)[0], 0.25f);
    EXPECT_FLOAT_EQ(StreakPeek::states(s)[1], 0.75f);
    // Each point owns two vertices of four colour bytes, so point i has its alphas at 8 * i + 3
    // and 8 * i + 7. The cast truncates: 63.75 becomes 63.
    EXPECT_EQ(StreakPeek::colours(s)[3], uint8_t(0.25f * 255));
    EXPECT_EQ(StreakPeek::colours(s)[7], uint8_t(0.25f * 255));
    EXPECT_EQ(StreakPeek::colours(s)[8 + 3], uint8_t(0.75f * 255));
    EXPECT_EQ(StreakPeek::colours(s)[16 + 3], 255);

    // Copied by value, because the next update moves the array's contents.
    const Vec2 v2 = StreakPeek::vertices(s)[2], v3 = StreakPeek::vertices(s)[3];
    s->update(0.3f); // the first point is gone; the rest move down one slot
    ASSERT_EQ(StreakPeek::points(s), 2u);
    EXPECT_EQ(StreakPeek::pointAt(s)[0], Vec2(10, 0));
    EXPECT_EQ(StreakPeek::pointAt(s)[1], Vec2(20, 0));
    EXPECT_NEAR(StreakPeek::states(s)[0], 0.45f, 1e-5);
    // Dropping one point shifts the vertices by two, so the old 2 and 3 are now 0 and 1.
    EXPECT_EQ(StreakPeek::vertices(s)[0], v2);
    EXPECT_EQ(StreakPeek::vertices(s)[1], v3);
    const uint8_t* c = StreakPeek::colours(s);
    EXPECT_EQ(c[0], 10);
    EXPECT_EQ(c[1], 20);
    EXPECT_EQ(c[2], 30);
    EXPECT_EQ(c[4], 10);
    EXPECT_EQ(c[3], uint8_t(StreakPeek::states(s)[0] * 255));

    s->reset();
    EXPECT_EQ(StreakPeek::points(s), 0u);
}

TEST_F(MotionStreakTest, TintKeepsFadingAlpha)
{
    MotionStreak* s = make(1, 1, 4);
    s->setPosition(0, 0);
    s->update(0);
    s->setPosition(10, 0);
    s->update(0.5f);
    // Recolours the vertices already stored, not just those added later, and leaves their alpha
    // bytes alone.
    s->tintWithColor(Color3B(0, 0, 255));
    EXPECT_EQ(s->getColor(), Color3B(0, 0, 255));
    const uint8_t* c = StreakPeek::colours(s);
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(c[v * 4], 0);
        EXPECT_EQ(c[v * 4 + 2], 255);
    }
    EXPECT_EQ(c[3], uint8_t(0.5f * 255));
    EXPECT_EQ(c[8 + 3], 255);
}

TEST_F(MotionStreakTest, FastModeComputesOnlyTheNewPoint)
{
    const Vec2 path[] = {{0, 0}, {10, 0}, {10, 10}};
    MotionStreak* fast = make(1, 1, 4);
    MotionStreak* full = make(1, 1, 4);
    full->setFastMode(false);
    for (const Vec2& p : path) {
        fast->setPosition(p);
        fast->update(0.001f);
        full->setPosition(p);
        full->update(0.001f);
    }
    ASSERT_EQ(StreakPeek::points(fast), 3u);
    ASSERT_EQ(StreakPeek::points(full), 3u);

    Vec2 expected[6];
    Vec2 pts[3] = {path[0], path[1], path[2]};
    vertexLineToPolygon(pts, 4, expected, 0, 3);
    for (int i = 0; i < 6; ++i)
        expectNear(StreakPeek::vertices(full)[i], expected[i]);

    // In fast mode the corner point kept the end-cap offset it got when it was last.
    const Vec2 fastMid = StreakPeek::vertices(fast)[2] - Vec2(10, 0);
    const Vec2 fullMid = StreakPeek::vertices(full)[2] - Vec2(10, 0);
    // The fast offset is half the stroke, perpendicular to the first segment: 0 across and 2 up or
    // down. Full mode turns it onto the corner's bisector with the length still 2, so each
    // component is the square root of 2.
    EXPECT_NEAR(std::fabs(fastMid.x), 0, 1e-4);
    EXPECT_NEAR(std::fabs(fastMid.y), 2, 1e-4);
    EXPECT_NEAR(fullMid.length(), 2, 1e-4);
    EXPECT_NEAR(std::fabs(fullMid.x), std::sqrt(2.0f), 1e-4);
}

TEST_F(MotionStreakTest, DrawsAFadingRibbonAlongThePath)
{
    MotionStreak* s = make(1, 1, 10);
    for (int x = 10; x <= 110; x += 10) {
        s->setPosition(float(x), 64);
        s->update(0.01f);
    }
    ASSERT_EQ(StreakPeek::points(s), 11u);
    renderNode(s);
    EXPECT_EQ(renderer()->getBatchCount(), 1);
    EXPECT_EQ(renderer()->getVertexCount(), 22);
    // Red along the path, stroke 10 wide; nothing above or below it.
    EXPECT_GT(readPixel(100, 64).r, 200);
    EXPECT_EQ(readPixel(100, 64).g, 0);
    EXPECT_GT(readPixel(60, 60).r, 100);
    EXPECT_EQ(readPixel(60, 75).a, 0);
    EXPECT_EQ(readPixel(60, 52).a, 0);
    EXPECT_EQ(readPixel(120, 64).a, 0);
    const int lit = count(0, 0, rtex::kView, rtex::kView, rtex::isLit);
    // The path is 100 long and the stroke 10 wide; the tolerance absorbs rounding at the edges.
    EXPECT_NEAR(lit, 100 * 10, 60);
    // Older points are fainter.
    EXPECT_LT(readPixel(15, 64).r, readPixel(105, 64).r);

    // Once everything has faded, only the head is left and nothing is drawn.
    s->update(2.0f);
    EXPECT_EQ(StreakPeek::points(s), 1u);
    renderNode(s);
    EXPECT_EQ(count(0, 0, rtex::kView, rtex::kView, rtex::isLit), 0);
}

TEST_F(MotionStreakTest, SchedulerRunsTheUpdateWhileRunning)
{
    MotionStreak* s = make(1, 1, 4);
    s->setPosition(5, 5);
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    // Before onEnter the streak gets no ticks from the scheduler, although its head is set.
    scheduler->update(0.016f);
    EXPECT_EQ(StreakPeek::points(s), 0u);
    s->onEnter();
    scheduler->update(0.016f);
    EXPECT_EQ(StreakPeek::points(s), 1u);
    s->onExit();
    s->cleanup();
}

TEST(MotionStreakGeometry, CollinearPointsGiveHalfStrokeOffsets)
{
    Vec2 pts[3] = {{0, 0}, {10, 0}, {20, 0}};
    Vec2 v[6];
    vertexLineToPolygon(pts, 4, v, 0, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(v[2 * i].x, pts[i].x, 1e-4);
        EXPECT_NEAR(v[2 * i + 1].x, pts[i].x, 1e-4);
        // One side stays on one side: no crossed pairs.
        EXPECT_NEAR(v[2 * i].y, -2, 1e-4);
        EXPECT_NEAR(v[2 * i + 1].y, 2, 1e-4);
    }
}

TEST(MotionStreakGeometry, RightAngleOffsetsAlongTheBisector)
{
    Vec2 pts[3] = {{0, 0}, {10, 0}, {10, 10}};
    Vec2 v[6];
    vertexLineToPolygon(pts, 4, v, 0, 3);
    const float h = std::sqrt(2.0f);
    // The middle pair lies on the bisector through the corner, unturned.
    const Vec2 a = v[2] - pts[1], b = v[3] - pts[1];
    EXPECT_NEAR(a.x, -b.x, 1e-4);
    EXPECT_NEAR(a.y, -b.y, 1e-4);
    // Half the stroke is 2, and along a 45-degree diagonal each component is 2 / sqrt(2) =
    // sqrt(2).
    EXPECT_NEAR(std::fabs(a.x), h, 1e-4);
    EXPECT_NEAR(a.x, -a.y, 1e-4);

    // Single points and empty input leave the vertices alone.
    Vec2 untouched[2] = {{7, 7}, {7, 7}};
    // One point has no segment to take a direction from.
    vertexLineToPolygon(pts, 4, untouched, 0, 1);
    EXPECT_EQ(untouched[0], Vec2(7, 7));
}

TEST(MotionStreakGeometry, LineIntersection)
{
    float t = -1;
    // The result t is the fraction along the first line: the crossing (5, 0) is halfway from 0 to
    // 10.
    EXPECT_TRUE(vertexLineIntersect(0, 0, 10, 0, 5, -5, 5, 5, &t));
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_TRUE(vertexLineIntersect(0, 0, 0, 10, -3, 2.5f, 4, 2.5f, &t));
    EXPECT_FLOAT_EQ(t, 0.25f);
    // Lines are treated as endless: the crossing (10, 10) lies outside the second pair of points,
    // yet counts.
    EXPECT_TRUE(vertexLineIntersect(0, 0, 10, 10, 20, 0, 30, -10, &t));
    EXPECT_FLOAT_EQ(t, 1.0f);
    EXPECT_FALSE(vertexLineIntersect(0, 0, 10, 0, 0, 1, 10, 1, &t));
    // A pair of equal points has no direction and is refused, even where that point lies on the
    // other line.
    EXPECT_FALSE(vertexLineIntersect(1, 1, 1, 1, 0, 0, 5, 5, &t));
    EXPECT_FALSE(vertexLineIntersect(0, 0, 5, 5, 2, 2, 2, 2, &t));
}

} // namespace
