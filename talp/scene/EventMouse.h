// A mouse event: from the platform's window, or made and dispatched by scripts.
#pragma once

#include "talp/foundation/Vec2.h"
#include "talp/scene/Event.h"
#include "talp/scene/PointerPoints.h"

namespace talp {

class EventMouse : public Event
{
public:
    enum class MouseEventType
    {
        MOUSE_NONE = 0,
        MOUSE_DOWN = 1,
        MOUSE_UP = 2,
        MOUSE_MOVE = 3,
        MOUSE_SCROLL = 4,
    };

    // The kind is fixed here and has no setter, so one event object cannot serve for both a press
    // and its release.
    explicit EventMouse(MouseEventType mouseEventCode);

    void setScrollData(float scrollX, float scrollY)
    {
        _scrollX = scrollX;
        _scrollY = scrollY;
    }
    float getScrollX() const { return _scrollX; }
    float getScrollY() const { return _scrollY; }

    // Unlike a touch, the first position does not reset the previous point.
    void setCursorPosition(float x, float y);
    void setMouseButton(int button) { _mouseButton = button; }
    int getMouseButton() const { return _mouseButton; }
    // The coordinates last given to setCursorPosition, or 0 before the first call.
    float getCursorX() const { return _x; }
    float getCursorY() const { return _y; }
    MouseEventType getMouseEventType() const { return _mouseEventType; }

    Vec2 getLocation() const { return _points.getLocation(); }
    Vec2 getPreviousLocation() const { return _points.getPreviousLocation(); }
    Vec2 getStartLocation() const { return _points.getStartLocation(); }
    Vec2 getDelta() const { return _points.getDelta(); }
    // The view variants return the stored points as they are, while the getters above go through
    // methods of PointerPoints.
    Vec2 getLocationInView() const { return _points.point; }
    Vec2 getPreviousLocationInView() const { return _points.previous; }
    Vec2 getStartLocationInView() const { return _points.start; }

private:
    MouseEventType _mouseEventType;
    // Stays -1 until setMouseButton is called, which keeps an unset button distinct from button 0.
    int _mouseButton = -1;
    float _x = 0;
    float _y = 0;
    float _scrollX = 0;
    float _scrollY = 0;
    // The history belongs to this object: a newly constructed event knows nothing of positions
    // given to an earlier one.
    PointerPoints _points;
};

} // namespace talp
