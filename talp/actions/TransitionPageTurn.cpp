/*
 * Plays a page turn on grid proxies standing in for the two scenes. onEnter points the proxies at
 * the scenes and runs the grid action on one of them: the outgoing one going forwards, the
 * incoming one going backwards. draw visits both proxies in the chosen order, and onExit detaches
 * them again. The transition holds a reference to both proxies from its constructor to its
 * destructor.
 */
#include "talp/actions/TransitionPageTurn.h"

#include "talp/actions/ActionGrid.h"
#include "talp/actions/ActionInstant.h"
#include "talp/actions/ActionInterval.h"
#include "talp/actions/ActionPageTurn3D.h"
#include "talp/scene/Director.h"
#include "talp/scene/NodeGrid.h"

namespace talp {

TransitionPageTurn* TransitionPageTurn::create(float t, Scene* scene, bool backwards)
{
    TransitionPageTurn* transition = new (std::nothrow) TransitionPageTurn();
    if (transition && transition->initWithDuration(t, scene, backwards)) {
        transition->autorelease();
        return transition;
    }
    if (transition) transition->release();
    return nullptr;
}

TransitionPageTurn::TransitionPageTurn()
{
    _inSceneProxy = NodeGrid::create();
    _outSceneProxy = NodeGrid::create();
    TP_SAFE_RETAIN(_inSceneProxy);
    TP_SAFE_RETAIN(_outSceneProxy);
}

TransitionPageTurn::~TransitionPageTurn()
{
    TP_SAFE_RELEASE(_inSceneProxy);
    TP_SAFE_RELEASE(_outSceneProxy);
}

bool TransitionPageTurn::initWithDuration(float t, Scene* scene, bool backwards)
{
    // Stored first: the base initialisation chooses the draw order from it.
    _back = backwards;
    return TransitionScene::initWithDuration(t, scene);
}

void TransitionPageTurn::chooseDrawOrder()
{
    _isInSceneOnTop = _back;
}

ActionInterval* TransitionPageTurn::actionWithSize(const Size& vector)
{
    // Backwards is the same turn played in reversed time, so the page lands instead of lifting.
    if (_back) return ReverseTime::create(PageTurn3D::create(_duration, vector));
    return PageTurn3D::create(_duration, vector);
}

void TransitionPageTurn::onEnter()
{
    TransitionScene::onEnter();
    _inSceneProxy->setTarget(_inScene);
    _outSceneProxy->setTarget(_outScene);
    // The proxies are not added as children here, so they are entered, drawn and left by hand.
    _inSceneProxy->onEnter();
    _outSceneProxy->onEnter();

    const Size s = Director::getInstance()->getWinSize();
    // The longer side gets 16 cells: 1024 by 768 is cut into squares of 64. Equal sides take the
    // 12 by 16 grid.
    const Size gridSize = s.width > s.height ? Size(16, 12) : Size(12, 16);
    ActionInterval* action = actionWithSize(gridSize);

    auto finish = CallFunc::create(TP_CALLBACK_0(TransitionScene::finish, this));
    if (_back) {
        // Hidden until Show starts the sequence, so the incoming page is not seen flat before its
        // turn begins.
        _inSceneProxy->setVisible(false);
        runOwnAction(_inSceneProxy, Sequence::create(Show::create(), action, finish, StopGrid::create(), nullptr));
    } else {
        runOwnAction(_outSceneProxy, Sequence::create(action, finish, StopGrid::create(), nullptr));
    }
}

void TransitionPageTurn::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Scene::draw(renderer, transform, flags);
    // The proxy visited last is the one meant to lie on top.
    if (_isInSceneOnTop) {
        _outSceneProxy->visit(renderer, transform, flags);
        _inSceneProxy->visit(renderer, transform, flags);
    } else {
        _inSceneProxy->visit(renderer, transform, flags);
        _outSceneProxy->visit(renderer, transform, flags);
    }
}

void TransitionPageTurn::onExit()
{
    _outSceneProxy->setTarget(nullptr);
    _inSceneProxy->setTarget(nullptr);
    _outSceneProxy->onExit();
    _inSceneProxy->onExit();
    TransitionScene::onExit();
}

} // namespace talp
