// The registration steps of the hand-written core bindings that live beside the runtime.
// Each takes the Lua state and returns 0; the core binding registry
// (talp/scripting/lua-bindings/core) runs them among its steps.
#pragma once

#include <lua.hpp>

int registerUtilsModule(lua_State* L);
int registerMathGlobals(lua_State* L);
int registerPhysicsManualBindings(lua_State* L);
int registerDeprecatedClasses(lua_State* L);
int registerDeprecatedFunctions(lua_State* L);
