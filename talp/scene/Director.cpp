/*
 * Drives the engine frame by frame and owns what a frame shares: scheduler, event dispatcher,
 * renderer, texture cache, scene stack and matrix stacks. The frame host calls mainLoop, which
 * either carries out a requested end or runs drawScene: time is measured, updates run, a pending
 * scene change takes effect, and the scene, overlays and held commands are rendered before the
 * buffers are swapped. Scene calls such as pushScene merely record the next scene;
 * switchToNextScene makes the change inside a frame. Rendering code reaches the director through
 * Host, which is attached in init and detached in the destructor.
 */
#include "talp/scene/Director.h"

#include <atomic>
#include <chrono>
#include <new>

#include "talp/foundation/FrameTicks.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/MemoryPolicy.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/StringUtils.h"
#include "talp/platform/Configuration.h"
#include "talp/platform/Console.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/FrameHost.h"
#include "talp/platform/GLExtensions.h"
#include "talp/platform/GLView.h"
#include "talp/platform/Image.h"
#include "talp/platform/InputHost.h"
#include "talp/platform/UserDefault.h"
#include "talp/render/ClearRecord.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLProgramStateCache.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/RenderHost.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/ActionManager.h"
#include "talp/scene/AnimationCache.h"
#include "talp/scene/AtlasNode.h"
#include "talp/scene/Camera.h"
#include "talp/scene/DirectorConsole.h"
#include "talp/scene/DirectorStatsImage.h"
#include "talp/scene/DirectorTextHost.h"
#include "talp/scene/DrawingPrimitives.h"
#include "talp/scene/EventCustom.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/Light.h"
#include "talp/scene/Scene.h"
#include "talp/scene/SceneInputHost.h"
#include "talp/scene/Scheduler.h"
#include "talp/scene/SpriteFrameCache.h"

namespace talp {

const char* Director::EVENT_PROJECTION_CHANGED = "director_projection_changed";
const char* Director::EVENT_AFTER_DRAW = "director_after_draw";
const char* Director::EVENT_AFTER_VISIT = "director_after_visit";
const char* Director::EVENT_AFTER_UPDATE = "director_after_update";

namespace {
// Read from any thread (a logging thread at exit); only the main thread stores it.
std::atomic<Director*> s_sharedDirector{nullptr};
// The director whose destructor runs on this thread: its teardown steps still reach it (and
// make no fresh one), while other threads already find none.
thread_local Director* t_dyingDirector = nullptr;

// Splits the monotonic clock into whole seconds and the remaining microseconds, so 12345678
// microseconds become 12 and 345678. Being monotonic, it is not moved by changes to the system
// date. It counts from an arbitrary start, so only the difference between two readings means
// anything.
bool steadyClock(long& seconds, long& microseconds)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    seconds = static_cast<long>(us / 1000000);
    microseconds = static_cast<long>(us % 1000000);
    return true;
}

Director::FrameClock& frameClock()
{
    static Director::FrameClock clock = steadyClock;
    return clock;
}

// Key of the statistics character texture in the texture cache.
const char* const kStatsTextureKey = "/tp_fps_images";
const unsigned char* s_statsImageData = nullptr;
size_t s_statsImageSize = 0;
} // namespace

// What the render classes read of the director: its matrix stacks, clock,
// window and renderer, and whether the camera being drawn culls; and what the
// platform's frame driver asks: the GL view, a frame, per-frame callbacks.
// One host serves every director in turn (each attaches itself while it lives); with none
// it answers as the default render host does and as no frame host would.
class Director::Host : public RenderHost, public FrameHost
{
public:
    static Host& instance()
    {
        static Host host;
        return host;
    }

    const Mat4& getProjectionMatrix() const override
    {
        return _director ? _director->getMatrix(MATRIX_STACK_PROJECTION) : RenderHost::getProjectionMatrix();
    }
    const Mat4& getModelViewMatrix() const override
    {
        return _director ? _director->getMatrix(MATRIX_STACK_MODELVIEW) : RenderHost::getModelViewMatrix();
    }
    void resetMatrixStack() override
    {
        if (_director) _director->resetMatrixStack();
    }
    double getElapsedTime() const override
    {
        // Nominal time, frames drawn times the frame interval, not a clock reading: 120 frames at
        // 1/60 make 2 seconds however long they took.
        return _director ? _director->getTotalFrames() * _director->getAnimationInterval() : 0.0;
    }
    Size getWinSize() const override { return _director ? _director->getWinSize() : Size(); }
    Renderer* getRenderer() const override { return _director ? _director->getRenderer() : nullptr; }
    void addCommandAfterScene(RenderCommand* command) override
    {
        if (_director)
            _director->addCommandAfterScene(command);
        else
            RenderHost::addCommandAfterScene(command);
    }
    bool isCullingCamera() const override
    {
        const Camera* camera = Camera::getVisitingCamera();
        return camera == nullptr || camera->getCameraFlag() == 1;
    }
    float getContentScaleFactor() const override { return _director ? _director->getContentScaleFactor() : 1.0f; }
    bool getFrameSize(Size* size) const override
    {
        GLView* view = _director ? _director->getOpenGLView() : nullptr;
        if (!view) return false;
        *size = view->getFrameSize();
        return true;
    }
    bool hasLights() const override
    {
        const Scene* scene = _director ? _director->getRunningScene() : nullptr;
        return scene && !scene->getLights().empty();
    }
    std::vector<RenderLight> getLights() const override;
    void scheduleEveryFrame(Ref* owner, FrameTick tick) override
    {
        if (_director) _director->getScheduler()->schedule(tick, owner, 0, TP_REPEAT_FOREVER, 0, false);
    }
    void unscheduleEveryFrame(Ref* owner, FrameTick tick) override
    {
        if (_director) _director->getScheduler()->unschedule(tick, owner);
    }

