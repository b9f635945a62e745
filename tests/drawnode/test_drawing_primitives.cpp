// Immediate drawing primitives, run inside a render command as their callers
// do: shapes, the current colour and point size, statistics, and free.
#include <gtest/gtest.h>

#include <vector>

#include "DrawTestSupport.h"
#include "talp/scene/Director.h"
#include "talp/scene/DrawingPrimitives.h"

using namespace talp;
using talp::test::CallbackNode;
using talp::test::DrawGLTest;

namespace {

// Runs the immediate drawing functions and checks the pixels, batches and vertices they produce.
// Drawing goes through drawNow, which wraps the calls in a node and renders it, so the checks
// after it see a finished frame. The current colour and point size are global state that outlives
// a test, which is why the fixture resets them in TearDown. The point list here feeds the spline
// and, unlike a clamping one, needs every index to be in range.
class ControlPoints
{
public:
    explicit ControlPoints(std::vector<Vec2> points) : _points(std::move(points)) {}
    int count() const { return static_cast<int>(_points.size()); }
    Vec2 pointAt(int index) const { return _points[static_cast<size_t>(index)]; }

private:
    std::vector<Vec2> _points;
};

class PrimitivesTest : public DrawGLTest
{
protected:
    // Restores white and size 1, since some tests draw without choosing a colour. The base class
    // goes last, after this fixture has finished its own cleanup.
    void TearDown() override
    {
        DrawPrimitives::drawColor4F(1, 1, 1, 1);
        DrawPrimitives::setPointSize(1);
        DrawGLTest::TearDown();
    }
    // The callback runs inside render(), before this returns, so lambdas may capture the test's
    // locals by reference. The counts read afterwards cover everything one callback drew.
    void drawNow(std::function<void()> f) { render(CallbackNode::create(std::move(f))); }
};

constexpr uint32_t kRedPixel = 0xff0000ff;
constexpr uint32_t kGreenPixel = 0x00ff00ff;

} // namespace

TEST_F(PrimitivesTest, SolidShapesUseTheirOwnColour)
{
    drawNow([] {
        // A blue that must not appear anywhere: the solid shapes take their colour as an argument.
        DrawPrimitives::drawColor4F(0, 0, 1, 1);
        DrawPrimitives::drawSolidRect(Vec2(10, 10), Vec2(50, 30), Color4F(1, 0, 0, 1));
        const Vec2 tri[3] = {Vec2(70, 70), Vec2(120, 70), Vec2(70, 120)};
        DrawPrimitives::drawSolidPoly(tri, 3, Color4F(0, 1, 0, 1));
    });
    EXPECT_EQ(batches(), 2);
    // The rectangle needs only 4 vertices here, against 6 in a draw node, because it is drawn by
    // itself and not merged into a triangle list.
    EXPECT_EQ(vertices(), 4 + 3);
    EXPECT_EQ(pixel(30, 20), kRedPixel);
    EXPECT_EQ(pixel(55, 20), 0u);
    EXPECT_EQ(pixel(80, 80), kGreenPixel);
    // The long side runs along x + y = 190, and this point sums to 220.
    EXPECT_EQ(pixel(110, 110), 0u);
}

TEST_F(PrimitivesTest, LinesTakeTheCurrentColour)
{
    drawNow([] {
        DrawPrimitives::drawColor4B(255, 0, 0, 255);
        DrawPrimitives::drawLine(Vec2(0, 10.5f), Vec2(128, 10.5f));
        // Changes the colour between two lines. The first has already been drawn and must stay
        // red.
        DrawPrimitives::drawColor4F(0, 1, 0, 1);
        DrawPrimitives::drawRect(Vec2(20.5f, 30.5f), Vec2(100.5f, 60.5f));
    });
    EXPECT_EQ(batches(), 1 + 4) << "a rectangle is four lines";
    EXPECT_EQ(pixel(64, 10), kRedPixel);
    EXPECT_EQ(pixel(60, 30), kGreenPixel);
    EXPECT_EQ(pixel(20, 45), kGreenPixel);
    EXPECT_EQ(pixel(100, 45), kGreenPixel);
    EXPECT_EQ(pixel(60, 60), kGreenPixel);
    EXPECT_EQ(pixel(60, 45), 0u);
}

TEST_F(PrimitivesTest, PolylineClosesOnlyWhenAsked)
{
    const Vec2 pts[4] = {Vec2(20.5f, 20.5f), Vec2(100.5f, 20.5f), Vec2(100.5f, 100.5f), Vec2(20.5f, 100.5f)};
    drawNow([&] { DrawPrimitives::drawPoly(pts, 4, false); });
    // A strip shares its inner points, so 4 points are 4 vertices for three edges.
    EXPECT_EQ(vertices(), 4);
    EXPECT_EQ(pixel(20, 60), 0u);
    // Only tested for being lit, as this test sets no colour of its own.
    EXPECT_NE(pixel(100, 60), 0u);
    drawNow([&] { DrawPrimitives::drawPoly(pts, 4, true); });
    EXPECT_NE(pixel(20, 60), 0u);
}

