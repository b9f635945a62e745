#include "ShellApplication.h"

#include <utility>

#include "BuiltinScene.h"
#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"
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

void ShellApplication::initGLContextAttrs()
{
    GLContextAttrs attrs = {8, 8, 8, 8, 24, 8};
    GLView::setGLContextAttrs(attrs);
}

bool ShellApplication::applicationDidFinishLaunching()
{
    Director* director = Director::getInstance();
    if (!director->getOpenGLView()) {
        GLViewImpl* view = GLViewImpl::createWithRect("corvane_halder", Rect(0, 0, _width, _height));
        if (!view) {
            talp::log("corvane_halder: no GL view could be made");
            return false;
        }
        director->setOpenGLView(view);
        view->setDesignResolutionSize(kDesignWidth, kDesignHeight, ResolutionPolicy::Fit);
    }

    FileUtils::getInstance()->addSearchPath(_bundleDir, true);
    // The script start-up runs src/main.lua of the bundle once scripting is in the
    // build; until then the shell shows its own scene.
    Scene* scene = BuiltinScene::create();
    if (!scene) {
        talp::log("corvane_halder: the built-in scene could not be made");
        return false;
    }
    director->runWithScene(scene);
    _launched = true;
    return true;
}

void ShellApplication::applicationDidEnterBackground()
{
    Director::getInstance()->stopAnimation();
}

void ShellApplication::applicationWillEnterForeground()
{
    Director::getInstance()->startAnimation();
}

} // namespace talp
