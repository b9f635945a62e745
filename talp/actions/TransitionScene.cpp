/*
 * Runs the change from one scene to another as a scene of its own, which retains both and draws
 * them itself instead of adding them as children. The base onEnter turns events off and enters the
 * incoming scene; a kind's onEnter then places the scenes and starts its actions through
 * runOwnAction. The last action calls finish, which resets both scenes and schedules
 * handOverToDirector, and that makes the incoming scene the running one. onExit exits the outgoing
 * scene, or, when the transition is left early, stops the actions and puts both scenes back. A
 * kind must call the base onEnter before it touches the scenes.
 */
#include "talp/actions/TransitionScene.h"

#include "talp/actions/ActionCamera.h"
#include "talp/actions/ActionEase.h"
#include "talp/actions/ActionGrid.h"
#include "talp/actions/ActionInstant.h"
#include "talp/actions/ActionInterval.h"
#include "talp/actions/ActionTiledGrid.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/RefHold.h"
#include "talp/scene/ActionManager.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/LayerColor.h"
#include "talp/scene/NodeGrid.h"
#include "talp/scene/RenderTexture.h"
#include "talp/scene/Scheduler.h"
#include "talp/scene/Sprite.h"

namespace talp {

namespace {

// Tag of the layer child of the fade and the cross-fade. The constant does not fit a 32-bit int,
// hence the cast; it is used for lookup alone.
const int kSceneFade = static_cast<int>(0xFADEFADE);

// Allocates, runs the kind's initialisation, and answers the object
// autoreleased, or null (deleted) when the initialisation failed.
template <typename T, typename... Args> T* makeTransition(T* t, Args&&... args)
{
    // The extra arguments choose the overload: an orientation or a colour reaches the
    // three-argument init of its kind.
    if (t && t->initWithDuration(std::forward<Args>(args)...)) {
        t->autorelease();
        return t;
    }
    if (t) t->release();
    return nullptr;
}

// Columns of the tile grids: 12 rows, and as many columns as keep the tiles square.
Size tileGridSize()
{
    const Size s = Director::getInstance()->getWinSize();
    // A window of 960 by 640 has aspect 1.5 and gives 18 columns; 1280 by 720 gives 21.33, cut to
    // 21. A height of zero counts as square, which avoids the division and gives 12 by 12.
    const float aspect = s.height > 0 ? s.width / s.height : 1.0f;
    return Size(static_cast<float>(static_cast<int>(12 * aspect)), 12.0f);
}

// Undoes what the kinds change while they run: visibility, position, scale, rotation and any
// additional transform. Both the normal end and an early exit go through here.
void resetScene(Scene* scene, bool visible)
{
    scene->setVisible(visible);
    scene->setPosition(0, 0);
    scene->setScale(1.0f);
    scene->setRotation(0.0f);
    scene->setAdditionalTransform(nullptr);
}

} // namespace

// ---------------------------------------------------------------- TransitionScene

TransitionScene* TransitionScene::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionScene(), t, scene);
}

TransitionScene::~TransitionScene()
{
    // Freed without an exit (replaced by a transition that took over another scene).
    stopOwnActions();
    // After stopOwnActions, because the stopped actions may still have these scenes as targets.
    TP_SAFE_RELEASE(_inScene);
    TP_SAFE_RELEASE(_outScene);
}

bool TransitionScene::initWithDuration(float t, Scene* scene)
{
    // A transition needs a scene to go to, and one that is not already showing:
    // the hand-over would otherwise replace the running scene by itself.
    if (!scene) {
        logError("TransitionScene::initWithDuration: the incoming scene is null");
        return false;
    }
    Director* director = Director::getInstance();
    if (scene == director->getRunningScene()) {
        logError("TransitionScene::initWithDuration: the incoming scene is the running scene");
        return false;
    }
    // Its actions and the scenes it entered belong to the scenes it holds now.
    if (isRunning()) {
        logError("TransitionScene::initWithDuration: the transition is running");
        return false;
    }
    if (!Scene::init()) return false;

    // A second init on a live transition (scripts can call it) lets go of the scenes
    // it held, so they are not kept for ever.
    _duration = t;
    // Retained before the old one is released: if a second init passes the same scene, releasing
    // first could free it.
    scene->retain();
    if (_inScene) _inScene->release();
    _inScene = scene;
    Scene* out = director->getRunningScene();
    // With nothing running yet, as at program start, an empty scene stands in, so the rest of the
    // code can use _outScene without a null check.
    if (!out) out = Scene::create();
    out->retain();
    if (_outScene) _outScene->release();
    _outScene = out;
    // Called from init and not from the constructor, where a virtual call would not reach the
    // kind's override.
    chooseDrawOrder();
    return true;
}

// Sets which scene draw visits last. Kinds that uncover the incoming scene from beneath the
// outgoing one override this with false.
void TransitionScene::chooseDrawOrder()
{
    _isInSceneOnTop = true;
}

// The scenes are not children, so they are visited by hand here; the one visited last covers the
// other. Children such as the fade's layer have order 2 and come after both.
void TransitionScene::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Scene::draw(renderer, transform, flags);
    if (_isInSceneOnTop) {
        _outScene->visit(renderer, transform, flags);
        _inScene->visit(renderer, transform, flags);
    } else {
        _inScene->visit(renderer, transform, flags);
        _outScene->visit(renderer, transform, flags);
    }
}

