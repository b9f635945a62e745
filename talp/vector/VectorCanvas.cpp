/*
 * Records vector shapes as triangles and draws them together at the end of the frame. Path calls
 * build an outline; fill and stroke tessellate it at once, append the vertices to one shared array
 * and push a call holding ranges and a colour. endFrame uploads that array, replays the calls in
 * order with one shader program, and puts back the GL state it queried. Fills, and strokes when
 * flagged, work through the stencil buffer: they expect it to be zero and clear what they marked.
 * Creating, ending a frame and destroying need the GL context current; recording makes no GL
 * calls.
 */
#include "talp/vector/VectorCanvas.h"

#include "talp/foundation/Log.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLStateCache.h"

#include <GLES2/gl2.h>

#include <algorithm>

namespace talp {
namespace vector {

namespace {

// Positions are in canvas units with the origin at the top left and y down. In a 200 x 100 view
// the point (50, 25) becomes (-0.5, 0.5) in clip space.
const char* kVertexShader = R"(
attribute vec2 a_position;
attribute vec4 a_coverage;
uniform vec2 u_view;
varying vec4 v_coverage;
void main()
{
    v_coverage = a_coverage;
    gl_Position = vec4(2.0 * a_position.x / u_view.x - 1.0, 1.0 - 2.0 * a_position.y / u_view.y, 0.0, 1.0);
}
)";

// Mode 0 solid, 1 stroke (distance across and along), 2 fill fringe.
const char* kFragmentShader = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform vec4 u_color;
uniform float u_mode;
uniform float u_threshold;
varying vec4 v_coverage;
void main()
{
    float c = 1.0;
    if (u_mode > 0.5) {
        float across = u_mode > 1.5 ? 0.5 - v_coverage.x : v_coverage.w + 0.5 - abs(v_coverage.x);
        c = clamp(across, 0.0, 1.0) * clamp(min(v_coverage.y, v_coverage.z) + 0.5, 0.0, 1.0);
    }
    if (c < u_threshold) discard;
    gl_FragColor = u_color * c;
}
)";

// Answers 0 after logging the compiler's message; the failed shader is already deleted, so the
// caller has nothing to free for it.
GLuint compile(GLenum kind, const char* src)
{
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char info[512] = {0};
        glGetShaderInfoLog(s, sizeof(info) - 1, nullptr, info);
        talp::log("vector canvas: shader does not compile: %s", info);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// These are the engine's shared attribute slots, so the flags given to GL::enableVertexAttribs in
// endFrame switch on the right arrays. Coverage travels in the texture coordinate slot, with four
// floats.
const GLuint kPositionAttrib = GLProgram::VERTEX_ATTRIB_POSITION;
const GLuint kCoverageAttrib = GLProgram::VERTEX_ATTRIB_TEX_COORD;

} // namespace

// The caller owns the canvas; null means the shaders, the program or the buffer could not be made.
Canvas* Canvas::create(int flags)
{
    Canvas* c = new Canvas();
    c->_flags = flags;
    if (!c->initGL()) {
        delete c;
        return nullptr;
    }
    return c;
}

bool Canvas::initGL()
{
    GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
    GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    // One of the two may have compiled, and must still be freed.
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return false;
    }
    _program = glCreateProgram();
    glAttachShader(_program, vs);
    glAttachShader(_program, fs);
    // Attribute bindings take effect only at the next link, so they have to come before it.
    glBindAttribLocation(_program, kPositionAttrib, "a_position");
    glBindAttribLocation(_program, kCoverageAttrib, "a_coverage");
    glLinkProgram(_program);
    // Attached shaders live on until the program is deleted, so they can be released here on
    // success and failure alike.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(_program, GL_LINK_STATUS, &ok);
    if (!ok) {
        talp::refuse("vector canvas: program does not link");
        glDeleteProgram(_program);
        // create deletes the canvas after a failure; the zero keeps the destructor from deleting
        // the program a second time.
        _program = 0;
        return false;
    }
    _uView = glGetUniformLocation(_program, "u_view");
    _uColor = glGetUniformLocation(_program, "u_color");
    _uMode = glGetUniformLocation(_program, "u_mode");
    _uThreshold = glGetUniformLocation(_program, "u_threshold");
    glGenBuffers(1, &_vbo);
    return _vbo != 0;
}

