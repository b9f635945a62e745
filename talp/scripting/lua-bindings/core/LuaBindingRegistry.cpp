#include "talp/scripting/lua-bindings/core/LuaBindingRegistry.h"

#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

namespace {

// The generated modules' entries register into the table on top of the stack.
void inGlobalTable(lua_State* L, int (*entry)(lua_State*))
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    entry(L);
    lua_pop(L, 1);
}

} // namespace

int registerCoreClassBindings(lua_State* L)
{
    inGlobalTable(L, register_all_talp);
    // The engine calls the listeners' script handlers through these dispatchers.
    registerEventListenerHandlers();
    return 0;
}

int registerExperimentalBindings(lua_State* L)
{
    inGlobalTable(L, register_all_talp_experimental);
    return 1;
}

int registerPhysicsBindings(lua_State* L)
{
    inGlobalTable(L, register_all_talp_physics);
    return 0;
}
