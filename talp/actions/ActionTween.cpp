/*
 * Turns the progress of a timed action into a float for a delegate target: starting fixes the
 * difference between the end values and each update reads it, so startWithTarget must run before
 * update.
 */
#include "talp/actions/ActionTween.h"

#include <new>

#include "talp/scene/Node.h"

namespace talp {

ActionTween* ActionTween::create(float duration, const std::string& key, float from, float to)
{
    auto* tween = new (std::nothrow) ActionTween();
    if (tween && tween->initWithDuration(duration, key, from, to)) {
        tween->autorelease();
        return tween;
    }
    delete tween;
    return nullptr;
}

bool ActionTween::initWithDuration(float duration, const std::string& key, float from, float to)
{
    if (!ActionInterval::initWithDuration(duration)) return false;
    _key = key;
    _from = from;
    _to = to;
    return true;
}

ActionTween* ActionTween::clone() const
{
    return ActionTween::create(_duration, _key, _from, _to);
}

ActionTween* ActionTween::reverse() const
{
    return ActionTween::create(_duration, _key, _to, _from);
}

void ActionTween::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _delta = _to - _from;
}

void ActionTween::update(float t)
{
    // Counting back from _to makes the value land on it at 1. From 10 to 30 at t 0.25: 30 - 20 *
    // 0.75 = 15.
    if (auto* delegate = dynamic_cast<ActionTweenDelegate*>(_target.get()))
        delegate->updateTweenAction(_to - _delta * (1 - t), _key);
}

} // namespace talp
