/*
 * Takes the sample out of an acceleration event and hands it to a stored callable. The base class
 * holds a lambda that captures this and looks the callable up when an event comes, so init can
 * store it after the base has been set up.
 */
#include "talp/scene/EventListenerAcceleration.h"

#include <new>

#include "talp/scene/EventAcceleration.h"

namespace talp {

const std::string EventListenerAcceleration::LISTENER_ID = "__tp_acceleration";

EventListenerAcceleration::EventListenerAcceleration() = default;
EventListenerAcceleration::~EventListenerAcceleration() = default;

EventListenerAcceleration* EventListenerAcceleration::create(const std::function<void(Acceleration*, Event*)>& callback)
{
    auto* ret = new (std::nothrow) EventListenerAcceleration();
    if (ret && ret->init(callback)) {
        ret->autorelease();
        return ret;
    }
    // Reached with null when the nothrow allocation fails, which delete accepts, or with an object
    // whose init failed.
    delete ret;
    return nullptr;
}

bool EventListenerAcceleration::init(const std::function<void(Acceleration*, Event*)>& callback)
{
    auto listener = [this](Event* event) {
        // A listener made without a callable ignores the samples.
        auto callback = onAccelerationEvent;
        if (!callback) return;
        auto* accEvent = static_cast<EventAcceleration*>(event);
        callback(accEvent->getAcceleration(), event);
    };
    if (!EventListener::init(Type::ACCELERATION, LISTENER_ID, listener)) return false;
    onAccelerationEvent = callback;
    return true;
}

EventListenerAcceleration* EventListenerAcceleration::clone()
{
    // Going through create gives the copy a lambda that captures the copy; copying _onEvent would
    // call back into this listener instead.
    return create(onAccelerationEvent);
}

} // namespace talp
