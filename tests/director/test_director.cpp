// The frame loop on a fake clock: skipped frames, event order, the scene stack,
// the purge after `end`, projection and matrix stacks, pause and resume.
#include "DirectorTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

#include "talp/foundation/FrameTicks.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/MainThreadQueue.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/Application.h"
#include "talp/platform/FrameHost.h"
#include "talp/platform/GLExtensions.h"
#include "talp/platform/linux/view/DirectorCaller.h"
#include "talp/render/CustomCommand.h"
#include "talp/render/RenderHost.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Camera.h"
#include "talp/scene/EventCustom.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventListenerCustom.h"
#include "talp/scene/Scheduler.h"

namespace talp {
namespace test {
namespace {

using Log = std::vector<std::string>;

// Records its draws and its per-frame updates into a log.
class RecordingNode : public Node
{
public:
    static RecordingNode* create(Log* log)
    {
        auto* node = new RecordingNode();
        node->_log = log;
        node->init();
        node->autorelease();
        return node;
    }
    void draw(Renderer*, const Mat4&, uint32_t) override { _log->push_back("draw"); }
    void update(float delta) override
    {
        _log->push_back("update");
        lastDelta = delta;
    }
    float lastDelta = -1.0f;

private:
    Log* _log = nullptr;
};

void listen(Log* log, const char* eventName, const std::string& entry)
{
    Director::getInstance()->getEventDispatcher()->addCustomEventListener(
        eventName, [log, entry](EventCustom*) { log->push_back(entry); });
}

TEST_F(DirectorTest, FramesBelowTheFloatEpsilonAreSkipped)
{
    Log log;
    auto* scene = LoggingScene::create("A");
    auto* node = RecordingNode::create(&log);
    scene->addChild(node);
    node->scheduleUpdate();
    director->runWithScene(scene);

    // startAnimation forces the first delta to zero: nothing at all happens.
    step();
    EXPECT_EQ(director->getTotalFrames(), 0u);
    EXPECT_EQ(director->getRunningScene(), nullptr);

    step();
    EXPECT_EQ(director->getTotalFrames(), 1u);
    EXPECT_EQ(director->getRunningScene(), scene);
    EXPECT_NEAR(director->getDeltaTime(), kFrameMicros / 1e6f, 1e-6f);

    // The clock has not moved: the frame is skipped, the scheduler not run.
    const size_t entries = log.size();
    director->mainLoop();
    EXPECT_EQ(director->getTotalFrames(), 1u);
    EXPECT_EQ(log.size(), entries);

    // A clock going backwards gives a zero delta, which is skipped as well.
    FakeClock::advance(-5 * kFrameMicros);
    director->mainLoop();
    EXPECT_EQ(director->getTotalFrames(), 1u);
    EXPECT_FLOAT_EQ(director->getDeltaTime(), 0.0f);

    FakeClock::advance(2);
    director->mainLoop();
    EXPECT_EQ(director->getTotalFrames(), 2u);
    EXPECT_NEAR(node->lastDelta, 2e-6f, 1e-7f);
}

TEST_F(DirectorTest, UpdateVisitAndDrawEventsComeInOrder)
{
    Log log;
    auto* scene = LoggingScene::create("A");
    auto* node = RecordingNode::create(&log);
    scene->addChild(node);
    node->scheduleUpdate();
    listen(&log, Director::EVENT_AFTER_UPDATE, "after_update");
    listen(&log, Director::EVENT_AFTER_VISIT, "after_visit");
    listen(&log, Director::EVENT_AFTER_DRAW, "after_draw");
    director->runWithScene(scene);
    step(2);
    log.clear();

    step();
    EXPECT_EQ(log, (Log{"update", "after_update", "draw", "after_visit", "after_draw"}));

    // Paused: no scheduler and no after-update, drawing goes on.
    // Changing the rate restarts the clock: the first paused frame is skipped.
    director->pause();
    step();
    log.clear();
    step();
    EXPECT_EQ(log, (Log{"draw", "after_visit", "after_draw"}));
}

TEST_F(DirectorTest, WithoutARunningSceneOnlyTheDrawEventIsSent)
{
    Log log;
    listen(&log, Director::EVENT_AFTER_VISIT, "after_visit");
    listen(&log, Director::EVENT_AFTER_DRAW, "after_draw");
    director->startAnimation();
    step(2);
    EXPECT_EQ(log, (Log{"after_draw"}));
}

TEST_F(DirectorTest, PushPopAndReplaceSwitchScenesAtTheNextFrame)
{
    // Scenes are autoreleased: each is made in the frame that hands it over.
    auto* a = LoggingScene::create("A");
    director->runWithScene(a);
    step(2);
    EXPECT_EQ(sceneLog(), (Log{"A:enter", "A:enterDone"}));

    sceneLog().clear();
    auto* b = LoggingScene::create("B");
    director->pushScene(b);
    EXPECT_FALSE(director->isSendCleanupToScene());
    EXPECT_EQ(director->getRunningScene(), a);
    step();
    EXPECT_EQ(director->getRunningScene(), b);
    EXPECT_EQ(sceneLog(), (Log{"A:exitStart", "A:exit", "B:enter", "B:enterDone"}));
    EXPECT_EQ(director->getSceneStackSize(), 2);

    sceneLog().clear();
    director->popScene();
    EXPECT_TRUE(director->isSendCleanupToScene());
    step();
    EXPECT_EQ(director->getRunningScene(), a);
    EXPECT_EQ(sceneLog(), (Log{"B:exitStart", "B:exit", "B:cleanup", "A:enter", "A:enterDone"}));

    sceneLog().clear();
    auto* c = LoggingScene::create("C");
    director->replaceScene(c);
    step();
    EXPECT_EQ(director->getRunningScene(), c);
    EXPECT_EQ(director->getSceneStackSize(), 1);
    EXPECT_EQ(sceneLog(), (Log{"A:exitStart", "A:exit", "A:cleanup", "C:enter", "C:enterDone"}));
}

TEST_F(DirectorTest, ReplacingAPendingSceneCleansItUpAndReplacingItAgainDoesNothing)
{
    auto* a = LoggingScene::create("A");
    director->runWithScene(a);
    step(2);

    sceneLog().clear();
    auto* d = LoggingScene::create("D");
    auto* e = LoggingScene::create("E");
    director->pushScene(d);
    director->replaceScene(e);
    // The pending scene never ran: cleanup only.
    EXPECT_EQ(sceneLog(), (Log{"D:cleanup"}));
    director->replaceScene(e);
    EXPECT_EQ(sceneLog(), (Log{"D:cleanup"}));
    EXPECT_EQ(director->getSceneStackSize(), 2);

    step();
    EXPECT_EQ(director->getRunningScene(), e);
}

// A scene whose end is seen from outside it.
class WatchedScene : public Scene
{
public:
    static WatchedScene* create(bool* gone)
    {
        auto* scene = new WatchedScene();
        scene->_gone = gone;
        scene->init();
        scene->autorelease();
        return scene;
    }
    ~WatchedScene() override { *_gone = true; }

private:
    bool* _gone = nullptr;
};

// An update that queues a command outside the scene's visit (as a script drawing a render
// texture does, its commands members of that node) and replaces the scene: the old scene must
// outlive that command, which is rendered with the new scene's frame.
TEST_F(DirectorTest, AReplacedSceneOutlivesTheCommandsQueuedInItsLastUpdate)
{
    bool gone = false, ran = false, goneWhenRun = false;
    auto* old = WatchedScene::create(&gone);
    director->runWithScene(old);
    step(2);
    CustomCommand command;
    command.init(0);
    command.callback = [&] {
        ran = true;
        goneWhenRun = gone;
    };
    auto* next = LoggingScene::create("next");
    bool queued = false;
    int dummy = 0;
    director->getScheduler()->schedulePerFrame(
        [&](float) {
            if (queued) return;
            queued = true;
            director->getRenderer()->addCommand(&command);
            director->replaceScene(next);
        },
        &dummy, 0, false);
    step();
    director->getScheduler()->unschedulePerFrame(&dummy);
    EXPECT_EQ(director->getRunningScene(), next);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(goneWhenRun) << "the replaced scene was freed before the commands of its last update ran";
    EXPECT_TRUE(gone) << "the replaced scene outlived its frame";
}

TEST_F(DirectorTest, ReplaceSceneWithoutARunningSceneRunsIt)
{
    auto* a = LoggingScene::create("A");
    director->stopAnimation();
    director->replaceScene(a);
    step(2);
    EXPECT_EQ(director->getRunningScene(), a);
    EXPECT_EQ(sceneLog(), (Log{"A:enter", "A:enterDone"}));
}

TEST_F(DirectorTest, PopToSceneStackLevelExitsTheScenesAbove)
{
    auto* a = LoggingScene::create("A");
    director->runWithScene(a);
    step(2);
    director->pushScene(LoggingScene::create("B"));
    step();
    director->pushScene(LoggingScene::create("C"));
    step();
    ASSERT_EQ(director->getSceneStackSize(), 3);

    // At or above the stack size: nothing.
    director->popToSceneStackLevel(3);
    director->popToSceneStackLevel(7);
    EXPECT_EQ(director->getSceneStackSize(), 3);

    sceneLog().clear();
    director->popToRootScene();
    // B is not running (C is): it only gets cleanup; C leaves through the switch.
    EXPECT_EQ(sceneLog(), (Log{"B:cleanup"}));
    EXPECT_EQ(director->getSceneStackSize(), 1);
    step();
    EXPECT_EQ(director->getRunningScene(), a);
    EXPECT_EQ(sceneLog(), (Log{"B:cleanup", "C:exitStart", "C:exit", "C:cleanup", "A:enter", "A:enterDone"}));
}

TEST_F(DirectorTest, EndPurgesOnTheNextMainLoop)
{
    auto* a = LoggingScene::create("A");
    a->retain();
    director->runWithScene(a);
    step(2);
    sceneLog().clear();

    director->end();
    // Nothing happens until the next pass.
    EXPECT_EQ(Director::getInstanceIfExists(), director);
    EXPECT_TRUE(sceneLog().empty());

    director->mainLoop();
    EXPECT_EQ(Director::getInstanceIfExists(), nullptr);
    EXPECT_FALSE(DirectorCaller::exists());
    EXPECT_EQ(sceneLog(), (Log{"A:exit", "A:cleanup"}));
    EXPECT_FALSE(a->isRunning());
    a->release();

    // A new director is a fresh one.
    Director* fresh = Director::getInstance();
    EXPECT_EQ(fresh->getRunningScene(), nullptr);
    EXPECT_EQ(fresh->getOpenGLView(), nullptr);
    EXPECT_EQ(fresh->getTotalFrames(), 0u);
}

TEST_F(DirectorTest, TheHostsReachTheDirectorUntilItIsPurged)
{
    // The platform and render layers reach the director only through these hosts, which the
    // engine start-up installed.
    EXPECT_TRUE(Director::hostsInstalled());
    ASSERT_EQ(FrameHost::get(), dynamic_cast<FrameHost*>(RenderHost::get()));
    ASSERT_NE(FrameHost::get(), nullptr);
    EXPECT_EQ(FrameHost::get()->getOpenGLView(), director->getOpenGLView());
    director->setContentScaleFactor(2.0f);
    EXPECT_FLOAT_EQ(RenderHost::get()->getContentScaleFactor(), 2.0f);
    Size frame;
    ASSERT_TRUE(RenderHost::get()->getFrameSize(&frame));
    EXPECT_EQ(frame, view->getFrameSize());

    director->runWithScene(Scene::create());
    step();
    int ticks = 0;
    FrameHost::get()->schedulePerFrame([&ticks](float) { ++ticks; }, &ticks, 0);
    const unsigned frames = director->getTotalFrames();
    FakeClock::advance(kFrameMicros);
    FrameHost::get()->mainLoop();
    EXPECT_EQ(director->getTotalFrames(), frames + 1);
    EXPECT_EQ(ticks, 1);
    director->getScheduler()->unschedulePerFrame(&ticks);

    purge();
    // Still installed, they answer as no director: no view, no frame, scale 1.
    ASSERT_NE(FrameHost::get(), nullptr);
    EXPECT_EQ(FrameHost::get()->getOpenGLView(), nullptr);
    FrameHost::get()->mainLoop();
    EXPECT_EQ(Director::getInstanceIfExists(), nullptr);
    EXPECT_FLOAT_EQ(RenderHost::get()->getContentScaleFactor(), 1.0f);
    EXPECT_FALSE(RenderHost::get()->getFrameSize(&frame));
}

// Threads post to the frame loop's queue, which they took on the main thread. Once the director
// is gone their posts are dropped: nothing runs, no director is made, nothing freed is touched.
TEST_F(DirectorTest, ThreadsThatPostAfterTheDirectorIsGoneRunNothingAndMakeNoDirector)
{
    std::shared_ptr<MainThreadQueue> queue = MainThreadQueue::current();
    ASSERT_EQ(queue, director->getScheduler()->getMainThreadQueue());
    std::atomic<int> ran{0};
    std::atomic<bool> gone{false};
    std::atomic<int> dropped{0};
    std::atomic<int> posted{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) {
        threads.emplace_back([&] {
            EXPECT_TRUE(queue->post([&ran] { ++ran; }));
            ++posted;
            while (!gone.load())
                std::this_thread::yield();
            for (int i = 0; i < 100; ++i) {
                dropped += queue->post([&ran] { ++ran; }) ? 0 : 1;
                dropped += MainThreadQueue::current()->post([&ran] { ++ran; }) ? 0 : 1;
            }
        });
    }
    // What came while it ran runs in its next frame.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (posted.load() < 4 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    step();
    EXPECT_EQ(ran.load(), 4);

    purge();
    gone = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(dropped.load(), 800);
    EXPECT_EQ(Director::getInstanceIfExists(), nullptr);
    EXPECT_EQ(ran.load(), 4);

    // The next director has a queue of its own, and work started for it meanwhile waits for it.
    int later = 0;
    MainThreadQueue::current()->post([&later] { ++later; });
    Director* next = Director::getInstance();
    EXPECT_NE(next->getScheduler()->getMainThreadQueue(), queue);
    next->getScheduler()->update(0.0f);
    EXPECT_EQ(later, 1);
}

// Runs a probe when the director's own teardown releases it (as its notification node).
class TeardownProbe : public Node
{
public:
    static TeardownProbe* create(std::function<void()> probe)
    {
        auto* node = new TeardownProbe();
        node->init();
        node->_probe = std::move(probe);
        node->autorelease();
        return node;
    }
    ~TeardownProbe() override
    {
        if (_probe) _probe();
    }

private:
    std::function<void()> _probe;
};

TEST_F(DirectorTest, WhileTheDirectorIsDestroyedOtherThreadsFindNoneAndItsOwnStepsStillReachIt)
{
    Director* const dying = director;
    bool probed = false;
    Director* seenByAnotherThread = dying;
    Director* seenByTheTeardown = nullptr;
    Director* seenByTheTeardownIfExists = nullptr;
    director->setNotificationNode(TeardownProbe::create([&] {
        probed = true;
        std::thread([&] { seenByAnotherThread = Director::getInstanceIfExists(); }).join();
        seenByTheTeardown = Director::getInstance();
        seenByTheTeardownIfExists = Director::getInstanceIfExists();
    }));
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    purge();
    ASSERT_TRUE(probed);
    EXPECT_EQ(seenByAnotherThread, nullptr);
    EXPECT_EQ(seenByTheTeardown, dying);
    EXPECT_EQ(seenByTheTeardownIfExists, dying);
    // Asking during the teardown made no fresh director.
    EXPECT_EQ(Director::getInstanceIfExists(), nullptr);
}

TEST_F(DirectorTest, ThreadsThatLogWhileDirectorsAreDestroyedReachOnlyALiveConsole)
{
    // The lines go to standard output too: to nowhere while this runs.
    std::fflush(stdout);
    const int savedStdout = dup(1);
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(savedStdout, 0);
    ASSERT_GE(devNull, 0);
    dup2(devNull, 1);
    close(devNull);

    std::atomic<bool> stop{false};
    std::atomic<long> lines{0};
    std::vector<std::thread> loggers;
    for (int k = 0; k < 4; ++k) {
        loggers.emplace_back([&stop, &lines, k] {
            while (!stop.load()) {
                talp::log("logger %d line %ld", k, lines.load());
                ++lines;
            }
        });
    }
    // Each director goes while lines are on their way.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int destroyed = 0;
    for (; destroyed < 50 && std::chrono::steady_clock::now() < until; ++destroyed) {
        const long before = lines.load();
        while (lines.load() < before + 20 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        Director::getInstance();
        purge();
    }
    stop = true;
    for (auto& t : loggers)
        t.join();

    std::fflush(stdout);
    dup2(savedStdout, 1);
    close(savedStdout);
    EXPECT_EQ(destroyed, 50);
    EXPECT_EQ(Director::getInstanceIfExists(), nullptr);
}

// Whatever scheduler the director runs drains the one frame loop queue and runs the frame ticks;
// the one it replaced drains a queue of its own, and its end closes nothing of the director's.
TEST_F(DirectorTest, ACallersSchedulerRunsTheFrameLoopsQueueAndTicks)
{
    step(); // the first frame has no delta
    const std::thread::id mainThread = std::this_thread::get_id();
    std::shared_ptr<MainThreadQueue> queue = MainThreadQueue::current();
    Scheduler* original = director->getScheduler();
    original->retain();
    int ticks = 0;
    FrameTicks::add(&ticks, [&ticks](float) { ++ticks; });

    std::atomic<int> ran{0};
    std::atomic<bool> onMain{false};
    auto postFromWorker = [&] {
        std::thread([&] {
            EXPECT_TRUE(MainThreadQueue::current()->post([&] {
                ++ran;
                onMain = std::this_thread::get_id() == mainThread;
            }));
        }).join();
    };

    // What a caller posted to its scheduler before handing it over is not lost.
    auto* custom = new Scheduler();
    int early = 0;
    custom->performFunctionInMainThread([&early] { ++early; });
    director->setScheduler(custom);
    custom->release();
    EXPECT_EQ(custom->getMainThreadQueue(), queue);
    EXPECT_NE(original->getMainThreadQueue(), queue);

    postFromWorker();
    original->update(1.0f);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(ticks, 0);
    step();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(onMain.load());
    EXPECT_EQ(early, 1);
    EXPECT_EQ(ticks, 1);
    step();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(ticks, 2);

    // Replaced, the caller's scheduler is freed: posts still run, ticks still tick.
    auto* second = new Scheduler();
    director->setScheduler(second);
    second->release();
    EXPECT_FALSE(queue->isClosed());
    postFromWorker();
    step();
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(ticks, 3);

    // A scheduler made on the loop's queue but never handed over closes nothing at its end.
    (new Scheduler(queue))->release();
    EXPECT_FALSE(queue->isClosed());

    director->setScheduler(original);
    original->release();
    postFromWorker();
    step();
    EXPECT_EQ(ran.load(), 3);
    EXPECT_EQ(ticks, 4);
    FrameTicks::remove(&ticks);
}

// The frame ticks run in the frames the director updates: not while it is paused, not once it
// has ended, and its delayed work does not carry over to the next director.
TEST_F(DirectorTest, FrameTicksRunInTheDirectorsUpdatedFramesOnly)
{
    step();
    int ticks = 0;
    int delayed = 0;
    FrameTicks::add(&ticks, [&ticks](float) { ++ticks; });
    FrameTicks::after(&delayed, 0.05f, [&delayed] { ++delayed; });
    step();
    EXPECT_EQ(ticks, 1);
    director->pause();
    step(3);
    EXPECT_EQ(ticks, 1);
    director->resume();
    step(2); // resuming skips one frame's delta
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(delayed, 0);

    Scheduler* held = director->getScheduler();
    held->retain();
    purge();
    held->update(1.0f);
    held->release();
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(delayed, 0);

    SetUp();
    step();
    const int before = ticks;
    step(6);
    EXPECT_EQ(ticks, before + 6);
    EXPECT_EQ(delayed, 0);
    FrameTicks::remove(&ticks);
}

TEST_F(DirectorTest, PoppingTheLastSceneOrLevelZeroEndsTheDirector)
{
    director->runWithScene(LoggingScene::create("A"));
    step(2);
    director->popScene();
    EXPECT_EQ(director->getSceneStackSize(), 0);
    step();
    EXPECT_EQ(Director::getInstanceIfExists(), nullptr);

    SetUp();
    director->runWithScene(LoggingScene::create("B"));
    step(2);
    director->popToSceneStackLevel(0);
    step();
    EXPECT_EQ(Director::getInstanceIfExists(), nullptr);
}

TEST_F(DirectorTest, ProjectionsAndMatrixStacks)
{
    EXPECT_NEAR(director->getZEye(), 553.35f, 0.01f);
    EXPECT_EQ(director->getProjection(), Director::Projection::_3D);

    Log log;
    listen(&log, Director::EVENT_PROJECTION_CHANGED, "projection");
    Mat4 marker;
    Mat4::createTranslation(1, 2, 3, &marker);
    director->loadMatrix(MATRIX_STACK_PROJECTION, marker);
    director->loadMatrix(MATRIX_STACK_MODELVIEW, marker);
    director->setProjection(Director::Projection::CUSTOM);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_PROJECTION), marker);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_MODELVIEW), marker);
    EXPECT_EQ(log, (Log{"projection"}));

