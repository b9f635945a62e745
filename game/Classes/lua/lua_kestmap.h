// Script classes of the map reader, "kestmap" and "kestmaptile", registered
// into the table on top of the stack.
#pragma once

#include <lua.hpp>

int lua_register_kest_kestmap(lua_State* L);
