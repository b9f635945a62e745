/*
 * Shows the frames of an animation on a sprite as time passes. Initialisation turns the frames'
 * delay units into start times within one loop, as shares of its length; update folds the overall
 * progress into the current loop and shows the frames that have come due. _nextFrame carries the
 * position from one update to the next, so startWithTarget resets it together with the loop count.
 * The animation, the saved original frame and the event are held by references that the destructor
 * gives back.
 */
#include "talp/actions/Animate.h"

#include <cmath>
#include <new>

#include "talp/actions/ActionSupport.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/RefHold.h"
#include "talp/scene/Animation.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventCustom.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteFrame.h"

namespace talp {

const char* const Animate::FRAME_DISPLAYED_EVENT_NAME = "TPAnimationFrameDisplayedNotification";

Animate* Animate::create(Animation* animation)
{
    auto* animate = new (std::nothrow) Animate();
    if (animate && animate->initWithAnimation(animation)) {
        animate->autorelease();
        return animate;
    }
    delete animate;
    return nullptr;
}

Animate::~Animate()
{
    TP_SAFE_RELEASE(_animation);
    TP_SAFE_RELEASE(_origFrame);
    TP_SAFE_RELEASE(_frameDisplayedEvent);
}

bool Animate::initWithAnimation(Animation* animation)
{
    if (!animation) {
        return refuse("Animate: an animation is needed");
    }
    const float singleDuration = animation->getDuration();
    // The action spans all loops: an animation of 2 seconds with 3 loops lasts 6.
    if (!initWithDuration(singleDuration * animation->getLoops())) return false;

    _nextFrame = 0;
    setAnimation(animation);
    TP_SAFE_RELEASE_NULL(_origFrame);
    _executedLoops = 0;

    const auto& frames = animation->getFrames();
    _splitTimes.clear();
    _splitTimes.reserve(frames.size());
    const float totalUnits = animation->getTotalDelayUnits();
    const float newUnitOfTimeValue = totalUnits > 0.0f ? singleDuration / totalUnits : 0.0f;
    // A frame starts after the units of the frames before it, as a share of the total. Units 1, 2
    // and 1 with a total of 4 give 0, 0.25 and 0.75.
    float accumUnitsOfTime = 0.0f;
    for (AnimationFrame* frame : frames) {
        // A zero-length animation starts every frame at 0 rather than at NaN.
        const float value = singleDuration > 0.0f ? (accumUnitsOfTime * newUnitOfTimeValue) / singleDuration : 0.0f;
        accumUnitsOfTime += frame->getDelayUnits();
        _splitTimes.push_back(value);
    }
    return true;
}

void Animate::setAnimation(Animation* animation)
{
    if (_animation == animation) return;
    TP_SAFE_RETAIN(animation);
    TP_SAFE_RELEASE(_animation);
    _animation = animation;
}

Animate* Animate::clone() const
{
    return Animate::create(_animation->clone());
}

Animate* Animate::reverse() const
{
    Vector<AnimationFrame*> reversed(_animation->getFrames().size());
    for (auto it = _animation->getFrames().rbegin(); it != _animation->getFrames().rend(); ++it) {
        if (!*it) break;
        reversed.pushBack((*it)->clone());
    }
    Animation* animation = Animation::create(reversed, _animation->getDelayPerUnit(), _animation->getLoops());
    // create takes no restore flag, so it is carried over separately.
    animation->setRestoreOriginalFrame(_animation->getRestoreOriginalFrame());
    return Animate::create(animation);
}

void Animate::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    auto* sprite = dynamic_cast<Sprite*>(target);

    // A frame saved by an earlier run is dropped first, so stop can only put back what the sprite
    // showed at this start.
    TP_SAFE_RELEASE_NULL(_origFrame);
    if (_animation->getRestoreOriginalFrame() && sprite) {
        _origFrame = sprite->getSpriteFrame();
        TP_SAFE_RETAIN(_origFrame);
    }
    _nextFrame = 0;
    _executedLoops = 0;
}

void Animate::stop()
{
    // Needs _target, so it comes before the base class ends the action.
    if (_animation->getRestoreOriginalFrame() && _target && _origFrame) {
        if (auto* sprite = dynamic_cast<Sprite*>(_target.get())) sprite->setSpriteFrame(_origFrame);
    }
    ActionInterval::stop();
}

void Animate::update(float t)
{
    // Progress over all loops becomes progress within one: with 3 loops, 0.5 becomes 1.5, which is
    // loop 1 at 0.5. A t of 1 skips the folding, which would turn it into 0, so the remaining
    // frames still get shown.
    if (t < 1.0f) {
        t *= _animation->getLoops();
        const auto loopNumber = detail::saturated<unsigned int>(t);
        if (loopNumber > _executedLoops) {
            _nextFrame = 0;
            _executedLoops++;
        }
        t = fmodf(t, 1.0f);
    }

    auto* sprite = dynamic_cast<Sprite*>(_target.get());
    if (!sprite) return;

    if (!_animation) return;
    // A frame's listener is script code that may replace the animation, stop this action or
    // let the sprite go: all three are held for the loop, which ends once the animation changed.
    Animation* animation = _animation;
    RefHold heldAnimation(animation);
    RefHold heldSprite(sprite);
    RefHold self(this);
    const auto& frames = animation->getFrames();
    // A replaced animation may have more frames than there are split times.
    const auto count = std::min(static_cast<size_t>(frames.size()), _splitTimes.size());
    // A long step goes through the frames it passed in order, so their events are still posted:
    // with start times 0, 0.25 and 0.75, going on from frame 1 at t 0.8 shows frames 1 and 2.
    for (size_t i = static_cast<size_t>(_nextFrame); i < count && _animation == animation; i++) {
        if (_splitTimes[i] > t) break;

        AnimationFrame* frame = frames.at(static_cast<ssize_t>(i));
        sprite->setSpriteFrame(frame->getSpriteFrame());
        const ValueMap& userInfo = frame->getUserInfo();
        if (!userInfo.empty()) {
            if (!_frameDisplayedEvent) _frameDisplayedEvent = new EventCustom(FRAME_DISPLAYED_EVENT_NAME);
            _frameDisplayedEventInfo.target = _target;
            // A pointer into the frame, not a copy: a listener that needs the values later has to
            // copy them.
            _frameDisplayedEventInfo.userInfo = &userInfo;
            _frameDisplayedEvent->setUserData(&_frameDisplayedEventInfo);
            Director::getInstance()->getEventDispatcher()->dispatchEvent(_frameDisplayedEvent);
        }
        if (_animation == animation) _nextFrame = static_cast<int>(i) + 1;
    }
}

} // namespace talp
