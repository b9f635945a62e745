// Script class of the map sprite, "zqKsSprite", registered into the table on top
// of the stack.
#pragma once

#include <lua.hpp>

int lua_register_kest_zqKsSprite(lua_State* L);
