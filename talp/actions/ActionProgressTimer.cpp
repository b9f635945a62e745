/*
 * Moves a ProgressTimer's percentage in a straight line between two values as time goes from 0 to
 * 1. Both actions share the same formula and differ in where _from comes from: ProgressTo reads it
 * off the timer on start, while ProgressFromTo is given it at init. The target's type is checked
 * on use, so a node of another kind causes no change and no error.
 */
#include "talp/actions/ActionProgressTimer.h"

#include <new>

#include "talp/scene/ProgressTimer.h"

namespace talp {

ProgressTo* ProgressTo::create(float duration, float percent)
{
    auto* action = new (std::nothrow) ProgressTo();
    if (action && action->initWithDuration(duration, percent)) {
        action->autorelease();
        return action;
    }
    delete action;
    return nullptr;
}

bool ProgressTo::initWithDuration(float duration, float percent)
{
    if (!ActionInterval::initWithDuration(duration)) return false;
    _to = percent;
    return true;
}

ProgressTo* ProgressTo::clone() const
{
    // The copy takes the end value but not _from, which it reads from its own target when started.
    return ProgressTo::create(_duration, _to);
}

ProgressTo* ProgressTo::reverse() const
{
    return nullptr;
}

void ProgressTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Only a progress timer has a percentage; any other node is left alone.
    if (auto* timer = dynamic_cast<ProgressTimer*>(target)) _from = timer->getPercentage();
}

void ProgressTo::update(float time)
{
    // From 20 to 80, time 0.5 gives 20 + 60 * 0.5 = 50. Nothing here clamps the result, so a time
    // past 1 overshoots _to.
    if (auto* timer = dynamic_cast<ProgressTimer*>(_target.get())) timer->setPercentage(_from + (_to - _from) * time);
}

ProgressFromTo* ProgressFromTo::create(float duration, float fromPercentage, float toPercentage)
{
    auto* action = new (std::nothrow) ProgressFromTo();
    if (action && action->initWithDuration(duration, fromPercentage, toPercentage)) {
        action->autorelease();
        return action;
    }
    delete action;
    return nullptr;
}

bool ProgressFromTo::initWithDuration(float duration, float fromPercentage, float toPercentage)
{
    if (!ActionInterval::initWithDuration(duration)) return false;
    _from = fromPercentage;
    _to = toPercentage;
    return true;
}

ProgressFromTo* ProgressFromTo::clone() const
{
    return ProgressFromTo::create(_duration, _from, _to);
}

ProgressFromTo* ProgressFromTo::reverse() const
{
    // Both ends are known up front, so swapping them is enough to run the same path backwards.
    return ProgressFromTo::create(_duration, _to, _from);
}

void ProgressFromTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
}

void ProgressFromTo::update(float time)
{
    if (auto* timer = dynamic_cast<ProgressTimer*>(_target.get())) timer->setPercentage(_from + (_to - _from) * time);
}

} // namespace talp
