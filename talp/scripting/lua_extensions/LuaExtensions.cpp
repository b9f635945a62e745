#include "talp/scripting/lua_extensions/LuaExtensions.h"

#include "talp/scripting/lua_extensions/LuaUnqlite.h"
#include "talp/scripting/lua_extensions/lpack/lpack.h"
#include "talp/scripting/lua_extensions/lsqlite3/lsqlite3.h"
#include "talp/scripting/lua_extensions/pb/pb.h"
#include "talp/scripting/lua_extensions/sproto/sproto.h"

extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_zlib(lua_State* L);
int luaopen_lfs(lua_State* L);
int luaopen_lpeg(lua_State* L);
}

namespace {

// LuaFileSystem's directory and lock methods take their object unchecked, so a script calling
// one with anything else (getmetatable(d).__index.close(nil)) would crash the program. Each is
// wrapped once, on the first object of its kind, to refuse an object of another kind.
int checkedMethod(lua_State* L)
{
    const bool same = lua_getmetatable(L, 1) && lua_rawequal(L, -1, lua_upvalueindex(2));
    if (!same)
        return luaL_error(L, "lfs: %s: not called on its own kind of object", lua_tostring(L, lua_upvalueindex(3)));
    lua_pop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Replaces the function at the top of the stack by its checked form for metatable mt.
void pushChecked(lua_State* L, int mt, const char* name)
{
    lua_pushvalue(L, mt);
    lua_pushstring(L, name);
    lua_pushcclosure(L, checkedMethod, 3);
}

void checkFields(lua_State* L, int table, int mt)
{
    lua_pushnil(L);
    while (lua_next(L, table)) {
        if (lua_iscfunction(L, -1) && lua_type(L, -2) == LUA_TSTRING) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            pushChecked(L, mt, lua_tostring(L, -2));
            lua_rawset(L, table); // an existing key: the traversal goes on
        } else {
            lua_pop(L, 1);
        }
    }
}

// Checks the methods of the object at index obj's metatable, once per metatable.
void checkMethodsOf(lua_State* L, int obj)
{
    if (lua_type(L, obj) != LUA_TUSERDATA || !lua_getmetatable(L, obj)) return;
    const int mt = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, "talp.lfs.checked");
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, "talp.lfs.checked");
    }
    lua_pushvalue(L, mt);
    lua_rawget(L, -2);
    const bool done = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (!done) {
        lua_pushvalue(L, mt);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
        lua_getfield(L, mt, "__index");
        if (lua_istable(L, -1)) checkFields(L, lua_gettop(L), mt);
        lua_pop(L, 1);
        checkFields(L, mt, mt);
    }
    lua_settop(L, mt - 1);
}

// lfs.dir and lfs.lock_dir: the original's results, the new object's methods checked; the
// directory iterator too, which takes the directory object as its argument.
int makesObjects(lua_State* L)
{
    const int args = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, args, LUA_MULTRET);
    const int results = lua_gettop(L);
    for (int i = 1; i <= results; ++i)
        checkMethodsOf(L, i);
    if (results >= 2 && lua_iscfunction(L, 1) && lua_type(L, 2) == LUA_TUSERDATA && lua_getmetatable(L, 2)) {
        const int mt = lua_gettop(L);
        lua_pushvalue(L, 1);
        pushChecked(L, mt, "dir iterator");
        lua_replace(L, 1);
        lua_settop(L, results);
    }
    return results;
}

int openFileSystem(lua_State* L)
{
    luaopen_lfs(L);
    for (const char* name : {"dir", "lock_dir"}) {
        lua_getfield(L, -1, name);
        if (lua_isfunction(L, -1)) {
            lua_pushcclosure(L, makesObjects, 1);
            lua_setfield(L, -2, name);
        } else {
            lua_pop(L, 1);
        }
    }
    return 1;
}

} // namespace

namespace talp {

const PreloadedModule* preloadedModuleList()
{
    static const PreloadedModule list[] = {
        {"cjson", luaopen_cjson}, {"zlib", luaopen_zlib},         {"pack", luaopen_pack},
        {"lfs", openFileSystem},  {"lsqlite3", luaopen_lsqlite3}, {"unqlite", luaopen_unqlite},
        {"pb", luaopen_pb},       {"lpeg", luaopen_lpeg},         {"sproto.core", luaopen_sproto_core},
        {nullptr, nullptr},
    };
    return list;
}

} // namespace talp

int registerPreloadedModules(lua_State* L)
{
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    lua_getfield(L, -1, "preload");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        return 0;
    }
    for (const talp::PreloadedModule* m = talp::preloadedModuleList(); m->open; ++m) {
        lua_pushcfunction(L, m->open);
        lua_setfield(L, -2, m->name);
    }
    lua_pop(L, 2);
    return 0;
}
