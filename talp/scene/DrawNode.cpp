/*
 * Collects shapes as vertices in three growing arrays, for triangles, points and lines, and draws
 * each with one GL call. Shape methods reserve room, append vertices, raise the count and set that
 * array's dirty flag; draw() then queues a command for each array that is not empty. When the
 * renderer runs a command, its callback uploads the array if dirty and draws it. Shapes stay until
 * clear(), so a node that does not change costs no further uploads. Each array has its own vertex
 * buffer and, where supported, a vertex array object that remembers the attribute layout.
 */
#include "talp/scene/DrawNode.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "talp/foundation/Log.h"
#include "talp/platform/Configuration.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "talp/scene/DrawingPrimitives.h"

namespace talp {

namespace {

// Starting capacities in vertices, not shapes: 512 holds 170 whole triangles and 256 holds 128
// lines. The arrays grow past them on demand.
constexpr int kTriangleReserve = 512;
constexpr int kPointReserve = 64;
constexpr int kLineReserve = 256;

// Both conditions are needed: the configuration reports the feature, and the extension's functions
// must also have been found before they can be called.
bool usesVAO()
{
    return Configuration::getInstance()->supportsVertexArrayObject() && glext::hasVertexArrayObject();
}

// Turns the vector a quarter turn counter-clockwise with y up: (1, 0) becomes (0, 1). The length
// is unchanged.
Vec2 perp(const Vec2& v)
{
    return Vec2(-v.y, v.x);
}

Vec2 normalized(const Vec2& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    // A zero vector comes back as it is instead of dividing by zero, so coincident points give a
    // zero normal and not NaN.
    if (length == 0.0f) return v;
    return Vec2(v.x / length, v.y / length);
}

float dot(const Vec2& a, const Vec2& b)
{
    return a.x * b.x + a.y * b.y;
}

// The default texture coordinate (0, 0) has length 0. Shapes with edges to mark pass coordinates
// of length 1 or more there, so the value interpolates from the middle of the shape outwards.
V2F_C4B_T2F vertex(const Vec2& position, const Color4B& color, const Vec2& texCoord = Vec2(0.0f, 0.0f))
{
    V2F_C4B_T2F v;
    v.vertices = position;
    v.colors = color;
    v.texCoords = Tex2F(texCoord.x, texCoord.y);
    return v;
}

// Position, colour and texture coordinate out of the bound buffer.
void pointAttributes()
{
    const GLsizei stride = sizeof(V2F_C4B_T2F);
    // With a buffer bound to GL_ARRAY_BUFFER these pointers are byte offsets into it, so the
    // caller must bind the right one first. GL_TRUE on the colour maps bytes 0 to 255 onto 0.0 to
    // 1.0.
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const GLvoid*>(offsetof(V2F_C4B_T2F, vertices)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const GLvoid*>(offsetof(V2F_C4B_T2F, colors)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const GLvoid*>(offsetof(V2F_C4B_T2F, texCoords)));
}

void countDraw(GLsizei vertices)
{
    Renderer* renderer = Director::getInstance()->getRenderer();
    if (!renderer) return;
    renderer->addBatchCount(1);
    renderer->addVertexCount(vertices);
}

} // namespace

DrawNode::DrawNode() = default;

// The CPU arrays come from realloc and so go back through free. The GL deletions need the node's
// context to be current on this thread.
DrawNode::~DrawNode()
{
    std::free(_buffer);
    _buffer = nullptr;
    std::free(_bufferGLPoint);
    _bufferGLPoint = nullptr;
    std::free(_bufferGLLine);
    _bufferGLLine = nullptr;

    const GLuint buffers[3] = {_vbo, _vboGLPoint, _vboGLLine};
    for (GLuint b : buffers)
        if (b) glDeleteBuffers(1, &b);
    _vbo = _vboGLPoint = _vboGLLine = 0;

    if (usesVAO()) {
        const GLuint arrays[3] = {_vao, _vaoGLPoint, _vaoGLLine};
        for (GLuint a : arrays)
            if (a) glext::deleteVertexArraysOES(1, &a);
        // Leaves the default vertex array bound, so no later call works on one that has just been
        // deleted.
        GL::bindVAO(0);
        _vao = _vaoGLPoint = _vaoGLLine = 0;
    }
}

// Makes room for `extra` vertices after the `count` in use. Growth at least doubles the array,
// which keeps repeated small appends cheap: with capacity 512 and 510 used, 6 more give 1024,
// while 2000 more give 512 + 2000 = 2512. On failure the array and capacity are unchanged and the
// caller must append nothing.
bool DrawNode::ensureCapacity(V2F_C4B_T2F*& buffer, int& capacity, int count, int extra)
{
    // Written as a subtraction because count + extra could itself overflow; past this test the sum
    // below fits an int.
    if (extra < 0 || count > INT32_MAX - extra) {
        return talp::refuse("DrawNode: %d more vertices do not fit", extra);
    }
    if (count + extra <= capacity) return true;
    const int grown = capacity + std::max(capacity, extra);
    // The result goes into a separate pointer, as a failed realloc returns null but leaves the old
    // block allocated. On success the block may have moved, so a pointer into the array must be
    // taken after reserving, as the shape methods do.
    void* memory = std::realloc(buffer, static_cast<size_t>(grown) * sizeof(V2F_C4B_T2F));
    if (!memory) {
        return talp::refuse("DrawNode: no memory for %d vertices", grown);
    }
    buffer = static_cast<V2F_C4B_T2F*>(memory);
    capacity = grown;
    return true;
}

bool DrawNode::ensureCapacity(int count)
{
    return ensureCapacity(_buffer, _bufferCapacity, _bufferCount, count);
}

bool DrawNode::ensureCapacityGLPoint(int count)
{
    return ensureCapacity(_bufferGLPoint, _bufferCapacityGLPoint, _bufferCountGLPoint, count);
}

bool DrawNode::ensureCapacityGLLine(int count)
{
    return ensureCapacity(_bufferGLLine, _bufferCapacityGLLine, _bufferCountGLLine, count);
}

// Creates one buffer, sized to the array's capacity, and with vertex array support records its
// attribute layout once, so that drawing later just binds the array object. Without support, the
// draw callbacks set the layout on each draw.
void DrawNode::setupBuffer(GLuint* vao, GLuint* vbo, int capacity, const V2F_C4B_T2F* data)
{
    const bool vaos = usesVAO();
    if (vaos) {
        glext::genVertexArraysOES(1, vao);
        GL::bindVAO(*vao);
    }
    glGenBuffers(1, vbo);
    glBindBuffer(GL_ARRAY_BUFFER, *vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(V2F_C4B_T2F)) * capacity, data, GL_STREAM_DRAW);
    if (vaos) {
        // Recorded in the vertex array itself, so not through the state cache.
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
    } else {
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
    }
    pointAttributes();
    // Unbinding the buffer does not disturb the vertex array: glVertexAttribPointer has already
    // stored which buffer each attribute reads, and the GL_ARRAY_BUFFER binding is not part of
    // that state.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (vaos) GL::bindVAO(0);
}

void DrawNode::restoreOwnGLProgramState()
{
    setGLProgramState(
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR));
}

