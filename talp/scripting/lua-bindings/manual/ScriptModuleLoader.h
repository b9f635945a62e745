// The searcher that require consults after package.preload: module files are
// found along package.path through the engine's file utilities (bytecode
// before source within each path segment) and compiled by the Lua stack, so
// enciphered chunks are deciphered on the way.
#pragma once

#include <lua.hpp>

// 1 result (the chunk, or the compile error) when a file was found, else 0.
int scriptModuleLoader(lua_State* L);
