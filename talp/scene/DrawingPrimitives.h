// Immediate drawing of untextured shapes with GL calls, for code that already
// runs inside a custom render command. The functions share one program, a
// current colour and a current point size.
#pragma once

#include <cstddef>
#include <vector>

#include "talp/foundation/Types.h"
#include "talp/foundation/Vec2.h"

namespace talp {
namespace DrawPrimitives {

// Fetches the shared program once; every drawing function runs it first.
void init();
// Releases the shared program; the next drawing call fetches it again.
void free();

void drawPoint(const Vec2& point);
void drawPoints(const Vec2* points, unsigned int numberOfPoints);
void drawLine(const Vec2& origin, const Vec2& destination);
void drawRect(const Vec2& origin, const Vec2& destination);
void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
void drawPoly(const Vec2* vertices, unsigned int numOfVertices, bool closePolygon);
void drawSolidPoly(const Vec2* poli, unsigned int numberOfPoints, const Color4F& color);
void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                float scaleX, float scaleY);
void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX, float scaleY);
void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments);
void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                     unsigned int segments);
void drawCardinalSpline(const std::vector<Vec2>& points, float tension, unsigned int segments);
// Control points of a spline: any list with count() and pointAt(index), such as
// the spline actions' PointArray.
template <typename ControlPoints> void drawCardinalSpline(ControlPoints* config, float tension, unsigned int segments)
{
    if (!config) return;
    std::vector<Vec2> points;
    const auto n = config->count();
    for (decltype(config->count()) i = 0; i < n; ++i)
        points.push_back(config->pointAt(i));
    drawCardinalSpline(points, tension, segments);
}
template <typename ControlPoints> void drawCatmullRom(ControlPoints* points, unsigned int segments)
{
    drawCardinalSpline(points, 0.5f, segments);
}

void drawColor4F(float r, float g, float b, float a);
void drawColor4B(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// Stored in pixels: the size times the content scale factor.
void setPointSize(float pointSize);

namespace detail {
// The point formulas shared with the draw node. Each fills the out array.
// count points on the ellipse, point i at angle i * 2pi / segments + angle.
void circlePoints(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX, float scaleY,
                  unsigned int count, Vec2* out);
// segments + 1 points each.
void quadBezierPoints(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments,
                      Vec2* out);
void cubicBezierPoints(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                       unsigned int segments, Vec2* out);
// points must hold at least one control point.
void cardinalSplinePoints(const std::vector<Vec2>& points, float tension, unsigned int segments, Vec2* out);
Vec2 cardinalSplineAt(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float tension, float t);
} // namespace detail

} // namespace DrawPrimitives
} // namespace talp
