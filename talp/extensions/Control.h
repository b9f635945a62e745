// Base of the touch controls: a layer that claims single touches through its own
// swallowing listener, keeps the enabled, selected and highlighted flags with one
// state, and sends nine control events to target-actions and to script handlers.
#pragma once

#include "talp/foundation/Macros.h"
#include "talp/scene/Layer.h"

#include <cstdint>
#include <unordered_map>

namespace talp {

class Touch;
class Event;

namespace extension {

class Invocation;

class Control : public Layer
{
public:
    // One bit per event, so several can be joined into one mask. Bits must stay contiguous from 0,
    // since the mask loops test just the first EVENT_COUNT of them; a tenth event at 1 << 9 is
    // ignored until the count is 10.
    enum class EventType : int32_t
    {
        TOUCH_DOWN = 1 << 0,
        DRAG_INSIDE = 1 << 1,
        DRAG_OUTSIDE = 1 << 2,
        DRAG_ENTER = 1 << 3,
        DRAG_EXIT = 1 << 4,
        TOUCH_UP_INSIDE = 1 << 5,
        TOUCH_UP_OUTSIDE = 1 << 6,
        TOUCH_CANCEL = 1 << 7,
        VALUE_CHANGED = 1 << 8,
    };
    static constexpr int EVENT_COUNT = 9;

    // ControlButton uses these values as the keys of its per-state tables, and _state holds one of
    // them at a time.
    enum class State : int32_t
    {
        NORMAL = 1,
        HIGHLIGHTED = 2,
        DISABLED = 4,
        SELECTED = 8,
    };

    // A member function of the target; null is the empty handler.
    typedef void (Ref::*Handler)(Ref* sender, EventType event);

    TP_CREATE_FUNC(Control);

    bool init() override;

    virtual void setEnabled(bool enabled);
    virtual bool isEnabled() const { return _enabled; }
    virtual void setSelected(bool selected);
    virtual bool isSelected() const { return _selected; }
    virtual void setHighlighted(bool highlighted);
    virtual bool isHighlighted() const { return _highlighted; }
    // Hook for a subclass to redraw; the flag setters call it after changing their flag, so it
    // must cope with running inside init.
    virtual void needsLayout() {}

    virtual void sendActionsForControlEvents(EventType controlEvents);
    virtual void addTargetWithActionForControlEvents(Ref* target, Handler action, EventType controlEvents);
    virtual void removeTargetWithActionForControlEvents(Ref* target, Handler action, EventType controlEvents);

    virtual Vec2 getTouchLocation(Touch* touch);
    virtual bool isTouchInside(Touch* touch);
    virtual State getState() const { return _state; }

    bool hasVisibleParents() const;

    void setOpacityModifyRGB(bool value) override;
    bool isOpacityModifyRGB() const override { return _isOpacityModifyRGB; }

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

protected:
    Control();
    ~Control() override;

    void addTargetWithActionForControlEvent(Ref* target, Handler action, EventType controlEvent);
    void removeTargetWithActionForControlEvent(Ref* target, Handler action, EventType controlEvent);
    // Expects a single bit and creates an empty list on first use, so the result is valid even
    // with nothing registered.
    Vector<Invocation*>& dispatchListForControlEvent(EventType controlEvent);

    bool _enabled = false;
    bool _selected = false;
    bool _highlighted = false;
    // Owns its lists, which the destructor deletes; keyed by the value of one event bit.
    std::unordered_map<int, Vector<Invocation*>*> _dispatchTable;
    bool _isOpacityModifyRGB = false;
    State _state = State::NORMAL;
};

// The result is meant for the plural methods, which split it into bits again.
inline Control::EventType operator|(Control::EventType a, Control::EventType b)
{
    return Control::EventType(int32_t(a) | int32_t(b));
}

} // namespace extension
} // namespace talp

// The cast compiles only for a void method taking a Ref* and an EventType, in a class derived from
// Ref; the target registered with it must be an object of that class.
#define TP_CONTROL_SELECTOR(_SELECTOR) static_cast<::talp::extension::Control::Handler>(&_SELECTOR)
