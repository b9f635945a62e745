// The events installed in every class metatable: member lookup and assignment
// on objects and class tables, calls, operators and collection.
#include "talp/scripting/lua-bindings/manual/sbind_internal.h"

#include <cstdlib>

namespace sbind_detail {

namespace {

// Peer tables are only ever written here, so the keys they can hold are known: the fast
// member lookup skips the peer for every other key.
void notePeerKey(lua_State* L, int key)
{
    pushRuntimeTable(L, RuntimeTable::PeerKeys);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, key);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

bool hasPeer(lua_State* L, int obj)
{
    lua_getfenv(L, obj);
    bool peer = lua_istable(L, -1) && !lua_rawequal(L, -1, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    return peer;
}

// Pushes the object's peer table, creating and attaching one when it has none.
void pushOrCreatePeer(lua_State* L, int obj)
{
    lua_getfenv(L, obj);
    if (lua_istable(L, -1) && !lua_rawequal(L, -1, LUA_REGISTRYINDEX)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfenv(L, obj);
}

// Pushes rawget(t, field) and reports whether it is a table.
bool rawField(lua_State* L, int t, const char* field)
{
    lua_pushstring(L, field);
    lua_rawget(L, t);
    return lua_istable(L, -1);
}

// Leaves the member on top. *hit is the stack index of the class level that holds it when
// it is a plain member found there (a string key, no peer, no getter), else 0.
int objectIndex(lua_State* L, int* hit)
{
    *hit = 0;
    if (hasPeer(L, 1)) {
        lua_getfenv(L, 1);
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        if (!lua_isnil(L, -1)) return 1;
    }
    lua_settop(L, 2);
    bool numeric = lua_type(L, 2) == LUA_TNUMBER;
    lua_pushvalue(L, 1);
    while (lua_getmetatable(L, -1)) {
        lua_remove(L, -2);
        int level = lua_gettop(L);
        if (numeric) {
            lua_pushstring(L, ".geti");
            lua_rawget(L, level);
            if (lua_isfunction(L, -1)) {
                lua_pushvalue(L, 1);
                lua_pushvalue(L, 2);
                lua_call(L, 2, 1);
                return 1;
            }
        } else {
            lua_pushvalue(L, 2);
            lua_rawget(L, level);
            if (!lua_isnil(L, -1)) {
                *hit = level;
                return 1;
            }
            lua_pop(L, 1);
            if (rawField(L, level, ".get")) {
                lua_pushvalue(L, 2);
                lua_rawget(L, -2);
                if (lua_iscfunction(L, -1)) {
                    lua_pushvalue(L, 1);
                    lua_pushvalue(L, 2);
                    lua_call(L, 2, 1);
                    return 1;
                }
                if (lua_istable(L, -1)) {
                    // An array variable: a proxy that remembers its object, kept in the peer.
                    int arrayMt = lua_gettop(L);
                    lua_newtable(L);
                    int proxy = lua_gettop(L);
                    lua_pushstring(L, ".self");
                    lua_pushlightuserdata(L, *static_cast<void**>(lua_touserdata(L, 1)));
                    lua_rawset(L, proxy);
                    lua_pushvalue(L, arrayMt);
                    lua_setmetatable(L, proxy);
                    pushOrCreatePeer(L, 1);
                    notePeerKey(L, 2);
                    lua_pushvalue(L, 2);
                    lua_pushvalue(L, proxy);
                    lua_rawset(L, -3);
                    lua_pop(L, 1);
                    return 1;
                }
            }
        }
        lua_settop(L, level);
    }
    lua_pushnil(L);
    return 1;
}

int classTableIndex(lua_State* L, int* hit)
{
    *hit = 0;
    lua_settop(L, 2);
    lua_pushvalue(L, 1);
    while (lua_getmetatable(L, -1)) {
        lua_remove(L, -2);
        int level = lua_gettop(L);
        lua_pushvalue(L, 2);
        lua_rawget(L, level);
        if (!lua_isnil(L, -1)) {
            *hit = level;
            return 1;
        }
        lua_pop(L, 1);
        if (rawField(L, level, ".get")) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (lua_iscfunction(L, -1)) {
                lua_call(L, 0, 1);
                return 1;
            }
            if (lua_istable(L, -1)) return 1;
        }
        lua_settop(L, level);
    }
    lua_pushnil(L);
    return 1;
}

int objectNewindex(lua_State* L)
{
    lua_settop(L, 3);
    bool numeric = lua_type(L, 2) == LUA_TNUMBER;
    lua_pushvalue(L, 1);
    while (lua_getmetatable(L, -1)) {
        lua_remove(L, -2);
        int level = lua_gettop(L);
        if (numeric) {
            lua_pushstring(L, ".seti");
            lua_rawget(L, level);
            if (lua_isfunction(L, -1)) {
                lua_pushvalue(L, 1);
                lua_pushvalue(L, 2);
                lua_pushvalue(L, 3);
                lua_call(L, 3, 0);
                return 0;
            }
            lua_settop(L, level);
            break;
        }
        if (rawField(L, level, ".set")) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (lua_iscfunction(L, -1)) {
                lua_pushvalue(L, 1);
                lua_pushvalue(L, 3);
                lua_call(L, 2, 0);
                return 0;
            }
        }
        lua_settop(L, level);
    }
    lua_settop(L, 3);
    pushOrCreatePeer(L, 1);
    notePeerKey(L, 2);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_settable(L, -3);
    return 0;
}

int classTableNewindex(lua_State* L)
{
    lua_settop(L, 3);
    dropIndexCaches(L);
    if (!lua_getmetatable(L, 1)) {
        lua_rawset(L, 1);
        return 0;
    }
    int cmt = lua_gettop(L);
    if (rawField(L, cmt, ".set")) {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (lua_iscfunction(L, -1)) {
            lua_pushvalue(L, 1);
            lua_pushvalue(L, 3);
            lua_call(L, 2, 0);
            return 0;
        }
    }
    lua_settop(L, cmt);

    // The assignment overrides the member for every instance; keep what it replaced.
    lua_pushvalue(L, cmt);
    for (;;) {
        int level = lua_gettop(L);
        if (rawField(L, level, ".backup")) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            bool backedUp = !lua_isnil(L, -1);
            lua_pop(L, 2);
            if (backedUp) break;
        } else {
            lua_pop(L, 1);
        }
        lua_pushvalue(L, 2);
        lua_rawget(L, level);
        if (!lua_isnil(L, -1)) {
            int old = lua_gettop(L);
            if (!rawField(L, level, ".backup")) {
                lua_pop(L, 1);
                lua_newtable(L);
                lua_pushstring(L, ".backup");
                lua_pushvalue(L, -2);
                lua_rawset(L, level);
            }
            lua_pushvalue(L, 2);
            lua_pushvalue(L, old);
            lua_rawset(L, -3);
            break;
        }
        lua_pop(L, 1);
        if (!lua_getmetatable(L, level)) break;
        lua_remove(L, level);
    }
    lua_settop(L, cmt);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, cmt);
    return 0;
}

