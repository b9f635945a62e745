/*
 * Sorts mouse events by kind and calls the matching callable, if one is set. The lambda reads the
 * members at each event, so handlers may be changed after init.
 */
#include "talp/scene/EventListenerMouse.h"

#include <new>

#include "talp/scene/EventMouse.h"

namespace talp {

const std::string EventListenerMouse::LISTENER_ID = "__tp_mouse";

bool EventListenerMouse::init()
{
    auto listener = [this](Event* event) {
        auto* mouseEvent = static_cast<EventMouse*>(event);
        switch (mouseEvent->getMouseEventType()) {
        case EventMouse::MouseEventType::MOUSE_DOWN:
            // The handler runs from a local copy, which stays alive even if the handler replaces
            // onMouseDown while running. The other kinds do the same.
            if (auto callback = onMouseDown) callback(event);
            break;
        case EventMouse::MouseEventType::MOUSE_UP:
            if (auto callback = onMouseUp) callback(event);
            break;
        case EventMouse::MouseEventType::MOUSE_MOVE:
            if (auto callback = onMouseMove) callback(event);
            break;
        case EventMouse::MouseEventType::MOUSE_SCROLL:
            if (auto callback = onMouseScroll) callback(event);
            break;
        // MOUSE_NONE ends here and calls nothing.
        default:
            break;
        }
    };
    return EventListener::init(Type::MOUSE, LISTENER_ID, listener);
}

EventListenerMouse* EventListenerMouse::clone()
{
    auto* ret = create();
    if (!ret) return nullptr;
    // The handlers are copied one by one because the lambda in _onEvent is bound to its own
    // listener and cannot be shared.
    ret->onMouseDown = onMouseDown;
    ret->onMouseUp = onMouseUp;
    ret->onMouseMove = onMouseMove;
    ret->onMouseScroll = onMouseScroll;
    return ret;
}

} // namespace talp
