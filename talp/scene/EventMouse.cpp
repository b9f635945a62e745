/*
 * Stores a cursor position both as plain coordinates and in _points, which also keeps the previous
 * and start points.
 */
#include "talp/scene/EventMouse.h"

namespace talp {

EventMouse::EventMouse(MouseEventType mouseEventCode) : Event(Type::MOUSE), _mouseEventType(mouseEventCode) {}

void EventMouse::setCursorPosition(float x, float y)
{
    _x = x;
    _y = y;
    _points.moveTo(x, y, false);
}

} // namespace talp
