// The sproto C module ("sproto.core"): the zero-packing of encoded messages
// (pack / unpack), which the transport layer of sproto scripts calls.
#pragma once

#include <lua.hpp>

extern "C" int luaopen_sproto_core(lua_State* L);