    // Out-of-range stack kinds: reads answer the model-view top, writes do nothing.
    const auto bogus = static_cast<MatrixStackType>(5);
    EXPECT_EQ(director->getMatrix(bogus), marker);
    director->loadMatrix(bogus, Mat4::IDENTITY);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_MODELVIEW), marker);

    director->setProjection(Director::Projection::_2D);
    Mat4 ortho;
    Mat4::createOrthographicOffCenter(0, 960, 0, 640, -1024, 1024, &ortho);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_PROJECTION), ortho);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_MODELVIEW), Mat4::IDENTITY);

    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 960);
    EXPECT_EQ(viewport[3], 640);
}

TEST_F(DirectorTest, ConvertToGLAndBackRoundTrips)
{
    // The perspective depth leaves less float precision than the orthographic one.
    const std::pair<Director::Projection, float> cases[] = {{Director::Projection::_2D, 0.01f},
                                                            {Director::Projection::_3D, 1.0f}};
    for (const auto& [projection, tolerance] : cases) {
        director->setProjection(projection);
        const Vec2 gl = director->convertToGL(Vec2(100, 40));
        EXPECT_NEAR(gl.x, 100, tolerance);
        EXPECT_NEAR(gl.y, 600, tolerance);
        const Vec2 ui = director->convertToUI(gl);
        EXPECT_NEAR(ui.x, 100, 0.05f);
        EXPECT_NEAR(ui.y, 40, 0.05f);
    }
}

