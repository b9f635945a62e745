// One antialiased vector shape (points, a polyline or polygon, rectangles,
// circles, a Bézier curve or an arc) stroked and optionally filled through the
// vector canvas, from a custom command inside the renderer. Every draw call
// replaces the shape; colours, widths and flags persist until a call sets them.
#pragma once

#include "talp/extra/nvg/NVGNode.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/Rect.h"
#include "talp/foundation/Types.h"
#include "talp/foundation/Vec2.h"
#include "talp/render/CustomCommand.h"

#include <vector>

namespace talp {
namespace extension {

class NVGDrawNode : public NVGNode
{
public:
    enum DrawMode
    {
        None = 0,
        Points = 1,
        Polyline = 2,
        Rects = 3,
        Circles = 4,
        Bezier = 5,
        Arc = 6,
    };

    TP_CREATE_FUNC(NVGDrawNode);
    ~NVGDrawNode() override;

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    void drawPoint(const Vec2& point, const Color4F& color);
    void drawPoints(const Vec2* points, unsigned int count, const Color4F& color);
    void drawLine(const Vec2& from, const Vec2& to, const Color4F& color);
    void drawPolygon(const Vec2* points, int count, bool closePolygon, const Color4F& color);
    void drawSolidPolygon(const Vec2* points, int count, const Color4F& color);
    void drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawRect(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4, const Color4F& color);
    void drawRect(const Rect& rect, const Color4F& color);
    void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawCircle(const Vec2& center, float radius, const Color4F& color);
    // angle, segments, drawLineToCenter and the scales do not change the drawn circle.
    void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                    float scaleX, float scaleY, const Color4F& color);
    void drawSolidCircle(const Vec2& center, float radius, const Color4F& color);
    void drawDot(const Vec2& center, float radius, const Color4F& color);
    void drawQuadBezier(const Vec2& from, const Vec2& control, const Vec2& to, const Color4F& color);
    void drawCubicBezier(const Vec2& from, const Vec2& control1, const Vec2& control2, const Vec2& to,
                         const Color4F& color);
    // Angles in degrees; direction 2 is clockwise, anything else counter-clockwise.
    void drawArc(const Vec2& center, float radius, float startAngle, float endAngle, int direction,
                 const Color4F& color);

    void setLineColor(const Color4F& color) { _lineColor = color; }
    void setFillColor(const Color4F& color) { _fillColor = color; }
    void setFill(bool fill) { _fillEnabled = fill; }
    void setLineWidth(float width) { _lineWidth = width; }
    void setRadius(float radius) { _radius = radius; }
    void setOpacityf(float opacity);
    void addPoint(const Vec2& point) { _points.push_back(point); }
    void setPoints(const Vec2* points, int count);
    void clear();

    int getDrawMode() const { return _drawMode; }
    const std::vector<Vec2>& getPoints() const { return _points; }
    const std::vector<Rect>& getRects() const { return _rects; }
    const Color4F& getLineColor() const { return _lineColor; }
    const Color4F& getFillColor() const { return _fillColor; }
    float getRadius() const { return _radius; }
    float getLineWidth() const { return _lineWidth; }
    float getArcStartAngle() const { return _arcStartAngle; }
    float getArcEndAngle() const { return _arcEndAngle; }
    float getArcDirection() const { return _arcDirection; }
    bool isFillEnabled() const { return _fillEnabled; }
    bool isClosed() const { return _closed; }

protected:
    NVGDrawNode() = default;
    void onDraw(const Mat4& transform, uint32_t flags);
    void setPointList(const Vec2* points, int count);
    void noFill() { _fillColor.a = -1; }

    CustomCommand _command;
    int _drawMode = None;
    std::vector<Vec2> _points;
    // The stroke's default alpha is 255, not 1: colours reach the canvas as they are.
    Color4F _lineColor{0, 0, 0, 255};
    Color4F _fillColor{0, 0, 0, -1};
    float _radius = 0;
    float _arcStartAngle = 0;
    float _arcEndAngle = 0;
    float _arcDirection = 0;
    float _lineWidth = 0;
    std::vector<Rect> _rects;
    bool _fillEnabled = false;
    bool _closed = false;
};

} // namespace extension
} // namespace talp
