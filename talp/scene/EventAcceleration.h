// Carries its own copy of an accelerometer sample.
#pragma once

#include "talp/scene/Acceleration.h"
#include "talp/scene/Event.h"

namespace talp {

class EventAcceleration : public Event
{
public:
    explicit EventAcceleration(const Acceleration& acc);

    Acceleration* getAcceleration() { return &_acc; }

private:
    Acceleration _acc;
};

} // namespace talp