Canvas::~Canvas()
{
    if (_vbo) glDeleteBuffers(1, &_vbo);
    // Goes through the state cache because endFrame made the program current through it.
    if (_program) GL::deleteProgram(_program);
}

void Canvas::beginFrame(int width, int height, float devicePixelRatio)
{
    _width = float(width);
    _height = float(height);
    // One device pixel in canvas units: a ratio of 2 gives 0.5. A ratio of zero or less counts as
    // 1.
    _fringe = devicePixelRatio > 0 ? 1.0f / devicePixelRatio : 1.0f;
    // Styles start afresh each frame, and calls recorded without an endFrame are dropped below.
    _fill = Color{1, 1, 1, 1};
    _stroke = Color{0, 0, 0, 1};
    _strokeWidth = 1;
    _miterLimit = 10;
    _path.clear();
    _verts.clear();
    _calls.clear();
}

void Canvas::beginPath()
{
    // Neither fill nor stroke clears the path, so one outline can have both; without this call new
    // shapes join the old ones.
    _path.clear();
}
void Canvas::moveTo(float x, float y)
{
    _path.moveTo(x, y);
}
void Canvas::lineTo(float x, float y)
{
    _path.lineTo(x, y);
}
void Canvas::quadTo(float cx, float cy, float x, float y)
{
    _path.quadTo(cx, cy, x, y);
}
void Canvas::bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    _path.bezierTo(c1x, c1y, c2x, c2y, x, y);
}
void Canvas::arc(float cx, float cy, float r, float a0, float a1, int dir)
{
    _path.arc(cx, cy, r, a0, a1, dir);
}
void Canvas::closePath()
{
    _path.closePath();
}
void Canvas::rect(float x, float y, float w, float h)
{
    _path.rect(x, y, w, h);
}
void Canvas::roundedRect(float x, float y, float w, float h, float r)
{
    _path.roundedRect(x, y, w, h, r);
}
void Canvas::circle(float cx, float cy, float r)
{
    _path.circle(cx, cy, r);
}
void Canvas::ellipse(float cx, float cy, float rx, float ry)
{
    _path.ellipse(cx, cy, rx, ry);
}

Canvas::Range Canvas::append(const std::vector<Vertex>& v)
{
    // Ranges hold indices, not pointers, because the shared array may move as it grows. An empty
    // list gives a count of 0.
    Range r;
    r.first = int(_verts.size());
    r.count = int(v.size());
    _verts.insert(_verts.end(), v.begin(), v.end());
    return r;
}

void Canvas::premultiplied(const Color& c, float alphaScale, float out[4])
{
    // Colour channels are multiplied by alpha to suit the blend function set in endFrame: (1, 0.5,
    // 0, 0.5) at scale 1 becomes (0.5, 0.25, 0, 0.5).
    const float a = std::min(std::max(c.a, 0.0f), 1.0f) * alphaScale;
    out[0] = std::min(std::max(c.r, 0.0f), 1.0f) * a;
    out[1] = std::min(std::max(c.g, 0.0f), 1.0f) * a;
    out[2] = std::min(std::max(c.b, 0.0f), 1.0f) * a;
    out[3] = a;
}

void Canvas::fill()
{
    std::vector<Vertex> stencil, fringe, cover;
    // Three sets of triangles come back: those that count the winding, the soft edge, and the area
    // that paints and later clears the stencil. An outline without winding triangles records no
    // call.
    _path.tessellateFill((_flags & Antialias) != 0, stencil, fringe, cover);
    if (stencil.empty()) return;
    Call call;
    call.isFill = true;
    // The colour is copied into the call, so a later style change leaves this shape alone.
    premultiplied(_fill, 1.0f, call.color);
    call.stencil = append(stencil);
    call.fringe = append(fringe);
    call.cover = append(cover);
    _calls.push_back(call);
}

