/*
 * Draws a rectangle of one colour, or a gradient between two, as a four-vertex strip. The setters
 * keep corner positions and corner colours up to date in the node; draw transforms the corners on
 * the CPU and queues a command, and onDraw later issues the GL calls from those same arrays.
 * LayerGradient computes the corner colours differently and shares the drawing path. Before
 * queueing, draw also checks whether the layer is certain to cover the viewport with one opaque
 * colour, and notes that on the command.
 */
#include "talp/scene/LayerColor.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "talp/foundation/StringUtils.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"

namespace talp {

namespace {
// Runs init on a new layer and autoreleases it. With nullOnFailure a failed init releases the
// layer and gives null; without it the caller gets the layer even so. The create() functions
// without arguments ask for null, the ones taking colours do not.
template <typename T, typename Init> T* finish(T* layer, Init init, bool nullOnFailure)
{
    if (init(layer) || !nullOnFailure) {
        layer->autorelease();
        return layer;
    }
    layer->release();
    return nullptr;
}
} // namespace

LayerColor* LayerColor::create()
{
    return finish(
        new LayerColor(), [](LayerColor* l) { return l->init(); }, true);
}

LayerColor* LayerColor::create(const Color4B& color)
{
    return finish(
        new LayerColor(), [&](LayerColor* l) { return l->initWithColor(color); }, false);
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height)
{
    return finish(
        new LayerColor(), [&](LayerColor* l) { return l->initWithColor(color, width, height); }, false);
}

bool LayerColor::init()
{
    const Size s = Director::getInstance()->getWinSize();
    return initWithColor(Color4B(0, 0, 0, 0), s.width, s.height);
}

bool LayerColor::initWithColor(const Color4B& color)
{
    const Size s = Director::getInstance()->getWinSize();
    return initWithColor(color, s.width, s.height);
}

bool LayerColor::initWithColor(const Color4B& color, float width, float height)
{
    if (!Layer::init()) return false;
    _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    _displayedColor.r = _realColor.r = color.r;
    _displayedColor.g = _realColor.g = color.g;
    _displayedColor.b = _realColor.b = color.b;
    _displayedOpacity = _realOpacity = color.a;
    // setContentSize writes just the coordinates that depend on the size, so the zeros of the left
    // and bottom edges come from here.
    for (auto& v : _squareVertices)
        v = Vec2::ZERO;
    updateColor();
    setContentSize(Size(width, height));
    LayerColor::restoreOwnGLProgramState();
    return true;
}

void LayerColor::setContentSize(const Size& size)
{
    // Strip order: 0 is (0, 0), 1 is (w, 0), 2 is (0, h) and 3 is (w, h). The gradient weights and
    // fillsViewport rely on this order.
    _squareVertices[1].x = size.width;
    _squareVertices[2].y = size.height;
    _squareVertices[3] = Vec2(size.width, size.height);
    Layer::setContentSize(size);
}

void LayerColor::changeWidthAndHeight(float w, float h)
{
    setContentSize(Size(w, h));
}

void LayerColor::changeWidth(float w)
{
    setContentSize(Size(w, _contentSize.height));
}

void LayerColor::changeHeight(float h)
{
    setContentSize(Size(_contentSize.width, h));
}

void LayerColor::updateColor()
{
    for (auto& c : _squareColors) {
        c.r = _displayedColor.r / 255.0f;
        c.g = _displayedColor.g / 255.0f;
        c.b = _displayedColor.b / 255.0f;
        c.a = _displayedOpacity / 255.0f;
    }
}

void LayerColor::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    _customCommand.init(_globalZOrder);
    // The callback runs when the renderer executes the command, after this method has returned, so
    // transform and flags are captured by value and the node must still exist then.
    _customCommand.callback = [this, transform, flags]() { onDraw(transform, flags); };
    for (int i = 0; i < 4; ++i) {
        Vec4 p;
        // Corners are brought through the model-view transform here, and onDraw feeds the results
        // to the shader. fillsViewport reads them too, so this loop must come before it.
        _modelViewTransform.transformVector(Vec4(_squareVertices[i].x, _squareVertices[i].y, _positionZ, 1.0f), &p);
        _noMVPVertices[i] = Vec3(p.x / p.w, p.y / p.w, p.z / p.w);
    }
    if (fillsViewport()) {
        // Any corner would do: fillsViewport has checked that all four colours are equal.
        const Color4F& c = _squareColors[0];
        _customCommand.setFillsViewport(c.r, c.g, c.b, c.a);
    }
    renderer->addCommand(&_customCommand);
}

