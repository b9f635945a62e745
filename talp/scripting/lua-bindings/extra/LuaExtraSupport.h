// What the hand-written bindings of the device services share: their lenient argument
// reads (no type errors: a missing or non-text value is no text) and their constants.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <optional>
#include <string>

// Strings and numbers as the runtime turns them into text; anything else, or nothing, is absent.
std::optional<std::string> luaTextArg(lua_State* L, int lo);
std::string luaTextOr(lua_State* L, int lo);
// The function at lo stored as a handler id; 0 when there is none.
int luaFunctionArg(lua_State* L, int lo);

struct LuaIntConstant
{
    const char* name;
    int value;
};
// Into the module entered last.
void luaAddIntConstants(lua_State* L, const LuaIntConstant* constants, size_t count);
template <size_t N> void luaAddIntConstants(lua_State* L, const LuaIntConstant (&constants)[N])
{
    luaAddIntConstants(L, constants, N);
}
