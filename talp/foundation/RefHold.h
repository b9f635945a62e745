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

// The hold of the object a script call runs on, taken by the script engine's doors
// (ScriptEngineProtocol::sendEvent and the like) and by LuaStack::executeFunctionByHandler.
// When the call left this hold the object's last reference (the handler dropped it), the hold
// is given back through the current release pool rather than at once: the owner stays alive for
// all of the caller's code after the call and goes when the frame's pool drains. Otherwise it is
// given back at once, and the object lives as long as its other owners keep it, as without the
// call: parking every call's hold in the pool cost a quarter of a no-op handler's call.
class ScriptCallHold
{
public:
    explicit ScriptCallHold(Ref* owner) : _object(owner && owner->getReferenceCount() > 0 ? owner : nullptr)
    {
        if (_object) _object->retain();
    }
    ~ScriptCallHold()
    {
        if (!_object) return;
        if (_object->getReferenceCount() == 1)
            _object->autorelease();
        else
            _object->release();
    }
    ScriptCallHold(const ScriptCallHold&) = delete;
    ScriptCallHold& operator=(const ScriptCallHold&) = delete;

private:
    Ref* _object;
};

} // namespace talp
