// Runs the registration functions of the engine's binding sets, in their fixed
// order, on a new Lua state (called by the Lua stack's initialisation).
#pragma once

#include <lua.hpp>

void registerEngineBindings(lua_State* L);