bool DrawNode::init()
{
    // This blend function suits colours already multiplied by their alpha; the source is added in
    // full and the destination is scaled by what the alpha leaves.
    _blendFunc = BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    // The qualified call runs this class's version even where a subclass overrides it.
    DrawNode::restoreOwnGLProgramState();

    ensureCapacity(kTriangleReserve);
    ensureCapacityGLPoint(kPointReserve);
    ensureCapacityGLLine(kLineReserve);

    // Buffers are created after the reserves, because setupBuffer takes the capacity and the array
    // pointer as they are at this moment.
    setupBuffer(&_vao, &_vbo, _bufferCapacity, _buffer);
    setupBuffer(&_vaoGLLine, &_vboGLLine, _bufferCapacityGLLine, _bufferGLLine);
    setupBuffer(&_vaoGLPoint, &_vboGLPoint, _bufferCapacityGLPoint, _bufferGLPoint);

    _dirty = true;
    _dirtyGLLine = true;
    _dirtyGLPoint = true;
    return true;
}

// Queues up to three commands and draws nothing yet. The callbacks hold their own copy of the
// transform but point back to this node, and the commands are its members, so the node must
// outlive the renderer's pass over them. The counts are read when a callback runs, so shapes added
// in between are drawn too.
void DrawNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (_bufferCount) {
        _customCommand.init(_globalZOrder);
        _customCommand.callback = [this, transform, flags]() { onDraw(transform, flags); };
        renderer->addCommand(&_customCommand);
    }
    if (_bufferCountGLPoint) {
        _customCommandGLPoint.init(_globalZOrder);
        _customCommandGLPoint.callback = [this, transform, flags]() { onDrawGLPoint(transform, flags); };
        renderer->addCommand(&_customCommandGLPoint);
    }
    if (_bufferCountGLLine) {
        _customCommandGLLine.init(_globalZOrder);
        _customCommandGLLine.callback = [this, transform, flags]() { onDrawGLLine(transform, flags); };
        renderer->addCommand(&_customCommandGLLine);
    }
}

