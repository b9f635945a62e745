// The install steps of the extra services' script classes. The start-up runs them with the
// global table on top of the stack, in this order; each returns 0.
#pragma once

#include <lua.hpp>

int registerExtraBindings(lua_State* L);
// The generated filter classes of tp.
int registerFilterBindings(lua_State* L);
int registerNVGDrawNodeBindings(lua_State* L);
int registerNVGNodeBindings(lua_State* L);
int registerHelperFuncBindings(lua_State* L);
int registerStoreBindings(lua_State* L);

// What the classes above hand back to scripts, installed once by the engine start-up: the
// store's transaction events to their script handlers, and HelperFunc's cipher key from the
// running engine's stack (luaUseScriptCipherKey, LuaExtraListeners.h).
void installStoreScriptCaller();