void TransitionScene::finish()
{
    // Its own end and a script's finish can both come in one frame, and a script can finish
    // one that has ended or never ran: the scenes are another's by then, the outgoing one
    // perhaps under the running scene, and hiding it would keep it hidden when shown again.
    if (!isRunning() || _handedOver) return;
    // The incoming scene must stand exactly in place when it becomes the running one, even if the
    // last action step left it slightly off.
    resetScene(_inScene, true);
    resetScene(_outScene, false);
    // Not inside the action step that called us: the hand-over replaces scenes.
    schedule(TP_SCHEDULE_SELECTOR(TransitionScene::handOverToDirector), 0);
}

void TransitionScene::handOverToDirector(float /*dt*/)
{
    RefHold self(this);
    // Scheduled with interval 0 it would run again on each frame; taken off first, it runs once on
    // the early return as well.
    unschedule(TP_SCHEDULE_SELECTOR(TransitionScene::handOverToDirector));
    Director* director = Director::getInstance();
    // Shown inside another transition, or with a scene change asked for already, this one no
    // longer decides what runs: handing over would replace the scene the game asked for.
    if (director->getRunningScene() != this || director->getNextScene()) return;
    // Read before replaceScene, so it holds the director's setting from before this hand-over.
    // cleanup uses it later to decide about the outgoing scene.
    _isSendCleanupToScene = director->isSendCleanupToScene();
    // Set before the scene change, so that onExit takes the normal way out and a further finish
    // does nothing.
    _handedOver = true;
    director->replaceScene(_inScene);
    // A scene shown again later must not stay hidden.
    _outScene->setVisible(true);
}

// Swaps which scene is seen without moving either. The fade calls it at the moment its colour
// covers the window.
void TransitionScene::hideOutShowIn()
{
    _inScene->setVisible(true);
    _outScene->setVisible(false);
}

// Called from the kinds' onExit, which may run while an action on the layer is still on the call
// stack. Retain with autorelease keeps the layer alive until the pool is drained, although the
// removal drops the parent's reference.
void TransitionScene::removeOwnLayer(int tag)
{
    if (Node* layer = getChildByTag(tag)) {
        layer->retain();
        layer->autorelease();
    }
    removeChildByTag(tag, true);
}

// Starts an action and records it, so stopOwnActions can stop exactly what the transition started
// and leave the scenes' own actions running. A null target or action is ignored.
void TransitionScene::runOwnAction(Node* target, Action* action)
{
    if (!target || !action) return;
    target->runAction(action);
    target->retain();
    // Target and action are both held, so the recorded pointers stay valid even after the action
    // has ended or the target has left the tree.
    action->retain();
    _ownActions.emplace_back(target, action);
}

// Runs from onExit and from the destructor; the second call finds an empty list and does nothing.
void TransitionScene::stopOwnActions()
{
    std::vector<std::pair<Node*, Action*>> actions;
    // The list is emptied before the loop: a release can run other code, and a nested call must
    // not stop or release the same pairs again.
    actions.swap(_ownActions);
    for (auto& [target, action] : actions) {
        target->stopAction(action);
        action->release();
        target->release();
    }
}

void TransitionScene::onEnter()
{
    // The scenes' handlers run script code.
    RefHold self(this);
    // The flags are cleared on entry because the same transition can be entered more than once,
    // and an old _handedOver would make finish return at once.
    _handedOver = false;
    _leftEarly = false;
    _isSendCleanupToScene = false;
    Scene::onEnter();
    // Nothing reaches either scene while they are on the move.
    Director::getInstance()->getEventDispatcher()->setEnabled(false);
    // Entered again (popped back to), the transition finds the outgoing scene exited with it: that
    // scene runs again for the transition's length, or its actions would never end it.
    if (!_outScene->isRunning()) _outScene->onEnter();
    // Told on each entry that its exit has begun; its onExit follows when the transition itself
    // exits.
    _outScene->onExitTransitionDidStart();
    // The incoming scene runs during the whole transition, so its actions and schedules are
    // already going when it takes over. The check prevents a second enter.
    if (!_inScene->isRunning()) _inScene->onEnter();
}

void TransitionScene::onExit()
{
    RefHold self(this);
    // The exit handlers called below may drop other references to the scenes, and both are still
    // used after them.
    RefHold in(_inScene);
    RefHold out(_outScene);
    Scene::onExit();
    Director::getInstance()->getEventDispatcher()->setEnabled(true);
    // Left before its end, the incoming scene is not the next one: what the transition started
    // stops, and the scene it entered leaves as it came, unmoved.
    Director* director = Director::getInstance();
    // Counts as a proper end also when the game itself asked the director for the incoming scene
    // before the last action. If another scene comes next, or the incoming one is no longer
    // running, the transition was left early.
    const bool handedOver = (_handedOver || director->getNextScene() == _inScene) && _inScene->isRunning();
    _handedOver = false;
    // Before the scenes exit or are reset, so no action of the transition can move them again
    // afterwards.
    stopOwnActions();
    if (_outScene->isRunning()) _outScene->onExit();
    if (handedOver) {
        // It was entered in onEnter and stays running; all it still needs is to be told that the
        // transition is over.
        _inScene->onEnterTransitionDidFinish();
        return;
    }
    // Both become visible here, unlike in finish, since either scene may be shown again later
    // without this transition.
    resetScene(_inScene, true);
    resetScene(_outScene, true);
    if (_inScene->isRunning()) _inScene->onExit();
    // Leaves a note for cleanup, which has to look after both scenes in this case.
    _leftEarly = true;
}

