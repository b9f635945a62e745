#include "ShellApplication.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "BuiltinScene.h"
#include "CallbackLog.h"
#include "ProcessLimits.h"
#include "ScriptErrorBand.h"
#include "StartupLog.h"
#include "game/Classes/lua/ScriptReadyFlag.h"
#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/FileUtilsLinux.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/scene/Director.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

namespace talp {

namespace {
// The layout the game is designed for; other window sizes are fitted to it.
constexpr float kDesignWidth = 960.0f;
constexpr float kDesignHeight = 640.0f;
} // namespace

ShellApplication::ShellApplication(std::string bundleDir, int width, int height)
    : _bundleDir(std::move(bundleDir)), _width(width), _height(height)
{
}

bool ShellApplication::createView()
{
    Director* director = Director::getInstance();
    if (director->getOpenGLView()) return true;
    GLViewImpl* view = GLViewImpl::createWithRect("corvane_halder", Rect(0, 0, _width, _height));
    if (!view) {
        talp::logError("corvane_halder: no GL view could be made%s", ProcessLimits::addressSpaceNote().c_str());
        return false;
    }
    director->setOpenGLView(view);
    view->setDesignResolutionSize(kDesignWidth, kDesignHeight, ResolutionPolicy::Fit);
    return true;
}

std::string ShellApplication::unreadableScripts() const
{
    // As root every file reads; for anyone else an existence test alone would call a
    // folder without read permission a bundle without scripts.
    if (::access(_bundleDir.c_str(), R_OK | X_OK) != 0)
        return "the bundle folder " + _bundleDir + " cannot be read (" + std::strerror(errno) + ")";
    for (const char* name : {"/src", "/src/main.lua", "/src/main.luac"}) {
        const std::string path = _bundleDir + name;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) continue;
            return path + " cannot be read (" + std::strerror(errno) + ")";
        }
        const int mode = S_ISDIR(st.st_mode) ? R_OK | X_OK : R_OK;
        if (::access(path.c_str(), mode) != 0) return path + " cannot be read (" + std::strerror(errno) + ")";
    }
    return std::string();
}

bool ShellApplication::scriptsRan() const
{
    if (!_scriptsRan) return false;
    LuaEngine* engine = LuaEngine::getInstance();
    LuaStack* stack = engine ? engine->getLuaStack() : nullptr;
    return !stack || stack->getScriptErrorCount() == 0;
}

namespace {
LuaStack* scriptStack()
{
    LuaEngine* engine = LuaEngine::getInstance();
    return engine ? engine->getLuaStack() : nullptr;
}
} // namespace

bool ShellApplication::hadScriptError() const
{
    if (_mainScriptFailed) return true;
    LuaStack* stack = _scriptsRan ? scriptStack() : nullptr;
    return stack && stack->getScriptErrorCount() > 0;
}

void ShellApplication::showScriptError()
{
    // A failed start-up already shows its error in the built-in scene.
    if (!_scriptsRan) return;
    LuaStack* stack = scriptStack();
    if (!stack) return;
    if (_shownTimes > 0 && ScriptErrorBand::clearedByScript()) {
        // The run still failed; the next error shows as the first.
        stack->clearFirstError();
        CallbackLog::forgetFirstError();
        _shownTimes = 0;
        return;
    }
    const unsigned times = stack->getFirstErrorTimes();
    if (stack->getFirstErrorReport().empty() || times == _shownTimes) return;
    // A handler that fails every frame would make the band anew every frame: its count moves
    // on a few times a second.
    Director* director = Director::getInstance();
    constexpr unsigned kFramesBetweenCounts = 10;
    if (_shownTimes > 0 && director->getTotalFrames() - _shownAtFrame < kFramesBetweenCounts) return;
    if (!ScriptErrorBand::show(stack->getFirstErrorReport(), CallbackLog::linesBeforeFirstError(),
                               CallbackLog::linesBeforeFirstErrorNotKept(), times)) {
        if (_shownTimes == 0) talp::log("corvane_halder: the script error could not be shown in the window");
        // Not tried again each frame.
        _shownTimes = times;
        _shownAtFrame = director->getTotalFrames();
        return;
    }
    _shownTimes = times;
    _shownAtFrame = director->getTotalFrames();
}

bool ShellApplication::applicationDidFinishLaunching()
{
    if (!createView()) return false;
    Director* director = Director::getInstance();
    FileUtils* files = FileUtils::getInstance();
    // Relative names, scripts among them, resolve against the bundle and never against the
    // folder the program was started from.
    char resolved[PATH_MAX];
    if (realpath(_bundleDir.c_str(), resolved)) _bundleDir = resolved;
    static_cast<FileUtilsLinux*>(files)->setBundlePath(_bundleDir);
    files->addSearchPath(_bundleDir, true);

    std::string failure = unreadableScripts();
    std::vector<std::string> earlier;
    size_t earlierNotKept = 0;
    if (!failure.empty()) {
        talp::log("corvane_halder: %s; showing the built-in scene", failure.c_str());
    } else if (!files->isFileExist(_bundleDir + "/src/main.lua") &&
               !files->isFileExist(_bundleDir + "/src/main.luac")) {
        failure = "the bundle has no src/main.lua";
        talp::log("corvane_halder: %s; showing the built-in scene", failure.c_str());
    } else {
        StartupLog::start();
        const bool started = AppDelegate::applicationDidFinishLaunching() && scriptReadyFlag().load();
        StartupLog::stop();
        if (!started) {
            failure = AppDelegate::mainScriptError();
            _mainScriptFailed = !failure.empty();
            if (failure.empty()) failure = "the script start-up failed";
            // What went wrong before the script error is often its cause (an image that is
            // not there): the screen shows those lines after it, in the order they came.
            earlier = StartupLog::errorLines(failure, &earlierNotKept);
            talp::log("corvane_halder: the script start-up failed; showing the built-in scene");
        } else {
            _scriptsRan = true;
            // From now on each callback's error lines are kept for the band.
            CallbackLog::start(scriptStack());
        }
    }

    // A bundle whose scripts set no scene would show a blank picture; one whose scripts
    // failed shows why, over whatever they had set up.
    if (!failure.empty() || director->getSceneStackSize() == 0) {
        Scene* scene = BuiltinScene::create(failure, earlier, earlierNotKept);
        if (!scene) {
            return talp::refuse("corvane_halder: the built-in scene could not be made");
        }
        if (director->getSceneStackSize() == 0)
            director->runWithScene(scene);
        else
            director->replaceScene(scene);
    }
    _launched = true;
    return true;
}

} // namespace talp
