// Draw node: every shape kind read back from the surface, the buffer counts
// behind them, growth, clearing and re-upload across frames.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DrawTestSupport.h"
#include "talp/platform/GLExtensions.h"
#include "talp/render/GLStateCache.h"
#include "talp/scene/DrawNode.h"
#include "talp/scene/DrawingPrimitives.h"

using namespace talp;
using talp::test::DrawGLTest;

namespace {

// Reaches the buffers behind the shapes.
class DrawNodeProbe : public DrawNode
{
public:
    // Creates in two steps like the engine's own nodes. A failed init() is only recorded as a test
    // failure, and the node is still returned. The caller gets an autoreleased pointer, so it must
    // not delete the node and needs retain() to keep it for longer.
    static DrawNodeProbe* create()
    {
        auto* node = new DrawNodeProbe();
        EXPECT_TRUE(node->init());
        node->autorelease();
        return node;
    }
    // Counts vertices, not triangles: one triangle adds 3 and a dot adds 6.
    int triangleCount() const { return _bufferCount; }
    int triangleCapacity() const { return _bufferCapacity; }
    int pointCount() const { return _bufferCountGLPoint; }
    int pointCapacity() const { return _bufferCapacityGLPoint; }
    // Also counts vertices. Every line segment has two of its own, so neighbouring segments in a
    // curve share none.
    int lineCount() const { return _bufferCountGLLine; }
    int lineCapacity() const { return _bufferCapacityGLLine; }
    // Held as an int, so a fractional size loses its fraction on the way in.
    int pointSize() const { return _pointSize; }
    const Color4F& pointColor() const { return _pointColor; }
    // Segment k occupies entries 2k and 2k + 1. The index is not checked, so i must stay below
    // lineCount().
    const V2F_C4B_T2F& line(int i) const { return _bufferGLLine[i]; }
};

// The spline actions' point list, as far as the draw node reads it.
class ControlPoints
{
public:
    explicit ControlPoints(std::vector<Vec2> points) : _points(std::move(points)) {}
    // Signed, so that pointAt can compare it with a negative index without a conversion to
    // unsigned.
    ssize_t count() const { return static_cast<ssize_t>(_points.size()); }
    // Clamps the index, so a spline asking for neighbours beyond either end gets the end point
    // again: with 3 points, -1 gives point 0 and 3 gives point 2. The list must not be empty,
    // because the clamp would then yield -1 and the cast a huge index.
    Vec2 pointAt(ssize_t index) const
    {
        if (index < 0) index = 0;
        if (index >= count()) index = count() - 1;
        return _points[static_cast<size_t>(index)];
    }

private:
    std::vector<Vec2> _points;
};

const Color4F kRed(1, 0, 0, 1);
const Color4F kGreen(0, 1, 0, 1);
const Color4F kBlue(0, 0, 1, 1);
const Color4F kWhite(1, 1, 1, 1);
// Zero alpha serves as "no fill" or "no border" in the polygon tests, and as the colour that
// erases in the blend test.
const Color4F kClear(0, 0, 0, 0);

// Packed with red in the top byte and alpha in the lowest. A pixel nothing was drawn on therefore
// compares equal to 0u.
constexpr uint32_t kRedPixel = 0xff0000ff;
constexpr uint32_t kGreenPixel = 0x00ff00ff;
constexpr uint32_t kBluePixel = 0x0000ffff;

} // namespace