void TransitionScene::cleanup()
{
    RefHold self(this);
    Scene::cleanup();
    // The outgoing scene is not a child, so Scene::cleanup does not reach it. It is cleaned only
    // if the director's setting was on at the hand-over.
    if (_isSendCleanupToScene) _outScene->cleanup();
    if (!_leftEarly) return;
    // Cleared first, so a second cleanup does not clean the scenes again.
    _leftEarly = false;
    Scene* next = Director::getInstance()->getNextScene();
    // After an early exit either scene may live on: the one the director shows next and one that
    // is still running are left alone.
    for (Scene* scene : {_outScene, _inScene})
        if (scene != next && !scene->isRunning()) scene->cleanup();
}

// ---------------------------------------------------------------- oriented

TransitionSceneOriented* TransitionSceneOriented::create(float t, Scene* scene, Orientation orientation)
{
    return makeTransition(new (std::nothrow) TransitionSceneOriented(), t, scene, orientation);
}

// The orientation is stored after the base has accepted the scene; the flips read it in onEnter.
bool TransitionSceneOriented::initWithDuration(float t, Scene* scene, Orientation orientation)
{
    if (!TransitionScene::initWithDuration(t, scene)) return false;
    _orientation = orientation;
    return true;
}

// ---------------------------------------------------------------- RotoZoom, JumpZoom

TransitionRotoZoom* TransitionRotoZoom::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionRotoZoom(), t, scene);
}

void TransitionRotoZoom::onEnter()
{
    TransitionScene::onEnter();
    // ScaleBy below is relative, so the starting scales matter: 0.001 grown a thousandfold ends at
    // 1.
    _inScene->setScale(0.001f);
    _outScene->setScale(1.0f);
    _inScene->setAnchorPoint(Vec2(0.5f, 0.5f));
    _outScene->setAnchorPoint(Vec2(0.5f, 0.5f));

    // One description serves both scenes. With a duration of 2 seconds the outgoing scene turns
    // twice while shrinking during the first second, then waits.
    Sequence* rotozoom = Sequence::create(
        Spawn::create(ScaleBy::create(_duration / 2, 0.001f), RotateBy::create(_duration / 2, 720.0f), nullptr),
        DelayTime::create(_duration / 2), nullptr);
    runOwnAction(_outScene, rotozoom);
    // Reversed, the wait comes first, so the incoming scene stays tiny for the first second, then
    // grows and turns back during the second one. finish sits on this action, as it is the one
    // still moving at the end.
    runOwnAction(_inScene, Sequence::create(rotozoom->reverse(),
                                            CallFunc::create(TP_CALLBACK_0(TransitionScene::finish, this)), nullptr));
}

TransitionJumpZoom* TransitionJumpZoom::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionJumpZoom(), t, scene);
}

void TransitionJumpZoom::onEnter()
{
    TransitionScene::onEnter();
    const Size s = Director::getInstance()->getWinSize();
    _inScene->setScale(0.5f);
    // One window width to the right, which the jump by minus one width brings to x 0.
    _inScene->setPosition(s.width, 0);
    _inScene->setAnchorPoint(Vec2(0.5f, 0.5f));
    _outScene->setAnchorPoint(Vec2(0.5f, 0.5f));

    // One jump serves both scenes: the outgoing one is done with it exactly when
    // the incoming one starts it.
    ActionInterval* jump = JumpBy::create(_duration / 4, Vec2(-s.width, 0), s.width / 4, 2);
    // Four quarters follow each other. With 2 seconds: shrink until 0.5, outgoing jump until 1,
    // incoming jump until 1.5, growth until 2. In a window 960 wide each jump action makes two
    // hops 240 high.
    ActionInterval* scaleIn = ScaleTo::create(_duration / 4, 1.0f);
    ActionInterval* scaleOut = ScaleTo::create(_duration / 4, 0.5f);
    ActionInterval* jumpZoomOut = Sequence::create(scaleOut, jump, nullptr);
    ActionInterval* jumpZoomIn = Sequence::create(jump, scaleIn, nullptr);
    ActionInterval* delay = DelayTime::create(_duration / 2);

    runOwnAction(_outScene, jumpZoomOut);
    runOwnAction(_inScene, Sequence::create(delay, jumpZoomIn,
                                            CallFunc::create(TP_CALLBACK_0(TransitionScene::finish, this)), nullptr));
}

// ---------------------------------------------------------------- MoveIn

TransitionMoveInL* TransitionMoveInL::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionMoveInL(), t, scene);
}

// The outgoing scene stays still and the incoming one slides over it. The starting point comes
// from placeInScene, so a direction can be changed there without touching the action.
void TransitionMoveInL::onEnter()
{
    TransitionScene::onEnter();
    placeInScene();
    ActionInterval* a = action();
    runOwnAction(_inScene, Sequence::create(easeActionWithAction(a),
                                            CallFunc::create(TP_CALLBACK_0(TransitionScene::finish, this)), nullptr));
}

ActionInterval* TransitionMoveInL::action()
{
    // The target is absolute, so the same move fits a start on the left, right, top or bottom.
    return MoveTo::create(_duration, Vec2(0, 0));
}

ActionInterval* TransitionMoveInL::easeActionWithAction(ActionInterval* action)
{
    // Fast at the start and slowing towards the end.
    return EaseOut::create(action, 2.0f);
}