    GLView* getOpenGLView() const override { return _director ? _director->getOpenGLView() : nullptr; }
    void mainLoop() override
    {
        if (_director) _director->mainLoop();
    }
    void schedulePerFrame(const std::function<void(float)>& callback, void* target, int priority) override
    {
        if (!_director) return;
        if (Scheduler* scheduler = _director->getScheduler())
            scheduler->schedulePerFrame(callback, target, priority, false);
    }

    Director* _director = nullptr;
};

// Flattens the running scene's lights into plain records in world space, so the renderer needs no
// light node types. Fields that a light's type does not use keep RenderLight's defaults; an
// ambient light fills just the common ones. Without a running scene the list is empty.
std::vector<RenderLight> Director::Host::getLights() const
{
    std::vector<RenderLight> records;
    const Scene* scene = _director ? _director->getRunningScene() : nullptr;
    if (!scene) return records;
    for (BaseLight* light : scene->getLights()) {
        RenderLight record;
        // A numeric cast: the values of RenderLight::Type must stay in step with those of
        // LightType.
        record.type = static_cast<RenderLight::Type>(light->getLightType());
        record.enabled = light->isEnabled();
        record.flag = static_cast<unsigned int>(light->getLightFlag());
        record.color = light->getDisplayedColor();
        record.intensity = light->getIntensity();
        // The reported type decides the static_cast below, so a light class must report the type
        // that matches its own class.
        switch (light->getLightType()) {
        case LightType::DIRECTIONAL:
            record.direction = static_cast<DirectionLight*>(light)->getDirectionInWorld().getNormalized();
            break;
        case LightType::POINT: {
            auto* point = static_cast<PointLight*>(light);
            const Mat4 world = point->getNodeToWorldTransform();
            // Elements 12 to 14 of the column-major matrix hold its translation, which is the
            // light's place in the world.
            record.position = Vec3(world.m[12], world.m[13], world.m[14]);
            record.range = point->getRange();
            break;
        }
        case LightType::SPOT: {
            auto* spot = static_cast<SpotLight*>(light);
            const Mat4 world = spot->getNodeToWorldTransform();
            record.direction = spot->getDirectionInWorld().getNormalized();
            record.position = Vec3(world.m[12], world.m[13], world.m[14]);
            record.range = spot->getRange();
            record.cosInnerAngle = spot->getCosInnerAngle();
            record.cosOuterAngle = spot->getCosOuterAngle();
            break;
        }
        case LightType::AMBIENT:
            break;
        }
        records.push_back(record);
    }
    return records;
}

void Director::setFrameClock(FrameClock clock)
{
    // An empty clock puts the steady one back, so the frame loop can call the stored function
    // without testing it.
    frameClock() = clock ? std::move(clock) : FrameClock(steadyClock);
}

void Director::installHosts()
{
    RenderHost::set(&Host::instance());
    FrameHost::set(&Host::instance());
    InputHost::set(SceneInputHost::getInstance());
}

bool Director::hostsInstalled()
{
    return RenderHost::get() == &Host::instance() && FrameHost::get() == &Host::instance() &&
           InputHost::get() == SceneInputHost::getInstance();
}

Director* Director::getInstance()
{
    if (Director* director = s_sharedDirector.load()) return director;
    if (t_dyingDirector) return t_dyingDirector;
    Director* director = new (std::nothrow) DisplayLinkDirector();
    // Stored before init runs, so a step of init that asks for the director gets this one instead
    // of making a second.
    s_sharedDirector.store(director);
    director->init();
    return director;
}

Director* Director::getInstanceIfExists()
{
    if (Director* director = s_sharedDirector.load()) return director;
    return t_dyingDirector;
}

Director::Director() = default;

bool Director::init()
{
    setDefaultValues();

    _runningScene = nullptr;
    _nextScene = nullptr;
    _notificationNode = nullptr;
    _scenesStack.reserve(15);
    _statsAccumulator = 0.0f;
    _frameRate = 0.0f;
    _FPSLabel = nullptr;
    _drawnBatchesLabel = nullptr;
    _drawnVerticesLabel = nullptr;
    _totalFrames = 0;
    _lastUpdate = ClockTime();
    _secondsPerFrame = 10.0f;
    _paused = false;
    _purgeRequested = false;
    _winSizeInPoints = Size::ZERO;
    _openGLView = nullptr;
    _contentScaleFactor = 1.0f;

    // Other threads post to the frame loop's queue, which outlives this director closed.
    _mainThreadQueue = MainThreadQueue::open();
    _scheduler = new (std::nothrow) Scheduler(_mainThreadQueue);
    _actionManager = new (std::nothrow) ActionManager();
    _scheduler->scheduleUpdate(_actionManager, Scheduler::PRIORITY_SYSTEM, false);

    _eventDispatcher = new (std::nothrow) EventDispatcher();
    _eventAfterDraw = new (std::nothrow) EventCustom(EVENT_AFTER_DRAW);
    _eventAfterDraw->setUserData(this);
    _eventAfterVisit = new (std::nothrow) EventCustom(EVENT_AFTER_VISIT);
    _eventAfterVisit->setUserData(this);
    _eventAfterUpdate = new (std::nothrow) EventCustom(EVENT_AFTER_UPDATE);
    _eventAfterUpdate->setUserData(this);
    _eventProjectionChanged = new (std::nothrow) EventCustom(EVENT_PROJECTION_CHANGED);
    _eventProjectionChanged->setUserData(this);

    _textureCache = new (std::nothrow) TextureCache();
    // The stacks need their bottom identity before anything reads a matrix, since top on an empty
    // stack is undefined.
    resetMatrixStack();
    _renderer = new (std::nothrow) Renderer();
    // Attached only now, when the stacks, scheduler and renderer that the host hands out exist; a
    // director made later takes the host over.
    Host::instance()._director = this;
    // The hosts come from the engine start-up; without them the director runs blind.
    static bool s_reportedNoHosts = false;
    if (!hostsInstalled() && !s_reportedNoHosts) {
        s_reportedNoHosts = true;
        talp::log("Director: its render, frame and input hosts are not installed (the engine start-up did not "
                  "run): nothing is drawn through it and no input reaches it");
    }
    _console = new (std::nothrow) Console();
    if (_console) addDirectorConsoleCommands(_console);
    return true;
}

