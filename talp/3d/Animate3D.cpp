/*
 * Plays a stretch of an animation on a sprite's bones and cross-fades when another one starts on
 * the same sprite. startWithTarget pairs bones with curves and picks the state, step scales time
 * by the speed, and update advances the fade, then hands the evaluated values to the bones with
 * the action's weight. Three process-wide maps keyed by sprite record the actions fading in,
 * fading out and running. They hold plain pointers, so stop and the destructor must take the
 * action out of them.
 */
#include "talp/3d/Animate3D.h"

#include "talp/3d/Animation3D.h"
#include "talp/3d/Skeleton3D.h"
#include "talp/3d/Sprite3D.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace talp {

// Length of a fade in seconds; update divides by it, so it must stay above zero.
float Animate3D::s_transitionTime = 0.1f;

namespace {

using StateMap = std::unordered_map<Sprite3D*, Animate3D*>;

StateMap& fadeInAnimates()
{
    // Allocated once and never deleted, so an action destroyed during program exit can still
    // search it.
    static StateMap* map = new StateMap();
    return *map;
}

StateMap& fadeOutAnimates()
{
    static StateMap* map = new StateMap();
    return *map;
}

StateMap& runningAnimates()
{
    static StateMap* map = new StateMap();
    return *map;
}

} // namespace

Animate3D* Animate3D::create(Animation3D* animation)
{
    // Written as a negated comparison so that a NaN duration is refused as well.
    if (!animation || !(animation->getDuration() > 0.0f)) return nullptr;
    auto* action = new (std::nothrow) Animate3D();
    if (!action) return nullptr;
    action->_animation = animation;
    animation->retain();
    action->autorelease();
    action->setDuration(animation->getDuration());
    return action;
}

Animate3D* Animate3D::create(Animation3D* animation, float fromTime, float duration)
{
    if (!animation) return nullptr;
    const float full = animation->getDuration();
    // Divisions by the full length, and a range past the end plays nothing.
    if (!(full > 0.0f)) return nullptr;
    // For a 2 s animation, fromTime 1.5 and duration 1 leave min(0.5, 1) = 0.5 s, so _start
    // becomes 0.75 and _last 0.25.
    const float played = std::min(full - fromTime, duration);
    if (!(played > 0.0f)) return nullptr;
    Animate3D* action = create(animation);
    if (!action) return nullptr;
    action->_start = fromTime / full;
    action->_last = played / full;
    action->setDuration(played);
    return action;
}

Animate3D* Animate3D::createWithFrames(Animation3D* animation, int startFrame, int endFrame, float frameRate)
{
    if (!(frameRate > 0.0f)) return nullptr;
    const float perFrame = 1.0f / frameRate;
    // At 30 frames a second, frames 15 to 45 become a start of 0.5 s and a duration of 1 s.
    const float fromTime = perFrame * float(startFrame);
    const float duration = perFrame * float(endFrame - startFrame);
    return create(animation, fromTime, duration);
}

Animate3D::~Animate3D()
{
    forgetEverywhere();
    if (_animation) _animation->release();
    _boneCurves.clear();
}

void Animate3D::setSpeed(float speed)
{
    // The sign moves into _playReverse because step uses the magnitude alone: -2 plays backwards
    // at double speed.
    _absSpeed = std::fabs(speed);
    _playReverse = speed < 0.0f;
}

void Animate3D::setWeight(float weight)
{
    _weight = std::fabs(weight);
}

Animate3D* Animate3D::clone() const
{
    // create sets up the whole animation at default speed, so the range, speed and duration have
    // to be copied over it afterwards.
    Animate3D* copy = Animate3D::create(_animation);
    if (!copy) return nullptr;
    copy->_absSpeed = _absSpeed;
    copy->_weight = _weight;
    copy->_start = _start;
    copy->_last = _last;
    copy->_playReverse = _playReverse;
    copy->setDuration(_duration);
    copy->_elapsed = _elapsed;
    return copy;
}

Animate3D* Animate3D::reverse() const
{
    Animate3D* copy = clone();
    if (copy) copy->_playReverse = !copy->_playReverse;
    return copy;
}

