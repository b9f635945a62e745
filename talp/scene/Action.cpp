#include "talp/scene/Action.h"

#include <cfloat>
#include <cmath>

#include "talp/foundation/StringUtils.h"
#include "talp/scene/ActionManager.h"

namespace talp {

Action::Action() = default;

Action::~Action()
{
    ActionManager::forgetAction(this);
}

std::string Action::getDescription() const
{
    return StringUtils::format("<Action | Tag = %d", _tag);
}

Action* Action::clone() const
{
    return nullptr;
}

Action* Action::reverse() const
{
    return nullptr;
}

bool Action::isDone() const
{
    return true;
}

void Action::startWithTarget(Node* target)
{
    _originalTarget = _target = target;
}

void Action::stop()
{
    _target = nullptr;
}

void Action::step(float /*dt*/) {}

void Action::update(float /*time*/) {}

void ActionInstant::step(float /*dt*/)
{
    update(1.0f);
}

void ActionInstant::update(float /*time*/) {}

bool ActionInterval::initWithDuration(float d)
{
    _duration = d;
    // A zero duration would divide by zero when the time fraction is computed.
    if (_duration == 0.0f) _duration = FLT_EPSILON;
    _elapsed = 0.0f;
    _firstTick = true;
    return true;
}

bool ActionInterval::isDone() const
{
    return _elapsed >= _duration;
}

void ActionInterval::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    _elapsed = 0.0f;
    _firstTick = true;
}

void ActionInterval::step(float dt)
{
    if (_firstTick) {
        _firstTick = false;
        _elapsed = 0.0f;
    } else {
        _elapsed += dt;
    }

    float divisor = _duration < FLT_EPSILON ? FLT_EPSILON : _duration;
    float t = _elapsed / divisor;

    float updateDt;
    if (t >= 1.0f || std::isnan(t))
        updateDt = 1.0f;
    else if (t <= 0.0f)
        updateDt = 0.0f;
    else
        updateDt = t;
    update(updateDt);
}

void ActionInterval::setAmplitudeRate(float /*amp*/) {}

float ActionInterval::getAmplitudeRate()
{
    return 0.0f;
}

} // namespace talp