Director::~Director()
{
    // Forgotten first: a thread that looks the director up from now on finds none.
    Director* self = this;
    // Succeeds just when this director is the shared one; another instance leaves the shared
    // pointer and the dying marker alone.
    const bool shared = s_sharedDirector.compare_exchange_strong(self, nullptr);
    // Kept and put back at the end, so a destructor that runs inside another director's teardown
    // does not erase the outer marker.
    Director* const outerDying = t_dyingDirector;
    if (shared) t_dyingDirector = this;
    // Then the console: the listener thread reaches the scheduler through this director, and
    // a logging thread may be handing it a line; once removed no logger holds it.
    if (_console) {
        removeDirectorConsole(_console);
        _console->stop();
        Console* console = _console;
        _console = nullptr;
        console->release();
    }
    releaseStatisticsLabels();
    // Scenes first: their destructors still talk to the event dispatcher.
    TP_SAFE_RELEASE_NULL(_runningScene);
    _nextScene = nullptr;
    _scenesStack.clear();
    TP_SAFE_RELEASE_NULL(_notificationNode);
    _frameEndCommands.clear();
    _afterSceneCommands.clear();
    TP_SAFE_RELEASE_NULL(_openGLView);
    if (_textureCache) {
        _textureCache->waitForQuit();
        TP_SAFE_RELEASE_NULL(_textureCache);
    }
    // Whoever still holds the scheduler or the queue: posts from now on are dropped, and
    // delayed frame work waits for no later loop.
    if (_mainThreadQueue) _mainThreadQueue->close();
    FrameTicks::loopEnded();
    TP_SAFE_RELEASE(_scheduler);
    TP_SAFE_RELEASE(_actionManager);
    delete _eventAfterUpdate;
    delete _eventAfterDraw;
    delete _eventAfterVisit;
    delete _eventProjectionChanged;
    // A director created since may have attached itself, and its link must not be cut. The link
    // goes before the renderer is deleted, so the host cannot hand out a dead pointer.
    if (Host::instance()._director == this) Host::instance()._director = nullptr;
    delete _renderer;
    TP_SAFE_RELEASE(_eventDispatcher);
    Configuration::destroyInstance();
    if (shared) t_dyingDirector = outerDying;
}

// Reads the frame rate, statistics switch, projection and PNG pixel format from the configuration,
// each with a fallback. A projection or pixel format string not listed here changes nothing, so
// the earlier setting stays.
void Director::setDefaultValues()
{
    Configuration* conf = Configuration::getInstance();

    const double fps = conf->getValue("talp.fps", Value(60)).asDouble();
    // A zero or negative rate would stop the display link for good; keep 60.
    _animationInterval = fps > 0 ? 1.0 / fps : 1.0 / 60;
    _savedAnimationInterval = _animationInterval;

    _displayStats = conf->getValue("talp.display_fps", Value(false)).asBool();

    const std::string projection = conf->getValue("talp.gl.projection", Value("3d")).asString();
    if (projection == "3d")
        _projection = Projection::_3D;
    else if (projection == "2d")
        _projection = Projection::_2D;
    else if (projection == "custom")
        _projection = Projection::CUSTOM;

    const std::string pngFormat = conf->getValue("talp.texture.pixel_format_for_png", Value("rgba8888")).asString();
    if (pngFormat == "rgba8888")
        Texture2D::setDefaultAlphaPixelFormat(PixelFormat::RGBA8888);
    else if (pngFormat == "rgba4444")
        Texture2D::setDefaultAlphaPixelFormat(PixelFormat::RGBA4444);
    else if (pngFormat == "rgba5551")
        Texture2D::setDefaultAlphaPixelFormat(PixelFormat::RGB5A1);
}

// The old scheduler loses the queue before the new one receives it. The new one is retained before
// the old is released, so it survives even if the old one held its last reference.
void Director::setScheduler(Scheduler* scheduler)
{
    if (_scheduler == scheduler) return;
    TP_SAFE_RETAIN(scheduler);
    // One frame loop queue: only the scheduler that runs drains it.
    if (_scheduler) _scheduler->setMainThreadQueue(nullptr);
    if (scheduler) scheduler->setMainThreadQueue(_mainThreadQueue);
    TP_SAFE_RELEASE(_scheduler);
    _scheduler = scheduler;
}

void Director::setActionManager(ActionManager* actionManager)
{
    if (_actionManager == actionManager) return;
    TP_SAFE_RETAIN(actionManager);
    TP_SAFE_RELEASE(_actionManager);
    _actionManager = actionManager;
}

void Director::setEventDispatcher(EventDispatcher* dispatcher)
{
    if (_eventDispatcher == dispatcher) return;
    TP_SAFE_RETAIN(dispatcher);
    TP_SAFE_RELEASE(_eventDispatcher);
    _eventDispatcher = dispatcher;
}

namespace {
// Ignores null and a command already queued, so a request repeated within a frame renders once.
// The list holds plain pointers: a command must live until it is rendered.
void addOnce(std::vector<RenderCommand*>* commands, RenderCommand* command)
{
    if (!command) return;
    for (RenderCommand* queued : *commands)
        if (queued == command) return;
    commands->push_back(command);
}

// Renders the held commands, and those they hold in turn, a few rounds at most.
void renderHeld(Renderer* renderer, std::vector<RenderCommand*>* held)
{
    for (int round = 0; round < 4 && !held->empty(); ++round) {
        std::vector<RenderCommand*> commands;
        // Swapped out first: commands asked for while these render land in the emptied list and
        // form the next round. What is left after four rounds stays queued for a later call.
        commands.swap(*held);
        for (RenderCommand* command : commands)
            renderer->addCommand(command);
        renderer->render();
    }
}
} // namespace

