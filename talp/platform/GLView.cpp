#include "talp/platform/GLView.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "talp/render/GLExtensions.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventKeyboard.h"
#include "talp/scene/EventMouse.h"
#include "talp/scene/EventTouch.h"
#include "talp/scene/Touch.h"

namespace talp {

namespace {
GLContextAttrs s_glContextAttrs = {5, 6, 5, 0, 16, 0};

// Shared by every view: touches outlive the view they began on.
Touch* s_touchSlots[GLView::MAX_TOUCHES] = {nullptr};
unsigned int s_usedSlotMask = 0;
std::map<intptr_t, int> s_touchIdToSlot;

int takeFreeSlot()
{
    for (int i = 0; i < GLView::MAX_TOUCHES; ++i) {
        const unsigned int bit = 1u << i;
        if (!(s_usedSlotMask & bit)) {
            s_usedSlotMask |= bit;
            return i;
        }
    }
    return -1;
}

void freeSlot(int slot)
{
    if (slot >= 0 && slot < GLView::MAX_TOUCHES) s_usedSlotMask &= ~(1u << slot);
}

void dispatchToScene(Event& event)
{
    if (Director* director = Director::getInstanceIfExists()) director->getEventDispatcher()->dispatchEvent(&event);
}
} // namespace

void GLView::handleKey(int keyCode, bool pressed)
{
    EventKeyboard event(static_cast<EventKeyboard::KeyCode>(keyCode), pressed);
    dispatchToScene(event);
}

void GLView::handleMouse(MouseInput kind, float x, float y, int button, float scrollX, float scrollY)
{
    EventMouse::MouseEventType type = EventMouse::MouseEventType::MOUSE_MOVE;
    if (kind == MouseInput::Down) type = EventMouse::MouseEventType::MOUSE_DOWN;
    if (kind == MouseInput::Up) type = EventMouse::MouseEventType::MOUSE_UP;
    if (kind == MouseInput::Scroll) type = EventMouse::MouseEventType::MOUSE_SCROLL;
    EventMouse event(type);
    // The same view coordinates as the touches the pointer makes.
    event.setCursorPosition((x - _viewPortRect.origin.x) / _scaleX, (y - _viewPortRect.origin.y) / _scaleY);
    event.setMouseButton(button);
    event.setScrollData(scrollX, scrollY);
    dispatchToScene(event);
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

    // Only the director's own view lays the director out.
    Director* director = Director::getInstanceIfExists();
    if (director && director->getOpenGLView() == this) director->onDesignResolutionChanged(_designResolutionSize);
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy)
{
    if (width == 0.0f || height == 0.0f) return;
    _designResolutionSize.setSize(width, height);
    _resolutionPolicy = resolutionPolicy;
    applyDesignResolution();
}

Size GLView::getVisibleSize() const
{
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

void GLView::setViewPortInPoints(float x, float y, float w, float h)
{
    glViewport(static_cast<GLint>(x * _scaleX + _viewPortRect.origin.x),
               static_cast<GLint>(y * _scaleY + _viewPortRect.origin.y), static_cast<GLsizei>(w * _scaleX),
               static_cast<GLsizei>(h * _scaleY));
}

void GLView::setScissorInPoints(float x, float y, float w, float h)
{
    glScissor(static_cast<GLint>(x * _scaleX + _viewPortRect.origin.x),
              static_cast<GLint>(y * _scaleY + _viewPortRect.origin.y), static_cast<GLsizei>(w * _scaleX),
              static_cast<GLsizei>(h * _scaleY));
}

bool GLView::isScissorEnabled()
{
    return glIsEnabled(GL_SCISSOR_TEST) != GL_FALSE;
}

Rect GLView::getScissorRect() const
{
    GLfloat params[4] = {0, 0, 0, 0};
    glGetFloatv(GL_SCISSOR_BOX, params);
    const float x = (params[0] - _viewPortRect.origin.x) / _scaleX;
    const float y = (params[1] - _viewPortRect.origin.y) / _scaleY;
    return Rect(x, y, params[2] / _scaleX, params[3] / _scaleY);
}

std::vector<Touch*> GLView::getAllTouches() const
{
    std::vector<Touch*> touches;
    for (int i = 0; i < MAX_TOUCHES; ++i) {
        if ((s_usedSlotMask & (1u << i)) && s_touchSlots[i]) touches.push_back(s_touchSlots[i]);
    }
    return touches;
}

void GLView::handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[])
{
    EventTouch event;
    std::vector<Touch*> touches;
    for (int i = 0; i < num; ++i) {
        if (s_touchIdToSlot.count(ids[i])) continue;
        const int slot = takeFreeSlot();
        if (slot < 0) continue;

        Touch* touch = new Touch();
        s_touchSlots[slot] = touch;
        touch->setTouchInfo(slot, (xs[i] - _viewPortRect.origin.x) / _scaleX,
                            (ys[i] - _viewPortRect.origin.y) / _scaleY);
        s_touchIdToSlot[ids[i]] = slot;
        touches.push_back(touch);
    }
    if (touches.empty()) return;
    event.setTouches(touches);
    event.setEventCode(EventTouch::EventCode::BEGAN);
    dispatchToScene(event);
}

void GLView::handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[])
{
    EventTouch event;
    std::vector<Touch*> touches;
    for (int i = 0; i < num; ++i) {
        auto it = s_touchIdToSlot.find(ids[i]);
        if (it == s_touchIdToSlot.end()) continue;
        Touch* touch = s_touchSlots[it->second];
        if (!touch) return;
        touch->setTouchInfo(it->second, (xs[i] - _viewPortRect.origin.x) / _scaleX,
                            (ys[i] - _viewPortRect.origin.y) / _scaleY);
        touches.push_back(touch);
    }
    if (touches.empty()) return;
    event.setTouches(touches);
    event.setEventCode(EventTouch::EventCode::MOVED);
    dispatchToScene(event);
}

void GLView::endOrCancelTouches(int eventCode, int num, intptr_t ids[], float xs[], float ys[])
{
    EventTouch event;
    std::vector<Touch*> touches;
    for (int i = 0; i < num; ++i) {
        auto it = s_touchIdToSlot.find(ids[i]);
        if (it == s_touchIdToSlot.end()) continue;
        const int slot = it->second;
        Touch* touch = s_touchSlots[slot];
        // The slot table and the identity map disagree: stop here, as a broken platform report.
        if (!touch) return;
        touch->setTouchInfo(slot, (xs[i] - _viewPortRect.origin.x) / _scaleX,
                            (ys[i] - _viewPortRect.origin.y) / _scaleY);
        touches.push_back(touch);
        s_touchSlots[slot] = nullptr;
        freeSlot(slot);
        s_touchIdToSlot.erase(it);
    }
    if (touches.empty()) return;
    event.setTouches(touches);
    event.setEventCode(static_cast<EventTouch::EventCode>(eventCode));
    dispatchToScene(event);
    for (Touch* touch : touches)
        touch->release();
}

void GLView::handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[])
{
    endOrCancelTouches(static_cast<int>(EventTouch::EventCode::ENDED), num, ids, xs, ys);
}

void GLView::handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[])
{
    endOrCancelTouches(static_cast<int>(EventTouch::EventCode::CANCELLED), num, ids, xs, ys);
}

} // namespace talp
