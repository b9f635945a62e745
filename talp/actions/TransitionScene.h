// Scene transitions: a temporary scene handed to the director in place of the
// next scene. It holds the outgoing and the incoming scene, animates both for a
// duration, and at the end hands the incoming scene to the director.
#pragma once

#include <utility>
#include <vector>

#include "talp/foundation/Types.h"
#include "talp/scene/Scene.h"

namespace talp {

class ActionInterval;
class NodeGrid;

class TransitionEaseScene
{
public:
    virtual ~TransitionEaseScene() = default;
    virtual ActionInterval* easeActionWithAction(ActionInterval* action) = 0;
};

class TransitionScene : public Scene
{
public:
    enum class Orientation
    {
        LEFT_OVER = 0,
        RIGHT_OVER = 1,
        UP_OVER = 0,
        DOWN_OVER = 1,
    };

    static TransitionScene* create(float t, Scene* scene);

    virtual bool initWithDuration(float t, Scene* scene);
    bool isTransition() const override { return true; }

    // Resets both scenes and schedules the hand-over to the director.
    void finish();
    void hideOutShowIn();

    Scene* getInScene() const { return _inScene; }
    Scene* getOutScene() const override { return _outScene; }
    float getDuration() const { return _duration; }
    bool isInSceneOnTop() const { return _isInSceneOnTop; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void onEnter() override;
    void onExit() override;
    void cleanup() override;

protected:
    TransitionScene() = default;
    ~TransitionScene() override;

    virtual void chooseDrawOrder();
    void handOverToDirector(float dt);
    // Runs an action of the transition on target (a scene, a proxy, a picture). The actions call
    // back into the transition: one left before its end (a scene replaced, pushed or popped over
    // it) stops them, and so does its destructor.
    void runOwnAction(Node* target, Action* action);
    void stopOwnActions();
    // Takes away a layer of the transition's own (its fade, its picture) as it ends. The frame
    // may have queued the layer's commands already (a script drew the scene into a render
    // texture from an update), and they live in it: it goes when the frame's pool drains.
    void removeOwnLayer(int tag);

    Scene* _inScene = nullptr;
    Scene* _outScene = nullptr;
    float _duration = 0.0f;
    bool _isInSceneOnTop = false;
    bool _isSendCleanupToScene = false;

private:
    // Both of each pair retained until stopped.
    std::vector<std::pair<Node*, Action*>> _ownActions;
    // Set by the hand-over: the director's next scene is the incoming one.
    bool _handedOver = false;
    // Left before its end: the scenes it exited go with its cleanup, but for the next one.
    bool _leftEarly = false;

    TP_DISALLOW_COPY_AND_ASSIGN(TransitionScene);
};

// A transition with an orientation (0 or 1); the plain one animates nothing.
class TransitionSceneOriented : public TransitionScene
{
public:
    static TransitionSceneOriented* create(float t, Scene* scene, Orientation orientation);
    virtual bool initWithDuration(float t, Scene* scene, Orientation orientation);
    using TransitionScene::initWithDuration;
    Orientation getOrientation() const { return _orientation; }

protected:
    TransitionSceneOriented() = default;
    Orientation _orientation = Orientation::LEFT_OVER;
};

class TransitionRotoZoom : public TransitionScene
{
public:
    static TransitionRotoZoom* create(float t, Scene* scene);
    void onEnter() override;

protected:
    TransitionRotoZoom() = default;
};

class TransitionJumpZoom : public TransitionScene
{
public:
    static TransitionJumpZoom* create(float t, Scene* scene);
    void onEnter() override;

protected:
    TransitionJumpZoom() = default;
};

class TransitionMoveInL : public TransitionScene, public TransitionEaseScene
{
public:
    static TransitionMoveInL* create(float t, Scene* scene);
    virtual ActionInterval* action();
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
    void onEnter() override;

protected:
    TransitionMoveInL() = default;
    virtual void placeInScene();
};

class TransitionMoveInR : public TransitionMoveInL
{
public:
    static TransitionMoveInR* create(float t, Scene* scene);

protected:
    TransitionMoveInR() = default;
    void placeInScene() override;
};

class TransitionMoveInT : public TransitionMoveInL
{
public:
    static TransitionMoveInT* create(float t, Scene* scene);

protected:
    TransitionMoveInT() = default;
    void placeInScene() override;
};

class TransitionMoveInB : public TransitionMoveInL
{
public:
    static TransitionMoveInB* create(float t, Scene* scene);

protected:
    TransitionMoveInB() = default;
    void placeInScene() override;
};

class TransitionSlideInL : public TransitionScene, public TransitionEaseScene
{
public:
    static TransitionSlideInL* create(float t, Scene* scene);
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
    virtual ActionInterval* action();
    void onEnter() override;

protected:
    TransitionSlideInL() = default;
    void chooseDrawOrder() override;
    virtual void placeInScene();
};

class TransitionSlideInR : public TransitionSlideInL
{
public:
    static TransitionSlideInR* create(float t, Scene* scene);
    ActionInterval* action() override;

protected:
    TransitionSlideInR() = default;
    void chooseDrawOrder() override;
    void placeInScene() override;
};

class TransitionSlideInB : public TransitionSlideInL
{
public:
    static TransitionSlideInB* create(float t, Scene* scene);
    ActionInterval* action() override;

protected:
    TransitionSlideInB() = default;
    void chooseDrawOrder() override;
    void placeInScene() override;
};

class TransitionSlideInT : public TransitionSlideInL
{
public:
    static TransitionSlideInT* create(float t, Scene* scene);
    ActionInterval* action() override;

protected:
    TransitionSlideInT() = default;
    void chooseDrawOrder() override;
    void placeInScene() override;
};

class TransitionShrinkGrow : public TransitionScene, public TransitionEaseScene
{
public:
    static TransitionShrinkGrow* create(float t, Scene* scene);
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
    void onEnter() override;

protected:
    TransitionShrinkGrow() = default;
};

class TransitionFlipX : public TransitionSceneOriented
{
public:
    static TransitionFlipX* create(float t, Scene* s, Orientation o);
    static TransitionFlipX* create(float t, Scene* s);
    void onEnter() override;

protected:
    TransitionFlipX() = default;
};

class TransitionFlipY : public TransitionSceneOriented
{
public:
    static TransitionFlipY* create(float t, Scene* s, Orientation o);
    static TransitionFlipY* create(float t, Scene* s);
    void onEnter() override;

protected:
    TransitionFlipY() = default;
};

class TransitionFlipAngular : public TransitionSceneOriented
{
public:
    static TransitionFlipAngular* create(float t, Scene* s, Orientation o);
    static TransitionFlipAngular* create(float t, Scene* s);
    void onEnter() override;

protected:
    TransitionFlipAngular() = default;
};

class TransitionZoomFlipX : public TransitionSceneOriented
{
public:
    static TransitionZoomFlipX* create(float t, Scene* s, Orientation o);
    static TransitionZoomFlipX* create(float t, Scene* s);
    void onEnter() override;

protected:
    TransitionZoomFlipX() = default;
};

class TransitionZoomFlipY : public TransitionSceneOriented
{
public:
    static TransitionZoomFlipY* create(float t, Scene* s, Orientation o);
    static TransitionZoomFlipY* create(float t, Scene* s);
    void onEnter() override;

protected:
    TransitionZoomFlipY() = default;
};

class TransitionZoomFlipAngular : public TransitionSceneOriented
{
public:
    static TransitionZoomFlipAngular* create(float t, Scene* s, Orientation o);
    static TransitionZoomFlipAngular* create(float t, Scene* s);
    void onEnter() override;

protected:
    TransitionZoomFlipAngular() = default;
};

// Fades to a colour and back from it to the incoming scene.
class TransitionFade : public TransitionScene
{
public:
    static TransitionFade* create(float duration, Scene* scene, const Color3B& color);
    static TransitionFade* create(float duration, Scene* scene);
    virtual bool initWithDuration(float t, Scene* scene, const Color3B& color);
    bool initWithDuration(float t, Scene* scene) override;
    void onEnter() override;
    void onExit() override;

protected:
    TransitionFade() = default;
    Color4B _color;
};

// Blends a picture of the outgoing scene away over a picture of the incoming one.
class TransitionCrossFade : public TransitionScene
{
public:
    static TransitionCrossFade* create(float t, Scene* scene);
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void onEnter() override;
    void onExit() override;

protected:
    TransitionCrossFade() = default;
};

class TransitionTurnOffTiles : public TransitionScene, public TransitionEaseScene
{
public:
    static TransitionTurnOffTiles* create(float t, Scene* scene);
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
    void onEnter() override;
    void onExit() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    NodeGrid* getOutSceneProxy() const { return _outSceneProxy; }

protected:
    TransitionTurnOffTiles();
    ~TransitionTurnOffTiles() override;
    void chooseDrawOrder() override;
    NodeGrid* _outSceneProxy = nullptr;
};

class TransitionSplitCols : public TransitionScene, public TransitionEaseScene
{
public:
    static TransitionSplitCols* create(float t, Scene* scene);
    virtual ActionInterval* action();
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
    void onEnter() override;
    void onExit() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    NodeGrid* getGridProxy() const { return _gridProxy; }

protected:
    TransitionSplitCols();
    ~TransitionSplitCols() override;
    void switchProxyToInScene();
    NodeGrid* _gridProxy = nullptr;
};

class TransitionSplitRows : public TransitionSplitCols
{
public:
    static TransitionSplitRows* create(float t, Scene* scene);
    ActionInterval* action() override;

protected:
    TransitionSplitRows() = default;
};

class TransitionFadeTR : public TransitionScene, public TransitionEaseScene
{
public:
    static TransitionFadeTR* create(float t, Scene* scene);
    virtual ActionInterval* actionWithSize(const Size& size);
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
    void onEnter() override;
    void onExit() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    NodeGrid* getOutSceneProxy() const { return _outSceneProxy; }

protected:
    TransitionFadeTR();
    ~TransitionFadeTR() override;
    void chooseDrawOrder() override;
    NodeGrid* _outSceneProxy = nullptr;
};

class TransitionFadeBL : public TransitionFadeTR
{
public:
    static TransitionFadeBL* create(float t, Scene* scene);
    ActionInterval* actionWithSize(const Size& size) override;

protected:
    TransitionFadeBL() = default;
};

class TransitionFadeUp : public TransitionFadeTR
{
public:
    static TransitionFadeUp* create(float t, Scene* scene);
    ActionInterval* actionWithSize(const Size& size) override;

protected:
    TransitionFadeUp() = default;
};

class TransitionFadeDown : public TransitionFadeTR
{
public:
    static TransitionFadeDown* create(float t, Scene* scene);
    ActionInterval* actionWithSize(const Size& size) override;

protected:
    TransitionFadeDown() = default;
};

} // namespace talp
