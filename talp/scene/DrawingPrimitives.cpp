#include "talp/scene/DrawingPrimitives.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "talp/foundation/Log.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"

namespace talp {
namespace DrawPrimitives {

namespace {

// The counts come from scripts: past the draw node's own bound nothing is drawn, and a count
// near the top of its type would wrap the vertex count below.
bool drawableSegments(unsigned int segments)
{
    constexpr unsigned int kMaxSegments = 1u << 24;
    if (segments == 0) return false;
    if (segments > kMaxSegments) {
        return refuse("DrawPrimitives: %u segments are more than %u; nothing is drawn", segments, kMaxSegments);
    }
    return true;
}

GLProgram* s_shader = nullptr;
GLint s_colorLocation = -1;
GLint s_pointSizeLocation = -1;
bool s_initialized = false;
Color4F s_color(1.0f, 1.0f, 1.0f, 1.0f);
float s_pointSize = 1.0f;

constexpr float kTwoPi = 2.0f * 3.14159265358979323846f;

// Program, built-in uniforms and colour for one shape; false without a program.
bool begin(const Color4F& color)
{
    init();
    if (!s_shader) return false;
    s_shader->use();
    s_shader->setUniformsForBuiltins();
    s_shader->setUniformLocationWith4fv(s_colorLocation, &color.r, 1);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION);
    // The vertices come from client memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

void drawArrays(GLenum mode, const Vec2* vertices, GLsizei count)
{
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glDrawArrays(mode, 0, count);
    Renderer* renderer = Director::getInstance()->getRenderer();
    if (renderer) {
        renderer->addBatchCount(1);
        renderer->addVertexCount(count);
    }
}

void drawStrip(GLenum mode, const Vec2* vertices, GLsizei count, const Color4F& color)
{
    if (count <= 0 || !begin(color)) return;
    drawArrays(mode, vertices, count);
}

} // namespace

void init()
{
    if (s_initialized) return;
    s_shader = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    if (!s_shader) return;
    s_shader->retain();
    s_colorLocation = s_shader->getUniformLocation("u_color");
    s_pointSizeLocation = s_shader->getUniformLocation("u_pointSize");
    s_initialized = true;
}

void free()
{
    if (s_shader) s_shader->release();
    s_shader = nullptr;
    s_initialized = false;
}

void drawPoint(const Vec2& point)
{
    if (!begin(s_color)) return;
    s_shader->setUniformLocationWith1f(s_pointSizeLocation, s_pointSize);
    drawArrays(GL_POINTS, &point, 1);
}

void drawPoints(const Vec2* points, unsigned int numberOfPoints)
{
    if (!points || numberOfPoints == 0 || !begin(s_color)) return;
    s_shader->setUniformLocationWith1f(s_pointSizeLocation, s_pointSize);
    drawArrays(GL_POINTS, points, static_cast<GLsizei>(numberOfPoints));
}

void drawLine(const Vec2& origin, const Vec2& destination)
{
    const Vec2 vertices[2] = {origin, destination};
    drawStrip(GL_LINES, vertices, 2, s_color);
}

void drawRect(const Vec2& origin, const Vec2& destination)
{
    drawLine(Vec2(origin.x, origin.y), Vec2(destination.x, origin.y));
    drawLine(Vec2(destination.x, origin.y), Vec2(destination.x, destination.y));
    drawLine(Vec2(destination.x, destination.y), Vec2(origin.x, destination.y));
    drawLine(Vec2(origin.x, destination.y), Vec2(origin.x, origin.y));
}

void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    const Vec2 vertices[4] = {origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y)};
    drawSolidPoly(vertices, 4, color);
}

void drawPoly(const Vec2* vertices, unsigned int numOfVertices, bool closePolygon)
{
    if (!vertices) return;
    drawStrip(closePolygon ? GL_LINE_LOOP : GL_LINE_STRIP, vertices, static_cast<GLsizei>(numOfVertices), s_color);
}

void drawSolidPoly(const Vec2* poli, unsigned int numberOfPoints, const Color4F& color)
{
    if (!poli) return;
    drawStrip(GL_TRIANGLE_FAN, poli, static_cast<GLsizei>(numberOfPoints), color);
}

void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                float scaleX, float scaleY)
{
    if (!drawableSegments(segments)) return;
    std::unique_ptr<Vec2[]> vertices(new (std::nothrow) Vec2[segments + 2]);
    if (!vertices) return;
    detail::circlePoints(center, radius, angle, segments, scaleX, scaleY, segments + 1, vertices.get());
    vertices[segments + 1] = center;
    const unsigned int count = drawLineToCenter ? segments + 2 : segments + 1;
    drawStrip(GL_LINE_STRIP, vertices.get(), static_cast<GLsizei>(count), s_color);
}

