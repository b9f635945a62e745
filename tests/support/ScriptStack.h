// A Lua stack of a test's own, made as the program makes its stack: with the start-up's whole
// module list (EngineStartup::scriptModules), so a case sees the modules the game's scripts
// see, in their order. The engine's own stack (LuaEngine) gets the same list; a case that
// wants a state apart from it, or closes its state itself, makes one of these.
#pragma once

#include "talp/foundation/ReleasePool.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

#include <lua.hpp>

namespace talp {
namespace test {

class ScriptStack
{
public:
    ScriptStack() : _stack(talp::LuaStack::create())
    {
        if (_stack) _stack->retain();
    }
    ~ScriptStack()
    {
        if (!_stack) return;
        _stack->release();
        // create() autoreleased it: the pool's drain closes the state now, not at some later case.
        talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
    ScriptStack(const ScriptStack&) = delete;
    ScriptStack& operator=(const ScriptStack&) = delete;

    talp::LuaStack* stack() const { return _stack; }
    lua_State* state() const { return _stack ? _stack->getLuaState() : nullptr; }

private:
    talp::LuaStack* _stack;
};

} // namespace test
} // namespace talp
