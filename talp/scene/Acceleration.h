// One accelerometer sample, in units of g, turned to the interface orientation.
#pragma once

#include "talp/foundation/Ref.h"

namespace talp {

class Acceleration : public Ref
{
public:
    Acceleration() = default;
    Acceleration(const Acceleration& other) : Ref(), x(other.x), y(other.y), z(other.z), timestamp(other.timestamp) {}
    Acceleration& operator=(const Acceleration& other)
    {
        x = other.x;
        y = other.y;
        z = other.z;
        timestamp = other.timestamp;
        return *this;
    }

    double x = 0;
    double y = 0;
    double z = 0;
    double timestamp = 0;
};

} // namespace talp
