// The registration functions that the start-up runs, in the order it runs them.
// Each takes the Lua state and returns 0 (registerEngineModules' parts aside);
// the ones whose subsystems are not built yet are empty stand-ins.
#pragma once

#include <lua.hpp>

// Run by the Lua stack's init, after the type-name map is emptied, in this order;
// the ScriptHandlerMgr registration (registerScriptHandlerMgr) comes last.
int registerCoreClassBindings(lua_State* L);
// The generated tp module (registerCoreClassBindings runs it in the global table).
int register_all_talp(lua_State* L);
int registerOpenGLBindings(lua_State* L);
int registerCoreManualBindings(lua_State* L);
int registerUtilsModule(lua_State* L);
int registerMathGlobals(lua_State* L);
int registerExperimentalBindings(lua_State* L);
int registerExperimentalManualBindings(lua_State* L);
int registerGLNodeManualBindings(lua_State* L);
int registerPhysicsBindings(lua_State* L);
int registerPhysicsManualBindings(lua_State* L);
int registerPlatformClassBridge(lua_State* L);
int registerDeprecatedClasses(lua_State* L);
int registerDeprecatedFunctions(lua_State* L);

// Run by the application start-up after the engine's optional modules.
int registerPreloadedModules(lua_State* L);

// Run by the application start-up with the global table on top of the stack, in this
// order; registerNodeTouchFunctions (LuaNodeTouchFunctions.h) is the first.
int registerExtraBindings(lua_State* L);
int registerFilterBindings(lua_State* L);
int registerNVGDrawNodeBindings(lua_State* L);
int registerNVGNodeBindings(lua_State* L);
int registerHelperFuncBindings(lua_State* L);
int lua_register_kest_zqByteStream(lua_State* L);
int lua_register_kest_zqFunction(lua_State* L);
int lua_register_kest_zqKsSprite(lua_State* L);
int lua_register_kest_zqRes(lua_State* L);
int lua_register_kest_zqInputListener(lua_State* L);
int lua_register_kest_zqSocket(lua_State* L);
int lua_register_kest_pathFinder(lua_State* L);
int lua_register_kest_zqMap(lua_State* L);
int lua_register_kest_kestmap(lua_State* L);
int registerStoreBindings(lua_State* L);