// Pushes the first function found under field from the metatable of the value at idx upwards.
bool findOperator(lua_State* L, int idx, const char* field)
{
    if (lua_type(L, idx) != LUA_TUSERDATA) return false;
    int top = lua_gettop(L);
    lua_pushvalue(L, idx);
    while (lua_getmetatable(L, -1)) {
        lua_remove(L, -2);
        lua_pushstring(L, field);
        lua_rawget(L, -2);
        if (lua_isfunction(L, -1)) {
            lua_replace(L, top + 1);
            lua_settop(L, top + 1);
            return true;
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return false;
}

int operatorEvent(lua_State* L, const char* field)
{
    lua_settop(L, 2);
    if (findOperator(L, 1, field)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_call(L, 2, 1);
        return 1;
    }
    sbind_raise_error(L, "Attempt to perform operation on an invalid operand", nullptr);
    return 0;
}

} // namespace

int classIndexEvent(lua_State* L)
{
    int hit = 0;
    int t = lua_type(L, 1);
    if (t == LUA_TUSERDATA) return objectIndex(L, &hit);
    if (t == LUA_TTABLE) return classTableIndex(L, &hit);
    lua_pushnil(L);
    return 1;
}

// The slow half of a class's __index (upvalue 1: its level table, key -> the class level
// that holds the member). Plain members found on a class level are remembered there.
int cachingIndexEvent(lua_State* L)
{
    int hit = 0;
    int t = lua_type(L, 1);
    if (t == LUA_TUSERDATA)
        objectIndex(L, &hit);
    else if (t == LUA_TTABLE)
        classTableIndex(L, &hit);
    else
        lua_pushnil(L);
    if (hit && lua_type(L, 2) == LUA_TSTRING) {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, hit);
        lua_rawset(L, lua_upvalueindex(1));
        noteIndexCacheFilled(L);
    }
    return 1;
}

