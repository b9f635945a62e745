// Script class "pathFinder", registered into the table on top of the stack.
#pragma once

#include <lua.hpp>

int lua_register_kest_pathFinder(lua_State* L);