void Director::addCommandAtFrameEnd(RenderCommand* command)
{
    addOnce(&_frameEndCommands, command);
}

void Director::addCommandAfterScene(RenderCommand* command)
{
    // Once the scene has been drawn, its own list has had its turn in this frame, so a late
    // request goes to the frame end instead of waiting for the next frame.
    addOnce(_sceneDrawn ? &_frameEndCommands : &_afterSceneCommands, command);
}

void Director::setNotificationNode(Node* node)
{
    TP_SAFE_RETAIN(node);
    TP_SAFE_RELEASE(_notificationNode);
    _notificationNode = node;
}

// ---------------------------------------------------------------- frame loop

void Director::measureDeltaTime()
{
    ClockTime now;
    // When the clock fails, the delta is 0 and _lastUpdate stays, so the next good reading covers
    // the gap.
    if (!frameClock()(now.seconds, now.microseconds)) {
        _deltaTime = 0.0f;
        return;
    }
    if (_nextDeltaTimeZero) {
        _deltaTime = 0.0f;
        _nextDeltaTimeZero = false;
    } else {
        // Seconds and microseconds are subtracted as integers before the conversion, since a large
        // time in a float would lose the fraction. From 10 s 900000 to 11 s 100000 this gives 1 -
        // 0.8 = 0.2 seconds.
        _deltaTime = static_cast<float>(now.seconds - _lastUpdate.seconds) +
                     static_cast<float>(now.microseconds - _lastUpdate.microseconds) / 1000000.0f;
        if (_deltaTime < 0.0f) _deltaTime = 0.0f;
    }
    _lastUpdate = now;
}

void Director::drawScene()
{
    measureDeltaTime();
    // A frame without measurable time is skipped whole: no events polled, nothing drawn or
    // swapped. This covers the first frame after startAnimation or resume, whose delta is forced
    // to 0; the time base has moved on by then, so the next frame measures normally.
    if (_deltaTime < 1.1920929e-7f) return;

    if (_openGLView) _openGLView->pollEvents();

    // Pausing stops the updates and the after-update event; scene changes and drawing go on.
    if (!_paused) {
        _scheduler->update(_deltaTime);
        _eventDispatcher->dispatchEvent(_eventAfterUpdate);
    }

    // Depth and stencil wait for the frame's first test unless one is left on (ClearRecord).
    ClearRecord::screen().clearAtFrameStart();

    // After the updates, so a scene they asked for is already the one drawn in this frame.
    if (_nextScene) switchToNextScene();

    // A render texture a script began and did not end would take the scene into its picture.
    _renderer->closeOpenGroups();
    pushMatrix(MATRIX_STACK_MODELVIEW);

    if (_runningScene) {
        _renderer->resetCounts();
        _runningScene->render(_renderer);
        _sceneDrawn = true;
        renderHeld(_renderer, &_afterSceneCommands);
        _eventDispatcher->dispatchEvent(_eventAfterVisit);
    }

    if (_notificationNode) _notificationNode->visit(_renderer, Mat4::IDENTITY, 0);

    if (_displayStats) drawStatistics();

    // Renders what the notification node and the statistics labels queued before the frame-end
    // commands run, so a capture made there contains them.
    _renderer->render();

    // Commands a frame-end command asks for run in the same frame (the shell's screenshot
    // check asks for the capture).
    renderHeld(_renderer, &_frameEndCommands);
    _sceneDrawn = false;

    _eventDispatcher->dispatchEvent(_eventAfterDraw);

    popMatrix(MATRIX_STACK_MODELVIEW);
    _totalFrames++;

    if (_openGLView) _openGLView->swapBuffers();

    if (_displayStats) measureSecondsPerFrame();
}

void Director::pause()
{
    // Without this return a second pause would save the slow interval as the one to go back to,
    // and resume would leave the game at four frames a second.
    if (_paused) return;
    _savedAnimationInterval = _animationInterval;
    // Four frames a second while paused.
    setAnimationInterval(1 / 4.0);
    _paused = true;
}

void Director::resume()
{
    if (!_paused) return;
    // The old interval comes back and the next delta is forced to 0, so the time spent paused does
    // not reach the scheduler as one large step.
    setAnimationInterval(_savedAnimationInterval);
    _paused = false;
    _deltaTime = 0;
    setNextDeltaTimeZero(true);
}

// Only sets a flag: mainLoop shuts down at its next call, so the frame now running still finishes
// with its objects alive.
void Director::end()
{
    _purgeRequested = true;
}

// Takes the director apart in order of dependence: callbacks and events stop first, then the
// scenes end while their services exist, then the caches and the view go. The last line drops a
// reference to this director, which may delete it, so a caller must not touch it afterwards.
void Director::shutDown()
{
    _scheduler->unscheduleAll();
    _eventDispatcher->setEnabled(false);

    if (_runningScene) {
        _runningScene->onExit();
        _runningScene->cleanup();
        _runningScene->release();
    }
    _runningScene = nullptr;
    _nextScene = nullptr;
    _scenesStack.clear();

    stopAnimation();
    releaseStatisticsLabels();

    if (DirectorTextHost* text = DirectorTextHost::get()) text->purgeAtEnd();
    DrawPrimitives::free();

    // The loader reads files through the file service: it ends before the service goes.
    if (_textureCache) _textureCache->waitForQuit();
    AnimationCache::destroyInstance();
    SpriteFrameCache::destroyInstance();
    GLProgramCache::destroyInstance();
    GLProgramStateCache::destroyInstance();
    FileUtils::destroyInstance();
    UserDefault::destroyInstance();
    GL::invalidateStateCache();

    TP_SAFE_RELEASE_NULL(_textureCache);

    if (_openGLView) {
        // The view's end releases the reference this director held.
        GLView* view = _openGLView;
        _openGLView = nullptr;
        view->end();
    }

    release();
}