int classNewindexEvent(lua_State* L)
{
    int t = lua_type(L, 1);
    if (t == LUA_TUSERDATA) return objectNewindex(L);
    if (t == LUA_TTABLE) return classTableNewindex(L);
    return 0;
}

int classCallEvent(lua_State* L)
{
    if (lua_getmetatable(L, 1)) {
        int mt = lua_gettop(L);
        lua_pushstring(L, ".call");
        lua_rawget(L, mt);
        if (lua_isfunction(L, -1)) {
            int nargs = mt - 1;
            lua_insert(L, 1);
            lua_replace(L, 2);
            // stack: .call, class metatable, the arguments after the class table
            lua_call(L, nargs, 1);
            return 1;
        }
        lua_settop(L, mt - 1);
    }
    sbind_raise_error(L, "Attempt to call a non-callable object.", nullptr);
    return 0;
}

int classAddEvent(lua_State* L)
{
    return operatorEvent(L, ".add");
}
int classSubEvent(lua_State* L)
{
    return operatorEvent(L, ".sub");
}
int classMulEvent(lua_State* L)
{
    return operatorEvent(L, ".mul");
}
int classDivEvent(lua_State* L)
{
    return operatorEvent(L, ".div");
}
int classLtEvent(lua_State* L)
{
    return operatorEvent(L, ".lt");
}
int classLeEvent(lua_State* L)
{
    return operatorEvent(L, ".le");
}

int classEqEvent(lua_State* L)
{
    lua_settop(L, 2);
    if (findOperator(L, 1, ".eq")) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_call(L, 2, 1);
        return 1;
    }
    lua_pushboolean(L, 0);
    return 1;
}

// Upvalue 1: the "sbind_super" table.
int gcEvent(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TUSERDATA) return 0;
    void* p = *static_cast<void**>(lua_touserdata(L, 1));
    pushRuntimeTable(L, RuntimeTable::Gc);
    int gc = lua_gettop(L);
    if (!lua_istable(L, gc)) return 0;
    lua_pushlightuserdata(L, p);
    lua_rawget(L, gc);
    int ownerMt = lua_gettop(L);
    if (!lua_istable(L, ownerMt)) return 0;
    if (!lua_getmetatable(L, 1)) return 0;
    int mt = lua_gettop(L);

    bool collect = lua_rawequal(L, mt, ownerMt) != 0;
    if (!collect) {
        // Derived from the owning type: the owner's type name is in our super set.
        lua_pushvalue(L, ownerMt);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_isstring(L, -1)) {
            lua_pushvalue(L, mt);
            lua_rawget(L, lua_upvalueindex(1));
            if (lua_istable(L, -1)) {
                lua_pushvalue(L, -2);
                lua_rawget(L, -2);
                collect = lua_toboolean(L, -1) != 0;
            }
        }
        lua_settop(L, mt);
    }
    if (!collect) return 0;

    // An object inside an engine call on its behalf outlives the call: the userdata is kept
    // for the collector, which the end of the last hold runs.
    pushRuntimeTable(L, RuntimeTable::Holds);
    lua_pushlightuserdata(L, p);
    lua_rawget(L, -2);
    const bool held = lua_tonumber(L, -1) > 0;
    lua_pop(L, 2);
    if (held) {
        pushRuntimeTable(L, RuntimeTable::Spared);
        lua_pushlightuserdata(L, p);
        lua_pushvalue(L, 1);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        return 0;
    }
    collectOwned(L, 1, mt, gc, p);
    return 0;
}

void collectOwned(lua_State* L, int ud, int mt, int gc, void* p)
{
    lua_pushstring(L, ".collector");
    lua_rawget(L, mt);
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, ud);
        lua_call(L, 1, 0);
    } else {
        lua_pop(L, 1);
        std::free(p);
    }
    lua_pushlightuserdata(L, p);
    lua_pushnil(L);
    lua_rawset(L, gc);
}

} // namespace sbind_detail
