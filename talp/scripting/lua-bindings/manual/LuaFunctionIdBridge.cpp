/*
 * Gives Lua functions integer ids with a retain count, so that native code can hold a plain int
 * and push the function again later. Two registry tables carry the data: one maps the function to
 * its id, which also keeps it from being garbage collected, and the other maps the id to its
 * count. The first retain takes the Lua state as an argument, while retaining, releasing and
 * pushing by id work on the state stored by setLuaState and return 0 while that is null.
 */
#include "talp/scripting/lua-bindings/manual/LuaFunctionIdBridge.h"

#include "talp/scripting/lua-bindings/manual/LuaEngine.h"

namespace talp {

namespace {

const char* const kIdTable = "lua_bridge_function_id";
const char* const kRetainTable = "lua_bridge_function_id_retain";

lua_State* s_state = nullptr;
// Ids start at 1, which leaves 0 free to mean failure. Neither a release nor setLuaState turns the
// counter back.
int s_counter = 0;

// Leaves exactly one value on the stack. With create false that may be nil, so those callers test
// it with lua_istable before using it.
void pushRegistryTable(lua_State* L, const char* name, bool create)
{
    lua_pushstring(L, name);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (create && !lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, name);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
}

} // namespace

void LuaFunctionIdBridge::setLuaState(lua_State* L)
{
    s_state = L;
}

lua_State* LuaFunctionIdBridge::getLuaState()
{
    return s_state;
}

LuaStack* LuaFunctionIdBridge::getStack()
{
    LuaEngine* engine = LuaEngine::getInstance();
    return engine ? engine->getLuaStack() : nullptr;
}

int LuaFunctionIdBridge::retainFunction(lua_State* L, int functionIndex, int* retainCountOut)
{
    if (!L) return 0;
    // Make the index absolute before the two tables are pushed above it.
    if (functionIndex < 0 && functionIndex > LUA_REGISTRYINDEX) functionIndex = lua_gettop(L) + functionIndex + 1;
    pushRegistryTable(L, kIdTable, true);
    pushRegistryTable(L, kRetainTable, true);
    int ids = lua_gettop(L) - 1;
    int retains = lua_gettop(L);

    lua_pushvalue(L, functionIndex);
    // The function itself is the key, so retaining one closure twice gives, say, id 1 with count 1
    // and then id 1 with count 2.
    lua_rawget(L, ids);
    int functionId = 0;
    if (lua_type(L, -1) == LUA_TNUMBER) {
        functionId = int(lua_tointeger(L, -1));
        lua_pop(L, 1);
    } else {
        lua_pop(L, 1);
        functionId = ++s_counter;
        lua_pushvalue(L, functionIndex);
        lua_pushinteger(L, functionId);
        lua_rawset(L, ids);
    }

    lua_pushinteger(L, functionId);
    lua_rawget(L, retains);
    int count = lua_type(L, -1) == LUA_TNUMBER ? int(lua_tointeger(L, -1)) + 1 : 1;
    lua_pop(L, 1);
    lua_pushinteger(L, functionId);
    lua_pushinteger(L, count);
    lua_rawset(L, retains);

    lua_pop(L, 2);
    if (retainCountOut) *retainCountOut = count;
    return functionId;
}

int LuaFunctionIdBridge::retainFunctionById(int functionId)
{
    lua_State* L = s_state;
    if (!L) return 0;
    pushRegistryTable(L, kRetainTable, false);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    lua_pushinteger(L, functionId);
    lua_rawget(L, -2);
    // An id without a count was not given out or has been released to 0, and cannot be revived
    // from here.
    if (lua_type(L, -1) != LUA_TNUMBER) {
        lua_pop(L, 2);
        return 0;
    }
    int count = int(lua_tointeger(L, -1)) + 1;
    lua_pop(L, 1);
    lua_pushinteger(L, functionId);
    lua_pushinteger(L, count);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return count;
}

int LuaFunctionIdBridge::releaseFunctionById(int functionId)
{
    lua_State* L = s_state;
    if (!L) return 0;
    int top = lua_gettop(L);
    pushRegistryTable(L, kIdTable, false);
    pushRegistryTable(L, kRetainTable, false);
    // Absolute positions stay valid while keys and values are pushed above the tables.
    int ids = top + 1;
    int retains = top + 2;
    if (!lua_istable(L, ids) || !lua_istable(L, retains)) {
        lua_settop(L, top);
        return 0;
    }
    lua_pushinteger(L, functionId);
    lua_rawget(L, retains);
    if (lua_type(L, -1) != LUA_TNUMBER) {
        lua_settop(L, top);
        return 0;
    }
    int count = int(lua_tointeger(L, -1));
    lua_pop(L, 1);
    if (count >= 2) {
        lua_pushinteger(L, functionId);
        lua_pushinteger(L, count - 1);
        lua_rawset(L, retains);
        lua_settop(L, top);
        return count - 1;
    }
    // The last use is gone, so both entries are removed. Once the id table drops the function, Lua
    // may collect it.
    lua_pushinteger(L, functionId);
    lua_pushnil(L);
    lua_rawset(L, retains);

    // Find the function key first: a table must not be changed while lua_next walks it.
    lua_pushnil(L);
    bool found = false;
    while (lua_next(L, ids) != 0) {
        if (lua_type(L, -1) == LUA_TNUMBER && int(lua_tointeger(L, -1)) == functionId) {
            // Popping the value leaves the function on top, as the key for the nil assignment
            // after the loop.
            lua_pop(L, 1);
            found = true;
            break;
        }
        lua_pop(L, 1);
    }
    if (found) {
        lua_pushnil(L);
        lua_rawset(L, ids);
    }
    lua_settop(L, top);
    return 0;
}

int LuaFunctionIdBridge::pushFunctionById(int functionId)
{
    lua_State* L = s_state;
    if (!L) return 0;
    int top = lua_gettop(L);
    pushRegistryTable(L, kIdTable, false);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    int ids = lua_gettop(L);
    // The table is keyed by function, so finding an id means walking the entries; the cost grows
    // with the number of retained functions.
    lua_pushnil(L);
    while (lua_next(L, ids) != 0) {
        if (lua_type(L, -1) == LUA_TNUMBER && int(lua_tointeger(L, -1)) == functionId) {
            // Leave the function (the key) on top of the id table.
            lua_pop(L, 1);
            return -1;
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return 0;
}

} // namespace talp