// Draws the triangle array. The program is the node's own, unlike the point and line callbacks,
// which fetch theirs from the cache by name; without a program nothing is uploaded and the dirty
// flag stays set for a later try.
void DrawNode::onDraw(const Mat4& transform, uint32_t /*flags*/)
{
    GLProgram* program = getGLProgram();
    if (!program) return;
    program->use();
    program->setUniformsForBuiltins(transform);
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);

    if (_dirty) {
        glBindBuffer(GL_ARRAY_BUFFER, _vbo);
        // Uploads the whole capacity, not just the used part, so the GL buffer follows the array
        // when it grows. The buffer keeps its name, so the layout recorded in the vertex array
        // stays valid; the draw call's count keeps unused vertices out.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(V2F_C4B_T2F)) * _bufferCapacity, _buffer,
                     GL_STREAM_DRAW);
        _dirty = false;
    }
    const bool vaos = usesVAO();
    if (vaos) {
        GL::bindVAO(_vao);
    } else {
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        glBindBuffer(GL_ARRAY_BUFFER, _vbo);
        pointAttributes();
    }
    glDrawArrays(GL_TRIANGLES, 0, _bufferCount);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Later client-array drawing must not write into this node's vertex array.
    if (vaos) GL::bindVAO(0);
    countDraw(_bufferCount);
}

// Draws the point array in one call, so one size and one u_color value, those stored last, are set
// for all its points.
void DrawNode::onDrawGLPoint(const Mat4& transform, uint32_t /*flags*/)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    if (!program) return;
    program->use();
    program->setUniformsForBuiltins(transform);
    program->setUniformLocationWith4fv(program->getUniformLocation("u_color"), &_pointColor.r, 1);
    program->setUniformLocationWith1f(program->getUniformLocation("u_pointSize"), static_cast<float>(_pointSize));

    if (_dirtyGLPoint) {
        glBindBuffer(GL_ARRAY_BUFFER, _vboGLPoint);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(V2F_C4B_T2F)) * _bufferCapacityGLPoint,
                     _bufferGLPoint, GL_STREAM_DRAW);
        _dirtyGLPoint = false;
    }
    const bool vaos = usesVAO();
    if (vaos) {
        GL::bindVAO(_vaoGLPoint);
    } else {
        // Position and colour are enabled without the texture coordinate, so the pointers are set
        // here one by one instead of through pointAttributes(), which sets three.
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_COLOR);
        glBindBuffer(GL_ARRAY_BUFFER, _vboGLPoint);
        const GLsizei stride = sizeof(V2F_C4B_T2F);
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const GLvoid*>(offsetof(V2F_C4B_T2F, vertices)));
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              reinterpret_cast<const GLvoid*>(offsetof(V2F_C4B_T2F, colors)));
    }
    glDrawArrays(GL_POINTS, 0, _bufferCountGLPoint);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (vaos) GL::bindVAO(0);
    countDraw(_bufferCountGLPoint);
}

