// The install steps of the engine's core script bindings that run the generated tp, tpexp
// and physics classes with their hand-written parts. The start-up's module list
// (EngineStartup::scriptModules) names them first, in their fixed order, with the gl module,
// the platform class bridge and the handler manager.
#pragma once

#include <lua.hpp>

// The generated tp module, run in the global table, and the dispatchers of its listeners.
int registerCoreClassBindings(lua_State* L);
// The generated tpexp and physics classes, run in the global table.
int registerExperimentalBindings(lua_State* L);
int registerPhysicsBindings(lua_State* L);

// The generated modules' entries.
int register_all_talp(lua_State* L);
int register_all_talp_experimental(lua_State* L);
int register_all_talp_physics(lua_State* L);
