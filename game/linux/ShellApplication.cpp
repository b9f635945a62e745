#include "ShellApplication.h"

#include <climits>
#include <cstdlib>
#include <utility>

#include "BuiltinScene.h"
#include "game/Classes/lua/ScriptReadyFlag.h"
#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/FileUtilsLinux.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/scene/Director.h"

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
        talp::log("corvane_halder: no GL view could be made");
        return false;
    }
    director->setOpenGLView(view);
    view->setDesignResolutionSize(kDesignWidth, kDesignHeight, ResolutionPolicy::Fit);
    return true;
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

    if (!files->isFileExist(_bundleDir + "/src/main.lua") && !files->isFileExist(_bundleDir + "/src/main.luac")) {
        talp::log("corvane_halder: the bundle has no src/main.lua; showing the built-in scene");
    } else if (!AppDelegate::applicationDidFinishLaunching() || !scriptReadyFlag().load()) {
        talp::log("corvane_halder: the script start-up failed; showing the built-in scene");
    } else {
        _scriptsRan = true;
    }

    // A bundle whose scripts set no scene would show a blank picture.
    if (director->getSceneStackSize() == 0) {
        Scene* scene = BuiltinScene::create();
        if (!scene) {
            talp::log("corvane_halder: the built-in scene could not be made");
            return false;
        }
        director->runWithScene(scene);
    }
    _launched = true;
    return true;
}

} // namespace talp
