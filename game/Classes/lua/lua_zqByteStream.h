// Script table "zqByteStream": positional reads and writes of game messages.
#pragma once

#include <lua.hpp>

int lua_register_kest_zqByteStream(lua_State* L);
