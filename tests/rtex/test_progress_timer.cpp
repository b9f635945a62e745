// Progress timers: the radial sweep and the bar band, their vertex records, the
// pixels they cover, direction, midpoint and change rate, colours and clamping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "RtexSupport.h"
#include "talp/render/Renderer.h"
#include "talp/scene/ProgressTimer.h"
#include "talp/scene/Sprite.h"

using namespace talp;
using talp::test::Pixel;
using talp::test::readPixel;
using talp::test::renderNode;

namespace {

// Naming a protected member through the derived struct is what C++ needs to grant access to it.
// The member pointer is then applied to a plain ProgressTimer, so no object is cast to TimerPeek
// and none has to be created.
struct TimerPeek : ProgressTimer
{
    static int count(const ProgressTimer* t) { return t->*(&TimerPeek::_vertexDataCount); }
    static const V2F_C4B_T2F* data(const ProgressTimer* t) { return t->*(&TimerPeek::_vertexData); }
};

// Area of the fan (radial) in the sprite's local units.
float fanArea(const ProgressTimer* t)
{
    const V2F_C4B_T2F* v = TimerPeek::data(t);
    const int n = TimerPeek::count(t);
    float area = 0;
    // Each pair of neighbouring rim records forms a triangle with record 0, and fewer than three
    // records give 0. At 25 % the triangles (32, 32) (32, 64) (64, 64) and (32, 32) (64, 64) (64,
    // 32) cover 512 each, 1024 in all, a quarter of 4096. The absolute value makes the winding
    // irrelevant.
    for (int i = 1; i + 1 < n; ++i) {
        const Vec2 a = v[i].vertices - v[0].vertices, b = v[i + 1].vertices - v[0].vertices;
        area += std::fabs(a.cross(b)) * 0.5f;
    }
    return area;
}

class ProgressTimerTest : public rtex::GLTest
{
protected:
    void SetUp() override
    {
        rtex::GLTest::SetUp();
        texture = rtex::solidTexture(64, 64, 0xff0000ff);
        sprite = Sprite::createWithTexture(texture);
    }
    // The fixture's own reference to the texture is given up last, so the texture is still held
    // while the base tears down.
    void TearDown() override
    {
        rtex::GLTest::TearDown();
        texture->release();
    }
    // A timer whose sprite covers (0, 0) ... (64, 64) on screen.
    ProgressTimer* makeTimer(ProgressTimer::Type type = ProgressTimer::Type::RADIAL)
    {
        // Each timer made within one test wraps the same sprite. With the anchor in the middle, a
        // 64 x 64 timer at (32, 32) starts at 32 - 0.5 * 64 = 0, so local vertex positions and
        // screen pixels share the same numbers.
        ProgressTimer* t = ProgressTimer::create(sprite);
        t->setType(type);
        t->setPosition(32, 32);
        return t;
    }
    int redIn(int x0, int y0, int x1, int y1) { return count(x0, y0, x1, y1, rtex::isRed); }

