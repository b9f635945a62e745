// The script module "sbind": runtime functions on objects, classes and the registry.
#include "talp/scripting/lua-bindings/manual/sbind_internal.h"

#include <cstring>

using namespace sbind_detail;

namespace {

// The texts of these errors are part of the scripts' contract: no position prefix.
int raiseText(lua_State* L, const char* text)
{
    lua_pushstring(L, text);
    return lua_error(L);
}

int sbindType(lua_State* L)
{
    sbind_type_name_at(L, lua_gettop(L));
    return 1;
}

int sbindTakeOwnership(lua_State* L)
{
    int ok = 0;
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_getmetatable(L, 1)) {
        lua_pop(L, 1);
        // A full collection runs first, so the finalizers of userdata that are already dead act on
        // the ownership records as they stood before this call changes them.
        lua_gc(L, LUA_GCCOLLECT, 0);
        ok = sbind_own_object(L, 1);
    }
    lua_pushboolean(L, ok);
    return 1;
}

// Gives ownership up by deleting the object's entry in the sbind_gc table, which maps an object's
// address to the class metatable it is owned under. The entry goes, and the answer is true, just
// when that metatable is the userdata's own; an unowned object finds nil there and gets false.
int sbindReleaseOwnership(lua_State* L)
{
    int ok = 0;
    if (lua_type(L, 1) == LUA_TUSERDATA) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        void* p = *static_cast<void**>(lua_touserdata(L, 1));
        lua_pushstring(L, "sbind_gc");
        lua_rawget(L, LUA_REGISTRYINDEX);
        int gc = lua_gettop(L);
        lua_pushlightuserdata(L, p);
        lua_rawget(L, gc);
        if (lua_getmetatable(L, 1)) {
            if (lua_rawequal(L, -1, -2)) {
                lua_pushlightuserdata(L, p);
                lua_pushnil(L);
                lua_rawset(L, gc);
                ok = 1;
            }
        }
        lua_settop(L, gc - 1);
    }
    lua_pushboolean(L, ok);
    return 1;
}

// A light userdata gives its address as it is, any other value goes through sbind_to_object with
// null as the fallback. A null object or a missing type name yields nil instead of an error.
int sbindCast(lua_State* L)
{
    void* p = nullptr;
    if (lua_type(L, 1) == LUA_TLIGHTUSERDATA)
        p = lua_touserdata(L, 1);
    else
        p = sbind_to_object(L, 1, nullptr);
    const char* type = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (!p || !type) {
        lua_pushnil(L);
        return 1;
    }
    sbind_push_object(L, p, type);
    return 1;
}

// Looks at the last argument. No argument, nil, and any value that is not a userdata count as
// null; a full userdata counts as null when its stored pointer is null or the marker of a
// destroyed object.
int sbindIsNull(lua_State* L)
{
    int top = lua_gettop(L);
    bool isNull = true;
    if (top > 0) {
        int t = lua_type(L, top);
        if (t == LUA_TUSERDATA) {
            void* p = *static_cast<void**>(lua_touserdata(L, top));
            isNull = !p || p == sbind_destroyed_marker();
        } else if (t == LUA_TLIGHTUSERDATA) {
            isNull = lua_touserdata(L, top) == nullptr;
        }
    }
    lua_pushboolean(L, isNull);
    return 1;
}

int sbindInherit(lua_State* L)
{
    if (!lua_istable(L, 1)) return 0;
    lua_pushstring(L, ".c_instance");
    lua_pushvalue(L, 2);
    lua_rawset(L, 1);
    return 0;
}

int sbindSetPeer(lua_State* L)
{
    // A peer handed in from outside can hold any key, now or later.
    disablePeerFastPath(L);
    if (lua_type(L, 1) != LUA_TUSERDATA) return raiseText(L, "Invalid argument #1 to setpeer: userdata expected.");
    if (lua_istable(L, 2)) {
        lua_pushvalue(L, 2);
    } else {
        // The registry as environment stands for no peer: lua_setfenv needs some table, and
        // sbindGetPeer tests for this one and answers nil.
        lua_pushvalue(L, LUA_REGISTRYINDEX);
    }
    lua_setfenv(L, 1);
    return 0;
}