void Director::purgeCachedData()
{
    if (DirectorTextHost* text = DirectorTextHost::get()) text->purgeCachedData();
    if (_openGLView) {
        SpriteFrameCache::getInstance()->removeUnusedSpriteFrames();
        if (_textureCache) {
            _textureCache->removeUnusedTextures();
            talp::log("%s\n", _textureCache->getDescription().c_str());
        }
    }
    FileUtils::getInstance()->purgeCachedEntries();
}

// ---------------------------------------------------------------- scenes

void Director::runWithScene(Scene* scene)
{
    if (!scene) {
        talp::logError("Director::runWithScene: the scene is null");
        return;
    }
    pushScene(scene);
    startAnimation();
}

void Director::pushScene(Scene* scene)
{
    if (!scene) {
        talp::logError("Director::pushScene: the scene is null");
        return;
    }
    // The scene being covered stays on the stack to be returned to, so it exits without a cleanup.
    _sendCleanupToScene = false;
    _scenesStack.pushBack(scene);
    // _nextScene counts no reference of its own; the switch retains the scene when it becomes the
    // running one.
    _nextScene = scene;
}

// Swaps the top of the stack for the given scene; the scenes below stay. With no running scene it
// starts one as runWithScene does, and a scene that is already pending is ignored.
void Director::replaceScene(Scene* scene)
{
    if (!scene) {
        talp::logError("Director::replaceScene: the scene is null");
        return;
    }
    if (!_runningScene) {
        runWithScene(scene);
        return;
    }
    if (scene == _nextScene) return;

    // A scene still waiting for its switch is dropped. It gets its cleanup here, because
    // switchToNextScene will no longer see it.
    if (_nextScene) {
        if (_nextScene->isRunning()) _nextScene->onExit();
        _nextScene->cleanup();
        _nextScene = nullptr;
    }

    const ssize_t index = _scenesStack.size() - 1;
    _sendCleanupToScene = true;
    if (index >= 0)
        _scenesStack.replace(index, scene);
    else
        _scenesStack.pushBack(scene);
    _nextScene = scene;
}

// Popping the last scene ends the director. Otherwise the new top becomes the next scene, and the
// running one is cleaned up at the switch, as the stack no longer leads back to it.
void Director::popScene()
{
    if (_scenesStack.empty()) return;
    _scenesStack.popBack();
    if (_scenesStack.empty()) {
        end();
    } else {
        _sendCleanupToScene = true;
        _nextScene = _scenesStack.back();
    }
}

void Director::popToRootScene()
{
    popToSceneStackLevel(1);
}

// Keeps the lowest scenes of the stack, as many as level says. With 4 scenes, the top one running
// and level 2, the running one is popped without calls, the third exits if running and is cleaned
// up, and the second becomes next. Level 0 ends the director; a negative level, or one not below
// the depth, does nothing.
void Director::popToSceneStackLevel(int level)
{
    if (level == 0) {
        end();
        return;
    }
    ssize_t depth = _scenesStack.size();
    if (level < 0 || level >= depth) return;

    Scene* top = _scenesStack.back();
    // switchToNextScene makes the running scene's exit and cleanup calls, so making them here
    // would repeat them. The reference taken at its own switch keeps it alive until then.
    if (top == _runningScene) {
        _scenesStack.popBack();
        --depth;
    }
    while (depth > level) {
        Scene* current = _scenesStack.back();
        if (current->isRunning()) current->onExit();
        current->cleanup();
        _scenesStack.popBack();
        --depth;
    }
    _nextScene = _scenesStack.back();
    _sendCleanupToScene = true;
}

void Director::switchToNextScene()
{
    if (!_nextScene) return;

    // A transition makes the exit calls of the scene it takes over and the enter calls of the
    // scene it brings; every other scene, a transition left before its end among them, gets
    // them here.
    const bool exitedByNext = _nextScene->isTransition() && _nextScene->getOutScene() == _runningScene;

    if (!exitedByNext && _runningScene) {
        if (_runningScene->isRunning()) {
            _runningScene->onExitTransitionDidStart();
            _runningScene->onExit();
        }
        if (_sendCleanupToScene) _runningScene->cleanup();
    }
    if (_runningScene) {
        // Gone at the end of this frame, not now: commands its nodes queued this frame outside
        // the scene's visit (a render texture drawn from an update) are rendered below, and
        // they live in those nodes.
        _runningScene->autorelease();
        MemoryPolicy::sceneReplaced();
    }
    _runningScene = _nextScene;
    // This reference belongs to _runningScene and is given back by the autorelease at the next
    // switch, or by shutDown or the destructor.
    _nextScene->retain();
    _nextScene = nullptr;

    // A scene already running, such as one that a transition brought in and entered, is not
    // entered twice.
    if (!_runningScene->isRunning()) {
        _runningScene->onEnter();
        _runningScene->onEnterTransitionDidFinish();
    }
}

// ---------------------------------------------------------------- view and projection

void Director::setOpenGLView(GLView* openGLView)
{
    if (openGLView == _openGLView) return;

    Configuration::getInstance()->gatherGPUInfo();
    TP_SAFE_RETAIN(openGLView);
    TP_SAFE_RELEASE(_openGLView);
    _openGLView = openGLView;
    if (!_openGLView) return;

    // The size comes first because setGLDefaultValues computes the projection from it.
    _winSizeInPoints = _openGLView->getDesignResolutionSize();
    buildStatisticsLabels();
    setGLDefaultValues();
    _renderer->onGLViewReady();
    _eventDispatcher->setEnabled(true);
}