void Animate3D::startWithTarget(Node* target)
{
    auto* sprite = dynamic_cast<Sprite3D*>(target);
    ActionInterval::startWithTarget(target);
    _boneCurves.clear();
    // Anything but a 3D sprite with bones runs without driving bones.
    if (!sprite) return;
    if (Skeleton3D* skeleton = sprite->getSkeleton()) {
        for (ssize_t i = 0; i < skeleton->getBoneCount(); ++i) {
            Bone3D* bone = skeleton->getBoneByIndex(unsigned(i));
            // Bones without a curve are left out, so update does not touch them. The curves belong
            // to _animation, which this action retains.
            if (Animation3D::Curve* curve = _animation->getBoneCurve(bone->getName())) _boneCurves[bone] = curve;
        }
    }

    StateMap& running = runningAnimates();
    auto it = running.find(sprite);
    if (it == running.end()) {
        running[sprite] = this;
        _state = Animate3DState::Running;
        _weight = 1.0f;
        return;
    }
    if (it->second == this) return;
    Animate3D* old = it->second;
    // The running record goes on naming the old action until the new one has finished fading in.
    fadeOutAnimates()[sprite] = old;
    old->_state = Animate3DState::FadeOut;
    old->_weight = 1.0f;
    old->_accTransTime = 0.0f;
    // Zero means no earlier update; the fade waits until there is a previous time to subtract.
    old->_lastTime = 0.0f;
    fadeInAnimates()[sprite] = this;
    _state = Animate3DState::FadeIn;
    _weight = 0.0f;
    _accTransTime = 0.0f;
    _lastTime = 0.0f;
}

void Animate3D::stop()
{
    // The record is found through _target, so this comes before the base class stops.
    removeFromStateMap();
    forgetEverywhere();
    ActionInterval::stop();
}

void Animate3D::step(float dt)
{
    ActionInterval::step(dt * _absSpeed);
}

void Animate3D::update(float t)
{
    if (!_target) return;
    auto* sprite = dynamic_cast<Sprite3D*>(_target.get());
    if (_state == Animate3DState::FadeIn && _lastTime > 0.0f) {
        // t runs over the action's duration, so the difference is turned into seconds: from 0.10
        // to 0.12 of a 2 s action adds 0.04 s, which raises the weight by 0.4 with a 0.1 s
        // transition.
        _accTransTime += (t - _lastTime) * getDuration();
        _weight = _accTransTime / s_transitionTime;
        if (_weight >= 1.0f) {
            _accTransTime = s_transitionTime;
            _weight = 1.0f;
            _state = Animate3DState::Running;
            if (sprite) {
                fadeInAnimates().erase(sprite);
                // Replaces the faded-out action in the running record.
                runningAnimates()[sprite] = this;
            }
        }
    } else if (_state == Animate3DState::FadeOut && _lastTime > 0.0f) {
        _accTransTime += (t - _lastTime) * getDuration();
        _weight = 1.0f - _accTransTime / s_transitionTime;
        if (_weight <= 0.0f) {
            _accTransTime = s_transitionTime;
            _weight = 0.0f;
            if (sprite) fadeOutAnimates().erase(sprite);
        }
    }
    _lastTime = t;

    if (!(_weight > 0.0f) || _boneCurves.empty()) return;
    const float u = _playReverse ? 1.0f - t : t;
    // Maps the action's progress into the animation's normalised range: with _start 0.75 and _last
    // 0.25, t = 0.5 gives 0.875. In reverse, t = 0 begins at the range's end.
    const float time = std::fma(u, _last, _start);
    for (auto& entry : _boneCurves) {
        auto* curve = static_cast<Animation3D::Curve*>(entry.second);
        float trans[3], rot[4], scale[3];
        // A pointer left null marks a component that has no curve.
        float* tp = nullptr;
        float* rp = nullptr;
        float* sp = nullptr;
        if (curve->translationCurve) {
            curve->translationCurve->evaluate(time, trans, EvaluateType::LINEAR);
            tp = trans;
        }
        if (curve->rotationCurve) {
            curve->rotationCurve->evaluate(time, rot, EvaluateType::QUAT_SLERP);
            rp = rot;
        }
        if (curve->scaleCurve) {
            curve->scaleCurve->evaluate(time, scale, EvaluateType::LINEAR);
            sp = scale;
        }
        entry.first->setAnimationValue(tp, rp, sp, this, _weight);
    }
}

void Animate3D::removeFromStateMap()
{
    auto* sprite = dynamic_cast<Sprite3D*>(_target.get());
    if (!sprite) return;
    switch (_state) {
    case Animate3DState::FadeIn:
        fadeInAnimates().erase(sprite);
        break;
    case Animate3DState::FadeOut:
        fadeOutAnimates().erase(sprite);
        break;
    default:
        runningAnimates().erase(sprite);
        break;
    }
}

void Animate3D::forgetEverywhere()
{
    // Searches by action instead of by sprite, so it works without a _target.
    for (StateMap* map : {&fadeInAnimates(), &fadeOutAnimates(), &runningAnimates()}) {
        for (auto it = map->begin(); it != map->end();) {
            if (it->second == this) {
                it = map->erase(it);
            } else {
                ++it;
            }
        }
    }
}

Animate3D* Animate3D::getRunningAnimate(Sprite3D* sprite)
{
    // During a cross-fade this is still the outgoing action.
    auto it = runningAnimates().find(sprite);
    return it == runningAnimates().end() ? nullptr : it->second;
}

} // namespace talp