    Texture2D* texture = nullptr;
    Sprite* sprite = nullptr;
};

TEST_F(ProgressTimerTest, NewTimerHasNoVerticesAndDrawsNothing)
{
    ProgressTimer* t = makeTimer();
    EXPECT_EQ(t->getType(), ProgressTimer::Type::RADIAL);
    EXPECT_EQ(t->getMidpoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(t->getBarChangeRate(), Vec2(1, 1));
    EXPECT_EQ(t->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(t->getContentSize(), Size(64, 64));
    EXPECT_EQ(TimerPeek::data(t), nullptr);
    renderNode(t);
    // No batch at all, rather than a batch with no vertices: the draw is skipped as long as no
    // records exist.
    EXPECT_EQ(renderer()->getBatchCount(), 0);
    EXPECT_EQ(redIn(0, 0, rtex::kView, rtex::kView), 0);
}

TEST_F(ProgressTimerTest, RadialQuarterRecordsAndPixels)
{
    ProgressTimer* t = makeTimer();
    t->setPercentage(25);
    // 25 % is 90 degrees: the midpoint, the top middle, the one corner passed at 45 degrees, and
    // the hit point where the sweep meets the right edge. The hit gets a tolerance below, while
    // the other three are compared exactly.
    ASSERT_EQ(TimerPeek::count(t), 4);
    const V2F_C4B_T2F* v = TimerPeek::data(t);
    EXPECT_EQ(v[0].vertices, Vec2(32, 32));
    EXPECT_EQ(v[1].vertices, Vec2(32, 64));
    EXPECT_EQ(v[2].vertices, Vec2(64, 64));
    EXPECT_NEAR(v[3].vertices.x, 64, 1e-3);
    EXPECT_NEAR(v[3].vertices.y, 32, 1e-3);

    renderNode(t);
    EXPECT_EQ(renderer()->getBatchCount(), 1);
    EXPECT_EQ(renderer()->getVertexCount(), 4);
    // Clockwise from 12 o'clock: the top-right quarter.
    EXPECT_GT(redIn(34, 34, 62, 62), 28 * 28 - 2);
    // The empty areas end at 30, two pixels short of the sweep's edges at 32, so how an edge pixel
    // is rasterised cannot fail the test.
    EXPECT_EQ(redIn(0, 0, 30, 64), 0);
    EXPECT_EQ(redIn(0, 0, 64, 30), 0);

    t->setReverseDirection(true);
    EXPECT_EQ(TimerPeek::data(t), nullptr);
    // Repeating the current percentage does not recompute the records, so the detour through 25.5
    // makes 25 a real change and builds them for the new direction.
    t->setPercentage(25.5f);
    t->setPercentage(25);
    renderNode(t);
    // The area holds 28 * 28 = 784 pixels and more than 782 must be red, so one may be missing.
    EXPECT_GT(redIn(2, 34, 30, 62), 28 * 28 - 2);
    EXPECT_EQ(redIn(34, 0, 64, 64), 0);
    EXPECT_EQ(redIn(0, 0, 64, 30), 0);
}

TEST_F(ProgressTimerTest, RadialSweepCountsAndCoverage)
{
    struct Case
    {
        float percentage;
        int vertices;
    };
    // The share of a square swept clockwise from the top middle: each eighth of a turn covers
    // an eighth of the square, from an edge's middle (tan) or from a corner (1 - tan).
    auto swept = [](float percentage) {
        const double degrees = 360.0 * percentage / 100.0;
        const int eighths = std::min(int(degrees / 45.0), 8);
        const double rest = (degrees - 45.0 * eighths) * M_PI / 180.0;
        // An even eighth starts at an edge's middle, where the covered part grows as the tangent.
        // An odd one starts at a corner, so the part still uncovered is the tangent of the angle
        // left. For 20 %: 72 degrees is one eighth and 27 degrees, 1 - tan(18) = 0.675, and (1 +
        // 0.675) / 8 = 0.209.
        const double part = eighths % 2 == 0 ? std::tan(rest) : 1.0 - std::tan(M_PI / 4 - rest);
        return float((eighths + (eighths < 8 ? part : 0.0)) / 8.0);
    };
    // The count is the midpoint, the top middle and the hit, plus one for each corner passed at
    // 45, 135, 225 and 315 degrees. So 60 % (216 degrees) passes two corners and has 5 records,
    // while 75 % (270 degrees) passes three and has 6.
    const Case cases[] = {{20, 4}, {25, 4}, {40, 5}, {50, 5}, {60, 5}, {75, 6}, {90, 7}, {100, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percentage);
        ProgressTimer* t = makeTimer();
        t->setPercentage(c.percentage);
        ASSERT_EQ(TimerPeek::count(t), c.vertices);
        const float fraction = swept(c.percentage);
        EXPECT_NEAR(fanArea(t) / (64 * 64), fraction, 1e-3);
        renderNode(t);
        EXPECT_EQ(renderer()->getVertexCount(), c.vertices);
        // The pixel count is checked apart from the vertex area; the 80 pixels of slack, about 2 %
        // of 4096, allow for those cut by the slanted edge.
        EXPECT_NEAR(redIn(0, 0, rtex::kView, rtex::kView), fraction * 4096, 80);
        if (c.percentage == 100) {
            // The last record closes the circle at the top middle.
            EXPECT_EQ(TimerPeek::data(t)[6].vertices, Vec2(32, 64));
        }
    }
}

TEST_F(ProgressTimerTest, PercentageIsClampedAndRepeatsDoNotRecompute)
{
    ProgressTimer* t = makeTimer();
    t->setPercentage(-5);
    EXPECT_EQ(t->getPercentage(), 0);
    t->setPercentage(150);
    EXPECT_EQ(t->getPercentage(), 100);

    t->setPercentage(30);
    ASSERT_NE(TimerPeek::data(t), nullptr);
    EXPECT_EQ(TimerPeek::data(t)[0].colors, Color4B(255, 255, 255, 255));
    // Changed behind the timer's back: a repeat leaves the records alone, a change refreshes them.
    sprite->setColor(Color3B(0, 0, 255));
    t->setPercentage(30);
    EXPECT_EQ(TimerPeek::data(t)[0].colors, Color4B(255, 255, 255, 255));
    t->setPercentage(31);
    EXPECT_EQ(TimerPeek::data(t)[0].colors, Color4B(0, 0, 255, 255));
}

TEST_F(ProgressTimerTest, MidpointAndRateApplyAtTheNextChangeAndEveryRecordFollows)
{
    ProgressTimer* t = makeTimer();
    t->setPercentage(30);
    ASSERT_EQ(TimerPeek::count(t), 4);
    t->setMidpoint(Vec2(-1, 2));
    // Each axis is clamped to 0 ... 1 on its own.
    EXPECT_EQ(t->getMidpoint(), Vec2(0, 1));
    t->setMidpoint(Vec2(0.25f, 0.25f));
    // Setting the midpoint leaves the existing records in place; they move when the percentage
    // next changes.
    EXPECT_EQ(TimerPeek::data(t)[0].vertices, Vec2(32, 32));
    // Same number of corners as before: the midpoint and top middle still move.
    t->setPercentage(20);
    ASSERT_EQ(TimerPeek::count(t), 4);
    // 0.25 * 64 = 16. The top record takes its x from the midpoint too, so the sweep still starts
    // straight above it.
    EXPECT_EQ(TimerPeek::data(t)[0].vertices, Vec2(16, 16));
    EXPECT_EQ(TimerPeek::data(t)[1].vertices, Vec2(16, 64));
}

TEST_F(ProgressTimerTest, BarBandsAtMidpointsAndRates)
{
    struct Case
    {
        Vec2 midpoint, rate;
        float percentage;
        float minX, maxX, minY, maxY; // unit square
    };
    // An axis with rate 0 keeps its full length and one with rate 1 shrinks to the percentage,
    // centred on the midpoint and then pushed back inside the square. The first case would span
    // -0.25 ... 0.25 and becomes 0 ... 0.5.
    const Case cases[] = {
        {{0, 0.5f}, {1, 0}, 50, 0, 0.5f, 0, 1},
        {{1, 0.5f}, {1, 0}, 30, 0.7f, 1, 0, 1}, // 0.85 ... 1.15 slides back inside
        {{0.5f, 0}, {0, 1}, 50, 0, 1, 0, 0.5f},
        {{0.5f, 0.5f}, {1, 1}, 50, 0.25f, 0.75f, 0.25f, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percentage);
        ProgressTimer* t = makeTimer(ProgressTimer::Type::BAR);
        t->setMidpoint(c.midpoint);
        t->setBarChangeRate(c.rate);
        t->setPercentage(c.percentage);
        ASSERT_EQ(TimerPeek::count(t), 4);
        const V2F_C4B_T2F* v = TimerPeek::data(t);
        // Records 0 and 3 are the top-left and bottom-right corners, so these two fix the whole
        // band.
        EXPECT_NEAR(v[0].vertices.x, c.minX * 64, 1e-3);
        EXPECT_NEAR(v[0].vertices.y, c.maxY * 64, 1e-3);
        EXPECT_NEAR(v[3].vertices.x, c.maxX * 64, 1e-3);
        EXPECT_NEAR(v[3].vertices.y, c.minY * 64, 1e-3);
        EXPECT_NEAR(v[3].texCoords.u, c.maxX, 1e-3);
        renderNode(t);
        EXPECT_EQ(renderer()->getBatchCount(), 1);
        const float area = (c.maxX - c.minX) * (c.maxY - c.minY) * 4096;
        // The slack of 70 is a little over one row or column of 64 pixels, for band edges that
        // fall inside a pixel, such as 0.7 * 64 = 44.8.
        EXPECT_NEAR(redIn(0, 0, rtex::kView, rtex::kView), area, 70);
        const int cx = int((c.minX + c.maxX) * 32), cy = int((c.minY + c.maxY) * 32);
        EXPECT_TRUE(rtex::isRed(readPixel(cx, cy)));
    }
}

TEST_F(ProgressTimerTest, ReversedBarDrawsAllButTheBand)
{
    ProgressTimer* t = makeTimer(ProgressTimer::Type::BAR);
    t->setReverseDirection(true);
    t->setBarChangeRate(Vec2(1, 0));
    t->setPercentage(50);
    // The band covers x 16 ... 48, which leaves a strip on either side. Each strip takes four
    // records and its own batch, and together they cover 2 * 16 * 64 = 2048 pixels.
    ASSERT_EQ(TimerPeek::count(t), 8);
    renderNode(t);
    EXPECT_EQ(renderer()->getBatchCount(), 2);
    EXPECT_EQ(renderer()->getVertexCount(), 8);
    EXPECT_TRUE(rtex::isRed(readPixel(8, 32)));
    EXPECT_TRUE(rtex::isRed(readPixel(56, 32)));
    EXPECT_EQ(redIn(18, 0, 46, 64), 0);
    EXPECT_NEAR(redIn(0, 0, rtex::kView, rtex::kView), 2048, 70);

    // Growing the band shrinks what is left.
    t->setPercentage(80);
    renderNode(t);
    EXPECT_NEAR(redIn(0, 0, rtex::kView, rtex::kView), 0.2f * 4096, 70);
}

TEST_F(ProgressTimerTest, ColourAndOpacityGoThroughTheSprite)
{
    // A white texture leaves the vertex colour unchanged when the two are multiplied, so the pixel
    // read back is the colour that was set.
    Texture2D* white = rtex::solidTexture(64, 64, 0xffffffff);
    ProgressTimer* t = ProgressTimer::create(Sprite::createWithTexture(white));
    t->setPosition(32, 32);
    // The percentage is set first so that records exist when the colour and opacity change. Both
    // setters must refresh them without a new percentage.
    t->setPercentage(100);
    t->setColor(Color3B(0, 255, 0));
    EXPECT_EQ(t->getColor(), Color3B(0, 255, 0));
    EXPECT_EQ(t->getSprite()->getColor(), Color3B(0, 255, 0));
    for (int i = 0; i < TimerPeek::count(t); ++i)
        EXPECT_EQ(TimerPeek::data(t)[i].colors, t->getSprite()->getQuad().tl.colors);
    renderNode(t);
    const Pixel p = readPixel(32, 32);
    EXPECT_EQ(p.rgba(), 0x00ff00ffu);

    t->setOpacity(100);
    EXPECT_EQ(t->getOpacity(), 100);
    EXPECT_EQ(TimerPeek::data(t)[0].colors.a, 100);
    white->release();
}

TEST_F(ProgressTimerTest, RotatedFrameMapsTextureAxesSwapped)
{
    Texture2D* q = rtex::quarteredTexture(64);
    Sprite* rotated = Sprite::createWithTexture(q, Rect(0, 0, 64, 64), true);
    rotated->setAnchorPoint(Vec2::ZERO);
    // The sprite drawn by itself is the reference. With its anchor at zero it covers the same (0,
    // 0) ... (64, 64) as the full timer below, and each point lies in the middle of one quarter.
    renderNode(rotated);
    const int pts[4][2] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
    uint32_t expected[4];
    for (int i = 0; i < 4; ++i)
        expected[i] = readPixel(pts[i][0], pts[i][1]).rgba();

    ProgressTimer* t = ProgressTimer::create(rotated);
    t->setPosition(32, 32);
    t->setPercentage(100);
    renderNode(t);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(readPixel(pts[i][0], pts[i][1]).rgba(), expected[i]) << i;

    // The hit at 25 % sits at alpha (1, 0.5): swapped, the middle of u and the top of v.
    t->setPercentage(25);
    const V3F_C4B_T2F_Quad& quad = rotated->getQuad();
    const Tex2F hit = TimerPeek::data(t)[3].texCoords;
    EXPECT_NEAR(hit.u, (quad.bl.texCoords.u + quad.tr.texCoords.u) / 2, 1e-4);
    EXPECT_NEAR(hit.v, quad.tr.texCoords.v, 1e-4);
    renderNode(t);
    // At 25 % the top-right quarter still shows its own colour, and the bottom-left one is not
    // drawn.
    EXPECT_EQ(readPixel(48, 48).rgba(), expected[3]);
    EXPECT_EQ(readPixel(16, 16).a, 0);
    q->release();
}

TEST_F(ProgressTimerTest, ChangingSpriteOrTypeDropsTheVertices)
{
    ProgressTimer* t = makeTimer();
    t->setPercentage(50);
    ASSERT_NE(TimerPeek::data(t), nullptr);
    t->setType(ProgressTimer::Type::BAR);
    EXPECT_EQ(TimerPeek::data(t), nullptr);
    t->setPercentage(40);
    EXPECT_EQ(TimerPeek::count(t), 4);
    Texture2D* small = rtex::solidTexture(16, 8, 0xff0000ff);
    t->setSprite(Sprite::createWithTexture(small));
    EXPECT_EQ(TimerPeek::data(t), nullptr);
    // The size follows the new sprite, so records computed for the old one would no longer fit.
    EXPECT_EQ(t->getContentSize(), Size(16, 8));
    small->release();

    // Without a sprite nothing is computed or drawn.
    ProgressTimer* empty = ProgressTimer::create(nullptr);
    // A null sprite still gives a timer; it is the percentage and the draw that have no effect.
    ASSERT_NE(empty, nullptr);
    empty->setPercentage(50);
    EXPECT_EQ(TimerPeek::data(empty), nullptr);
    renderNode(empty);
    EXPECT_EQ(renderer()->getBatchCount(), 0);
}

} // namespace
