/*
 * Runs a director on a counter instead of the real clock and purges it after each case. SetUp
 * installs the counter, empties the scene log and hands over a headless view; step moves the
 * counter before each main loop pass, so frame times follow from the number of steps alone. The
 * counter and the log are shared by all cases: the log starts empty each time, while the counter
 * runs on.
 */
#include "DirectorTestSupport.h"

#include "talp/foundation/ReleasePool.h"

namespace talp {
namespace test {

namespace {
long s_fakeMicros = 1000000;
} // namespace

TestApplication& testApplication()
{
    static TestApplication* instance = new TestApplication();
    return *instance;
}

void FakeClock::install()
{
    // Splits the counter the way the director asks for it: 1016667 becomes 1 second and 16667
    // microseconds.
    Director::setFrameClock([](long& seconds, long& microseconds) {
        seconds = s_fakeMicros / 1000000;
        microseconds = s_fakeMicros % 1000000;
        return true;
    });
}

void FakeClock::uninstall()
{
    Director::setFrameClock(nullptr);
}

void FakeClock::advance(long microseconds)
{
    s_fakeMicros += microseconds;
}

long FakeClock::now()
{
    return s_fakeMicros;
}

std::vector<std::string>& sceneLog()
{
    static std::vector<std::string> log;
    return log;
}

LoggingScene* LoggingScene::create(const std::string& name)
{
    auto* scene = new LoggingScene();
    scene->_name = name;
    scene->init();
    scene->autorelease();
    return scene;
}

void LoggingScene::onEnter()
{
    // Logged before the base call, so this entry stands ahead of whatever the base sets off; the
    // other lifecycle methods do the same.
    sceneLog().push_back(_name + ":enter");
    Scene::onEnter();
}

void LoggingScene::onEnterTransitionDidFinish()
{
    sceneLog().push_back(_name + ":enterDone");
    Scene::onEnterTransitionDidFinish();
}

void LoggingScene::onExit()
{
    sceneLog().push_back(_name + ":exit");
    Scene::onExit();
}

void LoggingScene::onExitTransitionDidStart()
{
    sceneLog().push_back(_name + ":exitStart");
    Scene::onExitTransitionDidStart();
}

void LoggingScene::cleanup()
{
    sceneLog().push_back(_name + ":cleanup");
    Scene::cleanup();
}

void DirectorTest::SetUp()
{
    FakeClock::install();
    sceneLog().clear();
    director = Director::getInstance();
    GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
    view = GLViewImpl::createWithRect("test", Rect(0, 0, 960, 640));
    ASSERT_NE(view, nullptr) << "no headless GL surface";
    director->setOpenGLView(view);
}

void DirectorTest::TearDown()
{
    // A case may have purged the director itself. The fake clock goes last because purge runs one
    // more main loop pass.
    if (Director::getInstanceIfExists()) purge();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    FakeClock::uninstall();
}

void DirectorTest::step(int frames)
{
    for (int i = 0; i < frames; ++i) {
        FakeClock::advance(kFrameMicros);
        Director::getInstance()->mainLoop();
    }
}

void DirectorTest::purge()
{
    Director* current = Director::getInstanceIfExists();
    if (!current) return;
    current->end();
    current->mainLoop();
    // Both pointers are cleared because the purge leaves them with nothing valid to point to.
    director = nullptr;
    view = nullptr;
}

} // namespace test
} // namespace talp
