#include "game/Classes/startup/AppDelegate.h"

#include "game/Classes/lua/ScriptReadyFlag.h"
#include "game/Classes/lua/lua_kestmap.h"
#include "game/Classes/lua/lua_pathFinder.h"
#include "game/Classes/lua/lua_zqByteStream.h"
#include "game/Classes/lua/lua_zqFunction.h"
#include "game/Classes/lua/lua_zqInputListener.h"
#include "game/Classes/lua/lua_zqKsSprite.h"
#include "game/Classes/lua/lua_zqMap.h"
#include "game/Classes/lua/lua_zqRes.h"
#include "game/Classes/lua/lua_zqSocket.h"
#include "game/Classes/startup/LuaCallStack.h"
#include "game/Classes/startup/VersionManager.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/GLView.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scripting/lua-bindings/builder/LuaBuilderBindings.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaNodeTouchFunctions.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/ScriptKey.h"
#include "talp/scripting/lua-bindings/manual/ext3d/LuaExt3DModules.h"
#include "talp/scripting/lua-bindings/manual/extra/LuaExtraModules.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/scripting/lua-bindings/modules/LuaAudioModules.h"
#include "talp/scripting/lua-bindings/modules/LuaNetworkModule.h"
#include "talp/scripting/lua-bindings/skeleton/LuaSpineBindings.h"
#include "talp/scripting/lua-bindings/studio/LuaStudioBindings.h"
#include "talp/scripting/lua-bindings/ui/LuaUiBindings.h"
#include "talp/scripting/lua_extensions/LuaExtensions.h"

std::function<void()> AppDelegate::createDefaultView;

namespace {

int errorHookAlwaysZero(lua_State*, const char*, SbindCheckError*)
{
    return 0;
}

// The program's script modules, in install order. Each new Lua stack runs the engine's core
// bindings (kEngineBindings, handed to the runtime by EngineStartup::start); the start-up
// then adds, once, the engine's optional modules and the preloaded C modules
// (registerScriptModules), and last the global-table steps below.
const talp::LuaModuleInstaller kEngineModules[] = {
    {"SimpleAudioEngine", openSimpleAudioEngineModule},
    {"network", openNetworkBindings},
    {"builder", register_builder_module},
    {"tps", register_studio_module},
    {"tpui", openUiBindings},
    {"extension", register_extension_module},
    {"sp", openSpineBindings},
    {"3d", register_talp3d_module},
    {"AudioEngine", openAudioEngineModule},
    {nullptr, nullptr},
};

// Run with the global table on top of the stack: the node touch functions, the device
// services and the game's own classes.
const talp::LuaModuleInstaller kGlobalModules[] = {
    {"node touches", registerNodeTouchFunctions},
    {"extra services", registerExtraBindings},
    {"filters", registerFilterBindings},
    {"NVGDrawNode", registerNVGDrawNodeBindings},
    {"NVGNode", registerNVGNodeBindings},
    {"HelperFunc", registerHelperFuncBindings},
    {"zqByteStream", lua_register_kest_zqByteStream},
    {"zqFunction", lua_register_kest_zqFunction},
    {"zqKsSprite", lua_register_kest_zqKsSprite},
    {"zqRes", lua_register_kest_zqRes},
    {"zqInputListener", lua_register_kest_zqInputListener},
    {"zqSocket", lua_register_kest_zqSocket},
    {"pathFinder", lua_register_kest_pathFinder},
    {"zqMap", lua_register_kest_zqMap},
    {"kestmap", lua_register_kest_kestmap},
    {"store", registerStoreBindings},
    {nullptr, nullptr},
};

} // namespace

AppDelegate::AppDelegate() = default;
AppDelegate::~AppDelegate() = default;

void AppDelegate::initGLContextAttrs()
{
    talp::GLContextAttrs attrs = {8, 8, 8, 8, 24, 8};
    talp::GLView::setGLContextAttrs(attrs);
}

void AppDelegate::registerScriptModules(lua_State* L)
{
    talp::LuaStack::installModules(L, kEngineModules);
    registerPreloadedModules(L);
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) talp::LuaStack::installModules(L, kGlobalModules);
    lua_pop(L, 1);
}

bool AppDelegate::applicationDidFinishLaunching()
{
    scriptReadyFlag().store(false);
    talp::Director* director = talp::Director::getInstance();
    if (!director->getOpenGLView() && createDefaultView) {
        createDefaultView();
        director->startAnimation();
    }
    talp::LuaEngine* engine = talp::LuaEngine::getInstance();
    if (!engine) return false;
    talp::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    talp::LuaStack* stack = engine->getLuaStack();
    lua_State* L = stack ? stack->getLuaState() : nullptr;
    if (!L) return false;
    crashReportLuaState().store(L);
    sbind_set_error_hook(errorHookAlwaysZero);
    registerScriptModules(L);
    runScripts(L);
    return true;
}

void AppDelegate::applicationDidEnterBackground()
{
    talp::Director* director = talp::Director::getInstance();
    director->stopAnimation();
    director->pause();
    if (director->getEventDispatcher())
        director->getEventDispatcher()->dispatchCustomEvent("APP_ENTER_BACKGROUND_EVENT");
}

void AppDelegate::applicationWillEnterForeground()
{
    talp::Director* director = talp::Director::getInstance();
    director->resume();
    director->startAnimation();
    if (director->getEventDispatcher())
        director->getEventDispatcher()->dispatchCustomEvent("APP_ENTER_FOREGROUND_EVENT");
}
