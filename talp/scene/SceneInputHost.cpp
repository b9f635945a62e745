/*
 * Turns input reported by the views into events and hands them to the running director's event
 * dispatcher. A touch begins when an unknown platform id takes the lowest free slot; the id map
 * leads later reports to that slot, whose Touch is updated in place until an end or cancel report
 * clears it. A slot's bit in _usedSlotMask, its pointer in _touchSlots and its map entry are set
 * and cleared together, so code that changes one must change the others. Key, mouse and
 * acceleration input keeps no state between calls.
 */
#include "talp/scene/SceneInputHost.h"

#include "talp/scene/Acceleration.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventAcceleration.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventKeyboard.h"
#include "talp/scene/EventMouse.h"
#include "talp/scene/EventTouch.h"
#include "talp/scene/Touch.h"

namespace talp {

namespace {
// With no director the event is dropped, but the touch methods have updated their tables by then,
// so tracking stays in step with the platform.
void dispatchToScene(Event& event)
{
    if (Director* director = Director::getInstanceIfExists()) director->getEventDispatcher()->dispatchEvent(&event);
}
} // namespace

SceneInputHost* SceneInputHost::getInstance()
{
    static SceneInputHost host;
    return &host;
}

// Claims the lowest clear bit: with mask 0b1011 it stops at i = 2, leaves 0b1111 and returns 2. A
// full mask gives -1. The shift needs MAX_TOUCHES to be no larger than the bit width of unsigned
// int.
int SceneInputHost::takeFreeSlot()
{
    for (int i = 0; i < GLView::MAX_TOUCHES; ++i) {
        const unsigned int bit = 1u << i;
        if (!(_usedSlotMask & bit)) {
            _usedSlotMask |= bit;
            return i;
        }
    }
    return -1;
}

void SceneInputHost::freeSlot(int slot)
{
    if (slot >= 0 && slot < GLView::MAX_TOUCHES) _usedSlotMask &= ~(1u << slot);
}

// Lists touches in slot order, which need not be the order they began in. The pointers carry no
// extra reference, so they hold only until the touch ends.
std::vector<Touch*> SceneInputHost::getAllTouches() const
{
    std::vector<Touch*> touches;
    for (int i = 0; i < GLView::MAX_TOUCHES; ++i) {
        if ((_usedSlotMask & (1u << i)) && _touchSlots[i]) touches.push_back(_touchSlots[i]);
    }
    return touches;
}

void SceneInputHost::handleTouches(TouchPhase phase, int num, const intptr_t ids[], const float xs[], const float ys[])
{
    switch (phase) {
    case TouchPhase::Began:
        beginTouches(num, ids, xs, ys);
        break;
    case TouchPhase::Moved:
        moveTouches(num, ids, xs, ys);
        break;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
        endOrCancelTouches(phase, num, ids, xs, ys);
        break;
    }
}

void SceneInputHost::beginTouches(int num, const intptr_t ids[], const float xs[], const float ys[])
{
    EventTouch event;
    std::vector<Touch*> touches;
    for (int i = 0; i < num; ++i) {
        // A repeated begin for an id still down is ignored; otherwise it would take a second slot
        // and orphan the first.
        if (_touchIdToSlot.count(ids[i])) continue;
        const int slot = takeFreeSlot();
        // A touch that finds no slot never enters the map, so its later moves and its end are
        // skipped as unknown ids.
        if (slot < 0) continue;

        // The reference from new belongs to the slot and is given up in endOrCancelTouches.
        Touch* touch = new Touch();
        _touchSlots[slot] = touch;
        touch->setTouchInfo(slot, xs[i], ys[i]);
        _touchIdToSlot[ids[i]] = slot;
        touches.push_back(touch);
    }
    if (touches.empty()) return;
    event.setTouches(touches);
    event.setEventCode(EventTouch::EventCode::BEGAN);
    dispatchToScene(event);
}

void SceneInputHost::moveTouches(int num, const intptr_t ids[], const float xs[], const float ys[])
{
    EventTouch event;
    std::vector<Touch*> touches;
    for (int i = 0; i < num; ++i) {
        auto it = _touchIdToSlot.find(ids[i]);
        // Ids that began without getting a slot, or have already ended, land here and are left out
        // of the event.
        if (it == _touchIdToSlot.end()) continue;
        Touch* touch = _touchSlots[it->second];
        if (!touch) return;
        touch->setTouchInfo(it->second, xs[i], ys[i]);
        touches.push_back(touch);
    }
    if (touches.empty()) return;
    event.setTouches(touches);
    event.setEventCode(EventTouch::EventCode::MOVED);
    dispatchToScene(event);
}

void SceneInputHost::endOrCancelTouches(TouchPhase phase, int num, const intptr_t ids[], const float xs[],
                                        const float ys[])
{
    EventTouch event;
    std::vector<Touch*> touches;
    for (int i = 0; i < num; ++i) {
        auto it = _touchIdToSlot.find(ids[i]);
        if (it == _touchIdToSlot.end()) continue;
        const int slot = it->second;
        Touch* touch = _touchSlots[slot];
        // The slot table and the identity map disagree: stop here, as a broken platform report.
        if (!touch) return;
        touch->setTouchInfo(slot, xs[i], ys[i]);
        touches.push_back(touch);
        // Slot and map entry are cleared before the dispatch, so a listener that calls
        // getAllTouches no longer sees the ended touch.
        _touchSlots[slot] = nullptr;
        freeSlot(slot);
        _touchIdToSlot.erase(it);
    }
    if (touches.empty()) return;
    event.setTouches(touches);
    // Ended and Cancelled share this path, so TouchPhase and EventTouch::EventCode must give both
    // the same numbers.
    event.setEventCode(static_cast<EventTouch::EventCode>(static_cast<int>(phase)));
    dispatchToScene(event);
    // Released only after the dispatch, because the event's listeners still use these pointers.
    for (Touch* touch : touches)
        touch->release();
}

void SceneInputHost::handleKey(int keyCode, bool pressed)
{
    EventKeyboard event(static_cast<EventKeyboard::KeyCode>(keyCode), pressed);
    dispatchToScene(event);
}

void SceneInputHost::handleMouse(MouseInput kind, float x, float y, int button, float scrollX, float scrollY)
{
    // Any kind other than Down, Up or Scroll counts as a move; button and scroll values are passed
    // on for every kind.
    EventMouse::MouseEventType type = EventMouse::MouseEventType::MOUSE_MOVE;
    if (kind == MouseInput::Down) type = EventMouse::MouseEventType::MOUSE_DOWN;
    if (kind == MouseInput::Up) type = EventMouse::MouseEventType::MOUSE_UP;
    if (kind == MouseInput::Scroll) type = EventMouse::MouseEventType::MOUSE_SCROLL;
    EventMouse event(type);
    event.setCursorPosition(x, y);
    event.setMouseButton(button);
    event.setScrollData(scrollX, scrollY);
    dispatchToScene(event);
}

void SceneInputHost::handleAcceleration(double x, double y, double z, double timestamp)
{
    Acceleration sample;
    sample.x = x;
    sample.y = y;
    sample.z = z;
    sample.timestamp = timestamp;
    EventAcceleration event(sample);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

void SceneInputHost::onDesignResolutionChanged(GLView* view, const Size& designResolution)
{
    // Only the director's own view lays the director out.
    Director* director = Director::getInstanceIfExists();
    if (director && director->getOpenGLView() == view) director->onDesignResolutionChanged(designResolution);
}

} // namespace talp