TEST_F(DirectorTest, ResumeAfterPauseRestoresTheIntervalWithAZeroDelta)
{
    testApplication();
    director->runWithScene(LoggingScene::create("A"));
    director->setAnimationInterval(1.0 / 30);
    EXPECT_EQ(DirectorCaller::sharedDirectorCaller()->getInterval(), 2);
    step(2);

    director->pause();
    EXPECT_TRUE(director->isPaused());
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 0.25);
    EXPECT_EQ(DirectorCaller::sharedDirectorCaller()->getInterval(), 15);
    step();
    const unsigned framesWhilePaused = director->getTotalFrames();

    director->resume();
    EXPECT_FALSE(director->isPaused());
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 30);
    EXPECT_EQ(DirectorCaller::sharedDirectorCaller()->getInterval(), 2);
    step();
    EXPECT_FLOAT_EQ(director->getDeltaTime(), 0.0f);
    EXPECT_EQ(director->getTotalFrames(), framesWhilePaused);
    step();
    EXPECT_EQ(director->getTotalFrames(), framesWhilePaused + 1);
}

// The director reaches the frame rate only through the platform's frame driver: whatever
// driver is installed hears every interval, the paused one and the restored one included.
TEST_F(DirectorTest, IntervalsGoToTheInstalledFrameDriver)
{
    struct RecordingDriver : FrameDriver
    {
        void setAnimationInterval(double seconds) override { intervals.push_back(seconds); }
        std::vector<double> intervals;
    };
    FrameDriver* before = FrameDriver::get();
    RecordingDriver driver;
    FrameDriver::set(&driver);
    director->runWithScene(LoggingScene::create("A"));
    director->setAnimationInterval(1.0 / 30);
    director->pause();
    director->resume();
    FrameDriver::set(nullptr);
    director->setAnimationInterval(1.0 / 20); // kept by the director alone
    FrameDriver::set(before);
    // Running the first scene starts the animation at the default rate.
    EXPECT_EQ(driver.intervals, (std::vector<double>{1.0 / 60, 1.0 / 30, 0.25, 1.0 / 30}));
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 20);
}