TEST_F(DrawGLTest, FreshAndClearedNodesAddNoCommand)
{
    DrawNodeProbe* node = DrawNodeProbe::create();
    // The starting capacities are pinned because the growth test computes its expected sizes from
    // 512 and 64.
    EXPECT_EQ(node->triangleCapacity(), 512);
    EXPECT_EQ(node->pointCapacity(), 64);
    EXPECT_EQ(node->lineCapacity(), 256);
    render(node);
    EXPECT_EQ(batches(), 0);

    node->drawDot(Vec2(64, 64), 10, kRed);
    // A coordinate ending in .5 is the centre of a pixel, so the point and the line below fall on
    // whole pixels instead of the border between two.
    node->drawPoint(Vec2(10.5f, 10.5f), 3, kGreen);
    node->drawLine(Vec2(0, 100.5f), Vec2(128, 100.5f), kBlue);
    render(node);
    EXPECT_EQ(batches(), 3) << "one command per non-empty buffer";
    // The dot is two triangles, the point one vertex and the line two: 9 together.
    EXPECT_EQ(vertices(), 6 + 1 + 2);

    node->clear();
    EXPECT_EQ(node->triangleCount(), 0);
    EXPECT_EQ(node->lineCount(), 0);
    EXPECT_EQ(node->pointCount(), 0);
    EXPECT_EQ(node->triangleCapacity(), 512) << "memory stays";
    render(node);
    EXPECT_EQ(batches(), 0);
    // Holds only if render() starts from an empty surface, since the dot was drawn here a frame
    // earlier. The other multi-frame checks lean on this too.
    EXPECT_EQ(pixel(64, 64), 0u);

    // The next shapes are uploaded on the next frame.
    node->drawSolidRect(Vec2(0, 0), Vec2(20, 20), kGreen);
    // The new rectangle needs as many vertices as the old dot, 6, so stale data in the GL buffer
    // would show up as the dot.
    render(node);
    EXPECT_EQ(pixel(10, 10), kGreenPixel);
    EXPECT_EQ(pixel(64, 64), 0u) << "the cleared dot must not come back";
}

TEST_F(DrawGLTest, DotIsADiscCutFromItsSquare)
{
    DrawNodeProbe* node = DrawNodeProbe::create();
    node->drawDot(Vec2(64, 64), 20, kRed);
    // Two triangles cover the square around the disc, and the round shape has to come from the
    // fragment stage.
    EXPECT_EQ(node->triangleCount(), 6);
    render(node);
    EXPECT_EQ(pixel(64, 64), kRedPixel);
    // The offset (12, 12) is about 17 from the centre, inside the radius of 20.
    EXPECT_EQ(pixel(64 + 12, 64 + 12), kRedPixel);
    EXPECT_EQ(pixel(64 + 18, 64), kRedPixel);
    // The offset (17, 17) is about 24 from the centre: beyond the radius, yet still inside the
    // square that reaches 20 each way. A dot drawn as a plain square would fail here.
    EXPECT_EQ(pixel(64 + 17, 64 + 17), 0u) << "corner of the square lies outside the disc";
    EXPECT_EQ(pixel(64 - 17, 64 - 17), 0u);
    EXPECT_EQ(pixel(64 + 22, 64), 0u);
}

TEST_F(DrawGLTest, FourCornerRectShowsItsInscribedEllipse)
{
    DrawNode* node = DrawNode::create();
    // The corners go round the outline in order. The ellipse has its centre at (64, 64) and half
    // axes of 60 and 20.
    node->drawRect(Vec2(4, 44), Vec2(4, 84), Vec2(124, 84), Vec2(124, 44), kBlue);
    render(node);
    EXPECT_EQ(pixel(64, 64), kBluePixel);
    EXPECT_EQ(pixel(10, 64), kBluePixel) << "the long axis reaches the ends";
    // Measured in half axes this is (56/60)² + (16/20)², about 1.51. Above 1 means outside the
    // ellipse, although the point is inside the rectangle.
    EXPECT_EQ(pixel(8, 48), 0u) << "corners are cut";
    EXPECT_EQ(pixel(120, 80), 0u);
}

