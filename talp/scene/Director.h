// The process-wide director: runs the frame loop body, holds the running scene
// and the scene stack, the projection and matrix stacks, and owns the engine
// services every node reaches through it (scheduler, action manager, event
// dispatcher, renderer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stack>
#include <vector>

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Mat4.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Vector.h"

namespace talp {

class ActionManager;
class AtlasNode;
class Console;
class EventCustom;
class EventDispatcher;
class GLView;
class MainThreadQueue;
class Node;
class RenderCommand;
class Renderer;
class Scene;
class Scheduler;
class TextureCache;

// A fixed underlying type: any int a caller passes is a value of the type, which the
// stack functions then refuse.
enum MatrixStackType : int
{
    MATRIX_STACK_MODELVIEW = 0,
    MATRIX_STACK_PROJECTION = 1,
    MATRIX_STACK_TEXTURE = 2,
};

class Director : public Ref
{
public:
    static const char* EVENT_PROJECTION_CHANGED;
    static const char* EVENT_AFTER_DRAW;
    static const char* EVENT_AFTER_VISIT;
    static const char* EVENT_AFTER_UPDATE;

    enum class Projection
    {
        _2D = 0,
        _3D = 1,
        CUSTOM = 2,
        DEFAULT = _3D,
    };

    // Seconds and microseconds of the clock frame deltas are measured on; false
    // when it cannot be read. The default is the monotonic clock, so a change of
    // the system time never makes a frame jump.
    using FrameClock = std::function<bool(long& seconds, long& microseconds)>;
    static void setFrameClock(FrameClock clock);

    // Created and initialised on first use; a fresh one after a purge.
    static Director* getInstance();
    // The director when one exists, without creating one.
    static Director* getInstanceIfExists();
    // Installs the render, frame and input hosts through which the render classes, the
    // platform's frame driver and its views reach whichever director runs. The engine
    // start-up calls it before the first director; a director made without them logs so.
    static void installHosts();
    static bool hostsInstalled();

    ~Director() override;
    virtual bool init();
    virtual void setAnimationInterval(double interval) = 0;
    virtual void stopAnimation() = 0;
    virtual void startAnimation() = 0;
    // One display refresh: purge when `end` asked for it, else draw a frame and
    // empty the current release pool.
    virtual void mainLoop() = 0;

    // ---- frame loop
    void drawScene();
    double getAnimationInterval() const { return _animationInterval; }
    void pause();
    void resume();
    bool isPaused() const { return _paused; }
    // The director purges itself on the next main loop.
    void end();
    float getDeltaTime() const { return _deltaTime; }
    void setNextDeltaTimeZero(bool nextDeltaTimeZero) { _nextDeltaTimeZero = nextDeltaTimeZero; }
    bool isNextDeltaTimeZero() const { return _nextDeltaTimeZero; }
    unsigned int getTotalFrames() const { return _totalFrames; }
    float getSecondsPerFrame() const { return _secondsPerFrame; }
    float getFrameRate() const { return _frameRate; }
    void setDisplayStats(bool displayStats) { _displayStats = displayStats; }
    bool isDisplayStats() const { return _displayStats; }

    // ---- statistics display
    // (Re)makes the three statistics labels over the built-in character image,
    // keeping the texts they show; needs the GL view.
    void buildStatisticsLabels();
    // Character-map labels of the text library, held as the atlas nodes they are.
    AtlasNode* getFrameRateLabel() const { return _FPSLabel; }
    AtlasNode* getDrawCallsLabel() const { return _drawnBatchesLabel; }
    AtlasNode* getVerticesLabel() const { return _drawnVerticesLabel; }
    // Replaces the built-in character image the labels are made from (null brings
    // it back); lets tests exercise an image that does not decode.
    static void setStatisticsImageData(const unsigned char* data, size_t size);

    // ---- scenes
    void runWithScene(Scene* scene);
    // Pushes the scene; it becomes the running scene at the next scene switch.
    void pushScene(Scene* scene);
    void replaceScene(Scene* scene);
    void popScene();
    void popToRootScene();
    void popToSceneStackLevel(int level);
    // The switch the frame loop makes when a next scene is pending.
    void switchToNextScene();
    Scene* getRunningScene() const { return _runningScene; }
    // The scene the next frame switches to; null when no change is asked for.
    Scene* getNextScene() const { return _nextScene; }
    bool isSendCleanupToScene() const { return _sendCleanupToScene; }
    ssize_t getSceneStackSize() const { return _scenesStack.size(); }
    void setNotificationNode(Node* node);
    // Runs the command once at the end of the next frame drawn, after every camera's pass, the
    // notification node and the statistics (a screen capture sees the whole frame). Neither a
    // paused dispatcher nor a transition holds it back; a command queued twice runs once.
    void addCommandAtFrameEnd(RenderCommand* command);
    // Runs the command once the next frame's scene is drawn (every camera's pass), before the
    // notification node: asked for once this frame's scene is drawn, at this frame's end.
    void addCommandAfterScene(RenderCommand* command);
    // Counts the projection's changes, so that a scene that missed the change event (the
    // dispatcher is off during a transition) can catch up.
    unsigned getProjectionChanges() const { return _projectionChanges; }
    Node* getNotificationNode() const { return _notificationNode; }

