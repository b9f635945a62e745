/*
 * Writes functions into class tables kept in the Lua registry, cuts a deleted object's script
 * value loose through its class's ubox, and releases a stored function id when its owner dies.
 */
#include "talp/scripting/lua-bindings/studio/LuaStudioSupport.h"

#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/scripting/lua-bindings/manual/sbind_internal.h"

void luaStudioInstallMethods(lua_State* L, const char* type, const luaL_Reg* methods)
{
    lua_pushstring(L, type);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        for (const luaL_Reg* m = methods; m->name; ++m) {
            lua_pushstring(L, m->name);
            lua_pushcfunction(L, m->func);
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 1);
}

void luaStudioRetirePlainObject(lua_State* L, void* object, const char* type)
{
    if (!object) return;
    const int top = lua_gettop(L);
    sbind_detail::pushClassMetatable(L, type);
    if (lua_istable(L, -1)) {
        sbind_detail::pushUbox(L, lua_gettop(L));
        const int ubox = lua_gettop(L);
        lua_pushlightuserdata(L, object);
        lua_rawget(L, ubox);
        // The mark comes before the entry is cleared, because that entry is how the userdata is
        // found from the object's address.
        if (lua_type(L, -1) == LUA_TUSERDATA) sbind_mark_destroyed(L, lua_gettop(L));
        lua_pop(L, 1);
        lua_pushlightuserdata(L, object);
        lua_pushnil(L);
        lua_rawset(L, ubox);
    }
    lua_settop(L, top);
}

LuaStudioHandler::~LuaStudioHandler()
{
    // Zero means that no function was stored, so there is nothing to remove.
    if (!_id) return;
    if (talp::ScriptEngineProtocol* engine = talp::ScriptEngineManager::peekScriptEngine())
        engine->removeScriptHandler(_id);
}