void DrawNode::onDrawGLLine(const Mat4& transform, uint32_t /*flags*/)
{
    GLProgram* program =
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR);
    if (!program) return;
    program->use();
    program->setUniformsForBuiltins(transform);

    if (_dirtyGLLine) {
        glBindBuffer(GL_ARRAY_BUFFER, _vboGLLine);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(V2F_C4B_T2F)) * _bufferCapacityGLLine,
                     _bufferGLLine, GL_STREAM_DRAW);
        _dirtyGLLine = false;
    }
    const bool vaos = usesVAO();
    if (vaos) {
        GL::bindVAO(_vaoGLLine);
    } else {
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        glBindBuffer(GL_ARRAY_BUFFER, _vboGLLine);
        pointAttributes();
    }
    // The width is GL state and applies to the whole batch of lines; it is not put back
    // afterwards.
    glLineWidth(2.0f);
    glDrawArrays(GL_LINES, 0, _bufferCountGLLine);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (vaos) GL::bindVAO(0);
    countDraw(_bufferCountGLLine);
}

// Point buffer.

void DrawNode::drawPoint(const Vec2& position, const float pointSize, const Color4F& color)
{
    if (!ensureCapacityGLPoint(1)) return;
    _bufferGLPoint[_bufferCountGLPoint] = vertex(position, Color4B(color));
    _bufferCountGLPoint += 1;
    _pointColor = color;
    // The size is kept as a whole number, so 2.9 becomes 2, and it replaces the size for points
    // added earlier.
    _pointSize = static_cast<int>(pointSize);
    _dirtyGLPoint = true;
}

// Appends the points with one reservation. It leaves the point size as the last drawPoint set it,
// but replaces the shared point colour, even when the number of points is 0.
void DrawNode::drawPoints(const Vec2* position, unsigned int numberOfPoints, const Color4F& color)
{
    // Checked before the cast below, since a larger count would not fit an int.
    if (!position || numberOfPoints > static_cast<unsigned int>(INT32_MAX)) return;
    const int n = static_cast<int>(numberOfPoints);
    if (!ensureCapacityGLPoint(n)) return;
    const Color4B c(color);
    V2F_C4B_T2F* out = _bufferGLPoint + _bufferCountGLPoint;
    for (int i = 0; i < n; ++i)
        out[i] = vertex(position[i], c);
    _bufferCountGLPoint += n;
    _pointColor = color;
    _dirtyGLPoint = true;
}

// Line buffer.

void DrawNode::drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    if (!ensureCapacityGLLine(2)) return;
    const Color4B c(color);
    V2F_C4B_T2F* out = _bufferGLLine + _bufferCountGLLine;
    out[0] = vertex(origin, c);
    out[1] = vertex(destination, c);
    _bufferCountGLLine += 2;
    _dirtyGLLine = true;
}

// Outlines the rectangle between two opposite corners, going round from origin. The lines share no
// vertices, so four sides take 8 entries in the line array.
void DrawNode::drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    drawLine(Vec2(origin.x, origin.y), Vec2(destination.x, origin.y), color);
    drawLine(Vec2(destination.x, origin.y), Vec2(destination.x, destination.y), color);
    drawLine(Vec2(destination.x, destination.y), Vec2(origin.x, destination.y), color);
    drawLine(Vec2(origin.x, destination.y), Vec2(origin.x, origin.y), color);
}

// Turns a chain of points into separate line pairs, since the array is drawn as GL_LINES. Inner
// points are therefore stored twice: 4 points give 2 * 3 = 6 vertices when open and 2 * 4 = 8 when
// closed. The points are copied, so the caller may free them at once.
void DrawNode::appendPolyLines(const Vec2* points, unsigned int numberOfPoints, bool closePolygon, const Color4F& color)
{
    // A line needs two ends; a closed outline of one point would be a zero-length line.
    if (!points || numberOfPoints < 2 || numberOfPoints > static_cast<unsigned int>(INT32_MAX / 2)) return;
    const int count = static_cast<int>(numberOfPoints);
    const int vertexCount = closePolygon ? 2 * count : 2 * (count - 1);
    if (!ensureCapacityGLLine(vertexCount)) return;
    const Color4B c(color);
    V2F_C4B_T2F* out = _bufferGLLine + _bufferCountGLLine;
    int k = 0;
    for (int i = 0; i < count - 1; ++i) {
        out[k++] = vertex(points[i], c);
        out[k++] = vertex(points[i + 1], c);
    }
    if (closePolygon) {
        out[k++] = vertex(points[count - 1], c);
        out[k++] = vertex(points[0], c);
    }
    _bufferCountGLLine += vertexCount;
    _dirtyGLLine = true;
}

