// The scripts' SQLite module: lsqlite3.open / open_memory, databases and statements.
#pragma once

#include <lua.hpp>

extern "C" int luaopen_lsqlite3(lua_State* L);