TEST_F(DrawGLTest, SegmentHasWidthAndRoundCaps)
{
    DrawNodeProbe* node = DrawNodeProbe::create();
    // The last number is a radius, so the body covers y from 56 to 72, twice 8 in all.
    node->drawSegment(Vec2(30, 64), Vec2(90, 64), 8, kGreen);
    // Six triangles for the body and both caps.
    EXPECT_EQ(node->triangleCount(), 18);
    render(node);
    EXPECT_EQ(pixel(60, 64), kGreenPixel);
    // 6 above the axis is inside the radius of 8, while y = 74 further down is 10 away and must
    // stay empty.
    EXPECT_EQ(pixel(60, 70), kGreenPixel);
    EXPECT_EQ(pixel(60, 57), kGreenPixel);
    EXPECT_EQ(pixel(60, 74), 0u);
    EXPECT_EQ(pixel(60, 53), 0u);
    // Past the ends: half discs, not squares.
    EXPECT_EQ(pixel(24, 64), kGreenPixel);
    EXPECT_EQ(pixel(96, 64), kGreenPixel);
    // 6 before the end and 6 above the axis is about 8.5 from the end point, just outside a round
    // cap of 8. A square cap would cover it.
    EXPECT_EQ(pixel(24, 70), 0u);
    EXPECT_EQ(pixel(96, 58), 0u);
    EXPECT_EQ(pixel(100, 64), 0u);

    // A diagonal segment keeps its width across the direction.
    node->clear();
    // Reuses the cleared node, so the horizontal segment must be gone as well.
    node->drawSegment(Vec2(20, 20), Vec2(108, 108), 4, kGreen);
    render(node);
    EXPECT_EQ(pixel(64, 64), kGreenPixel);
    // The distance from the diagonal is 4/√2, about 2.8, within the radius of 4.
    EXPECT_EQ(pixel(66, 62), kGreenPixel);
    // Here the distance is 16/√2, about 11.3. The pixel also lay inside the band of the cleared
    // segment, so leftovers would be noticed.
    EXPECT_EQ(pixel(72, 56), 0u);
}

TEST_F(DrawGLTest, PolygonFillAndBorderStraddlingTheOutline)
{
    const Vec2 square[4] = {Vec2(40, 40), Vec2(88, 40), Vec2(88, 88), Vec2(40, 88)};
    DrawNodeProbe* node = DrawNodeProbe::create();
    // The border width counts to each side of the outline, which makes the band 4 wide for a width
    // of 2.
    node->drawPolygon(square, 4, kBlue, 2, kRed);
    // An n-sided polygon takes n - 2 triangles for the fill and 2 per edge for the border, 3n - 2
    // in all. For the square that is 2 + 8 = 10 triangles, or 30 vertices.
    EXPECT_EQ(node->triangleCount(), 3 * (3 * 4 - 2));
    render(node);
    EXPECT_EQ(pixel(64, 64), kBluePixel);
    EXPECT_EQ(pixel(64, 80), kBluePixel);
    // Top edge at y = 88: the border covers 86 .. 90.
    EXPECT_EQ(pixel(64, 88), kRedPixel);
    EXPECT_EQ(pixel(64, 86), kRedPixel);
    EXPECT_EQ(pixel(64, 89), kRedPixel);
    // The last row of fill below the border, which starts at 86.
    EXPECT_EQ(pixel(64, 85), kBluePixel);
    EXPECT_EQ(pixel(64, 91), 0u);
    // Left edge and a mitred corner.
    EXPECT_EQ(pixel(39, 64), kRedPixel);
    EXPECT_EQ(pixel(36, 64), 0u);
    // Outside both the top and the left edge by about one pixel. Strips that ended at the corner
    // point would leave a notch here, so red shows that they extend to meet.
    EXPECT_EQ(pixel(39, 89), kRedPixel);

    // Only the fill without a visible border.
    const struct
    {
        float width;
        // A visible width with a transparent colour, a zero width and a negative width must each
        // suppress the border.
        Color4F border;
    } fillOnly[] = {{2, kClear}, {0, kRed}, {-1, kRed}};
    for (const auto& c : fillOnly) {
        DrawNodeProbe* plain = DrawNodeProbe::create();
        plain->drawPolygon(square, 4, kBlue, c.width, c.border);
        // 6 vertices instead of 30: the border triangles are not even stored.
        EXPECT_EQ(plain->triangleCount(), 3 * (4 - 2)) << "width " << c.width;
        render(plain);
        EXPECT_EQ(pixel(64, 89), 0u) << "width " << c.width;
        // With a border this row would be red, as the band reaches down to 86.
        EXPECT_EQ(pixel(64, 87), kBluePixel) << "width " << c.width;
    }
}

TEST_F(DrawGLTest, OutlineOnlyPolygonLeavesTheInsideEmpty)
{
    const Vec2 triangle[3] = {Vec2(20, 20), Vec2(108, 20), Vec2(64, 108)};
    DrawNode* node = DrawNode::create();
    // The opposite case: a transparent fill with a visible border. The bottom edge at y = 20
    // covers 18.5 to 21.5.
    node->drawPolygon(triangle, 3, kClear, 1.5f, kGreen);
    render(node);
    // At this height the triangle spans x from 35 to 93, so the point is well inside it.
    EXPECT_EQ(pixel(64, 50), 0u);
    EXPECT_EQ(pixel(64, 20), kGreenPixel);
}