void DrawNode::drawPoly(const Vec2* poli, unsigned int numberOfPoints, bool closePolygon, const Color4F& color)
{
    appendPolyLines(poli, numberOfPoints, closePolygon, color);
}

// Builds segments + 1 outline points, with the centre as an optional last one. As the chain is
// closed, the centre gets two lines: from the last outline point and to the first. With 4 segments
// and the centre that is 6 points and 12 line vertices.
void DrawNode::drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                          float scaleX, float scaleY, const Color4F& color)
{
    // Zero segments give no outline, and the upper limit of 16777216 keeps the point count and the
    // doubled vertex count well inside an int.
    if (segments == 0 || segments > 1u << 24) return;
    const unsigned int count = segments + 1 + (drawLineToCenter ? 1 : 0);
    std::unique_ptr<Vec2[]> points(new (std::nothrow) Vec2[count]);
    if (!points) return;
    DrawPrimitives::detail::circlePoints(center, radius, angle, segments, scaleX, scaleY, segments + 1, points.get());
    if (drawLineToCenter) points[segments + 1] = center;
    appendPolyLines(points.get(), count, true, color);
}

void DrawNode::drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                          const Color4F& color)
{
    drawCircle(center, radius, angle, segments, drawLineToCenter, 1.0f, 1.0f, color);
}

// Samples the curve at segments + 1 points, because n pieces have n + 1 ends, and joins them as an
// open chain: 10 segments give 11 points and 20 line vertices. The cubic and spline versions work
// the same way.
void DrawNode::drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments,
                              const Color4F& color)
{
    if (segments == 0 || segments > 1u << 24) return;
    std::unique_ptr<Vec2[]> points(new (std::nothrow) Vec2[segments + 1]);
    if (!points) return;
    DrawPrimitives::detail::quadBezierPoints(origin, control, destination, segments, points.get());
    appendPolyLines(points.get(), segments + 1, false, color);
}

void DrawNode::drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                               unsigned int segments, const Color4F& color)
{
    if (segments == 0 || segments > 1u << 24) return;
    std::unique_ptr<Vec2[]> points(new (std::nothrow) Vec2[segments + 1]);
    if (!points) return;
    DrawPrimitives::detail::cubicBezierPoints(origin, control1, control2, destination, segments, points.get());
    appendPolyLines(points.get(), segments + 1, false, color);
}

void DrawNode::drawCardinalSpline(const std::vector<Vec2>& config, float tension, unsigned int segments,
                                  const Color4F& color)
{
    // An empty list has no control point to start from, so it is refused before anything is
    // allocated.
    if (config.empty() || segments == 0 || segments > 1u << 24) return;
    std::unique_ptr<Vec2[]> points(new (std::nothrow) Vec2[segments + 1]);
    if (!points) return;
    DrawPrimitives::detail::cardinalSplinePoints(config, tension, segments, points.get());
    appendPolyLines(points.get(), segments + 1, false, color);
}

// Triangle buffer.

void DrawNode::drawDot(const Vec2& pos, float radius, const Color4F& color)
{
    drawRect(Vec2(pos.x - radius, pos.y - radius), Vec2(pos.x - radius, pos.y + radius),
             Vec2(pos.x + radius, pos.y + radius), Vec2(pos.x + radius, pos.y - radius), color);
}

// Fills a quad as two triangles split along p1 to p3, so the corners must be given in order around
// the edge. Unlike the two-corner overload, it writes to the triangle array.
void DrawNode::drawRect(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4, const Color4F& color)
{
    if (!ensureCapacity(6)) return;
    const Color4B c(color);
    const V2F_C4B_T2F a = vertex(p1, c, Vec2(-1.0f, -1.0f));
    const V2F_C4B_T2F b = vertex(p2, c, Vec2(-1.0f, 1.0f));
    const V2F_C4B_T2F cc = vertex(p3, c, Vec2(1.0f, 1.0f));
    const V2F_C4B_T2F d = vertex(p4, c, Vec2(1.0f, -1.0f));
    V2F_C4B_T2F* out = _buffer + _bufferCount;
    out[0] = a;
    out[1] = b;
    out[2] = cc;
    out[3] = a;
    out[4] = cc;
    out[5] = d;
    _bufferCount += 6;
    _dirty = true;
}

