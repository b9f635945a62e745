#include "talp/scripting/lua-bindings/manual/LuaBindingRegistry.h"

#include "talp/scripting/lua-bindings/manual/LuaManualBindings.h"
#include "talp/scripting/lua-bindings/manual/LuaModuleRegistrations.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"

int registerCoreClassBindings(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    register_all_talp(L);
    lua_pop(L, 1);
    return 0;
}

int registerCoreManualBindings(lua_State* L)
{
    return register_all_talp_manual(L);
}

// The order matters: later sets extend or alias the classes of earlier ones, and the
// handler manager comes last so every class it refers to is known.
void registerEngineBindings(lua_State* L)
{
    registerCoreClassBindings(L);
    registerOpenGLBindings(L);
    registerCoreManualBindings(L);
    registerUtilsModule(L);
    registerMathGlobals(L);
    registerExperimentalBindings(L);
    registerExperimentalManualBindings(L);
    registerGLNodeManualBindings(L);
    registerPhysicsBindings(L);
    registerPhysicsManualBindings(L);
    registerPlatformClassBridge(L);
    registerDeprecatedClasses(L);
    registerDeprecatedFunctions(L);
    registerScriptHandlerMgr(L);
}