TEST_F(DrawGLTest, SolidShapes)
{
    DrawNodeProbe* node = DrawNodeProbe::create();
    node->drawSolidCircle(Vec2(40, 40), 30, 0, 64, kRed);
    // 64 outline points need 62 triangles without a centre vertex. The counts below add up because
    // all three shapes go into the same buffer.
    EXPECT_EQ(node->triangleCount(), 3 * (64 - 2));
    node->drawTriangle(Vec2(80, 80), Vec2(128, 80), Vec2(80, 128), kGreen);
    EXPECT_EQ(node->triangleCount(), 3 * 62 + 3);
    node->drawSolidRect(Vec2(100, 4), Vec2(124, 20), kBlue);
    EXPECT_EQ(node->triangleCount(), 3 * 62 + 3 + 6);
    render(node);
    EXPECT_EQ(pixel(40, 40), kRedPixel);
    EXPECT_EQ(pixel(40 + 27, 40), kRedPixel);
    // The offset (20, 20) is about 28.3 from the centre and inside the radius of 30; (24, 24) on
    // the next line is about 33.9 and outside.
    EXPECT_EQ(pixel(40 + 20, 40 + 20), kRedPixel);
    EXPECT_EQ(pixel(40 + 24, 40 + 24), 0u);
    EXPECT_EQ(pixel(40 + 33, 40), 0u);
    EXPECT_EQ(pixel(90, 90), kGreenPixel);
    // The long side runs along x + y = 208. This point sums to 220, while (90, 90) sums to 180 and
    // is filled.
    EXPECT_EQ(pixel(110, 110), 0u) << "beyond the triangle's long side";
    EXPECT_EQ(pixel(112, 12), kBluePixel);
    EXPECT_EQ(pixel(112, 24), 0u);

    // Scales stretch the circle into an ellipse.
    DrawNode* ellipse = DrawNode::create();
    // The scales multiply the radius per axis, giving half axes of 60 and 20. So 55 to the right
    // is inside and 24 up is outside.
    ellipse->drawSolidCircle(Vec2(64, 64), 20, 0, 48, 3.0f, 1.0f, kRed);
    render(ellipse);
    EXPECT_EQ(pixel(64 + 55, 64), kRedPixel);
    EXPECT_EQ(pixel(64, 64 + 24), 0u);
}

TEST_F(DrawGLTest, PremultipliedColoursWithTheDefaultBlend)
{
    DrawNode* node = DrawNode::create();
    // This blend adds the source colour as it is, so it expects colours already multiplied by
    // their alpha.
    EXPECT_EQ(node->getBlendFunc(), (BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}));
    node->drawSolidRect(Vec2(0, 0), Vec2(64, 64), Color4F(1, 0, 0, 0.5f));
    render(node);
    const talp::test::Pixel p = talp::test::readPixel(32, 32);
    // Full red at alpha 0.5 must arrive as 0.5 * 255, about 127. Without the multiplication it
    // would read 255. The tolerance of 2 allows for rounding.
    EXPECT_NEAR(p.r, 127, 2);
    EXPECT_NEAR(p.a, 127, 2);

    // Overlapping shapes: the second covers the first where it is opaque,
    // and with (ONE, ZERO) a transparent one replaces what is below.
    DrawNode* replace = DrawNode::create();
    // Source times one and destination times zero: each fragment overwrites what is there, even
    // with zero alpha. Under the default blend the clear rectangle would leave the red unchanged.
    replace->setBlendFunc(BlendFunc{GL_ONE, GL_ZERO});
    replace->drawSolidRect(Vec2(0, 0), Vec2(64, 64), kRed);
    // Must be added second, since shapes in one buffer are drawn in the order they were added.
    replace->drawSolidRect(Vec2(32, 32), Vec2(64, 64), kClear);
    render(replace);
    EXPECT_EQ(pixel(16, 16), kRedPixel);
    EXPECT_EQ(pixel(48, 48), 0u);
}

