/*
 * Keeps one shape as a mode plus lists of points or rectangles, and turns it into vector canvas
 * paths at render time. The shape calls only fill in fields; draw queues a custom command, and its
 * callback onDraw traces the path for the current mode, fills it, strokes it and resets GL
 * bindings. Points stay in node space until onDraw converts them, so moving the node needs no new
 * shape call. A negative alpha marks the fill or the stroke as switched off.
 */
#include "talp/extra/nvg/NVGDrawNode.h"

#include "talp/render/GLStateCache.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "talp/vector/VectorCanvas.h"

#include <new>

namespace talp {
namespace extension {

namespace {
const float kPi = 3.14159265358979323846f;

vector::Color toCanvas(const Color4F& c)
{
    return vector::Color{c.r, c.g, c.b, c.a};
}
} // namespace

NVGDrawNode::~NVGDrawNode() = default;

// A null pointer or a count of 0 or less leaves the list empty, so no point of the old shape
// remains.
void NVGDrawNode::setPointList(const Vec2* points, int count)
{
    _points.clear();
    if (!points || count <= 0) return;
    _points.assign(points, points + count);
}

void NVGDrawNode::drawPoint(const Vec2& point, const Color4F& color)
{
    _drawMode = Points;
    _points.assign(1, point);
    _radius = 1;
    _lineColor = color;
    noFill();
}

void NVGDrawNode::drawPoints(const Vec2* points, unsigned int count, const Color4F& color)
{
    _drawMode = Points;
    setPointList(points, int(count));
    _radius = 1;
    _lineColor = color;
    noFill();
}

void NVGDrawNode::drawLine(const Vec2& from, const Vec2& to, const Color4F& color)
{
    _drawMode = Polyline;
    _points = {from, to};
    _lineColor = color;
    noFill();
}

void NVGDrawNode::drawPolygon(const Vec2* points, int count, bool closePolygon, const Color4F& color)
{
    _drawMode = Polyline;
    setPointList(points, count);
    _radius = 1;
    _lineColor = color;
    _closed = closePolygon;
}

// The stroke colour is not touched, so the outline keeps the colour of an earlier call or the
// default.
void NVGDrawNode::drawSolidPolygon(const Vec2* points, int count, const Color4F& color)
{
    _drawMode = Polyline;
    setPointList(points, count);
    _fillColor = color;
    _fillEnabled = true;
    _closed = true;
}

void NVGDrawNode::drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    _drawMode = Rects;
    _points.clear();
    // The corners (10, 20) and (110, 70) become origin (10, 20) with size 100 by 50.
    _rects.assign(1, Rect(origin.x, origin.y, destination.x - origin.x, destination.y - origin.y));
    _lineColor = color;
}

// Uses only the opposite corners p1 and p3; the other two have no effect on the rectangle.
void NVGDrawNode::drawRect(const Vec2& p1, const Vec2&, const Vec2& p3, const Vec2&, const Color4F& color)
{
    drawRect(p1, p3, color);
}

void NVGDrawNode::drawRect(const Rect& rect, const Color4F& color)
{
    _drawMode = Rects;
    _rects.assign(1, rect);
    _lineColor = color;
}

void NVGDrawNode::drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    _drawMode = Rects;
    _points.clear();
    _rects.assign(1, Rect(origin.x, origin.y, destination.x - origin.x, destination.y - origin.y));
    _fillColor = color;
    _fillEnabled = true;
}

void NVGDrawNode::drawCircle(const Vec2& center, float radius, const Color4F& color)
{
    _drawMode = Circles;
    _points.assign(1, center);
    _radius = radius;
    _lineColor = color;
    noFill();
}

void NVGDrawNode::drawCircle(const Vec2& center, float radius, float, unsigned int, bool, float, float,
                             const Color4F& color)
{
    drawCircle(center, radius, color);
}

void NVGDrawNode::drawSolidCircle(const Vec2& center, float radius, const Color4F& color)
{
    drawCircle(center, radius, color);
    // Must follow drawCircle, which calls noFill and so would wipe the alpha set here.
    _fillColor = color;
    _fillEnabled = true;
}

void NVGDrawNode::drawDot(const Vec2& center, float radius, const Color4F& color)
{
    drawSolidCircle(center, radius, color);
}

void NVGDrawNode::drawQuadBezier(const Vec2& from, const Vec2& control, const Vec2& to, const Color4F& color)
{
    _drawMode = Bezier;
    _points = {from, control, to};
    _lineColor = color;
    noFill();
}

void NVGDrawNode::drawCubicBezier(const Vec2& from, const Vec2& control1, const Vec2& control2, const Vec2& to,
                                  const Color4F& color)
{
    _drawMode = Bezier;
    _points = {from, control1, control2, to};
    _lineColor = color;
    noFill();
}

