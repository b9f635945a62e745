// The engine's core script bindings as the install steps each new Lua stack runs: the
// generated tp, tpexp and physics classes with their hand-written parts, the gl module, the
// platform class bridge and the handler manager. The start-up hands them to the runtime
// (LuaStack::setModuleInstallers).
#pragma once

#include "talp/scripting/lua-bindings/manual/LuaStack.h"

#include <lua.hpp>

// In their fixed order, ended by an entry without a function.
extern const talp::LuaModuleInstaller kEngineBindings[];

// The generated tp module, run in the global table, and the dispatchers of its listeners.
int registerCoreClassBindings(lua_State* L);
// The generated tpexp and physics classes, run in the global table.
int registerExperimentalBindings(lua_State* L);
int registerPhysicsBindings(lua_State* L);

// The generated modules' entries.
int register_all_talp(lua_State* L);
int register_all_talp_experimental(lua_State* L);
int register_all_talp_physics(lua_State* L);
