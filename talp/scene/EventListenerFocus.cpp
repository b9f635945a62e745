/*
 * Passes the two widgets of a focus event to onFocusChanged. The callable is looked up at each
 * event, so it can be assigned or replaced after init has run.
 */
#include "talp/scene/EventListenerFocus.h"

#include <new>

#include "talp/scene/EventFocus.h"

namespace talp {

const std::string EventListenerFocus::LISTENER_ID = "__tp_focus_event";

EventListenerFocus::EventListenerFocus() = default;
EventListenerFocus::~EventListenerFocus() = default;

bool EventListenerFocus::init()
{
    auto listener = [this](Event* event) {
        auto* focusEvent = static_cast<EventFocus*>(event);
        if (auto callback = onFocusChanged) callback(focusEvent->getWidgetLoseFocus(), focusEvent->getWidgetGetFocus());
    };
    return EventListener::init(Type::FOCUS, LISTENER_ID, listener);
}

EventListenerFocus* EventListenerFocus::clone()
{
    auto* ret = create();
    if (!ret) return nullptr;
    // Only the callable is carried over; priority, node and registration state are not copied.
    ret->onFocusChanged = onFocusChanged;
    return ret;
}

} // namespace talp