TEST_F(DrawGLTest, LinesRectanglesAndPolylines)
{
    DrawNodeProbe* node = DrawNodeProbe::create();
    node->drawLine(Vec2(0, 10.5f), Vec2(128, 10.5f), kRed);
    EXPECT_EQ(node->lineCount(), 2);
    node->drawRect(Vec2(20.5f, 30.5f), Vec2(100.5f, 60.5f), kGreen);
    // Four edges with two vertices each; corners are not shared.
    EXPECT_EQ(node->lineCount(), 2 + 8);
    render(node);
    // Both shapes sit in the line buffer and carry their colour per vertex, so two colours still
    // make one command.
    EXPECT_EQ(batches(), 1);
    // Counting over a band of rows accepts a driver that drops a pixel at an end of the line.
    EXPECT_GT(talp::test::countPixels(0, 9, 128, 12, [](const talp::test::Pixel& p) { return p.r == 255; }), 120);
    EXPECT_GT(litAround(60, 30, 1), 0) << "bottom edge";
    EXPECT_GT(litAround(60, 60, 1), 0) << "top edge";
    EXPECT_GT(litAround(20, 45, 1), 0) << "left edge";
    EXPECT_GT(litAround(100, 45, 1), 0) << "right edge";
    // The nearest edges are 15 away, so a lit pixel here could only come from a fill.
    EXPECT_EQ(litAround(60, 45, 5), 0) << "outlines only";

    // The closing edge exists only for a closed polygon.
    const Vec2 pts[4] = {Vec2(20.5f, 80.5f), Vec2(100.5f, 80.5f), Vec2(100.5f, 120.5f), Vec2(20.5f, 120.5f)};
    DrawNodeProbe* open = DrawNodeProbe::create();
    open->drawPoly(pts, 4, false, kWhite);
    // Four points make three edges, hence 6 vertices; closing the shape adds the fourth and makes
    // 8.
    EXPECT_EQ(open->lineCount(), 6);
    render(open);
    // On the left edge, which joins the last point to the first and so exists only in the closed
    // case.
    EXPECT_EQ(litAround(20, 100, 1), 0);
    EXPECT_GT(litAround(100, 100, 1), 0);
    DrawNodeProbe* closed = DrawNodeProbe::create();
    closed->drawPoly(pts, 4, true, kWhite);
    EXPECT_EQ(closed->lineCount(), 8);
    render(closed);
    EXPECT_GT(litAround(20, 100, 1), 0);

    // Too few points for a line add nothing.
    DrawNodeProbe* few = DrawNodeProbe::create();
    // Even with closing requested, a single point must not produce a segment back to itself.
    few->drawPoly(pts, 1, true, kWhite);
    few->drawPoly(pts, 0, false, kWhite);
    // The null pointer comes with a count that looks valid, so the pointer has to be tested on its
    // own before any read.
    few->drawPoly(nullptr, 4, false, kWhite);
    EXPECT_EQ(few->lineCount(), 0);
}

TEST_F(DrawGLTest, CircleOutlineWithAndWithoutLineToCentre)
{
    DrawNodeProbe* node = DrawNodeProbe::create();
    node->drawCircle(Vec2(64, 64), 40, 0, 32, false, kRed);
    // One edge more than the 32 segments, so 66 vertices. Code that counts on exactly two vertices
    // per segment would be wrong here.
    EXPECT_EQ(node->lineCount(), 2 * 33);
    render(node);
    EXPECT_GT(litAround(104, 64, 1), 0);
    EXPECT_GT(litAround(64, 24, 1), 0);
    // Halfway between the centre and the first point at angle 0, where the spoke of the next node
    // passes.
    EXPECT_EQ(litAround(84, 64, 4), 0) << "no line to the centre";

    DrawNodeProbe* spoke = DrawNodeProbe::create();
    spoke->drawCircle(Vec2(64, 64), 40, 0, 32, true, kRed);
    // Taking in the centre adds exactly one more edge: 34, or 68 vertices.
    EXPECT_EQ(spoke->lineCount(), 2 * 34);
    render(spoke);
    EXPECT_GT(litAround(84, 64, 1), 0) << "the spoke from the first point to the centre";

    DrawNodeProbe* stretched = DrawNodeProbe::create();
    stretched->drawCircle(Vec2(64, 64), 20, 0, 32, false, 3.0f, 1.0f, kRed);
    render(stretched);
    // The radius of 20 times 3 along x ends at 64 + 60; along y it stays 20 and ends at 84.
    EXPECT_GT(litAround(124, 64, 1), 0);
    EXPECT_GT(litAround(64, 84, 1), 0);
}