// Builds a thick line from six triangles: two for the square cap at each end and two for the body.
// The caps reach `radius` beyond the end points. When both ends coincide, the normal is zero and
// the 18 vertices all fall on one point, covering no area.
void DrawNode::drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color)
{
    if (!ensureCapacity(18)) return;
    const Vec2 a = from, b = to;
    // n is the unit normal and t points back from `to` towards `from`. For (0, 0) to (10, 0) with
    // radius 2, n is (0, 1) and t is (-1, 0), so v0 is (12, -2), v1 is (12, 2), v6 is (-2, -2) and
    // v7 is (-2, 2).
    const Vec2 n = normalized(perp(b - a));
    const Vec2 t = perp(n);
    const Vec2 nw = n * radius, tw = t * radius;
    const Vec2 v0 = b - (nw + tw), v1 = b + (nw - tw), v2 = b - nw, v3 = b + nw;
    const Vec2 v4 = a - nw, v5 = a + nw, v6 = a - (nw - tw), v7 = a + (nw + tw);
    const Color4B c(color);
    const Vec2 negN = Vec2(-n.x, -n.y);
    V2F_C4B_T2F* out = _buffer + _bufferCount;
    // The texture coordinates repeat each corner's offset in units of radius: length 1 along the
    // sides of the body, and 1 in both directions at the outer corners of a cap. Across the body
    // they pass through 0 on the centre line.
    out[0] = vertex(v0, c, Vec2(-(n.x + t.x), -(n.y + t.y)));
    out[1] = vertex(v1, c, n - t);
    out[2] = vertex(v2, c, negN);
    out[3] = vertex(v3, c, n);
    out[4] = vertex(v1, c, n - t);
    out[5] = vertex(v2, c, negN);
    out[6] = vertex(v3, c, n);
    out[7] = vertex(v4, c, negN);
    out[8] = vertex(v2, c, negN);
    out[9] = vertex(v3, c, n);
    out[10] = vertex(v4, c, negN);
    out[11] = vertex(v5, c, n);
    out[12] = vertex(v6, c, t - n);
    out[13] = vertex(v4, c, negN);
    out[14] = vertex(v5, c, n);
    out[15] = vertex(v6, c, t - n);
    out[16] = vertex(v7, c, n + t);
    out[17] = vertex(v5, c, n);
    _bufferCount += 18;
    _dirty = true;
}

