// Receives the accelerometer samples.
#pragma once

#include <functional>

#include "talp/scene/Acceleration.h"
#include "talp/scene/EventListener.h"

namespace talp {

class EventListenerAcceleration : public EventListener
{
public:
    static const std::string LISTENER_ID;

    // The result is autoreleased, so a caller that wants to keep it must retain it. Null means
    // allocation or init failed.
    static EventListenerAcceleration* create(const std::function<void(Acceleration*, Event*)>& callback);
    ~EventListenerAcceleration() override;

    EventListenerAcceleration* clone() override;
    bool checkAvailable() override { return true; }

    bool init(const std::function<void(Acceleration*, Event*)>& callback);

private:
    EventListenerAcceleration();

    // Kept beside the base's _onEvent, which only wraps it, so that clone can pass the bare
    // callable on.
    std::function<void(Acceleration*, Event*)> onAccelerationEvent;
};

} // namespace talp