TEST_F(DrawGLTest, BezierCurvesFollowTheirFormulas)
{
    DrawNodeProbe* quad = DrawNodeProbe::create();
    quad->drawQuadBezier(Vec2(10, 10), Vec2(64, 118), Vec2(118, 10), 20, kGreen);
    EXPECT_EQ(quad->lineCount(), 2 * 20);
    EXPECT_EQ(quad->line(0).vertices, Vec2(10, 10));
    // Entry 39, the second vertex of the last segment. Both ends are compared without a tolerance,
    // so they must not drift from the given points.
    EXPECT_EQ(quad->line(2 * 20 - 1).vertices, Vec2(118, 10));
    // Point 10 is t = 0.5: (64, 64).
    EXPECT_NEAR(quad->line(2 * 10).vertices.x, 64, 1e-3);
    // Entry 20 starts segment 10 of 20. Its height is 0.25 * 10 + 0.5 * 118 + 0.25 * 10 = 64.
    EXPECT_NEAR(quad->line(2 * 10).vertices.y, 64, 1e-3);
    render(quad);
    EXPECT_GT(litAround(64, 64, 1), 0);
    // The curve peaks at 64, far below its control point at 118.
    EXPECT_EQ(litAround(64, 100, 6), 0) << "the control point is not on the curve";

    DrawNodeProbe* cubic = DrawNodeProbe::create();
    cubic->drawCubicBezier(Vec2(10, 64), Vec2(40, 120), Vec2(88, 8), Vec2(118, 64), 16, kGreen);
    EXPECT_EQ(cubic->lineCount(), 2 * 16);
    // Entry 16 starts segment 8 of 16, so t = 0.5 and x = (10 + 3 * 40 + 3 * 88 + 118) / 8 = 64.
    EXPECT_NEAR(cubic->line(2 * 8).vertices.x, 64, 1e-3);
    EXPECT_NEAR(cubic->line(2 * 8).vertices.y, 64, 1e-3);
    // t = 0.25: (1-t)^3 o + 3(1-t)^2 t c1 + 3(1-t) t^2 c2 + t^3 d.
    const float t = 0.25f, u = 0.75f;
    // Gives 27 + 50.625 + 1.125 + 1 = 79.75. Swapped control points would give 48.25 here but the
    // same value at t = 0.5, so the midpoint alone would not reveal the mistake.
    EXPECT_NEAR(cubic->line(2 * 4).vertices.y,
                u * u * u * 64 + 3 * u * u * t * 120 + 3 * u * t * t * 8 + t * t * t * 64, 1e-3);
    render(cubic);
    EXPECT_GT(litAround(64, 64, 1), 0);

    DrawNodeProbe* none = DrawNodeProbe::create();
    none->drawQuadBezier(Vec2(0, 0), Vec2(1, 1), Vec2(2, 2), 0, kGreen);
    none->drawCubicBezier(Vec2(0, 0), Vec2(1, 1), Vec2(2, 2), Vec2(3, 3), 0, kGreen);
    none->drawCircle(Vec2(0, 0), 5, 0, 0, true, kGreen);
    none->drawSolidCircle(Vec2(0, 0), 5, 0, 0, kGreen);
    // Both counts are needed, as the solid circle goes to the triangle buffer and the others to
    // the line buffer.
    EXPECT_EQ(none->lineCount() + none->triangleCount(), 0) << "zero segments draw nothing";
}

