/*
 * Gives scripts a key-value database through plain functions that take a handle. Opening enters
 * the handle in a set of live handles and closing takes it out; the other operations look it up
 * there before they touch the store. Every function answers a result code first, and a successful
 * open or fetch adds a second value, the handle or the data. The set is shared by all Lua states
 * in the process.
 */
#include "talp/scripting/lua_extensions/LuaUnqlite.h"

#include "talp/extra/UnqliteStore.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <new>
#include <set>
#include <vector>

namespace {

// Handles are plain pointers in scripts; only those this module opened and has not
// closed are used, so a stale or forged one answers UNQLITE_INVALID instead of crashing.
std::set<unqlite*>& liveHandles()
{
    static std::set<unqlite*> handles;
    return handles;
}

unqlite* handleAt(lua_State* L, int index)
{
    // A value that is not userdata, such as nil or a number, gives null here. The pointer is only
    // compared with the set, not followed, until it is known to be live.
    auto* db = static_cast<unqlite*>(lua_touserdata(L, index));
    return db && liveHandles().count(db) ? db : nullptr;
}

int pushCode(lua_State* L, int code)
{
    lua_pushinteger(L, code);
    return 1;
}

int l_open(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    unsigned int mode = (unsigned int)luaL_checkinteger(L, 2);
    unqlite* db = nullptr;
    int rc = unqlite_open(&db, name, mode);
    // A failed open answers the code alone, with no handle, and nothing enters the set.
    if (rc != UNQLITE_OK) return pushCode(L, rc);
    liveHandles().insert(db);
    lua_pushinteger(L, UNQLITE_OK);
    lua_pushlightuserdata(L, db);
    return 2;
}

int l_close(lua_State* L)
{
    unqlite* db = handleAt(L, 1);
    if (!db) return pushCode(L, UNQLITE_INVALID);
    // The handle leaves the set whatever unqlite_close answers, so a second close of it gives
    // UNQLITE_INVALID.
    liveHandles().erase(db);
    return pushCode(L, unqlite_close(db));
}

int l_store(lua_State* L)
{
    unqlite* db = handleAt(L, 1);
    // Keys are whole strings: two keys that differ after a zero byte stay two keys.
    size_t keyLength = 0;
    const char* key = luaL_checklstring(L, 2, &keyLength);
    size_t valueLength = 0;
    const char* value = luaL_checklstring(L, 3, &valueLength);
    // The handle is judged after the arguments, so a key or value of the wrong type raises a Lua
    // error even on a closed handle.
    if (!db) return pushCode(L, UNQLITE_INVALID);
    return pushCode(L, unqlite_kv_store(db, key, int(keyLength), value, int64_t(valueLength)));
}

int l_fetch(lua_State* L)
{
    unqlite* db = handleAt(L, 1);
    size_t keyBytes = 0;
    const char* key = luaL_checklstring(L, 2, &keyBytes);
    if (!db) return pushCode(L, UNQLITE_INVALID);
    int keyLength = int(keyBytes);
    int64_t size = 0;
    // With a null buffer this call only reports the value's length; the second call copies the
    // bytes.
    int rc = unqlite_kv_fetch(db, key, keyLength, nullptr, &size);
    if (rc != UNQLITE_OK) return pushCode(L, rc);
    std::vector<char> buffer;
    try {
        // The spare byte keeps data() from being null for an empty value: length 0 gives a 1-byte
        // buffer. A null pointer would make the second call another length query.
        buffer.resize(size_t(size) + 1);
    } catch (const std::bad_alloc&) {
        // When memory runs out, the script sees UNQLITE_OK with nil, unlike a failed fetch, which
        // gives its error code alone.
        lua_pushinteger(L, UNQLITE_OK);
        lua_pushnil(L);
        return 2;
    }
    rc = unqlite_kv_fetch(db, key, keyLength, buffer.data(), &size);
    if (rc != UNQLITE_OK) return pushCode(L, rc);
    lua_pushinteger(L, UNQLITE_OK);
    // Only size bytes are pushed, so the spare byte stays out and zero bytes within the value are
    // kept.
    lua_pushlstring(L, buffer.data(), size_t(size));
    return 2;
}

int l_delete(lua_State* L)
{
    unqlite* db = handleAt(L, 1);
    size_t keyLength = 0;
    const char* key = luaL_checklstring(L, 2, &keyLength);
    if (!db) return pushCode(L, UNQLITE_INVALID);
    return pushCode(L, unqlite_kv_delete(db, key, int(keyLength)));
}

// The store function is a template argument, so each use becomes a separate plain lua_CFunction
// that needs no upvalue.
template <int (*Call)(unqlite*)> int l_transaction(lua_State* L)
{
    unqlite* db = handleAt(L, 1);
    if (!db) return pushCode(L, UNQLITE_INVALID);
    return pushCode(L, Call(db));
}

const luaL_Reg kFunctions[] = {
    {"open", l_open},
    {"close", l_close},
    {"store", l_store},
    {"fetch", l_fetch},
    {"delete", l_delete},
    {"begin", l_transaction<unqlite_begin>},
    {"rollback", l_transaction<unqlite_rollback>},
    {"commit", l_transaction<unqlite_commit>},
    {nullptr, nullptr},
};

} // namespace

extern "C" int luaopen_unqlite(lua_State* L)
{
    luaL_register(L, "unqlite", kFunctions);
    return 1;
}
