// The searcher that require consults after package.preload: module files are
// found along package.path through the engine's file utilities (bytecode
// before source within each path segment) and compiled by the Lua stack, so
// enciphered chunks are deciphered on the way. The stack hands its compile step
// in, so the loader reaches no further up than the file utilities.
#pragma once

#include <lua.hpp>

#include <string>

// 1 result (the chunk, or the compile error) when a file was found, else 0.
int scriptModuleLoader(lua_State* L);

// How a found module is compiled: 0 with the chunk on top, else the error on top. The Lua
// stack sets its own (which deciphers enciphered chunks) as it opens a state; without one,
// luaL_loadbuffer.
using ScriptChunkCompiler = int (*)(lua_State* L, const char* bytes, int size, const char* name);
void setScriptChunkCompiler(ScriptChunkCompiler compiler);

// The key of package.loaded for a module name: the shortest name along package.path that
// reaches the same file as name does; name itself when it reaches no file.
std::string scriptModuleKey(lua_State* L, const std::string& name);

// Replaces the global require with one that loads each module file under that one key, and
// logs once how a name written with ".lua" is meant ("board.lua" loads the module "board").
void installOneKeyRequire(lua_State* L);
