#include "talp/scripting/lua-bindings/core/LuaBindingRegistry.h"

#include "talp/scripting/lua-bindings/manual/LuaManualBindings.h"
#include "talp/scripting/lua-bindings/manual/LuaModuleRegistrations.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "talp/scripting/lua-bindings/modules/LuaOpenGLModule.h"
#include "talp/scripting/lua_extensions/PlatformClassRegistry.h"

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

int registerExperimentalBindings(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    register_all_talp_experimental(L);
    lua_pop(L, 1);
    return 1;
}

int registerPhysicsBindings(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    register_all_talp_physics(L);
    lua_pop(L, 1);
    return 0;
}

// The order matters: later sets extend or alias the classes of earlier ones, and the
// handler manager comes last so every class it refers to is known.
const talp::LuaModuleInstaller kEngineBindings[] = {
    {"tp", registerCoreClassBindings},
    {"gl", registerOpenGLBindings},
    {"tp manual", registerCoreManualBindings},
    {"utils", registerUtilsModule},
    {"math globals", registerMathGlobals},
    {"tpexp", registerExperimentalBindings},
    {"tpexp manual", registerExperimentalManualBindings},
    {"gl nodes", registerGLNodeManualBindings},
    {"physics", registerPhysicsBindings},
    {"physics manual", registerPhysicsManualBindings},
    {"platform classes", registerPlatformClassBridge},
    {"deprecated classes", registerDeprecatedClasses},
    {"deprecated functions", registerDeprecatedFunctions},
    {"ScriptHandlerMgr", registerScriptHandlerMgr},
    {nullptr, nullptr},
};