void TransitionMoveInL::placeInScene()
{
    // Exactly one window width to the left, just out of sight.
    _inScene->setPosition(-Director::getInstance()->getWinSize().width, 0);
}

TransitionMoveInR* TransitionMoveInR::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionMoveInR(), t, scene);
}

void TransitionMoveInR::placeInScene()
{
    _inScene->setPosition(Director::getInstance()->getWinSize().width, 0);
}

TransitionMoveInT* TransitionMoveInT::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionMoveInT(), t, scene);
}

void TransitionMoveInT::placeInScene()
{
    // One window height up; y grows upwards, so the scene comes down from the top.
    _inScene->setPosition(0, Director::getInstance()->getWinSize().height);
}

TransitionMoveInB* TransitionMoveInB::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionMoveInB(), t, scene);
}

void TransitionMoveInB::placeInScene()
{
    _inScene->setPosition(0, -Director::getInstance()->getWinSize().height);
}

// ---------------------------------------------------------------- SlideIn

// Half a point short of the window, so the two scenes overlap and no seam shows.
static const float kSlideInOverlap = 0.5f;

TransitionSlideInL* TransitionSlideInL::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionSlideInL(), t, scene);
}

// Both scenes move by the same vector, the incoming one pushing the outgoing one out. placeInScene
// and action must agree: start plus movement has to give the origin.
void TransitionSlideInL::onEnter()
{
    TransitionScene::onEnter();
    placeInScene();
    ActionInterval* in = action();
    // A second object rather than the first one shared, because both scenes move at the same time
    // and an action keeps the state of one target.
    ActionInterval* out = action();
    runOwnAction(_inScene, easeActionWithAction(in));
    // finish hangs on one of the two equally long actions, so it is called once; it also sets the
    // final positions.
    runOwnAction(_outScene, Sequence::create(easeActionWithAction(out),
                                             CallFunc::create(TP_CALLBACK_0(TransitionScene::finish, this)), nullptr));
}

void TransitionSlideInL::chooseDrawOrder()
{
    _isInSceneOnTop = false;
}

void TransitionSlideInL::placeInScene()
{
    const Size s = Director::getInstance()->getWinSize();
    // In a window 960 wide the scene starts at -959.5, so its right edge lies at 0.5, inside the
    // outgoing scene.
    _inScene->setPosition(-(s.width - kSlideInOverlap), 0);
}

ActionInterval* TransitionSlideInL::action()
{
    const Size s = Director::getInstance()->getWinSize();
    // Moving by 959.5 from -959.5 ends at 0, while the outgoing scene ends at 959.5 and is hidden
    // by finish.
    return MoveBy::create(_duration, Vec2(s.width - kSlideInOverlap, 0));
}

ActionInterval* TransitionSlideInL::easeActionWithAction(ActionInterval* action)
{
    return EaseOut::create(action, 2.0f);
}

TransitionSlideInR* TransitionSlideInR::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionSlideInR(), t, scene);
}

void TransitionSlideInR::chooseDrawOrder()
{
    _isInSceneOnTop = true;
}

void TransitionSlideInR::placeInScene()
{
    const Size s = Director::getInstance()->getWinSize();
    // The mirror of the left kind: from 959.5 by -959.5 to 0 at a width of 960.
    _inScene->setPosition(s.width - kSlideInOverlap, 0);
}

ActionInterval* TransitionSlideInR::action()
{
    const Size s = Director::getInstance()->getWinSize();
    return MoveBy::create(_duration, Vec2(-(s.width - kSlideInOverlap), 0));
}

TransitionSlideInT* TransitionSlideInT::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionSlideInT(), t, scene);
}

void TransitionSlideInT::chooseDrawOrder()
{
    _isInSceneOnTop = false;
}

void TransitionSlideInT::placeInScene()
{
    const Size s = Director::getInstance()->getWinSize();
    // At a height of 640 the start is 639.5 above, and the action moves down by the same amount.
    _inScene->setPosition(0, s.height - kSlideInOverlap);
}

ActionInterval* TransitionSlideInT::action()
{
    const Size s = Director::getInstance()->getWinSize();
    return MoveBy::create(_duration, Vec2(0, -(s.height - kSlideInOverlap)));
}

TransitionSlideInB* TransitionSlideInB::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionSlideInB(), t, scene);
}

void TransitionSlideInB::chooseDrawOrder()
{
    _isInSceneOnTop = true;
}

void TransitionSlideInB::placeInScene()
{
    const Size s = Director::getInstance()->getWinSize();
    // Starts below the window; the action moves up by the same height less the overlap.
    _inScene->setPosition(0, -(s.height - kSlideInOverlap));
}

ActionInterval* TransitionSlideInB::action()
{
    const Size s = Director::getInstance()->getWinSize();
    return MoveBy::create(_duration, Vec2(0, s.height - kSlideInOverlap));
}

// ---------------------------------------------------------------- ShrinkGrow

TransitionShrinkGrow* TransitionShrinkGrow::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionShrinkGrow(), t, scene);
}