void Canvas::stroke()
{
    const bool aa = (_flags & Antialias) != 0;
    float width = std::max(_strokeWidth, 0.0f);
    float alphaScale = 1.0f;
    // Lines thinner than a pixel are drawn one pixel wide and fainter, as their coverage would be.
    if (aa && width < _fringe) {
        alphaScale = width / _fringe;
        width = _fringe;
    }
    std::vector<Vertex> tris;
    // The tessellator takes half the width, measured from the centre line; a fringe of 0 asks for
    // hard edges.
    _path.tessellateStroke(width * 0.5f, aa ? _fringe : 0.0f, _miterLimit, tris);
    if (tris.empty()) return;
    Call call;
    premultiplied(_stroke, alphaScale, call.color);
    call.strokes = append(tris);
    _calls.push_back(call);
}

void Canvas::setUniforms(const Call& call, float mode, float threshold)
{
    // Mode selects the shader's coverage formula, and fragments below the threshold are discarded,
    // which also keeps them from touching the stencil. Threshold 0 discards nothing; 0.5 / 255
    // drops coverage too faint to reach half a step of an 8-bit channel.
    glUniform4fv(_uColor, 1, call.color);
    glUniform1f(_uMode, mode);
    glUniform1f(_uThreshold, threshold);
}

void Canvas::drawFill(const Call& call)
{
    // First pass, with colour off: front faces add one and back faces subtract one, leaving each
    // pixel's winding number. The counts must wrap: a back face arriving first takes 0 to 255 and
    // a later front face returns it to 0, where clamping would end at 1.
    GL::enable(GL_STENCIL_TEST);
    glStencilMask(0xff);
    glStencilFunc(GL_ALWAYS, 0, 0xff);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
    glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
    setUniforms(call, 0, 0);
    glDrawArrays(GL_TRIANGLES, call.stencil.first, call.stencil.count);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    // Inside (nonzero winding in the low bits): painted, and marked so the fringe stays out.
    glStencilFunc(GL_NOTEQUAL, 0x80, 0x7f);
    // The masked reference, 0x80 & 0x7f, is 0, so pixels with nonzero low bits pass. Replacing
    // writes the full 0x80: a winding of 1 becomes 128, whose low bits are 0, so an overlapping
    // cover triangle cannot paint that pixel twice.
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glDrawArrays(GL_TRIANGLES, call.cover.first, call.cover.count);

    if (call.fringe.count > 0) {
        // Outside the inner polygon; pieces overlap only at sharp corners, where their
        // coverage blends as the union.
        glStencilFunc(GL_EQUAL, 0, 0xff);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        setUniforms(call, 2, 0.5f / 255.0f);
        glDrawArrays(GL_TRIANGLES, call.fringe.first, call.fringe.count);
    }

    // Last pass, again without colour: zeroes the stencil under the cover triangles, so the next
    // call starts its count from 0. The cover must therefore reach every pixel the winding
    // triangles touched.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilFunc(GL_ALWAYS, 0, 0xff);
    glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
    setUniforms(call, 0, 0);
    glDrawArrays(GL_TRIANGLES, call.cover.first, call.cover.count);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GL::disable(GL_STENCIL_TEST);
}

