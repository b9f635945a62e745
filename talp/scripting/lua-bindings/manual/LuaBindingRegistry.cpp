#include "talp/scripting/lua-bindings/manual/LuaBindingRegistry.h"

// The binding sets are registered in this order; each line is added as its set is built:
//   registerCoreClassBindings, registerOpenGLBindings, registerCoreManualBindings,
//   registerUtilsModule, registerMathGlobals, registerExperimentalBindings,
//   registerExperimentalManualBindings, registerGLNodeManualBindings, registerPhysicsBindings,
//   registerPhysicsManualBindings, registerPlatformClassBridge, registerDeprecatedClasses,
//   registerDeprecatedFunctions, then the ScriptHandlerMgr registration.
void registerEngineBindings(lua_State* L)
{
    (void)L;
}