void Director::onDesignResolutionChanged(const Size& designResolution)
{
    _winSizeInPoints = designResolution;
    buildStatisticsLabels();
    // The clear colour is the game's background (scripts set it through gl.clearColor); a new
    // design resolution must not turn it back to black.
    GLfloat clearColor[4] = {0, 0, 0, 1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    setGLDefaultValues();
    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
}

void Director::setGLDefaultValues()
{
    setAlphaBlending(true);
    setDepthTest(false);
    setProjection(_projection);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

// On expects premultiplied colours: the source is added as it is and the background scaled by one
// minus its alpha. White at half alpha is stored as 0.5, and over a background of 0.4 gives 0.5 +
// 0.4 * 0.5 = 0.7. Off overwrites the background.
void Director::setAlphaBlending(bool on)
{
    if (on)
        GL::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    else
        GL::blendFunc(GL_ONE, GL_ZERO);
}

void Director::setDepthTest(bool on)
{
    if (on) {
        glClearDepthf(1.0f);
        GL::enable(GL_DEPTH_TEST);
        // Less or equal, not less, so things at the same depth still cover each other in drawing
        // order.
        glDepthFunc(GL_LEQUAL);
    } else {
        GL::disable(GL_DEPTH_TEST);
    }
}

// The 3D and 2D cases load a new projection and reset the top of the model-view stack; CUSTOM
// leaves both as they are. The event goes out at the end in each case, when the new values are in
// place, so a listener can load matrices of its own.
void Director::setProjection(Projection projection)
{
    const Size size = _winSizeInPoints;
    if (_openGLView) _openGLView->setViewPortInPoints(0, 0, size.width, size.height);

    switch (projection) {
    case Projection::_3D: {
        loadIdentityMatrix(MATRIX_STACK_PROJECTION);
        const float zeye = getZEye();
        Mat4 perspective;
        // The far plane lies half a screen height behind the plane z = 0. At height 640 the eye is
        // about 553 away, so distances from 10 to about 873 are visible.
        Mat4::createPerspective(60, size.width / size.height, 10, zeye + size.height / 2, &perspective);
        multiplyMatrix(MATRIX_STACK_PROJECTION, perspective);
        Mat4 lookAt;
        Mat4::createLookAt(Vec3(size.width / 2, size.height / 2, zeye), Vec3(size.width / 2, size.height / 2, 0),
                           Vec3(0, 1, 0), &lookAt);
        multiplyMatrix(MATRIX_STACK_PROJECTION, lookAt);
        loadIdentityMatrix(MATRIX_STACK_MODELVIEW);
        break;
    }
    case Projection::_2D: {
        loadIdentityMatrix(MATRIX_STACK_PROJECTION);
        Mat4 ortho;
        Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, -1024, 1024, &ortho);
        multiplyMatrix(MATRIX_STACK_PROJECTION, ortho);
        loadIdentityMatrix(MATRIX_STACK_MODELVIEW);
        break;
    }
    case Projection::CUSTOM:
        break;
    }

    _projection = projection;
    ++_projectionChanges;
    _eventDispatcher->dispatchEvent(_eventProjectionChanged);
}

void Director::setViewport()
{
    if (_openGLView) _openGLView->setViewPortInPoints(0, 0, _winSizeInPoints.width, _winSizeInPoints.height);
}

float Director::getZEye() const
{
    // The distance at which a 60 degree view shows the plane z = 0 at nearly its full height: 2 *
    // tan(30 degrees) is about 1.155, so from 640 / 1.1566 = 553 units away some 639 units are
    // visible. In 3D, things at that depth therefore appear at about their 2D size.
    return _winSizeInPoints.height / 1.1566f;
}

Size Director::getVisibleSize() const
{
    return _openGLView ? _openGLView->getVisibleSize() : Size::ZERO;
}

Vec2 Director::getVisibleOrigin() const
{
    return _openGLView ? _openGLView->getVisibleOrigin() : Vec2::ZERO;
}

void Director::setContentScaleFactor(float scaleFactor)
{
    if (scaleFactor == _contentScaleFactor) return;
    _contentScaleFactor = scaleFactor;
    buildStatisticsLabels();
}

// ---------------------------------------------------------------- statistics

void Director::setStatisticsImageData(const unsigned char* data, size_t size)
{
    // Keeps the pointer, not a copy: the data must stay alive for later calls of
    // buildStatisticsLabels, which read it. Null goes back to the built-in image.
    s_statsImageData = data;
    s_statsImageSize = data ? size : 0;
}

void Director::releaseStatisticsLabels()
{
    for (AtlasNode** label : {&_FPSLabel, &_drawnBatchesLabel, &_drawnVerticesLabel})
        TP_SAFE_RELEASE_NULL(*label);
}

// Builds the three labels anew, carrying over their texts when all three exist. It runs again when
// a new view, design resolution or scale factor is set. It needs a view, a texture cache and a
// text host; if one is missing, the labels stay as they are.
void Director::buildStatisticsLabels()
{
    // Textures need the view's GL context; setOpenGLView builds the labels.
    DirectorTextHost* text = DirectorTextHost::get();
    if (!_openGLView || !_textureCache) return;
    if (!text) {
        talp::log("Director: no text host is installed (the engine start-up did not run): no statistics labels");
        return;
    }

    std::string fpsText = "00.0";
    std::string batchesText = "000";
    std::string verticesText = "00000";
    if (_FPSLabel && _drawnBatchesLabel && _drawnVerticesLabel) {
        fpsText = text->getString(_FPSLabel);
        batchesText = text->getString(_drawnBatchesLabel);
        verticesText = text->getString(_drawnVerticesLabel);
    }
    if (_FPSLabel || _drawnBatchesLabel || _drawnVerticesLabel) {
        releaseStatisticsLabels();
        _textureCache->removeTextureForKey(kStatsTextureKey);
        FileUtils::getInstance()->purgeCachedEntries();
    }

    // Small glyph texture: 16 bits a pixel are plenty for white text.
    const PixelFormat savedFormat = Texture2D::getDefaultAlphaPixelFormat();
    // The default format is global, so it is put back on every way out of this method; otherwise
    // later images would load with 16 bits a pixel.
    Texture2D::setDefaultAlphaPixelFormat(PixelFormat::RGBA4444);

    const unsigned char* data = s_statsImageData ? s_statsImageData : kDirectorStatsImage;
    const size_t size = s_statsImageData ? s_statsImageSize : static_cast<size_t>(kDirectorStatsImageSize);
    auto* image = new (std::nothrow) Image();
    if (!image || !image->initWithImageData(data, static_cast<ssize_t>(size))) {
        talp::log("Director: the statistics character image does not decode");
        TP_SAFE_RELEASE(image);
        Texture2D::setDefaultAlphaPixelFormat(savedFormat);
        return;
    }
    Texture2D* texture = _textureCache->addImage(image, kStatsTextureKey);
    image->release();
    if (!texture) {
        talp::log("Director: no texture for the statistics labels");
        Texture2D::setDefaultAlphaPixelFormat(savedFormat);
        return;
    }

    // A factor of 2 halves the glyphs and the spacing: scale 0.5 and rows 11 units apart.
    const float scale = 1.0f / _contentScaleFactor;
    _FPSLabel = text->createStatisticsLabel(fpsText, texture, scale);
    _drawnBatchesLabel = text->createStatisticsLabel(batchesText, texture, scale);
    _drawnVerticesLabel = text->createStatisticsLabel(verticesText, texture, scale);

    Texture2D::setDefaultAlphaPixelFormat(savedFormat);

    const int spacing = static_cast<int>(22 / _contentScaleFactor);
    const Vec2 origin = getVisibleOrigin();
    if (_drawnVerticesLabel) _drawnVerticesLabel->setPosition(origin + Vec2(0, static_cast<float>(spacing * 2)));
    if (_drawnBatchesLabel) _drawnBatchesLabel->setPosition(origin + Vec2(0, static_cast<float>(spacing)));
    if (_FPSLabel) _FPSLabel->setPosition(origin);
}

void Director::drawStatistics()
{
    _statsAccumulator += _deltaTime;
    DirectorTextHost* text = DirectorTextHost::get();
    if (!_FPSLabel || !_drawnBatchesLabel || !_drawnVerticesLabel || !text) return;

    // A low-pass filter keeps the shown rate steady.
    _statsSmoothedDelta = _deltaTime * 0.1f + _statsSmoothedDelta * 0.9f;
    // With a smoothed delta of 0.016, a frame of 0.036 gives 0.0036 + 0.0144 = 0.018, so the shown
    // rate falls from 62.5 to about 55.6 instead of to 27.8.
    _frameRate = 1.0f / _statsSmoothedDelta;

    if (_statsAccumulator > 0.1f) {
        text->setString(_FPSLabel, StringUtils::format("%.1f / %.3f", _frameRate, _secondsPerFrame));
        _statsAccumulator = 0.0f;
    }

    const uint64_t batches = static_cast<uint64_t>(_renderer->getBatchCount());
    const uint64_t vertices = static_cast<uint64_t>(_renderer->getVertexCount());
    if (batches != _statsShownBatches) {
        text->setString(_drawnBatchesLabel, StringUtils::format("GL calls:%6lu", static_cast<unsigned long>(batches)));
        _statsShownBatches = batches;
    }
    if (vertices != _statsShownVertices) {
        text->setString(_drawnVerticesLabel,
                        StringUtils::format("GL verts:%6lu", static_cast<unsigned long>(vertices)));
        _statsShownVertices = vertices;
    }

    for (AtlasNode* label : {_drawnVerticesLabel, _drawnBatchesLabel, _FPSLabel})
        label->visit(_renderer, Mat4::IDENTITY, 0);
}

void Director::measureSecondsPerFrame()
{
    ClockTime now;
    if (!frameClock()(now.seconds, now.microseconds)) return;
    // Since the start of this frame: update, drawing and presenting.
    const float elapsed = static_cast<float>(now.seconds - _lastUpdate.seconds) +
                          static_cast<float>(now.microseconds - _lastUpdate.microseconds) / 1000000.0f;
    // The new frame weighs a tenth: 0.030 after 0.010 gives 0.003 + 0.009 = 0.012. The capped
    // value is the one stored, so the cap also limits what later frames start from.
    float secondsPerFrame = elapsed * 0.1f + _statsPreviousSecondsPerFrame * 0.9f;
    if (secondsPerFrame > 10.0f) secondsPerFrame = 10.0f;
    _secondsPerFrame = secondsPerFrame;
    _statsPreviousSecondsPerFrame = secondsPerFrame;
}

// ---------------------------------------------------------------- coordinates

Mat4 Director::glToClipTransform() const
{
    return getMatrix(MATRIX_STACK_PROJECTION) * getMatrix(MATRIX_STACK_MODELVIEW);
}

// Turns a point whose y runs down from the top into GL coordinates by undoing the projection. On a
// 960 by 640 design, (960, 0) becomes clip (1, 1), the top right corner; the inverse matrix then
// takes it back to the space of the current matrices.
Vec2 Director::convertToGL(const Vec2& uiPoint) const
{
    const Size size = _openGLView ? _openGLView->getDesignResolutionSize() : _winSizeInPoints;
    // Without a size there is nothing to scale by: the point comes back as given, which avoids a
    // division by zero.
    if (size.width <= 0.0f || size.height <= 0.0f) return uiPoint;

    Mat4 transform = glToClipTransform();
    Mat4 transformInv = transform.getInversed();
    // The depth at which the origin lands after projection. The point is taken back at that depth,
    // since a screen point alone fixes just a ray.
    float zClip = transform.m[14] / transform.m[15];
    Vec4 clipCoord(2.0f * uiPoint.x / size.width - 1.0f, 1.0f - 2.0f * uiPoint.y / size.height, zClip, 1);
    Vec4 glCoord;
    transformInv.transformVector(clipCoord, &glCoord);
    // Under a perspective matrix w need not be 1, so it has to be divided out.
    return Vec2(glCoord.x / glCoord.w, glCoord.y / glCoord.w);
}

// The way back from convertToGL, for points on the plane z = 0. After the division by w, clip y 1
// gives 0, the top, and clip y -1 gives the full height.
Vec2 Director::convertToUI(const Vec2& glPoint) const
{
    const Size size = _openGLView ? _openGLView->getDesignResolutionSize() : _winSizeInPoints;
    if (size.width <= 0.0f || size.height <= 0.0f) return glPoint;

    Mat4 transform = glToClipTransform();
    Vec4 clipCoord;
    Vec4 glCoord(glPoint.x, glPoint.y, 0.0f, 1.0f);
    transform.transformVector(glCoord, &clipCoord);
    clipCoord.x = clipCoord.x / clipCoord.w;
    clipCoord.y = clipCoord.y / clipCoord.w;
    clipCoord.z = clipCoord.z / clipCoord.w;
    double x = size.width * (clipCoord.x * 0.5 + 0.5);
    double y = size.height * (-clipCoord.y * 0.5 + 0.5);
    return Vec2(static_cast<float>(x), static_cast<float>(y));
}

// ---------------------------------------------------------------- matrix stacks

void Director::resetMatrixStack()
{
    // Leaves one identity on each stack. The other matrix methods rely on that, as they read top
    // without checking.
    while (!_modelViewMatrixStack.empty())
        _modelViewMatrixStack.pop();
    while (!_projectionMatrixStack.empty())
        _projectionMatrixStack.pop();
    while (!_textureMatrixStack.empty())
        _textureMatrixStack.pop();
    _modelViewMatrixStack.push(Mat4::IDENTITY);
    _projectionMatrixStack.push(Mat4::IDENTITY);
    _textureMatrixStack.push(Mat4::IDENTITY);
}

namespace {
// Null for an unknown type, which makes the changing methods do nothing; getMatrix does not use
// this and falls back to the model-view stack.
std::stack<Mat4>* pickStack(MatrixStackType type, std::stack<Mat4>& mv, std::stack<Mat4>& proj, std::stack<Mat4>& tex)
{
    switch (type) {
    case MATRIX_STACK_MODELVIEW:
        return &mv;
    case MATRIX_STACK_PROJECTION:
        return &proj;
    case MATRIX_STACK_TEXTURE:
        return &tex;
    default:
        return nullptr;
    }
}
} // namespace

void Director::pushMatrix(MatrixStackType type)
{
    if (auto* s = pickStack(type, _modelViewMatrixStack, _projectionMatrixStack, _textureMatrixStack)) {
        s->push(s->top());
    }
}

void Director::popMatrix(MatrixStackType type)
{
    auto* s = pickStack(type, _modelViewMatrixStack, _projectionMatrixStack, _textureMatrixStack);
    // The bottom identity stays: an unbalanced pop must not leave an empty stack.
    if (s && s->size() > 1) s->pop();
}

void Director::loadIdentityMatrix(MatrixStackType type)
{
    if (auto* s = pickStack(type, _modelViewMatrixStack, _projectionMatrixStack, _textureMatrixStack)) {
        s->top() = Mat4::IDENTITY;
    }
}

void Director::loadMatrix(MatrixStackType type, const Mat4& mat)
{
    if (auto* s = pickStack(type, _modelViewMatrixStack, _projectionMatrixStack, _textureMatrixStack)) {
        s->top() = mat;
    }
}

void Director::multiplyMatrix(MatrixStackType type, const Mat4& mat)
{
    if (auto* s = pickStack(type, _modelViewMatrixStack, _projectionMatrixStack, _textureMatrixStack)) {
        // The new matrix goes on the right, so it acts on a point before what was already there.
        s->top() *= mat;
    }
}

// Returns a reference to the top entry, not a copy: it changes with later loads and dies with the
// popMatrix or resetMatrixStack that removes the entry.
const Mat4& Director::getMatrix(MatrixStackType type) const
{
    if (type == MATRIX_STACK_TEXTURE) return _textureMatrixStack.top();
    if (type == MATRIX_STACK_PROJECTION) return _projectionMatrixStack.top();
    return _modelViewMatrixStack.top();
}

// ---------------------------------------------------------------- display link

void DisplayLinkDirector::mainLoop()
{
    if (_purgeRequested) {
        // Cleared before shutDown, which may delete this object; no member may be touched after
        // that call, hence the return.
        _purgeRequested = false;
        shutDown();
        return;
    }
    if (!_invalid) {
        drawScene();
        // Objects autoreleased in the frame live until here, past rendering, which
        // switchToNextScene counts on for the scene it leaves.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        // After the pool: what a replaced scene left autoreleased is gone by now too.
        MemoryPolicy::frameEnded();
    }
}

void DisplayLinkDirector::startAnimation()
{
    // A fresh time base and a zero delta keep the time spent stopped away from the updates.
    frameClock()(_lastUpdate.seconds, _lastUpdate.microseconds);
    _invalid = false;
    if (FrameDriver* driver = FrameDriver::get()) driver->setAnimationInterval(_animationInterval);
    setNextDeltaTimeZero(true);
}

void DisplayLinkDirector::stopAnimation()
{
    // Later calls of mainLoop draw nothing, but a requested end is still carried out.
    _invalid = true;
}

void DisplayLinkDirector::setAnimationInterval(double interval)
{
    _animationInterval = interval;
    // Restarting hands the new interval to the frame driver. While stopped, only the value is
    // stored, and startAnimation passes it on later.
    if (!_invalid) {
        stopAnimation();
        startAnimation();
    }
}

} // namespace talp
