// The registration steps of the hand-written core bindings that live beside the runtime.
// Each takes the Lua state and returns 0; the start-up's module list
// (EngineStartup::scriptModules) runs them among the core steps.
#pragma once

#include <lua.hpp>

int registerUtilsModule(lua_State* L);
int registerMathGlobals(lua_State* L);
int registerPhysicsManualBindings(lua_State* L);
int registerDeprecatedClasses(lua_State* L);
int registerDeprecatedFunctions(lua_State* L);
