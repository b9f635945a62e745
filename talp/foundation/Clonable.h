// Interface of objects that can make a copy of themselves (boxed values, containers, actions).
#pragma once

namespace talp {

class Clonable
{
public:
    virtual ~Clonable() = default;
    // A new, autoreleased copy.
    virtual Clonable* clone() const = 0;
};

} // namespace talp
