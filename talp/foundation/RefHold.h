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
// It gives the object back through the current release pool rather than at once, so an owner
// the handler dropped stays alive for all of the caller's code after the call and goes when the
// frame's pool drains.
class ScriptCallHold
{
public:
    explicit ScriptCallHold(Ref* owner) : _object(owner && owner->getReferenceCount() > 0 ? owner : nullptr)
    {
        if (_object) _object->retain();
    }
    ~ScriptCallHold()
    {
        if (_object) _object->autorelease();
    }
    ScriptCallHold(const ScriptCallHold&) = delete;
    ScriptCallHold& operator=(const ScriptCallHold&) = delete;

private:
    Ref* _object;
};

} // namespace talp
