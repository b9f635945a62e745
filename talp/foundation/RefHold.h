// Holds an object for the length of a call that runs script code: a handler may drop the last
// reference to anything it can reach, and the code after the call goes on with this one. An
// object already being destroyed (its count at 0) has nothing left to hold.
#pragma once

#include "talp/foundation/Ref.h"

namespace talp {

class RefHold
{
public:
    explicit RefHold(Ref* object) : _object(object && object->getReferenceCount() > 0 ? object : nullptr)
    {
        if (_object) _object->retain();
    }
    ~RefHold()
    {
        if (_object) _object->release();
    }
    RefHold(const RefHold&) = delete;
    RefHold& operator=(const RefHold&) = delete;

private:
    Ref* _object;
};

} // namespace talp