TEST_F(DrawGLTest, SplinesPassThroughTheirControlPoints)
{
    ControlPoints points({Vec2(20, 20), Vec2(64, 100), Vec2(108, 20)});
    DrawNodeProbe* spline = DrawNodeProbe::create();
    spline->drawCardinalSpline(&points, 0.2f, 30, kBlue);
    EXPECT_EQ(spline->lineCount(), 2 * 30);
    EXPECT_EQ(spline->line(0).vertices, Vec2(20, 20));
    // Each of the three points gets an equal share of the 30 segments, so segment 10 starts at the
    // second point.
    EXPECT_NEAR(spline->line(2 * 10).vertices.x, 64, 1e-2);
    EXPECT_NEAR(spline->line(2 * 10).vertices.y, 100, 1e-2);
    EXPECT_NEAR(spline->line(2 * 30 - 1).vertices.x, 108, 1e-3);
    render(spline);
    EXPECT_GT(litAround(64, 100, 1), 0);

    // Catmull-Rom is the cardinal spline at tension 0.5.
    DrawNodeProbe* catmull = DrawNodeProbe::create();
    catmull->drawCatmullRom(&points, 30, kBlue);
    DrawNodeProbe* cardinal = DrawNodeProbe::create();
    cardinal->drawCardinalSpline(&points, 0.5f, 30, kBlue);
    // Fatal on purpose: the loop below reads both buffers with one count and would run past the
    // shorter one.
    ASSERT_EQ(catmull->lineCount(), cardinal->lineCount());
    bool differs = false;
    for (int i = 0; i < catmull->lineCount(); ++i)
        differs |= catmull->line(i).vertices != cardinal->line(i).vertices;
    EXPECT_FALSE(differs);
    // The tension shapes the curve between the points.
    EXPECT_NE(spline->line(2 * 5).vertices, cardinal->line(2 * 5).vertices);

    // One point: every sample is that point; no points: nothing.
    ControlPoints single({Vec2(50, 50)});
    DrawNodeProbe* dot = DrawNodeProbe::create();
    // With one point the clamping in pointAt returns it for every neighbour asked for, and the 4
    // segments have zero length.
    dot->drawCardinalSpline(&single, 0.5f, 4, kBlue);
    EXPECT_EQ(dot->lineCount(), 8);
    EXPECT_EQ(dot->line(5).vertices, Vec2(50, 50));
    ControlPoints empty({});
    DrawNodeProbe* nothing = DrawNodeProbe::create();
    // The count has to be checked before any point is read, because pointAt cannot serve an empty
    // list.
    nothing->drawCardinalSpline(&empty, 0.5f, 4, kBlue);
    // The cast supplies the type of the point list, which a bare nullptr would not.
    nothing->drawCatmullRom(static_cast<ControlPoints*>(nullptr), 4, kBlue);
    EXPECT_EQ(nothing->lineCount(), 0);
}

TEST_F(DrawGLTest, PointsShareTheLastColourAndSize)
{
    DrawNodeProbe* node = DrawNodeProbe::create();
    node->drawPoint(Vec2(20.5f, 20.5f), 5.7f, kRed);
    // 5.7 is cut to 5, not rounded to 6.
    EXPECT_EQ(node->pointSize(), 5);
    const Vec2 more[2] = {Vec2(60.5f, 20.5f), Vec2(100.5f, 20.5f)};
    node->drawPoints(more, 2, kGreen);
    EXPECT_EQ(node->pointCount(), 3);
    EXPECT_EQ(node->pointSize(), 5) << "drawPoints leaves the size";
    // Red has no green part, so 1 shows that the second call replaced the colour of the node.
    EXPECT_EQ(node->pointColor().g, 1.0f);
    render(node);
    for (int x : {20, 60, 100}) {
        // Includes the point at 20 that was added as red: one colour applies to the whole point
        // buffer when it is drawn.
        EXPECT_EQ(pixel(x, 20), kGreenPixel) << "x " << x;
        // A size of 5 around 20.5 covers 18 to 23, so pixel 22 is the last one lit and 24 is
        // outside.
        EXPECT_EQ(pixel(x + 2, 20), kGreenPixel) << "5 pixels wide, x " << x;
        EXPECT_EQ(pixel(x + 4, 20), 0u) << "x " << x;
    }
}

