/*
 * Maps design points onto the pixels of the drawing surface. setDesignResolutionSize stores the
 * wanted size and policy, and applyDesignResolution derives from them the two scales and the
 * viewport rectangle that the other methods share. Viewport and scissor calls go from points to
 * pixels with these values, while touches and the mouse go from pixels back to points and on to
 * the InputHost.
 */
#include "talp/platform/GLView.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "talp/foundation/NumberCast.h"
#include "talp/platform/GLExtensions.h"
#include "talp/platform/Viewport.h"

namespace talp {

namespace {
// In field order: 5, 6 and 5 bits of red, green and blue, no alpha, 16 bits of depth and no
// stencil.
GLContextAttrs s_glContextAttrs = {5, 6, 5, 0, 16, 0};
} // namespace

void GLView::handleKey(int keyCode, bool pressed)
{
    if (InputHost* host = InputHost::get()) host->handleKey(keyCode, pressed);
}

void GLView::handleMouse(MouseInput kind, float x, float y, int button, float scrollX, float scrollY)
{
    InputHost* host = InputHost::get();
    if (!host) return;
    // The same view coordinates as the touches the pointer makes.
    host->handleMouse(kind, (x - _viewPortRect.origin.x) / _scaleX, (y - _viewPortRect.origin.y) / _scaleY, button,
                      scrollX, scrollY);
}

void GLView::setGLContextAttrs(GLContextAttrs& attrs)
{
    s_glContextAttrs = attrs;
}

GLContextAttrs GLView::getGLContextAttrs()
{
    return s_glContextAttrs;
}

GLView::GLView() = default;

GLView::~GLView() = default;

void GLView::setFrameSize(float width, float height)
{
    _designResolutionSize = _frameSize = Size(width, height);
}

// Works out scales and viewport from frame and design size. With a 1920 x 1080 frame and a 960 x
// 640 design the raw scales are 2 and 1.6875. Cover takes 2 for both, giving a 1920 x 1280
// viewport that starts at y = -100; Fit takes 1.6875, giving 1620 x 1080 starting at x = 150. A
// size of zero or less leaves the old mapping in place and so never becomes a divisor.
void GLView::applyDesignResolution()
{
    if (_frameSize.width <= 0 || _frameSize.height <= 0 || _designResolutionSize.width <= 0 ||
        _designResolutionSize.height <= 0) {
        return;
    }

    _scaleX = _frameSize.width / _designResolutionSize.width;
    _scaleY = _frameSize.height / _designResolutionSize.height;

    switch (_resolutionPolicy) {
    case ResolutionPolicy::Cover:
        _scaleX = _scaleY = std::max(_scaleX, _scaleY);
        break;
    case ResolutionPolicy::Fit:
        _scaleX = _scaleY = std::min(_scaleX, _scaleY);
        break;
    case ResolutionPolicy::KeepHeight:
        _scaleX = _scaleY;
        // The design width is replaced by what the frame shows at this scale: 1920 / 1.6875 =
        // 1137.8, rounded up to 1138 so that the viewport leaves no uncovered strip.
        _designResolutionSize.width = std::ceil(_frameSize.width / _scaleX);
        break;
    case ResolutionPolicy::KeepWidth:
        _scaleY = _scaleX;
        _designResolutionSize.height = std::ceil(_frameSize.height / _scaleY);
        break;
    default:
        break;
    }

    const float viewPortW = _designResolutionSize.width * _scaleX;
    const float viewPortH = _designResolutionSize.height * _scaleY;
    _viewPortRect.setRect((_frameSize.width - viewPortW) / 2, (_frameSize.height - viewPortH) / 2, viewPortW,
                          viewPortH);

    if (InputHost* host = InputHost::get()) host->onDesignResolutionChanged(this, _designResolutionSize);
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy)
{
    if (width == 0.0f || height == 0.0f) return;
    // Stored before the mapping is computed, since KeepHeight and KeepWidth then overwrite one of
    // the two sides.
    _designResolutionSize.setSize(width, height);
    _resolutionPolicy = resolutionPolicy;
    applyDesignResolution();
}

Size GLView::getVisibleSize() const
{
    // Cover pushes part of the design off the frame, so the visible size is the frame's in points:
    // 960 x 540 in the example of applyDesignResolution, with (640 - 540) / 2 = 50 as the origin's
    // y.
    if (_resolutionPolicy == ResolutionPolicy::Cover) {
        return Size(_frameSize.width / _scaleX, _frameSize.height / _scaleY);
    }
    return _designResolutionSize;
}

Vec2 GLView::getVisibleOrigin() const
{
    if (_resolutionPolicy == ResolutionPolicy::Cover) {
        return Vec2((_designResolutionSize.width - _frameSize.width / _scaleX) / 2,
                    (_designResolutionSize.height - _frameSize.height / _scaleY) / 2);
    }
    return Vec2::ZERO;
}

Rect GLView::getVisibleRect() const
{
    const Vec2 origin = getVisibleOrigin();
    const Size size = getVisibleSize();
    return Rect(origin.x, origin.y, size.width, size.height);
}

namespace {

// Points times the frame's scale, as whole pixels: a node scaled far past the screen (or a NaN)
// gives a box no GL value can hold, so it is clamped to one whose sums still fit an int.
GLint toPixels(double v)
{
    // The sum of two such values is at most 1 << 30, about half the largest int, so left + width
    // cannot overflow.
    constexpr GLint kLimit = 1 << 29;
    return std::max(-kLimit, std::min(kLimit, talp::toIntegerClamped<GLint>(v)));
}

} // namespace

void GLView::setViewPortInPoints(float x, float y, float w, float h)
{
    const GLint left = toPixels(double(x) * _scaleX + _viewPortRect.origin.x);
    const GLint bottom = toPixels(double(y) * _scaleY + _viewPortRect.origin.y);
    const GLsizei width = toPixels(double(w) * _scaleX), height = toPixels(double(h) * _scaleY);
    // A viewport inside the frame (letterboxed, or a part of the window) clips what lies past it
    // on the frame's own pixels: only one that covers the whole frame may take the guard band.
    const bool coversFrame = left <= 0 && bottom <= 0 && left + width >= static_cast<GLint>(_frameSize.width) &&
                             bottom + height >= static_cast<GLint>(_frameSize.height);
    // With Cover the full design runs from -100 to 1180 on a 1080 high frame and takes the guard
    // band; with Fit it starts at x = 150 and does not.
    if (coversFrame)
        viewport::setWithGuardBand(left, bottom, width, height);
    else
        viewport::set(left, bottom, width, height);
}

void GLView::setScissorInPoints(float x, float y, float w, float h)
{
    // A box of negative size shows nothing; GL would refuse it and keep the last one.
    glScissor(toPixels(double(x) * _scaleX + _viewPortRect.origin.x),
              toPixels(double(y) * _scaleY + _viewPortRect.origin.y), std::max(0, toPixels(double(w) * _scaleX)),
              std::max(0, toPixels(double(h) * _scaleY)));
}

bool GLView::isScissorEnabled()
{
    return glIsEnabled(GL_SCISSOR_TEST) != GL_FALSE;
}

Rect GLView::getScissorRect() const
{
    // Undoes the arithmetic of setScissorInPoints on the box GL holds, so the result shows the
    // rounding to whole pixels.
    GLfloat params[4] = {0, 0, 0, 0};
    glGetFloatv(GL_SCISSOR_BOX, params);
    const float x = (params[0] - _viewPortRect.origin.x) / _scaleX;
    const float y = (params[1] - _viewPortRect.origin.y) / _scaleY;
    return Rect(x, y, params[2] / _scaleX, params[3] / _scaleY);
}

std::vector<Touch*> GLView::getAllTouches() const
{
    InputHost* host = InputHost::get();
    return host ? host->getAllTouches() : std::vector<Touch*>();
}

void GLView::handleTouches(InputHost::TouchPhase phase, int num, intptr_t ids[], float xs[], float ys[])
{
    InputHost* host = InputHost::get();
    if (!host || num <= 0) return;
    // Converted into copies, so the caller's arrays stay as they were. With a scale of 2 and a
    // viewport origin of -100 a touch at y = 440 becomes (440 + 100) / 2 = 270.
    std::vector<float> viewXs(static_cast<size_t>(num));
    std::vector<float> viewYs(static_cast<size_t>(num));
    for (int i = 0; i < num; ++i) {
        viewXs[i] = (xs[i] - _viewPortRect.origin.x) / _scaleX;
        viewYs[i] = (ys[i] - _viewPortRect.origin.y) / _scaleY;
    }
    host->handleTouches(phase, num, ids, viewXs.data(), viewYs.data());
}

void GLView::handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouches(InputHost::TouchPhase::Began, num, ids, xs, ys);
}

void GLView::handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouches(InputHost::TouchPhase::Moved, num, ids, xs, ys);
}

void GLView::handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouches(InputHost::TouchPhase::Ended, num, ids, xs, ys);
}

void GLView::handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouches(InputHost::TouchPhase::Cancelled, num, ids, xs, ys);
}

} // namespace talp