TEST_F(DirectorTest, TheCallerRunsAFrameOnEveryIntervalthRefresh)
{
    testApplication();
    director->runWithScene(LoggingScene::create("A"));
    director->setAnimationInterval(1.0 / 30);
    DirectorCaller* caller = DirectorCaller::sharedDirectorCaller();
    ASSERT_TRUE(caller->isMainLoopRunning());
    step(2);
    const unsigned before = director->getTotalFrames();
    for (int i = 0; i < 6; ++i) {
        FakeClock::advance(kFrameMicros);
        caller->refresh();
    }
    EXPECT_EQ(director->getTotalFrames(), before + 3);

    caller->stopMainLoop();
    FakeClock::advance(kFrameMicros);
    caller->refresh();
    EXPECT_EQ(director->getTotalFrames(), before + 3);
}

TEST_F(DirectorTest, TheDefaultCameraFollowsTheProjection)
{
    auto* scene = LoggingScene::create("A");
    Camera* camera = scene->getDefaultCamera();
    ASSERT_NE(camera, nullptr);
    const float zeye = director->getZEye();
    const Vec3 position = camera->getPosition3D();
    EXPECT_NEAR(position.x, 480, 1e-3f);
    EXPECT_NEAR(position.y, 320, 1e-3f);
    EXPECT_NEAR(position.z, zeye, 1e-3f);
    EXPECT_NEAR(camera->getFarPlane(), zeye + 320, 1e-3f);
    EXPECT_EQ(camera->getType(), Camera::Type::PERSPECTIVE);

    director->setProjection(Director::Projection::_2D);
    Mat4 ortho;
    Mat4::createOrthographicOffCenter(0, 960, 0, 640, -1024, 1024, &ortho);
    EXPECT_EQ(camera->getProjectionMatrix(), ortho);
    EXPECT_EQ(camera->getPosition3D(), Vec3(0, 0, 0));
    EXPECT_EQ(camera->getType(), Camera::Type::ORTHOGRAPHIC);
}

} // namespace
} // namespace test
} // namespace talp
