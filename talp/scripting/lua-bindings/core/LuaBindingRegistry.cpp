#include "talp/scripting/lua-bindings/core/LuaBindingRegistry.h"

#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"
#include "talp/scripting/lua-bindings/core/LuaModuleRegistrations.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "talp/scripting/lua-bindings/modules/LuaOpenGLModule.h"
#include "talp/scripting/lua_extensions/PlatformClassRegistry.h"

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

// The order matters: later sets extend or alias the classes of earlier ones, and the
// handler manager comes last so every class it refers to is known.
const talp::LuaModuleInstaller kEngineBindings[] = {
    {"tp", registerCoreClassBindings},
    {"gl", registerOpenGLBindings},
    {"utils", registerUtilsModule},
    {"math globals", registerMathGlobals},
    {"tpexp", registerExperimentalBindings},
    {"physics", registerPhysicsBindings},
    {"physics manual", registerPhysicsManualBindings},
    {"platform classes", registerPlatformClassBridge},
    {"deprecated classes", registerDeprecatedClasses},
    {"deprecated functions", registerDeprecatedFunctions},
    {"ScriptHandlerMgr", registerScriptHandlerMgr},
    {nullptr, nullptr},
};
