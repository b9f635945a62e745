// The protocol-buffer wire helpers for generated Lua message code: varints, zig-zag,
// fixed-width packing, tags and a growable output string.
#pragma once

#include <lua.hpp>

extern "C" int luaopen_pb(lua_State* L);