TEST_F(PrimitivesTest, Circles)
{
    drawNow([] {
        DrawPrimitives::drawColor4F(1, 0, 0, 1);
        DrawPrimitives::drawSolidCircle(Vec2(32, 32), 20, 0, 40, 1, 1);
        DrawPrimitives::drawColor4F(0, 1, 0, 1);
        DrawPrimitives::drawCircle(Vec2(90.5f, 90.5f), 30, 0, 40, true, 1, 1);
    });
    // 40 segments need 41 outline points, the first being repeated at the end. The outline circle
    // adds the centre as its 42nd.
    EXPECT_EQ(vertices(), 41 + 42);
    EXPECT_EQ(pixel(32, 32), kRedPixel);
    EXPECT_EQ(pixel(32 + 17, 32), kRedPixel);
    EXPECT_EQ(pixel(32 + 23, 32), 0u);
    EXPECT_GT(litAround(120, 90, 1), 0);
    // Halfway along the spoke, which runs from (120.5, 90.5) to the centre.
    EXPECT_GT(litAround(105, 90, 1), 0) << "the line to the centre";
    // 20 above the centre and so inside the radius of 30, but away from the spoke: the circle is
    // not filled.
    EXPECT_EQ(litAround(90, 110, 3), 0);

    drawNow([] { DrawPrimitives::drawCircle(Vec2(64.5f, 64.5f), 20, 0, 40, false, 2, 1); });
    EXPECT_EQ(vertices(), 41);
    // The radius of 20 doubled along x ends at 104.5.
    EXPECT_GT(litAround(104, 64, 1), 0) << "scaled along x";
    EXPECT_EQ(litAround(84, 64, 3), 0) << "no line to the centre";
}

TEST_F(PrimitivesTest, CurvesAsLineStrips)
{
    ControlPoints points({Vec2(20, 20), Vec2(64, 100), Vec2(108, 20)});
    drawNow([&] {
        DrawPrimitives::drawQuadBezier(Vec2(10, 10), Vec2(64, 118), Vec2(118, 10), 20);
        DrawPrimitives::drawCubicBezier(Vec2(10, 64), Vec2(40, 120), Vec2(88, 8), Vec2(118, 64), 16);
        DrawPrimitives::drawCatmullRom(&points, 30);
    });
    EXPECT_EQ(batches(), 3);
    // A strip of n segments has n + 1 vertices, where the draw node stores 2n.
    EXPECT_EQ(vertices(), 21 + 17 + 31);
    EXPECT_GT(litAround(64, 64, 1), 0);
    EXPECT_GT(litAround(64, 100, 1), 0);
    // Close to the control point of the quadratic curve at y = 118, which the curve itself never
    // reaches.
    EXPECT_EQ(litAround(64, 115, 2), 0);
}

TEST_F(PrimitivesTest, PointSizeIsInPixels)
{
    Director* director = Director::getInstance();
    // The director is shared by all tests, so its factor is saved here and put back further down.
    const float scale = director->getContentScaleFactor();
    drawNow([] {
        DrawPrimitives::drawColor4F(1, 0, 0, 1);
        DrawPrimitives::setPointSize(5);
        DrawPrimitives::drawPoint(Vec2(20.5f, 20.5f));
        const Vec2 pts[2] = {Vec2(60.5f, 20.5f), Vec2(100.5f, 20.5f)};
        DrawPrimitives::drawPoints(pts, 2);
    });
    EXPECT_EQ(vertices(), 3);
    for (int x : {20, 60, 100}) {
        EXPECT_EQ(pixel(x + 2, 20), kRedPixel) << x;
        EXPECT_EQ(pixel(x + 4, 20), 0u) << x;
    }

    // The size is stored times the content scale factor.
    director->setContentScaleFactor(2.0f);
    // The size has to be set again after the factor changed, because the multiplication happens
    // when it is stored.
    drawNow([] {
        DrawPrimitives::setPointSize(5);
        DrawPrimitives::drawPoint(Vec2(64, 64));
    });
    director->setContentScaleFactor(scale);
    // 5 * 2 = 10 pixels around 64 cover 59 to 69, so 68 is lit and 70 is not. Unscaled, the point
    // would end before 67.
    EXPECT_NE(pixel(64 + 4, 64), 0u);
    EXPECT_EQ(pixel(64 + 6, 64), 0u);
}

TEST_F(PrimitivesTest, FreeThenDrawFetchesTheProgramAgain)
{
    DrawPrimitives::free();
    // The second call finds nothing left to free and must be harmless.
    DrawPrimitives::free();
    // Nothing is set up by hand in between, so the draw call itself must bring back what free()
    // dropped.
    drawNow([] { DrawPrimitives::drawSolidRect(Vec2(0, 0), Vec2(16, 16), Color4F(0, 1, 0, 1)); });
    EXPECT_EQ(pixel(8, 8), kGreenPixel);
}
