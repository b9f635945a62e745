// Script class of the map node, "zqMap" (base "tp.Node"), registered into the
// table on top of the stack.
#pragma once

#include <lua.hpp>

int lua_register_kest_zqMap(lua_State* L);