void DrawNode::drawPolygon(const Vec2* verts, int count, const Color4F& fillColor, float borderWidth,
                           const Color4F& borderColor)
{
    // A fill needs a triangle; the outline needs the same corners.
    if (!verts || count < 3 || count > INT32_MAX / 9) return;
    const bool outline = borderColor.a > 0.0f && borderWidth > 0.0f;
    // The fill takes count - 2 triangles and the border two per edge. With 4 corners that is 2 + 8
    // = 10 triangles or 30 vertices, reserved together so that `out` stays valid for both parts.
    const int triangleCount = outline ? 3 * count - 2 : count - 2;
    const int vertexCount = 3 * triangleCount;
    if (!ensureCapacity(vertexCount)) return;

    V2F_C4B_T2F* out = _buffer + _bufferCount;
    int k = 0;
    const Color4B fill(fillColor);
    // A fan around verts[0]: 4 corners give triangles 0-1-2 and 0-2-3. This covers a convex
    // polygon exactly; with a dent, triangles can reach outside the outline.
    for (int i = 0; i < count - 2; ++i) {
        out[k++] = vertex(verts[0], fill);
        out[k++] = vertex(verts[i + 1], fill);
        out[k++] = vertex(verts[i + 2], fill);
    }

    if (outline) {
        std::unique_ptr<Vec2[]> offsets(new (std::nothrow) Vec2[static_cast<size_t>(count) * 2]);
        if (!offsets) {
            // Keep the fill alone rather than a half-built outline.
            _bufferCount += k;
            _dirty = true;
            return;
        }
        // One allocation holds both lists: the corner offsets in the first half, the edge normals
        // in the second.
        Vec2* normals = offsets.get() + count;
        for (int i = 0; i < count; ++i) {
            // Adding count before the modulo keeps the index from going negative: for corner 0 it
            // gives count - 1, the last corner.
            const Vec2 prev = verts[(i - 1 + count) % count];
            const Vec2 cur = verts[i];
            const Vec2 next = verts[(i + 1) % count];
            const Vec2 m1 = normalized(perp(cur - prev));
            const Vec2 m2 = normalized(perp(next - cur));
            // The offset to the point where the shifted edges on both sides meet, per unit of
            // width. At a right angle with normals (0, 1) and (-1, 0) the dot product is 0, so the
            // offset is (-1, 1). On a straight run the normals are equal and it is the normal
            // itself: 2n / 2.
            offsets[i] = (m1 + m2) * (1.0f / (dot(m1, m2) + 1.0f));
            normals[i] = m2;
        }
        const Color4B border(borderColor);
        const float w = borderWidth;
        for (int i = 0; i < count; ++i) {
            const int j = (i + 1) % count;
            const Vec2 n = normals[i];
            const Vec2 negN(-n.x, -n.y);
            // The border lies on both sides of the edge, borderWidth each way, so it is twice that
            // wide in total. Which side is "inner" depends on the winding: for counter-clockwise
            // corners with y up, the positive offset points into the polygon.
            const Vec2 inner0 = verts[i] - offsets[i] * w;
            const Vec2 inner1 = verts[j] - offsets[j] * w;
            const Vec2 outer0 = verts[i] + offsets[i] * w;
            const Vec2 outer1 = verts[j] + offsets[j] * w;
            // The texture coordinates are opposite unit normals on the two sides of the strip, so
            // they cross 0 along the polygon's edge.
            out[k++] = vertex(inner0, border, negN);
            out[k++] = vertex(inner1, border, negN);
            out[k++] = vertex(outer1, border, n);
            out[k++] = vertex(inner0, border, negN);
            out[k++] = vertex(outer0, border, n);
            out[k++] = vertex(outer1, border, n);
        }
    }
    _bufferCount += k;
    _dirty = true;
}

void DrawNode::drawSolidPoly(const Vec2* poli, unsigned int numberOfPoints, const Color4F& color)
{
    if (numberOfPoints > static_cast<unsigned int>(INT32_MAX)) return;
    // A border of zero width and zero alpha turns the outline off, leaving the fill. Null and
    // fewer than three corners are refused by drawPolygon.
    drawPolygon(poli, static_cast<int>(numberOfPoints), color, 0.0f, Color4F(0.0f, 0.0f, 0.0f, 0.0f));
}

void DrawNode::drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    const Vec2 vertices[4] = {origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y)};
    drawSolidPoly(vertices, 4, color);
}

void DrawNode::drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                               float scaleY, const Color4F& color)
{
    if (segments == 0 || segments > 1u << 24) return;
    std::unique_ptr<Vec2[]> points(new (std::nothrow) Vec2[segments]);
    if (!points) return;
    // Asks for `segments` points where the outline version asks for one more, because the fill
    // needs no repeated end point to close. With 1 or 2 segments drawPolygon finds too few corners
    // and draws nothing.
    DrawPrimitives::detail::circlePoints(center, radius, angle, segments, scaleX, scaleY, segments, points.get());
    drawSolidPoly(points.get(), segments, color);
}

void DrawNode::drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                               const Color4F& color)
{
    drawSolidCircle(center, radius, angle, segments, 1.0f, 1.0f, color);
}

void DrawNode::drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color)
{
    if (!ensureCapacity(3)) return;
    const Color4B c(color);
    V2F_C4B_T2F* out = _buffer + _bufferCount;
    out[0] = vertex(p1, c);
    out[1] = vertex(p2, c);
    out[2] = vertex(p3, c);
    _bufferCount += 3;
    _dirty = true;
}

// Resets the counts but keeps the arrays and their capacity, so refilling the node needs no new
// memory until it outgrows them. With the counts at zero draw() queues nothing.
void DrawNode::clear()
{
    _bufferCount = 0;
    _dirty = true;
    _bufferCountGLLine = 0;
    _dirtyGLLine = true;
    _bufferCountGLPoint = 0;
    _dirtyGLPoint = true;
}

} // namespace talp
