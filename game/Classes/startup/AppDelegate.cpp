/*
 * Drives the game through launch, background and foreground. Launch clears the ready flag, makes
 * sure there is a view, hands the script engine to its manager and passes its Lua state to
 * runScripts, which sets the flag once 'main' has run. createDefaultView has to be set before
 * launch to have an effect. The other two callbacks undo each other on the shared director.
 */
#include "game/Classes/startup/AppDelegate.h"

#include "game/Classes/lua/ScriptReadyFlag.h"
#include "game/Classes/startup/LuaCallStack.h"
#include "game/Classes/startup/VersionManager.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/GLView.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/ScriptKey.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

std::function<void()> AppDelegate::createDefaultView;

namespace {

int errorHookAlwaysZero(lua_State*, const char*, SbindCheckError*)
{
    return 0;
}

} // namespace

AppDelegate::AppDelegate() = default;
AppDelegate::~AppDelegate() = default;

void AppDelegate::initGLContextAttrs()
{
    talp::GLContextAttrs attrs = {8, 8, 8, 8, 24, 8};
    talp::GLView::setGLContextAttrs(attrs);
}

bool AppDelegate::applicationDidFinishLaunching()
{
    // Cleared ahead of the early returns, so a launch that stops at one leaves it false.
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
    // A missing stack becomes a null state, so the one check below covers both.
    lua_State* L = stack ? stack->getLuaState() : nullptr;
    if (!L) return false;
    // Stored before runScripts, so the state is already known if 'main' crashes.
    crashReportLuaState().store(L);
    sbind_set_error_hook(errorHookAlwaysZero);
    // The stack already has every script module: the start-up's list (EngineStartup).
    runScripts(L);
    // A failed 'main' still counts as launched; mainScriptError keeps the reason.
    return true;
}

void AppDelegate::applicationDidEnterBackground()
{
    talp::Director* director = talp::Director::getInstance();
    // Listeners get the event after the director has paused; on return they get theirs after it
    // runs again.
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