// Both scalings last the full duration, so the two scenes are seen together, one growing while the
// other shrinks.
void TransitionShrinkGrow::onEnter()
{
    TransitionScene::onEnter();
    _inScene->setScale(0.001f);
    _outScene->setScale(1.0f);
    // The anchors are the points the scaling keeps fixed: in a window 960 wide the incoming scene
    // grows out of x 640 and the outgoing one shrinks towards x 320.
    _inScene->setAnchorPoint(Vec2(2 / 3.0f, 0.5f));
    _outScene->setAnchorPoint(Vec2(1 / 3.0f, 0.5f));

    // Stops at 0.01 instead of zero; finish then hides the tiny rest.
    ActionInterval* scaleOut = ScaleTo::create(_duration, 0.01f);
    ActionInterval* scaleIn = ScaleTo::create(_duration, 1.0f);
    runOwnAction(_inScene, easeActionWithAction(scaleIn));
    runOwnAction(_outScene, Sequence::create(easeActionWithAction(scaleOut),
                                             CallFunc::create(TP_CALLBACK_0(TransitionScene::finish, this)), nullptr));
}

ActionInterval* TransitionShrinkGrow::easeActionWithAction(ActionInterval* action)
{
    return EaseOut::create(action, 2.0f);
}

// ---------------------------------------------------------------- flips

namespace {

// The angles in degrees for one flip direction. The outgoing scene starts at 0 and turns by
// deltaZ; the incoming one starts at inAngleZ and turns by the same amount.
struct FlipAngles
{
    float inAngleZ;
    float deltaZ;
};

// "over" is orientation 1 for the horizontal kinds and 0 for the vertical ones.
FlipAngles flipAngles(bool over)
{
    // Each pair ends facing the viewer: 270 plus 90 is 360, and 90 minus 90 is 0. The outgoing
    // scene ends edge-on, at 90 or at -90.
    return over ? FlipAngles{270.0f, 90.0f} : FlipAngles{90.0f, -90.0f};
}

// Carries the two actions without owning them; the callers pass them straight to runOwnAction,
// which retains them.
struct FlipActions
{
    ActionInterval* in;
    ActionInterval* out;
};

// The flips turn the outgoing scene away by a quarter, then the incoming one in.
FlipActions flipActions(TransitionScene* t, Scene* in, float d, FlipAngles a, float inAngleX, float outAngleX,
                        bool zoom)
{
    // Hidden until its Show at half time, or it would be drawn while the outgoing scene is still
    // turning.
    in->setVisible(false);
    // The size the outgoing scene has shrunk to when the two change places, so the zoom goes on
    // without a jump.
    if (zoom) in->setScale(0.5f);

    auto finish = CallFunc::create(TP_CALLBACK_0(TransitionScene::finish, t));
    ActionInterval* inA;
    ActionInterval* outA;
    if (zoom) {
        // With d of 2 seconds the incoming scene waits one second, then turns in, grows to 1 and
        // calls finish at second 2. Show is part of the Spawn, so the scene appears as the turn
        // begins.
        inA = Sequence::create(DelayTime::create(d / 2),
                               Spawn::create(OrbitCamera::create(d / 2, 1, 0, a.inAngleZ, a.deltaZ, inAngleX, 0),
                                             ScaleTo::create(d / 2, 1.0f), Show::create(), nullptr),
                               finish, nullptr);
        // Hide comes at the edge-on moment, and the closing delay makes this sequence as long as
        // the other.
        outA = Sequence::create(Spawn::create(OrbitCamera::create(d / 2, 1, 0, 0, a.deltaZ, outAngleX, 0),
                                              ScaleTo::create(d / 2, 0.5f), nullptr),
                                Hide::create(), DelayTime::create(d / 2), nullptr);
    } else {
        // The same timing without the scaling: Show runs between the wait and the turn.
        inA = Sequence::create(DelayTime::create(d / 2), Show::create(),
                               OrbitCamera::create(d / 2, 1, 0, a.inAngleZ, a.deltaZ, inAngleX, 0), finish, nullptr);
        outA = Sequence::create(OrbitCamera::create(d / 2, 1, 0, 0, a.deltaZ, outAngleX, 0), Hide::create(),
                                DelayTime::create(d / 2), nullptr);
    }
    return {inA, outA};
}

} // namespace

// Defines two create functions per kind; the one without an orientation passes the kind's default
// on to the other.
#define TALP_DEFINE_FLIP_CREATE(Kind, DefaultOrientation)                                                              \
    Kind* Kind::create(float t, Scene* s, Orientation o)                                                               \
    {                                                                                                                  \
        return makeTransition(new (std::nothrow) Kind(), t, s, o);                                                     \
    }                                                                                                                  \
    Kind* Kind::create(float t, Scene* s)                                                                              \
    {                                                                                                                  \
        return create(t, s, DefaultOrientation);                                                                       \
    }

TALP_DEFINE_FLIP_CREATE(TransitionFlipX, Orientation::RIGHT_OVER)
TALP_DEFINE_FLIP_CREATE(TransitionFlipY, Orientation::UP_OVER)
TALP_DEFINE_FLIP_CREATE(TransitionFlipAngular, Orientation::RIGHT_OVER)
TALP_DEFINE_FLIP_CREATE(TransitionZoomFlipX, Orientation::RIGHT_OVER)
TALP_DEFINE_FLIP_CREATE(TransitionZoomFlipY, Orientation::UP_OVER)
TALP_DEFINE_FLIP_CREATE(TransitionZoomFlipAngular, Orientation::RIGHT_OVER)
#undef TALP_DEFINE_FLIP_CREATE

void TransitionFlipX::onEnter()
{
    // Base first: it enters the incoming scene, and flipActions then hides that scene and builds
    // the turn.
    TransitionSceneOriented::onEnter();
    const FlipActions flip =
        flipActions(this, _inScene, _duration, flipAngles(_orientation == Orientation::RIGHT_OVER), 0, 0, false);
    runOwnAction(_inScene, flip.in);
    runOwnAction(_outScene, flip.out);
}