    // ---- view and projection
    void setOpenGLView(GLView* openGLView);
    GLView* getOpenGLView() const { return _openGLView; }
    void setProjection(Projection projection);
    Projection getProjection() const { return _projection; }
    void setViewport();
    void setGLDefaultValues();
    void setAlphaBlending(bool on);
    void setDepthTest(bool on);
    float getZEye() const;
    const Size& getWinSize() const { return _winSizeInPoints; }
    Size getWinSizeInPixels() const { return _winSizeInPoints * _contentScaleFactor; }
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    // View coordinates (origin top left) to GL coordinates and back; without a
    // window size the points pass unchanged.
    Vec2 convertToGL(const Vec2& point) const;
    Vec2 convertToUI(const Vec2& point) const;
    void setContentScaleFactor(float scaleFactor);
    float getContentScaleFactor() const { return _contentScaleFactor; }
    // The GL view's design resolution changed: take it and re-apply the GL defaults.
    void onDesignResolutionChanged(const Size& designResolution);

    // ---- matrices
    void pushMatrix(MatrixStackType type);
    void popMatrix(MatrixStackType type);
    void loadIdentityMatrix(MatrixStackType type);
    void loadMatrix(MatrixStackType type, const Mat4& mat);
    void multiplyMatrix(MatrixStackType type, const Mat4& mat);
    const Mat4& getMatrix(MatrixStackType type) const;
    void resetMatrixStack();

    // ---- services
    Scheduler* getScheduler() const { return _scheduler; }
    // The scheduler given drains the frame loop's queue and runs the frame ticks from now on;
    // the one it replaces goes back to a queue of its own.
    void setScheduler(Scheduler* scheduler);
    ActionManager* getActionManager() const { return _actionManager; }
    void setActionManager(ActionManager* actionManager);
    EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }
    void setEventDispatcher(EventDispatcher* dispatcher);
    Renderer* getRenderer() const { return _renderer; }
    TextureCache* getTextureCache() const { return _textureCache; }
    Console* getConsole() const { return _console; }
    void purgeCachedData();
    void setDefaultValues();

protected:
    Director();
    Mat4 glToClipTransform() const;
    void measureDeltaTime();
    // Everything `end` asked for: scenes exited, singletons destroyed, view ended,
    // and the director released.
    void shutDown();
    // Refreshes the statistics texts and queues the labels after the scene.
    void drawStatistics();
    // Smoothed time from the start of the frame to its presentation.
    void measureSecondsPerFrame();
    void releaseStatisticsLabels();

    bool _purgeRequested = false;
    // A scene was replaced this frame: the heap it freed goes back once the frame is over.

    std::stack<Mat4> _modelViewMatrixStack;
    std::stack<Mat4> _projectionMatrixStack;
    std::stack<Mat4> _textureMatrixStack;

    Scheduler* _scheduler = nullptr;
    // The frame loop's queue, whichever scheduler runs it; closed when this director ends.
    std::shared_ptr<MainThreadQueue> _mainThreadQueue;
    ActionManager* _actionManager = nullptr;
    EventDispatcher* _eventDispatcher = nullptr;
    EventCustom* _eventProjectionChanged = nullptr;
    EventCustom* _eventAfterDraw = nullptr;
    EventCustom* _eventAfterVisit = nullptr;
    EventCustom* _eventAfterUpdate = nullptr;

    float _deltaTime = 0.0f;
    GLView* _openGLView = nullptr;
    TextureCache* _textureCache = nullptr;
    double _animationInterval = 1.0 / 60;
    double _savedAnimationInterval = 1.0 / 60;
    bool _displayStats = false;
    float _statsAccumulator = 0.0f;
    float _frameRate = 0.0f;
    AtlasNode* _FPSLabel = nullptr;
    AtlasNode* _drawnBatchesLabel = nullptr;
    AtlasNode* _drawnVerticesLabel = nullptr;
    // Smoothing state of the statistics, kept per director so that a fresh
    // director after a purge starts from the same values and shows its own counts.
    float _statsSmoothedDelta = 0.016f;
    float _statsPreviousSecondsPerFrame = 0.0f;
    uint64_t _statsShownBatches = 0;
    uint64_t _statsShownVertices = 0;
    bool _paused = false;
    unsigned int _totalFrames = 0;
    float _secondsPerFrame = 10.0f;

    Scene* _runningScene = nullptr;
    Scene* _nextScene = nullptr;
    bool _sendCleanupToScene = false;
    Vector<Scene*> _scenesStack;

    struct ClockTime
    {
        long seconds = 0;
        long microseconds = 0;
    };
    ClockTime _lastUpdate;
    bool _nextDeltaTimeZero = false;

    Projection _projection = Projection::DEFAULT;
    Size _winSizeInPoints;
    float _contentScaleFactor = 1.0f;
    Node* _notificationNode = nullptr;
    std::vector<RenderCommand*> _frameEndCommands;
    std::vector<RenderCommand*> _afterSceneCommands;
    // Between the scene's drawing and the end of the frame.
    bool _sceneDrawn = false;
    unsigned _projectionChanges = 0;
    Renderer* _renderer = nullptr;
    Console* _console = nullptr;

    class Host;
};

// The director the display-link caller drives once per display refresh.
class DisplayLinkDirector : public Director
{
public:
    DisplayLinkDirector() = default;

    void mainLoop() override;
    void setAnimationInterval(double interval) override;
    void startAnimation() override;
    void stopAnimation() override;
    bool isAnimationRunning() const { return !_invalid; }

protected:
    bool _invalid = false;
};

} // namespace talp