int sbindGetPeer(lua_State* L)
{
    // Scripts may write into the peer they get.
    disablePeerFastPath(L);
    if (lua_type(L, 1) == LUA_TUSERDATA) {
        lua_getfenv(L, 1);
        if (lua_istable(L, -1) && !lua_rawequal(L, -1, LUA_REGISTRYINDEX)) return 1;
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    return 1;
}

// Climbs from the metatable of argument 1 along the chain of metatables and returns the first
// non-nil entry for the name in a level's .backup table. For a class B under A the levels are B, A
// and the common root; past the last one the call returns no value at all.
int sbindGetCFunction(lua_State* L)
{
    if (lua_type(L, 2) != LUA_TSTRING) return raiseText(L, "Invalid argument #2 to getcfunction: string expected.");
    if (!lua_getmetatable(L, 1)) return raiseText(L, "Invalid argument #1 to getcfunction: class or object expected.");
    for (;;) {
        int level = lua_gettop(L);
        lua_pushstring(L, ".backup");
        lua_rawget(L, level);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (!lua_isnil(L, -1)) return 1;
        }
        lua_settop(L, level);
        if (!lua_getmetatable(L, level)) return 0;
        // The next level takes the slot of the old one, so the stack stays the same height however
        // long the chain is.
        lua_remove(L, level);
    }
}

int sbindGetRegVal(lua_State* L)
{
    if (lua_gettop(L) != 1) return raiseText(L, "Wrong number of arguments to getregval(): 1 expected.");
    lua_pushvalue(L, 1);
    lua_rawget(L, LUA_REGISTRYINDEX);
    return 1;
}

int sbindSetRegVal(lua_State* L)
{
    if (lua_gettop(L) != 2) return raiseText(L, "Wrong number of arguments to setregval(): 2 expected.");
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 0;
}

// A type name asks for the box stored in that class's own metatable, nil for an undeclared type;
// any other argument asks for the default box.
int sbindGetUbox(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TSTRING) {
        pushClassMetatable(L, lua_tostring(L, 1));
        if (!lua_istable(L, -1)) {
            lua_pushnil(L);
            return 1;
        }
        lua_pushstring(L, "sbind_ubox");
        lua_rawget(L, -2);
        return 1;
    }
    lua_pushstring(L, "sbind_ubox");
    lua_rawget(L, LUA_REGISTRYINDEX);
    return 1;
}

// Expects the new box at stack index 2, where sbindSetUbox has checked it. A type without a class
// metatable is passed over silently.
void setUboxOf(lua_State* L, const char* type)
{
    pushClassMetatable(L, type);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "sbind_ubox");
        lua_pushvalue(L, 2);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

int sbindSetUbox(lua_State* L)
{
    if (lua_gettop(L) != 2) return raiseText(L, "Wrong number of arguments to setubox(): 2 expected.");
    if (!lua_istable(L, 2)) return raiseText(L, "Invalid argument #2 to setubox(): table expected.");
    if (lua_type(L, 1) == LUA_TSTRING) {
        const char* type = lua_tostring(L, 1);
        char ctype[128];
        constName(ctype, type);
        setUboxOf(L, type);
        setUboxOf(L, ctype);
    } else {
        lua_pushstring(L, "sbind_ubox");
        lua_pushvalue(L, 2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    return 0;
}

int sbindIsKindOf(lua_State* L)
{
    if (lua_gettop(L) < 2) return raiseText(L, "Miss arguments to iskindof.");
    if (!lua_getmetatable(L, 1)) return raiseText(L, "Invalid argument #1 to iskindof: class or object expected.");
    lua_pop(L, 1);
    const char* type = luaL_checkstring(L, 2);
    lua_pushboolean(L, sbind_check_usertype(L, 1, type, 0, nullptr));
    return 1;
}

} // namespace

namespace sbind_detail {

// Expects the table to fill on top of the stack, as sbind_enter_module leaves it; each call stores
// into that table and leaves the stack unchanged.
void openScriptModule(lua_State* L)
{
    sbind_add_function(L, "type", sbindType);
    sbind_add_function(L, "takeownership", sbindTakeOwnership);
    sbind_add_function(L, "releaseownership", sbindReleaseOwnership);
    sbind_add_function(L, "cast", sbindCast);
    sbind_add_function(L, "isnull", sbindIsNull);
    sbind_add_function(L, "inherit", sbindInherit);
    sbind_add_function(L, "setpeer", sbindSetPeer);
    sbind_add_function(L, "getpeer", sbindGetPeer);
    sbind_add_function(L, "getcfunction", sbindGetCFunction);
    sbind_add_function(L, "getregval", sbindGetRegVal);
    sbind_add_function(L, "setregval", sbindSetRegVal);
    sbind_add_function(L, "getubox", sbindGetUbox);
    sbind_add_function(L, "setubox", sbindSetUbox);
    sbind_add_function(L, "iskindof", sbindIsKindOf);
}

} // namespace sbind_detail
