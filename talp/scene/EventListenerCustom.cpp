/*
 * Delivers custom events to one callable, using the event name as the base's listener id and a
 * lambda to turn the Event pointer into an EventCustom.
 */
#include "talp/scene/EventListenerCustom.h"

#include <new>

#include "talp/scene/EventCustom.h"

namespace talp {

EventListenerCustom* EventListenerCustom::create(const std::string& eventName,
                                                 const std::function<void(EventCustom*)>& callback)
{
    auto* ret = new (std::nothrow) EventListenerCustom();
    if (ret && ret->init(eventName, callback)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool EventListenerCustom::init(const ListenerID& listenerId, const std::function<void(EventCustom*)>& callback)
{
    _onCustomEvent = callback;
    auto listener = [this](Event* event) {
        // The cast is unchecked: whatever is sent under this id must be an EventCustom.
        if (auto callback = _onCustomEvent) callback(static_cast<EventCustom*>(event));
    };
    return EventListener::init(Type::CUSTOM, listenerId, listener);
}

bool EventListenerCustom::checkAvailable()
{
    // create accepts an empty callable, and the listener is then turned down here, before
    // registration.
    return _onEvent && _onCustomEvent;
}

EventListenerCustom* EventListenerCustom::clone()
{
    return create(_listenerID, _onCustomEvent);
}

} // namespace talp
