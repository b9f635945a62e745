// The script module "tpui": the widget classes, the callbacks that call script
// functions on widget events, the layout parameter's margin as a table and the
// focus listener's script handler.
#pragma once

#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"

#include <lua.hpp>

#include <vector>

// Registers the whole module; the application's module step calls it once.
int openUiBindings(lua_State* L);

// The parts, in the order openUiBindings runs them. The generated registration
// expects the global table on top of the stack.
int openUiGeneratedBindings(lua_State* L);
int openVideoPlayerBindings(lua_State* L);

// The hand-written functions as data, for the registration tests.
using LuaUiInstallStep = LuaClassFunction;
std::vector<LuaUiInstallStep> luaUiInstallSteps();