void TransitionFlipY::onEnter()
{
    TransitionSceneOriented::onEnter();
    // The angle of 90 tilts the orbit, so the scenes turn over the top or bottom edge instead of
    // sideways.
    const FlipActions flip =
        flipActions(this, _inScene, _duration, flipAngles(_orientation == Orientation::UP_OVER), 90, 90, false);
    runOwnAction(_inScene, flip.in);
    runOwnAction(_outScene, flip.out);
}

void TransitionFlipAngular::onEnter()
{
    TransitionSceneOriented::onEnter();
    // Opposite tilts, -45 coming in and 45 going out, make the turn run diagonally.
    const FlipActions flip =
        flipActions(this, _inScene, _duration, flipAngles(_orientation == Orientation::RIGHT_OVER), -45, 45, false);
    runOwnAction(_inScene, flip.in);
    runOwnAction(_outScene, flip.out);
}

void TransitionZoomFlipX::onEnter()
{
    TransitionSceneOriented::onEnter();
    // The sideways flip again, with both scenes scaled to half size at the middle of the turn.
    const FlipActions flip =
        flipActions(this, _inScene, _duration, flipAngles(_orientation == Orientation::RIGHT_OVER), 0, 0, true);
    runOwnAction(_inScene, flip.in);
    runOwnAction(_outScene, flip.out);
}

void TransitionZoomFlipY::onEnter()
{
    TransitionSceneOriented::onEnter();
    // Vertical tilt of 90 for both scenes, with the zoom.
    const FlipActions flip =
        flipActions(this, _inScene, _duration, flipAngles(_orientation == Orientation::UP_OVER), 90, 90, true);
    runOwnAction(_inScene, flip.in);
    runOwnAction(_outScene, flip.out);
}

void TransitionZoomFlipAngular::onEnter()
{
    TransitionSceneOriented::onEnter();
    // Diagonal tilts as in the angular flip, with the zoom.
    const FlipActions flip =
        flipActions(this, _inScene, _duration, flipAngles(_orientation == Orientation::RIGHT_OVER), -45, 45, true);
    runOwnAction(_inScene, flip.in);
    runOwnAction(_outScene, flip.out);
}

// ---------------------------------------------------------------- Fade

TransitionFade* TransitionFade::create(float duration, Scene* scene, const Color3B& color)
{
    return makeTransition(new (std::nothrow) TransitionFade(), duration, scene, color);
}

TransitionFade* TransitionFade::create(float duration, Scene* scene)
{
    return create(duration, scene, Color3B::BLACK);
}

bool TransitionFade::initWithDuration(float t, Scene* scene, const Color3B& color)
{
    if (!TransitionScene::initWithDuration(t, scene)) return false;
    // Alpha 0 makes the layer invisible at first, so the outgoing scene shows in full when the
    // fade begins.
    _color = Color4B(color.r, color.g, color.b, 0);
    return true;
}

// Catches the init without a colour, so _color is set on that way too.
bool TransitionFade::initWithDuration(float t, Scene* scene)
{
    return initWithDuration(t, scene, Color3B::BLACK);
}

void TransitionFade::onEnter()
{
    TransitionScene::onEnter();
    LayerColor* l = LayerColor::create(_color);
    // Stays hidden until hideOutShowIn, since it would otherwise be drawn along with the outgoing
    // scene.
    _inScene->setVisible(false);
    addChild(l, 2, kSceneFade);
    Node* f = getChildByTag(kSceneFade);
    // With 2 seconds the colour reaches full cover after one; the scenes are swapped unseen at
    // that moment, and the colour then clears to show the incoming one. Swapping earlier or later
    // would be visible.
    runOwnAction(f, Sequence::create(FadeIn::create(_duration / 2),
                                     CallFunc::create(TP_CALLBACK_0(TransitionScene::hideOutShowIn, this)),
                                     FadeOut::create(_duration / 2),
                                     CallFunc::create(TP_CALLBACK_0(TransitionScene::finish, this)), nullptr));
}

void TransitionFade::onExit()
{
    TransitionScene::onExit();
    // With its actions stopped: a transition left before its end (the program ending in the
    // fade) would leave the fade's sequence in the action manager, holding the layer.
    removeOwnLayer(kSceneFade);
}

// ---------------------------------------------------------------- CrossFade

TransitionCrossFade* TransitionCrossFade::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionCrossFade(), t, scene);
}

void TransitionCrossFade::draw(Renderer* /*renderer*/, const Mat4& /*transform*/, uint32_t /*flags*/)
{
    // The scenes show through the two pictures of the layer child only.
}

