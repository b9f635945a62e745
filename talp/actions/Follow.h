// Keeps a followed node in the middle of the screen by moving the action's own
// target (usually the layer holding it), optionally clamped so that a world
// rectangle never leaves the screen. Runs until the followed node stops running.
#pragma once

#include "talp/foundation/Rect.h"
#include "talp/foundation/Vec2.h"
#include "talp/scene/Action.h"

namespace talp {

class Follow : public Action
{
public:
    // A zero rectangle means no boundary.
    static Follow* create(Node* followedNode, const Rect& rect = Rect::ZERO);
    ~Follow() override;

    bool isBoundarySet() const { return _boundarySet; }
    void setBoundarySet(bool value) { _boundarySet = value; }

    Follow* clone() const override;
    // Following has no opposite: the same follow again.
    Follow* reverse() const override;
    void step(float dt) override;
    bool isDone() const override;
    void stop() override;

    // The screen size is read here, once.
    bool initWithTarget(Node* followedNode, const Rect& rect = Rect::ZERO);

protected:
    Follow() = default;

    Node* _followedNode = nullptr;
    bool _boundarySet = false;
    bool _boundaryFullyCovered = false;
    Vec2 _halfScreenSize;
    Vec2 _fullScreenSize;
    float _leftBoundary = 0.0f;
    float _rightBoundary = 0.0f;
    float _topBoundary = 0.0f;
    float _bottomBoundary = 0.0f;
    Rect _worldRect;
};

} // namespace talp
