// Giving back the space of the tables that hold an entry per object: Lua never shrinks a
// table, so one that grew for objects since gone keeps its size until it is rebuilt.
#include "talp/scripting/lua-bindings/manual/sbind_internal.h"

using namespace sbind_detail;

namespace {

// In the replacement table at `replaced` (old table -> new), a copy of the table on top,
// unless it has one already; pops it.
void rebuildTable(lua_State* L, int replaced)
{
    const int old = lua_gettop(L);
    if (!lua_istable(L, old)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushvalue(L, old);
    lua_rawget(L, replaced);
    const bool done = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (done) {
        lua_pop(L, 1);
        return;
    }
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, old)) {
        ++count;
        lua_pop(L, 1);
    }
    lua_createtable(L, 0, count);
    const int fresh = lua_gettop(L);
    // A weak table stays weak: the metatable goes along.
    if (lua_getmetatable(L, old)) lua_setmetatable(L, fresh);
    lua_pushnil(L);
    while (lua_next(L, old)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, fresh);
    }
    lua_pushvalue(L, old);
    lua_insert(L, -2);
    lua_rawset(L, replaced);
    lua_pop(L, 1);
}

// The box field of the table at `table`, read raw: a class metatable's own metatable answers
// misses through the bindings.
void pushBox(lua_State* L, int table)
{
    lua_pushstring(L, "sbind_ubox");
    lua_rawget(L, table);
}

// The replacement of the table at `value`, or nothing pushed when it has none.
bool pushReplacement(lua_State* L, int replaced, int value)
{
    if (!lua_istable(L, value)) return false;
    lua_pushvalue(L, value);
    lua_rawget(L, replaced);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

} // namespace

void sbind_compact_tables(lua_State* L, int count)
{
    classEpochCounter.fetch_add(1);
    const int top = lua_gettop(L) - count;
    lua_newtable(L);
    const int replaced = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(L, top + i);
        rebuildTable(L, replaced);
    }
    for (RuntimeTable table :
         {RuntimeTable::ValueRoot, RuntimeTable::Ubox, RuntimeTable::Gc, RuntimeTable::Holds, RuntimeTable::Spared}) {
        pushRuntimeTable(L, table);
        rebuildTable(L, replaced);
    }
    // Each class family's box, found through its classes' metatables (registry entries whose
    // table has a box of its own).
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        if (lua_istable(L, -1)) {
            pushBox(L, lua_gettop(L));
            rebuildTable(L, replaced);
        }
        lua_pop(L, 1);
    }
    // Every reference moves to the new tables: the registry's own entries (under names,
    // addresses and integer references alike) and the metatables' boxes. Setting a key the
    // walk already holds is allowed during it.
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        const int value = lua_gettop(L);
        if (pushReplacement(L, replaced, value)) {
            lua_pushvalue(L, value - 1);
            lua_insert(L, -2);
            lua_rawset(L, LUA_REGISTRYINDEX);
        } else if (lua_istable(L, value)) {
            pushBox(L, value);
            if (pushReplacement(L, replaced, lua_gettop(L))) {
                lua_pushstring(L, "sbind_ubox");
                lua_insert(L, -2);
                lua_rawset(L, value);
            }
        }
        lua_settop(L, value - 1);
    }
    lua_settop(L, top);
}
