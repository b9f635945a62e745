#include "game/Classes/startup/EngineStartup.h"

#include "game/Classes/lua/KestBindingSupport.h"
#include "game/Classes/startup/DeviceFuncs.h"
#include "game/Classes/startup/NetworkType.h"
#include "game/Classes/startup/ScriptDeliveries.h"
#include "game/Classes/startup/VoiceScripts.h"
#include "talp/editor/components/ComAudioReader.h"
#include "talp/extra/Network.h"
#include "talp/foundation/Log.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/platform/linux/webkit/WebKitPages.h"
#include "talp/scene/Director.h"
#include "talp/scripting/lua-bindings/builder/LuaBuilderBindings.h"
#include "talp/scripting/lua-bindings/core/LuaBindingRegistry.h"
#include "talp/scripting/lua-bindings/core/LuaModuleRegistrations.h"
#include "talp/scripting/lua-bindings/ext3d/LuaExt3DModules.h"
#include "talp/scripting/lua-bindings/extra/LuaExtraListeners.h"
#include "talp/scripting/lua-bindings/extra/LuaExtraModules.h"
#include "talp/scripting/lua-bindings/manual/LuaNodeTouchFunctions.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "talp/scripting/lua-bindings/modules/LuaAudioModules.h"
#include "talp/scripting/lua-bindings/modules/LuaNetworkModule.h"
#include "talp/scripting/lua-bindings/modules/LuaOpenGLModule.h"
#include "talp/scripting/lua-bindings/skeleton/LuaSpineBindings.h"
#include "talp/scripting/lua-bindings/studio/LuaStudioBindings.h"
#include "talp/scripting/lua-bindings/ui/LuaUiBindings.h"
#include "talp/scripting/lua_extensions/LuaExtensions.h"
#include "talp/scripting/lua_extensions/PlatformClassRegistry.h"
#include "talp/text/TextDirectorHost.h"
#include "talp/ui/linux/LinuxWidgets.h"

#include <atomic>

namespace EngineStartup {

namespace {

// The game's classes and the device services register into the table on top of the stack.
template <int (*Install)(lua_State*)> int inGlobalTable(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) Install(L);
    lua_settop(L, top);
    return 0;
}

// What every Lua stack gets, in this order: later steps extend, alias or replace what earlier
// ones made (hand-written functions replace generated entries, the deprecated names alias the
// current classes), the handler manager follows every class it refers to, and the game's
// classes come last.
const talp::LuaModuleInstaller kScriptModules[] = {
    // The engine's core.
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
    // The engine's optional parts.
    {"SimpleAudioEngine", openSimpleAudioEngineModule},
    {"network", openNetworkBindings},
    {"builder", register_builder_module},
    {"tps", register_studio_module},
    {"tpui", openUiBindings},
    {"extension", register_extension_module},
    {"sp", openSpineBindings},
    {"3d", register_talp3d_module},
    {"AudioEngine", openAudioEngineModule},
    {"preloaded C modules", registerPreloadedModules},
    // The node touch functions, the device services and the game's own classes.
    {"node touches", inGlobalTable<registerNodeTouchFunctions>},
    {"extra services", inGlobalTable<registerExtraBindings>},
    {"filters", inGlobalTable<registerFilterBindings>},
    {"NVGDrawNode", inGlobalTable<registerNVGDrawNodeBindings>},
    {"NVGNode", inGlobalTable<registerNVGNodeBindings>},
    {"HelperFunc", inGlobalTable<registerHelperFuncBindings>},
    {"game classes", inGlobalTable<lua_register_kest>},
    {"store", inGlobalTable<registerStoreBindings>},
    {nullptr, nullptr},
};

struct Part
{
    const char* name;
    void (*install)(const Options& options);
};

// Lowest layer first: each part may rely on those above it in this list. Physics installs
// nothing: nodes and scenes reach it through the bodies and worlds they carry.
const Part kParts[] = {
    {"widget factories", [](const Options&) { talp::ui::installLinuxWidgets(); }},
    {"web pages", [](const Options&) { talp::WebKitPages::install(); }},
    {"view surface",
     [](const Options& options) {
         talp::GLViewImpl::setSurfaceMode(options.headless ? talp::SurfaceView::Mode::Headless
                                                           : talp::SurfaceView::Mode::Automatic);
     }},
    // Scripts read the connection type that the shell's path monitor stores.
    {"network state", [](const Options&) { talp::extra::Network::setPathStateSource(currentNetworkType); }},
    {"director hosts", [](const Options&) { talp::Director::installHosts(); }},
    // Before the first director's view: its statistics labels come from the text library.
    {"text host", [](const Options&) { talp::installTextDirectorHost(); }},
    // The layout loaders sit below the components: their audio nodes' reader is installed here.
    {"editor readers", [](const Options&) { studio::ComAudioReader::registerNodeClass(); }},
    {"platform classes",
     [](const Options&) {
         DeviceFuncs::registerPlatformClass();
         VoiceScripts::registerPlatformClasses();
     }},
    // Every Lua stack made from here on gets the program's whole module list.
    {"script modules", [](const Options&) { talp::LuaStack::setModuleInstallers(kScriptModules); }},
    {"script deliveries",
     [](const Options&) {
         installScriptDeliveries();
         installStoreScriptCaller();
         luaUseScriptCipherKey();
     }},
};

std::atomic<bool> s_announced{false};

} // namespace

void start(const Options& options)
{
    for (const Part& part : kParts)
        part.install(options);
    if (!s_announced.exchange(true)) talp::log("engine start-up: %s", partNames().c_str());
}

const talp::LuaModuleInstaller* scriptModules()
{
    return kScriptModules;
}

const std::string& partNames()
{
    static const std::string names = [] {
        std::string text;
        for (const Part& part : kParts) {
            if (!text.empty()) text += ", ";
            text += part.name;
        }
        return text;
    }();
    return names;
}

} // namespace EngineStartup