void NVGDrawNode::drawArc(const Vec2& center, float radius, float startAngle, float endAngle, int direction,
                          const Color4F& color)
{
    _drawMode = Arc;
    _points.assign(1, center);
    _radius = radius;
    _lineColor = color;
    // The canvas gets radians: 90 degrees becomes 90 / 180 * pi, about 1.571.
    _arcStartAngle = startAngle / 180.0f * kPi;
    _arcEndAngle = endAngle / 180.0f * kPi;
    _arcDirection = direction == 2 ? 2.0f : 1.0f;
}

// Replaces both alphas instead of scaling them, and a value of 0 or more also ends the
// switched-off state set by noFill.
void NVGDrawNode::setOpacityf(float opacity)
{
    _lineColor.a = opacity;
    _fillColor.a = opacity;
}

void NVGDrawNode::setPoints(const Vec2* points, int count)
{
    setPointList(points, count);
}

// Radius, line width, closed flag and fill flag survive; the fill stays off through its alpha of
// -1 until a new one is set.
void NVGDrawNode::clear()
{
    _points.clear();
    _rects.clear();
    _drawMode = None;
    _fillColor.a = -1;
    _lineColor = Color4F(0, 0, 0, 255);
}

void NVGDrawNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    _command.init(_globalZOrder);
    // The callback reads the fields when the renderer runs it, so the node must still exist then,
    // and changes made after draw still show up.
    _command.callback = [this, transform, flags]() { onDraw(transform, flags); };
    renderer->addCommand(&_command);
}

void NVGDrawNode::onDraw(const Mat4&, uint32_t)
{
    const Size size = Director::getInstance()->getVisibleSize();
    vector::Canvas* ctx = sharedContext();
    if (!ctx) return;
    ctx->beginFrame(int(size.width), int(size.height), 1.0f);
    ctx->beginPath();
    // The canvas has its origin at the top left.
    auto screen = [&](const Vec2& p) {
        // With a visible height of 640, a world y of 100 becomes 540.
        const Vec2 w = convertToWorldSpace(p);
        return Vec2(w.x, size.height - w.y);
    };
    switch (_drawMode) {
    case Points:
        for (const Vec2& p : _points) {
            const Vec2 s = screen(p);
            ctx->circle(s.x, s.y, 1.0f);
        }
        break;
    case Polyline:
        if (_points.size() >= 2) {
            Vec2 s = screen(_points[0]);
            ctx->moveTo(s.x, s.y);
            for (size_t i = 1; i < _points.size(); ++i) {
                s = screen(_points[i]);
                ctx->lineTo(s.x, s.y);
            }
            if (_closed) ctx->closePath();
        }
        break;
    case Rects:
        for (const Rect& r : _rects) {
            const Vec2 w = convertToWorldSpace(r.origin);
            // The canvas wants the top edge, hence the extra height: y 100 and height 50 on a 640
            // screen give 490. The width and height go in without the node's transform.
            ctx->rect(w.x, size.height - w.y - r.size.height, r.size.width, r.size.height);
        }
        break;
    case Circles:
        for (const Vec2& p : _points) {
            const Vec2 s = screen(p);
            ctx->circle(s.x, s.y, _radius);
        }
        break;
    case Bezier:
        // Three points make a quadratic curve and four a cubic one; other counts add nothing to
        // the path.
        if (_points.size() == 3 || _points.size() == 4) {
            const Vec2 a = screen(_points[0]), b = screen(_points[1]), c = screen(_points[2]);
            ctx->moveTo(a.x, a.y);
            if (_points.size() == 3) {
                ctx->quadTo(b.x, b.y, c.x, c.y);
            } else {
                const Vec2 d = screen(_points[3]);
                ctx->bezierTo(b.x, b.y, c.x, c.y, d.x, d.y);
            }
        }
        break;
    case Arc:
        if (!_points.empty()) {
            const Vec2 s = screen(_points[0]);
            ctx->arc(s.x, s.y, _radius, _arcStartAngle, _arcEndAngle, int(_arcDirection));
        }
        break;
    default:
        break;
    }
    // Both tests count: the flag alone does not fill once noFill has set the alpha to -1. Filling
    // comes first so that the stroke lies on top.
    if (_fillEnabled && _fillColor.a >= 0) {
        ctx->fillColor(toCanvas(_fillColor));
        ctx->fill();
    }
    // A width of 0 or less leaves the canvas's own stroke width in use.
    if (_lineWidth > 0) ctx->strokeWidth(_lineWidth);
    if (_lineColor.a >= 0) {
        ctx->strokeColor(toCanvas(_lineColor));
        ctx->stroke();
    }
    ctx->endFrame();
    // The canvas used its own program and arrays behind the cache.
    GL::bindTexture2D(0);
    GL::enableVertexAttribs(0);
    GL::useProgram(0);
}

} // namespace extension
} // namespace talp