namespace {

// Draws a scene once into a texture of the window's size, centred like the window. Returns null
// when no texture can be made, which the caller must check.
RenderTexture* captureScene(Scene* scene, const Size& size)
{
    RenderTexture* texture = RenderTexture::create(static_cast<int>(size.width), static_cast<int>(size.height),
                                                   PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
    if (!texture) return nullptr;
    texture->getSprite()->setAnchorPoint(Vec2(0.5f, 0.5f));
    texture->setPosition(size.width / 2, size.height / 2);
    texture->setAnchorPoint(Vec2(0.5f, 0.5f));
    texture->begin();
    scene->visit();
    texture->end();
    return texture;
}

} // namespace

void TransitionCrossFade::onEnter()
{
    TransitionScene::onEnter();
    const Size size = Director::getInstance()->getWinSize();
    LayerColor* layer = LayerColor::create(Color4B(0, 0, 0, 0));

    RenderTexture* inTexture = captureScene(_inScene, size);
    // The second capture is skipped if the first failed, as one picture alone is of no use.
    RenderTexture* outTexture = inTexture ? captureScene(_outScene, size) : nullptr;
    if (!inTexture || !outTexture) {
        // Without the pictures there is nothing to blend; end at once rather than
        // leave a transition that never finishes.
        log("TransitionCrossFade: no render texture of %d x %d, switching without the blend",
            static_cast<int>(size.width), static_cast<int>(size.height));
        hideOutShowIn();
        finish();
        return;
    }

    // The incoming picture is added to what lies under it, here a fully transparent layer.
    inTexture->getSprite()->setBlendFunc(BlendFunc{GL_ONE, GL_ONE});
    // The outgoing picture is mixed by its alpha. Where it is opaque, an opacity near 127 at half
    // time shows about half of each picture.
    outTexture->getSprite()->setBlendFunc(BlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
    // The incoming picture goes in first: the outgoing one must be drawn over it for its fading to
    // reveal anything.
    layer->addChild(inTexture);
    layer->addChild(outTexture);
    inTexture->getSprite()->setOpacity(255);
    outTexture->getSprite()->setOpacity(255);

    // Only the outgoing picture fades, from 255 to 0; the incoming one keeps full opacity
    // underneath.
    runOwnAction(outTexture->getSprite(),
                 Sequence::create(FadeTo::create(_duration, 0),
                                  CallFunc::create(TP_CALLBACK_0(TransitionScene::hideOutShowIn, this)),
                                  CallFunc::create(TP_CALLBACK_0(TransitionScene::finish, this)), nullptr));
    addChild(layer, 2, kSceneFade);
}

void TransitionCrossFade::onExit()
{
    // With its actions stopped, as the fade's.
    removeOwnLayer(kSceneFade);
    TransitionScene::onExit();
}

// ---------------------------------------------------------------- TurnOffTiles

TransitionTurnOffTiles* TransitionTurnOffTiles::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionTurnOffTiles(), t, scene);
}

TransitionTurnOffTiles::TransitionTurnOffTiles()
{
    // The proxy is no child of the transition, so it is retained here and released in the
    // destructor, and the methods below enter, draw and exit it by hand.
    _outSceneProxy = NodeGrid::create();
    TP_SAFE_RETAIN(_outSceneProxy);
}

TransitionTurnOffTiles::~TransitionTurnOffTiles()
{
    TP_SAFE_RELEASE(_outSceneProxy);
}

void TransitionTurnOffTiles::chooseDrawOrder()
{
    // The outgoing scene must lie on top, as its vanishing tiles are what uncovers the incoming
    // one.
    _isInSceneOnTop = false;
}

void TransitionTurnOffTiles::onEnter()
{
    TransitionScene::onEnter();
    _outSceneProxy->setTarget(_outScene);
    // Scene::onEnter does not reach the proxy, since it is not a child; it is entered before it
    // gets its action.
    _outSceneProxy->onEnter();

    ActionInterval* action = easeActionWithAction(TurnOffTiles::create(_duration, tileGridSize()));
    // finish just schedules the hand-over, so the sequence goes on to StopGrid, which ends the
    // grid effect on the proxy.
    runOwnAction(_outSceneProxy,
                 Sequence::create(action, CallFunc::create(TP_CALLBACK_0(TransitionScene::finish, this)),
                                  StopGrid::create(), nullptr));
}

void TransitionTurnOffTiles::onExit()
{
    // Lets go of the outgoing scene before the base exits it.
    _outSceneProxy->setTarget(nullptr);
    _outSceneProxy->onExit();
    TransitionScene::onExit();
}

// Takes the place of the base's draw: the outgoing scene is drawn through the proxy, so the grid
// acts on its picture and not on the incoming scene.
void TransitionTurnOffTiles::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Scene::draw(renderer, transform, flags);
    if (_isInSceneOnTop) {
        _outSceneProxy->visit(renderer, transform, flags);
        _inScene->visit(renderer, transform, flags);
    } else {
        _inScene->visit(renderer, transform, flags);
        _outSceneProxy->visit(renderer, transform, flags);
    }
}

// No easing: the tiles go at an even pace. onEnter still calls it, so a changed pace needs a
// change here alone.
ActionInterval* TransitionTurnOffTiles::easeActionWithAction(ActionInterval* action)
{
    return action;
}

// ---------------------------------------------------------------- SplitCols, SplitRows

TransitionSplitCols* TransitionSplitCols::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionSplitCols(), t, scene);
}

TransitionSplitCols::TransitionSplitCols()
{
    // One proxy serves both scenes in turn; it is retained for the life of the transition.
    _gridProxy = NodeGrid::create();
    TP_SAFE_RETAIN(_gridProxy);
}

TransitionSplitCols::~TransitionSplitCols()
{
    TP_SAFE_RELEASE(_gridProxy);
}