void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX, float scaleY)
{
    if (!drawableSegments(segments)) return;
    std::unique_ptr<Vec2[]> vertices(new (std::nothrow) Vec2[segments + 2]);
    if (!vertices) return;
    detail::circlePoints(center, radius, angle, segments, scaleX, scaleY, segments + 1, vertices.get());
    vertices[segments + 1] = center;
    drawStrip(GL_TRIANGLE_FAN, vertices.get(), static_cast<GLsizei>(segments + 1), s_color);
}

void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments)
{
    if (!drawableSegments(segments)) return;
    std::unique_ptr<Vec2[]> vertices(new (std::nothrow) Vec2[segments + 1]);
    if (!vertices) return;
    detail::quadBezierPoints(origin, control, destination, segments, vertices.get());
    drawStrip(GL_LINE_STRIP, vertices.get(), static_cast<GLsizei>(segments + 1), s_color);
}

void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                     unsigned int segments)
{
    if (!drawableSegments(segments)) return;
    std::unique_ptr<Vec2[]> vertices(new (std::nothrow) Vec2[segments + 1]);
    if (!vertices) return;
    detail::cubicBezierPoints(origin, control1, control2, destination, segments, vertices.get());
    drawStrip(GL_LINE_STRIP, vertices.get(), static_cast<GLsizei>(segments + 1), s_color);
}

void drawCardinalSpline(const std::vector<Vec2>& points, float tension, unsigned int segments)
{
    if (points.empty() || !drawableSegments(segments)) return;
    std::unique_ptr<Vec2[]> vertices(new (std::nothrow) Vec2[segments + 1]);
    if (!vertices) return;
    detail::cardinalSplinePoints(points, tension, segments, vertices.get());
    drawStrip(GL_LINE_STRIP, vertices.get(), static_cast<GLsizei>(segments + 1), s_color);
}

void drawColor4F(float r, float g, float b, float a)
{
    s_color = Color4F(r, g, b, a);
}

void drawColor4B(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    s_color = Color4F(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

void setPointSize(float pointSize)
{
    s_pointSize = pointSize * Director::getInstance()->getContentScaleFactor();
}

namespace detail {

void circlePoints(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX, float scaleY,
                  unsigned int count, Vec2* out)
{
    const float coef = kTwoPi / segments;
    for (unsigned int i = 0; i < count; ++i) {
        const float rads = i * coef;
        out[i].x = radius * cosf(rads + angle) * scaleX + center.x;
        out[i].y = radius * sinf(rads + angle) * scaleY + center.y;
    }
}

void quadBezierPoints(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments,
                      Vec2* out)
{
    float t = 0.0f;
    for (unsigned int i = 0; i < segments; ++i) {
        const float u = 1.0f - t;
        out[i].x = u * u * origin.x + 2.0f * u * t * control.x + t * t * destination.x;
        out[i].y = u * u * origin.y + 2.0f * u * t * control.y + t * t * destination.y;
        t += 1.0f / segments;
    }
    out[segments] = destination;
}

void cubicBezierPoints(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                       unsigned int segments, Vec2* out)
{
    float t = 0.0f;
    for (unsigned int i = 0; i < segments; ++i) {
        const float u = 1.0f - t;
        out[i].x = u * u * u * origin.x + 3.0f * u * u * t * control1.x + 3.0f * u * t * t * control2.x +
                   t * t * t * destination.x;
        out[i].y = u * u * u * origin.y + 3.0f * u * u * t * control1.y + 3.0f * u * t * t * control2.y +
                   t * t * t * destination.y;
        t += 1.0f / segments;
    }
    out[segments] = destination;
}

Vec2 cardinalSplineAt(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float tension, float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float s = (1.0f - tension) / 2.0f;
    const float b1 = s * ((-t3 + (2.0f * t2)) - t);
    const float b2 = s * (-t3 + t2) + (2.0f * t3 - 3.0f * t2 + 1.0f);
    const float b3 = s * (t3 - 2.0f * t2 + t) + (-2.0f * t3 + 3.0f * t2);
    const float b4 = s * (t3 - t2);
    return Vec2(p0.x * b1 + p1.x * b2 + p2.x * b3 + p3.x * b4, p0.y * b1 + p1.y * b2 + p2.y * b3 + p3.y * b4);
}

void cardinalSplinePoints(const std::vector<Vec2>& points, float tension, unsigned int segments, Vec2* out)
{
    const int n = static_cast<int>(points.size());
    auto at = [&](int index) -> const Vec2& {
        return points[static_cast<size_t>(std::min(std::max(index, 0), n - 1))];
    };
    const float deltaT = 1.0f / n;
    for (unsigned int i = 0; i < segments + 1; ++i) {
        const float dt = static_cast<float>(i) / segments;
        int p;
        float lt;
        if (dt == 1.0f) {
            p = n - 1;
            lt = 1.0f;
        } else {
            p = static_cast<int>(dt / deltaT);
            lt = (dt - deltaT * static_cast<float>(p)) / deltaT;
        }
        out[i] = cardinalSplineAt(at(p - 1), at(p), at(p + 1), at(p + 2), tension, lt);
    }
}

} // namespace detail

} // namespace DrawPrimitives
} // namespace talp
