#include "game/Classes/startup/AppDelegate.h"

#include "game/Classes/lua/ScriptReadyFlag.h"
#include "game/Classes/startup/DeviceFuncs.h"
#include "game/linux/voice/MediasoupBridge.h"
#include "game/linux/voice/voice.h"
#include "game/Classes/startup/LuaCallStack.h"
#include "game/Classes/startup/VersionManager.h"
#include "talp/editor/components/ComAudioReader.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/GLView.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaModuleRegistrations.h"
#include "talp/scripting/lua-bindings/manual/LuaNodeTouchFunctions.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/ScriptKey.h"
#include "talp/scripting/lua-bindings/builder/LuaBuilderBindings.h"
#include "talp/scripting/lua-bindings/manual/ext3d/LuaExt3DModules.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/scripting/lua-bindings/skeleton/LuaSpineBindings.h"
#include "talp/scripting/lua-bindings/studio/LuaStudioBindings.h"
#include "talp/scripting/lua-bindings/ui/LuaUiBindings.h"
#include "talp/scripting/lua-bindings/modules/LuaAudioModules.h"
#include "talp/scripting/lua-bindings/modules/LuaNetworkModule.h"
#include "talp/scripting/lua_extensions/LuaExtensions.h"

std::function<void()> AppDelegate::createDefaultView;

namespace {

int errorHookAlwaysZero(lua_State*, const char*, SbindCheckError*)
{
    return 0;
}

// The engine's optional script modules, in their fixed order: simple audio, network,
// builder, editor data, widgets, extensions, skeletons, 3D, audio engine.
int registerEngineModules(lua_State* L)
{
    openSimpleAudioEngineModule(L);
    openNetworkBindings(L);
    register_builder_module(L);
    register_studio_module(L);
    openUiBindings(L);
    register_extension_module(L);
    openSpineBindings(L);
    register_talp3d_module(L);
    openAudioEngineModule(L);
    return 1;
}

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
    registerEngineModules(L);
    DeviceFuncs::registerPlatformClass();
    voice::registerPlatformClass();
    MediasoupBridge::registerPlatformClass();
    registerPreloadedModules(L);
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) {
        registerNodeTouchFunctions(L);
        registerExtraBindings(L);
        registerFilterBindings(L);
        registerNVGDrawNodeBindings(L);
        registerNVGNodeBindings(L);
        registerHelperFuncBindings(L);
        lua_register_kest_zqByteStream(L);
        lua_register_kest_zqFunction(L);
        lua_register_kest_zqKsSprite(L);
        lua_register_kest_zqRes(L);
        lua_register_kest_zqInputListener(L);
        lua_register_kest_zqSocket(L);
        lua_register_kest_pathFinder(L);
        lua_register_kest_zqMap(L);
        lua_register_kest_kestmap(L);
        registerStoreBindings(L);
    }
    lua_pop(L, 1);
}

bool AppDelegate::applicationDidFinishLaunching()
{
    scriptReadyFlag().store(false);
    // The layout loaders sit below the components: their audio nodes' reader is installed here.
    studio::ComAudioReader::registerNodeClass();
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