TEST_F(DrawGLTest, BuffersGrowByTheLargerOfCapacityAndNeed)
{
    DrawNodeProbe* node = DrawNodeProbe::create();
    // 171 triangles are 513 vertices, one more than the initial 512, which forces exactly one
    // growth.
    for (int i = 0; i < 171; ++i)
        node->drawTriangle(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), kRed);
    EXPECT_EQ(node->triangleCount(), 513);
    // The last triangle needs only 3 more, so the buffer grows by its capacity: 512 + 512.
    EXPECT_EQ(node->triangleCapacity(), 1024);

    // A large append grows by what it needs.
    std::vector<Vec2> many(3000, Vec2(64.5f, 64.5f));
    node->drawPoints(many.data(), static_cast<unsigned>(many.size()), kRed);
    // Here the need of 3000 exceeds the capacity of 64, so the need is what gets added.
    EXPECT_EQ(node->pointCapacity(), 64 + 3000);
    // Every vertex is still drawn after the growth.
    node->drawSolidRect(Vec2(0, 0), Vec2(16, 16), kBlue);
    render(node);
    // 519 triangle vertices plus 3000 points. Vertices lost while the memory moved or was uploaded
    // would lower the sum.
    EXPECT_EQ(vertices(), 513 + 6 + 3000);
    EXPECT_EQ(pixel(8, 8), kBluePixel);
}

TEST_F(DrawGLTest, ShapesAddedAfterTheFirstFrameAreUploaded)
{
    DrawNode* node = DrawNode::create();
    node->drawDot(Vec2(20, 20), 8, kRed);
    render(node);
    EXPECT_EQ(pixel(20, 20), kRedPixel);

    // The line buffer was empty at the first frame.
    node->drawCircle(Vec2(80, 80), 30, 0, 40, false, kGreen);
    // This one extends a buffer that was already uploaded, while the circle fills one that was
    // empty.
    node->drawDot(Vec2(100, 20), 8, kBlue);
    render(node);
    EXPECT_GT(litAround(110, 80, 1), 0);
    EXPECT_EQ(pixel(100, 20), kBluePixel);
    // The upload for the second frame must still contain what the first frame drew.
    EXPECT_EQ(pixel(20, 20), kRedPixel);
}

TEST_F(DrawGLTest, NodeTransformMovesTheShapes)
{
    DrawNode* node = DrawNode::create();
    node->drawSolidRect(Vec2(0, 0), Vec2(10, 10), kRed);
    // With the scale of 2 below, the rectangle covers x from 50 to 70 and y from 60 to 80.
    node->setPosition(Vec2(50, 60));
    node->setScale(2.0f);
    render(node);
    EXPECT_EQ(pixel(5, 5), 0u);
    EXPECT_EQ(pixel(55, 65), kRedPixel);
    // Covered only when scaled; moved alone, the rectangle would end at (60, 70).
    EXPECT_EQ(pixel(68, 78), kRedPixel);
    EXPECT_EQ(pixel(72, 82), 0u);
}

TEST_F(DrawGLTest, DrawsWithoutVertexArrayObjects)
{
    // A driver without the extension: the node points the attributes itself on every draw.
    const auto gen = glext::genVertexArraysOES;
    const auto bind = glext::bindVertexArrayOES;
    const auto del = glext::deleteVertexArraysOES;
    // Must run while the extension functions are still there. Afterwards no array object could be
    // unbound, and the one left bound would receive the attribute setup.
    GL::bindVAO(0);
    glext::genVertexArraysOES = nullptr;
    glext::bindVertexArrayOES = nullptr;
    glext::deleteVertexArraysOES = nullptr;
    {
        DrawNode* node = DrawNode::create();
        // The extra reference keeps the node alive through the block even if its autorelease takes
        // effect earlier; release() at the end balances it.
        node->retain();
        node->drawDot(Vec2(20, 20), 10, kRed);
        node->drawPoint(Vec2(60.5f, 20.5f), 3, kGreen);
        node->drawLine(Vec2(0, 100.5f), Vec2(128, 100.5f), kBlue);
        render(node);
        EXPECT_EQ(pixel(20, 20), kRedPixel);
        // About 11 from the centre, beyond the radius of 10 but inside the square, so the round
        // cut must work on this path too.
        EXPECT_EQ(pixel(20 + 8, 20 + 8), 0u);
        EXPECT_EQ(pixel(60, 20), kGreenPixel);
        EXPECT_GT(litAround(64, 100, 1), 0);
        node->release();
    }
    // The pointers are global, so later tests depend on getting them back. The checks above are
    // all EXPECT, which never leaves the function early; an ASSERT could skip this.
    glext::genVertexArraysOES = gen;
    glext::bindVertexArrayOES = bind;
    glext::deleteVertexArraysOES = del;
}
