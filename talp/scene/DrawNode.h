// A node that collects untextured shapes (dots, segments, polygons, circles,
// curves, points, lines) and draws them every frame until it is cleared.
#pragma once

#include <vector>

#include "talp/foundation/Macros.h"
#include "talp/foundation/Types.h"
#include "talp/platform/GLExtensions.h"
#include "talp/render/CustomCommand.h"
#include "talp/scene/Node.h"

namespace talp {

class DrawNode : public Node
{
public:
    TP_CREATE_FUNC(DrawNode);

    bool init() override;
    void restoreOwnGLProgramState() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // Point buffer.
    void drawPoint(const Vec2& point, const float pointSize, const Color4F& color);
    void drawPoints(const Vec2* position, unsigned int numberOfPoints, const Color4F& color);

    // Line buffer.
    void drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawPoly(const Vec2* poli, unsigned int numberOfPoints, bool closePolygon, const Color4F& color);
    void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                    float scaleX, float scaleY, const Color4F& color);
    void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                    const Color4F& color);
    void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments,
                        const Color4F& color);
    void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                         unsigned int segments, const Color4F& color);
    // Control points of a spline: any list with count() and pointAt(index), such
    // as the spline actions' PointArray.
    template <typename ControlPoints>
    void drawCardinalSpline(ControlPoints* config, float tension, unsigned int segments, const Color4F& color)
    {
        if (config) drawCardinalSpline(controlPoints(config), tension, segments, color);
    }
    template <typename ControlPoints>
    void drawCatmullRom(ControlPoints* points, unsigned int segments, const Color4F& color)
    {
        drawCardinalSpline(points, 0.5f, segments, color);
    }
    void drawCardinalSpline(const std::vector<Vec2>& points, float tension, unsigned int segments,
                            const Color4F& color);

    // Triangle buffer.
    void drawDot(const Vec2& pos, float radius, const Color4F& color);
    void drawRect(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4, const Color4F& color);
    void drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color);
    void drawPolygon(const Vec2* verts, int count, const Color4F& fillColor, float borderWidth,
                     const Color4F& borderColor);
    void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawSolidPoly(const Vec2* poli, unsigned int numberOfPoints, const Color4F& color);
    void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                         float scaleY, const Color4F& color);
    void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, const Color4F& color);
    void drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color);

    // Empties the three buffers; their memory and GL buffers stay.
    void clear();

    // Blend of the triangle buffer only.
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) { _blendFunc = blendFunc; }

    // Render-time callbacks of the three commands.
    void onDraw(const Mat4& transform, uint32_t flags);
    void onDrawGLPoint(const Mat4& transform, uint32_t flags);
    void onDrawGLLine(const Mat4& transform, uint32_t flags);

    // Reads every control point of a spline list, in order.
    template <typename ControlPoints> static std::vector<Vec2> controlPoints(ControlPoints* config)
    {
        std::vector<Vec2> points;
        const auto n = config->count();
        points.reserve(static_cast<size_t>(n));
        for (decltype(config->count()) i = 0; i < n; ++i)
            points.push_back(config->pointAt(i));
        return points;
    }

protected:
    DrawNode();
    ~DrawNode() override;

    // Grows a buffer so that count + extra vertices fit; false when memory runs out.
    static bool ensureCapacity(V2F_C4B_T2F*& buffer, int& capacity, int count, int extra);
    bool ensureCapacity(int count);
    bool ensureCapacityGLPoint(int count);
    bool ensureCapacityGLLine(int count);
    void setupBuffer(GLuint* vao, GLuint* vbo, int capacity, const V2F_C4B_T2F* data);
    // Appends n line vertices pairing consecutive points (and the last with the first when closed).
    void appendPolyLines(const Vec2* points, unsigned int numberOfPoints, bool closePolygon, const Color4F& color);

    GLuint _vao = 0;
    GLuint _vbo = 0;
    GLuint _vaoGLPoint = 0;
    GLuint _vboGLPoint = 0;
    GLuint _vaoGLLine = 0;
    GLuint _vboGLLine = 0;

    int _bufferCapacity = 0;
    GLsizei _bufferCount = 0;
    V2F_C4B_T2F* _buffer = nullptr;

    int _bufferCapacityGLPoint = 0;
    GLsizei _bufferCountGLPoint = 0;
    V2F_C4B_T2F* _bufferGLPoint = nullptr;
    Color4F _pointColor{1.0f, 1.0f, 1.0f, 1.0f};
    int _pointSize = 1;

    int _bufferCapacityGLLine = 0;
    GLsizei _bufferCountGLLine = 0;
    V2F_C4B_T2F* _bufferGLLine = nullptr;

    BlendFunc _blendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    CustomCommand _customCommand;
    CustomCommand _customCommandGLPoint;
    CustomCommand _customCommandGLLine;

    bool _dirty = false;
    bool _dirtyGLPoint = false;
    bool _dirtyGLLine = false;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(DrawNode);
};

} // namespace talp