namespace {

// Whether the convex quad (corners in order around it) holds the point.
bool quadHolds(const Vec2 (&corner)[4], const Vec2& point)
{
    // For a point inside, the cross products of all edges share one sign, whichever way the quad
    // winds, so mirrored quads work too. Edge (0, 0) to (1, 0) with point (0.5, 0.5) gives 1 * 0.5
    // - 0 * 0.5 = 0.5. Zero means the point is on an edge's line or the edge has no length, and
    // counts as outside.
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const Vec2& a = corner[i];
        const Vec2& b = corner[(i + 1) % 4];
        const float cross = (b.x - a.x) * (point.y - a.y) - (b.y - a.y) * (point.x - a.x);
        const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
        if (s == 0 || (sign != 0 && s != sign)) return false;
        sign = s;
    }
    return true;
}

} // namespace

bool LayerColor::fillsViewport() const
{
    // One opaque colour, drawn unblended by the built-in shader (see onDraw).
    const bool defaultBlend =
        _blendFunc == BlendFunc::ALPHA_NON_PREMULTIPLIED || _blendFunc == BlendFunc::ALPHA_PREMULTIPLIED;
    if (!defaultBlend) return false;
    for (const Color4F& c : _squareColors)
        if (c.a < 1.0f || !(c == _squareColors[0])) return false;
    if (getGLProgram() != GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP))
        return false;
    // Untransformed: placed as it is, in the camera's projection alone.
    if (!(_modelViewTransform == Mat4::IDENTITY) || _positionZ != 0.0f) return false;
    const Mat4& projection = Director::getInstance()->getMatrix(MATRIX_STACK_PROJECTION);
    Vec2 corner[4];
    const int around[4] = {0, 1, 3, 2}; // the strip's corners in order around the quad
    for (int i = 0; i < 4; ++i) {
        const Vec3& v = _noMVPVertices[around[i]];
        Vec4 clip;
        projection.transformVector(Vec4(v.x, v.y, v.z, 1.0f), &clip);
        // Nothing of it behind the eye or past the near and far planes.
        if (!(clip.w > 0.0f) || std::fabs(clip.z) > clip.w) return false;
        corner[i] = Vec2(clip.x / clip.w, clip.y / clip.w);
    }
    // Every pixel centre of the viewport inside: the corners of the viewport, a little in
    // (well under half a pixel of any viewport), inside the quad.
    constexpr float in = 1.0f - 1e-4f;
    // quadHolds rejects points on an edge, so a layer exactly as large as the window passes only
    // because of this inset. At 4096 pixels across it is 0.0001 * 2048, about 0.2 pixel, while the
    // outermost pixel centres lie 0.5 in.
    for (const Vec2& p : {Vec2(-in, -in), Vec2(in, -in), Vec2(in, in), Vec2(-in, in)})
        if (!quadHolds(corner, p)) return false;
    return true;
}

void LayerColor::onDraw(const Mat4& transform, uint32_t /*flags*/)
{
    GLProgram* program = getGLProgram();
    if (!program) return;
    program->use();
    program->setUniformsForBuiltins(transform);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_COLOR);
    // The vertices live in this node, not in a buffer object.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 0, _noMVPVertices);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, 0, _squareColors);
    // Under either alpha blend function a quad whose every vertex is fully opaque gives the
    // same pixels with blending off, and the rasterizer then skips reading the target: a
    // full-screen background costs a plain fill instead of a blend of every pixel.
    const bool defaultBlend =
        _blendFunc == BlendFunc::ALPHA_NON_PREMULTIPLIED || _blendFunc == BlendFunc::ALPHA_PREMULTIPLIED;
    const bool opaque =
        std::all_of(std::begin(_squareColors), std::end(_squareColors), [](const Color4F& c) { return c.a >= 1.0f; });
    const BlendFunc blend = defaultBlend && opaque ? BlendFunc::DISABLE : _blendFunc;
    GL::blendFunc(blend.src, blend.dst);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Immediate drawing that sets no blend function of its own (primitives, script GL code)
    // finds blending on after the layer, as it did when the layer blended.
    if (blend != _blendFunc) GL::blendFunc(_blendFunc.src, _blendFunc.dst);
    Renderer* renderer = Director::getInstance()->getRenderer();
    renderer->addBatchCount(1);
    renderer->addVertexCount(4);
}

