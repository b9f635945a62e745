// The scripts' "unqlite" module: open, close, store, fetch, delete, begin, rollback and
// commit over the key-value store, with the kit's result codes.
#pragma once

struct lua_State;

// The module opener for the preload table: registers the table "unqlite" (global too).
// C linkage, as every Lua module opener.
extern "C" int luaopen_unqlite(lua_State* L);
