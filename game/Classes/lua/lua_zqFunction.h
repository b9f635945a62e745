// Script table "zqFunction": text conversions, bit operations, zip extraction, file reads.
#pragma once

#include <lua.hpp>

int lua_register_kest_zqFunction(lua_State* L);