void TransitionSplitCols::onEnter()
{
    TransitionScene::onEnter();
    // Set again on each entry, because the previous run ended with the incoming scene or with null
    // as the target.
    _gridProxy->setTarget(_outScene);
    _gridProxy->onEnter();

    ActionInterval* split = action();
    // The columns of the outgoing scene move apart, the proxy changes scene while they are away,
    // and the reversed split brings the incoming scene's columns together.
    ActionInterval* seq =
        Sequence::create(split, CallFunc::create(TP_CALLBACK_0(TransitionSplitCols::switchProxyToInScene, this)),
                         static_cast<FiniteTimeAction*>(split->reverse()), nullptr);
    // The easing wraps both halves as one action, so the pace is highest around the middle, where
    // the scenes change.
    runOwnAction(_gridProxy, Sequence::create(easeActionWithAction(seq),
                                              CallFunc::create(TP_CALLBACK_0(TransitionScene::finish, this)),
                                              StopGrid::create(), nullptr));
}

void TransitionSplitCols::onExit()
{
    _gridProxy->setTarget(nullptr);
    _gridProxy->onExit();
    TransitionScene::onExit();
}

// Draws just the proxy, so a single scene is seen at a time and the draw order flag has no effect
// here.
void TransitionSplitCols::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Scene::draw(renderer, transform, flags);
    _gridProxy->visit(renderer, transform, flags);
}

// Called between split and reversed split; the grid of the proxy stays and now shows the incoming
// scene.
void TransitionSplitCols::switchProxyToInScene()
{
    _gridProxy->setTarget(_inScene);
}

ActionInterval* TransitionSplitCols::action()
{
    // Half the duration, because the action is played forwards and then reversed: 2 seconds give
    // one second each way, in 3 columns.
    return SplitCols::create(_duration / 2.0f, 3);
}

ActionInterval* TransitionSplitCols::easeActionWithAction(ActionInterval* action)
{
    // Slow at both ends and fast in between.
    return EaseInOut::create(action, 3.0f);
}

TransitionSplitRows* TransitionSplitRows::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionSplitRows(), t, scene);
}

// Three rows instead of columns; half the duration for the same reason as there.
ActionInterval* TransitionSplitRows::action()
{
    return SplitRows::create(_duration / 2.0f, 3);
}

// ---------------------------------------------------------------- FadeTR family

TransitionFadeTR* TransitionFadeTR::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionFadeTR(), t, scene);
}

TransitionFadeTR::TransitionFadeTR()
{
    // Retained here and released in the destructor, because the transition keeps the proxy outside
    // its children.
    _outSceneProxy = NodeGrid::create();
    TP_SAFE_RETAIN(_outSceneProxy);
}

TransitionFadeTR::~TransitionFadeTR()
{
    TP_SAFE_RELEASE(_outSceneProxy);
}

void TransitionFadeTR::chooseDrawOrder()
{
    // The outgoing scene lies on top, and the incoming one appears where its tiles have faded.
    _isInSceneOnTop = false;
}

void TransitionFadeTR::onEnter()
{
    TransitionScene::onEnter();
    _outSceneProxy->setTarget(_outScene);
    _outSceneProxy->onEnter();

    // actionWithSize chooses the direction of the fade, while the course around it stays the same.
    // The grid has 18 by 12 tiles in a window of 960 by 640.
    ActionInterval* action = actionWithSize(tileGridSize());
    runOwnAction(_outSceneProxy, Sequence::create(easeActionWithAction(action),
                                                  CallFunc::create(TP_CALLBACK_0(TransitionScene::finish, this)),
                                                  StopGrid::create(), nullptr));
}

void TransitionFadeTR::onExit()
{
    // The proxy drops the scene and exits before the base does, so it holds no target once the
    // transition is over.
    _outSceneProxy->setTarget(nullptr);
    _outSceneProxy->onExit();
    TransitionScene::onExit();
}

void TransitionFadeTR::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Scene::draw(renderer, transform, flags);
    // The proxy stands in for the outgoing scene in both orders, or the fading tiles would not be
    // seen.
    if (_isInSceneOnTop) {
        _outSceneProxy->visit(renderer, transform, flags);
        _inScene->visit(renderer, transform, flags);
    } else {
        _inScene->visit(renderer, transform, flags);
        _outSceneProxy->visit(renderer, transform, flags);
    }
}

// Lasts the full duration, as the fade runs once and is not reversed.
ActionInterval* TransitionFadeTR::actionWithSize(const Size& size)
{
    return FadeOutTRTiles::create(_duration, size);
}

// Passes the action through, so the fade runs evenly.
ActionInterval* TransitionFadeTR::easeActionWithAction(ActionInterval* action)
{
    return action;
}

TransitionFadeBL* TransitionFadeBL::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionFadeBL(), t, scene);
}

// Takes the tiles in another direction; the size must be used as passed in, as it keeps the tiles
// square.
ActionInterval* TransitionFadeBL::actionWithSize(const Size& size)
{
    return FadeOutBLTiles::create(_duration, size);
}

TransitionFadeUp* TransitionFadeUp::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionFadeUp(), t, scene);
}

ActionInterval* TransitionFadeUp::actionWithSize(const Size& size)
{
    return FadeOutUpTiles::create(_duration, size);
}

TransitionFadeDown* TransitionFadeDown::create(float t, Scene* scene)
{
    return makeTransition(new (std::nothrow) TransitionFadeDown(), t, scene);
}

ActionInterval* TransitionFadeDown::actionWithSize(const Size& size)
{
    // Like its siblings it returns an action that has not started; onEnter puts it into the
    // sequence that ends in finish.
    return FadeOutDownTiles::create(_duration, size);
}

} // namespace talp
