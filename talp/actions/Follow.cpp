/*
 * Moves the target opposite to the followed node on each step, so that the node stays at
 * mid-screen. Initialisation turns the world rectangle into limits for the target's position, and
 * step clamps to them. The followed node is retained until the destructor, so isDone can still ask
 * it whether it is running after it has left the scene.
 */
#include "talp/actions/Follow.h"

#include <new>
#include <utility>

#include "talp/foundation/Log.h"
#include "talp/foundation/Macros.h"
#include "talp/scene/Director.h"
#include "talp/scene/Node.h"

namespace talp {

namespace {

float clampBetween(float value, float lower, float upper)
{
    if (lower > upper) std::swap(lower, upper);
    if (value < lower) return lower;
    if (value < upper) return value;
    return upper;
}

} // namespace

Follow* Follow::create(Node* followedNode, const Rect& rect)
{
    auto* follow = new (std::nothrow) Follow();
    if (follow && follow->initWithTarget(followedNode, rect)) {
        follow->autorelease();
        return follow;
    }
    delete follow;
    return nullptr;
}

Follow::~Follow()
{
    TP_SAFE_RELEASE(_followedNode);
}

bool Follow::initWithTarget(Node* followedNode, const Rect& rect)
{
    if (!followedNode) {
        return refuse("Follow: a followed node is needed");
    }
    // Retained before the old one is released, so passing the same node again cannot free it.
    followedNode->retain();
    TP_SAFE_RELEASE(_followedNode);
    _followedNode = followedNode;
    _worldRect = rect;
    _boundarySet =
        !(rect.origin.x == 0.0f && rect.origin.y == 0.0f && rect.size.width == 0.0f && rect.size.height == 0.0f);
    _boundaryFullyCovered = false;

    const Size winSize = Director::getInstance()->getWinSize();
    _fullScreenSize = Vec2(winSize.width, winSize.height);
    _halfScreenSize = _fullScreenSize * 0.5f;

    if (_boundarySet) {
        // The limits apply to the target, which moves against the node, hence the minus signs. A
        // screen 480 wide and a world from 0 to 1000 give -520 to 0; a node at 900 asks for 240 -
        // 900 = -660 and gets -520.
        _leftBoundary = -((rect.origin.x + rect.size.width) - _fullScreenSize.x);
        _rightBoundary = -rect.origin.x;
        _topBoundary = -rect.origin.y;
        _bottomBoundary = -((rect.origin.y + rect.size.height) - _fullScreenSize.y);

        // A world smaller than the screen is centred on that axis.
        if (_rightBoundary < _leftBoundary) _rightBoundary = _leftBoundary = (_leftBoundary + _rightBoundary) / 2;
        if (_topBoundary < _bottomBoundary) _topBoundary = _bottomBoundary = (_topBoundary + _bottomBoundary) / 2;

        // Each axis has a single position left, so step returns without moving the target.
        if (_topBoundary == _bottomBoundary && _leftBoundary == _rightBoundary) _boundaryFullyCovered = true;
    }
    return true;
}

Follow* Follow::clone() const
{
    return Follow::create(_followedNode, _worldRect);
}

Follow* Follow::reverse() const
{
    return clone();
}

void Follow::step(float /*dt*/)
{
    if (!_target) return;
    if (_boundarySet) {
        if (_boundaryFullyCovered) return;
        const Vec2 p = _halfScreenSize - _followedNode->getPosition();
        _target->setPosition(
            Vec2(clampBetween(p.x, _leftBoundary, _rightBoundary), clampBetween(p.y, _bottomBoundary, _topBoundary)));
    } else {
        _target->setPosition(_halfScreenSize - _followedNode->getPosition());
    }
}

bool Follow::isDone() const
{
    return !_followedNode->isRunning();
}

void Follow::stop()
{
    Action::stop();
}

} // namespace talp