void Canvas::drawStroke(const Call& call)
{
    const bool aa = (_flags & Antialias) != 0;
    // Drawn directly, a stroke that crosses itself blends twice there, which shows when the colour
    // is translucent. The stencil path below avoids that for the solid part.
    if (!(_flags & StencilStrokes)) {
        setUniforms(call, aa ? 1.0f : 0.0f, aa ? 0.5f / 255.0f : 0.0f);
        glDrawArrays(GL_TRIANGLES, call.strokes.first, call.strokes.count);
        return;
    }
    GL::enable(GL_STENCIL_TEST);
    glStencilMask(0xff);
    // The solid core once, then the fringe outside it. Fringe pieces that overlap at
    // the inner side of a turn blend as the union of their coverage.
    glStencilFunc(GL_EQUAL, 0, 0xff);
    // A painted pixel goes from 0 to 1 and then fails the test, so overlapping pieces paint it
    // once.
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    // With antialiasing the threshold lets through only practically full coverage; the discarded
    // edge pixels stay 0 for the second draw. Without it, this draw paints the whole stroke.
    setUniforms(call, aa ? 1.0f : 0.0f, aa ? 1.0f - 0.5f / 255.0f : 0.0f);
    glDrawArrays(GL_TRIANGLES, call.strokes.first, call.strokes.count);
    if (aa) {
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        setUniforms(call, 1, 0.5f / 255.0f);
        glDrawArrays(GL_TRIANGLES, call.strokes.first, call.strokes.count);
    }
    // Drawing the same triangles with every outcome set to zero wipes the marks, leaving the
    // stencil ready for the next call.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilFunc(GL_ALWAYS, 0, 0xff);
    glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
    setUniforms(call, 0, 0);
    glDrawArrays(GL_TRIANGLES, call.strokes.first, call.strokes.count);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GL::disable(GL_STENCIL_TEST);
}

void Canvas::endFrame()
{
    // Nothing to draw, or a view size the vertex shader would divide by: the recording is dropped
    // before any GL state is touched.
    if (_calls.empty() || _width <= 0 || _height <= 0) {
        _calls.clear();
        _verts.clear();
        return;
    }
    // What the rest of the engine expects back.
    GLint blendSrcRgb = 0, blendDstRgb = 0, blendSrcAlpha = 0, blendDstAlpha = 0, arrayBuffer = 0;
    GLboolean colorMask[4];
    glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    const GLboolean blend = glIsEnabled(GL_BLEND);
    const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
    const GLboolean cull = glIsEnabled(GL_CULL_FACE);
    const GLboolean stencil = glIsEnabled(GL_STENCIL_TEST);

    // Leaves any bound vertex array object first, so the attribute pointers set below are not
    // written into it.
    GL::bindVAO(0);
    GL::useProgram(_program);
    glUniform2f(_uView, _width, _height);
    glEnable(GL_BLEND);
    // Source colours are already multiplied by alpha, in premultiplied and again by the shader's
    // coverage, hence GL_ONE.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    // Culling must be off: drawFill needs back faces to subtract from the winding. With the depth
    // test off, no fragment is lost to depth before the stencil counts it.
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    // The whole frame goes up in one upload; each call then draws its own ranges from this buffer.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(_verts.size() * sizeof(Vertex)), _verts.data(), GL_STREAM_DRAW);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_TEX_COORD);
    glVertexAttribPointer(kPositionAttrib, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    // Coverage follows the two position floats, at byte 8. These offsets and counts must change
    // together with the layout of Vertex.
    glVertexAttribPointer(kCoverageAttrib, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(2 * sizeof(float)));

    // Recording order is painting order: later shapes blend over earlier ones.
    for (const Call& call : _calls) {
        if (call.isFill)
            drawFill(call);
        else
            drawStroke(call);
    }

    glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
    glBlendFuncSeparate(GLenum(blendSrcRgb), GLenum(blendDstRgb), GLenum(blendSrcAlpha), GLenum(blendDstAlpha));
    // Blending was switched on and the depth and cull tests off above, so only a differing earlier
    // setting needs a call. The stencil draws leave their test disabled, so it is enabled again if
    // it was on.
    if (!blend) glDisable(GL_BLEND);
    if (depth) glEnable(GL_DEPTH_TEST);
    if (cull) glEnable(GL_CULL_FACE);
    if (stencil) GL::enable(GL_STENCIL_TEST);
    glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    _calls.clear();
    _verts.clear();
}

} // namespace vector
} // namespace talp