std::string LayerColor::getDescription() const
{
    return StringUtils::format("<LayerColor | Tag = %d>", _tag);
}

// ---- gradient

LayerGradient* LayerGradient::create()
{
    return finish(
        new LayerGradient(), [](LayerGradient* l) { return l->init(); }, true);
}

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end)
{
    return finish(
        new LayerGradient(), [&](LayerGradient* l) { return l->initWithColor(start, end); }, false);
}

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end, const Vec2& v)
{
    return finish(
        new LayerGradient(), [&](LayerGradient* l) { return l->initWithColor(start, end, v); }, false);
}

bool LayerGradient::init()
{
    return initWithColor(Color4B(0, 0, 0, 255), Color4B(0, 0, 0, 255));
}

bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end)
{
    // Points down, so the start colour is at the top and the end colour at the bottom.
    return initWithColor(start, end, Vec2(0.0f, -1.0f));
}

bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end, const Vec2& v)
{
    // The gradient's updateColor reads these fields, so they are filled before the base
    // initialiser runs.
    _endColor = Color3B(end.r, end.g, end.b);
    _endOpacity = end.a;
    _startOpacity = start.a;
    _alongVector = v;
    _compressedInterpolation = true;
    // The layer's opacity is set to full because the start alpha is kept apart in _startOpacity;
    // passing it here too would apply it twice.
    return LayerColor::initWithColor(Color4B(start.r, start.g, start.b, 255));
}

void LayerGradient::setEndColor(const Color3B& color)
{
    _endColor = color;
    updateColor();
}

void LayerGradient::setStartOpacity(uint8_t o)
{
    _startOpacity = o;
    updateColor();
}

void LayerGradient::setEndOpacity(uint8_t o)
{
    _endOpacity = o;
    updateColor();
}

void LayerGradient::setVector(const Vec2& v)
{
    _alongVector = v;
    updateColor();
}

void LayerGradient::setCompressedInterpolation(bool compress)
{
    _compressedInterpolation = compress;
    updateColor();
}

void LayerGradient::updateColor()
{
    // The base fills all corners with the start colour, which stays as the result when the vector
    // has no length and hence no direction.
    LayerColor::updateColor();
    const float h = _alongVector.getLength();
    if (h == 0.0f) return;
    const float c = std::sqrt(2.0f);
    Vec2 u(_alongVector.x / h, _alongVector.y / h);
    if (_compressedInterpolation) {
        // Stretches u until |x| + |y| equals the square root of 2, so the corner weights span the
        // full 0 to 1. A vector (0, -1) becomes (0, -1.414); uncompressed, its weights would run
        // from 0.146 to 0.854.
        const float h2 = 1.0f / (std::fabs(u.x) + std::fabs(u.y));
        u = u * (h2 * c);
    }
    const float opacityf = _displayedOpacity / 255.0f;
    // Each end's own alpha is scaled by the layer's opacity: a start opacity of 128 on a layer at
    // 128 gives 128 * 0.502 / 255, about 0.25.
    const Color4F S(_displayedColor.r / 255.0f, _displayedColor.g / 255.0f, _displayedColor.b / 255.0f,
                    _startOpacity * opacityf / 255.0f);
    const Color4F E(_endColor.r / 255.0f, _endColor.g / 255.0f, _endColor.b / 255.0f, _endOpacity * opacityf / 255.0f);
    // Weight of the start colour at each corner, in strip order. With (0, -1) compressed, the
    // bottom corners get (1.414 - 1.414) / 2.828 = 0 and the top ones 1; (1, 1) gives 1, 0.5, 0.5
    // and 0.
    const float t[4] = {(c + u.x + u.y) / (2.0f * c), (c - u.x + u.y) / (2.0f * c), (c + u.x - u.y) / (2.0f * c),
                        (c - u.x - u.y) / (2.0f * c)};
    for (int i = 0; i < 4; ++i) {
        _squareColors[i].r = E.r + (S.r - E.r) * t[i];
        _squareColors[i].g = E.g + (S.g - E.g) * t[i];
        _squareColors[i].b = E.b + (S.b - E.b) * t[i];
        _squareColors[i].a = E.a + (S.a - E.a) * t[i];
    }
}

std::string LayerGradient::getDescription() const
{
    return StringUtils::format("<LayerGradient | Tag = %d>", _tag);
}

void LayerColor::restoreOwnGLProgramState()
{
    // fillsViewport compares against the program of this same name, so a layer given another
    // shader is not reported as filling the viewport.
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP));
}

} // namespace talp
