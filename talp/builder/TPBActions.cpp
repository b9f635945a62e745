/*
 * Implements the timeline actions for frames, sounds, rotations and instant easing. The create
 * methods allocate without throwing, return null when that fails, and otherwise hand the action to
 * autoreleased. The rotations share one algorithm in TPBRotateTo, whose startWithTarget must run
 * before update; the X and Y variants replace just the reading and writing of the angle.
 */
#include "talp/builder/TPBActions.h"

#include <new>

#include "talp/actions/ActionSupport.h"
#include "talp/audio/SimpleAudioEngine.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteFrame.h"

using talp::detail::autoreleased;

namespace builder {

// ---------------------------------------------------------------- sprite frame

TPBSetSpriteFrame* TPBSetSpriteFrame::create(talp::SpriteFrame* spriteFrame)
{
    auto* action = new (std::nothrow) TPBSetSpriteFrame();
    if (!action) return nullptr;
    action->_spriteFrame = spriteFrame;
    // The action holds its own reference, released in the destructor, so the frame outlives the
    // wait until the action runs.
    if (spriteFrame) spriteFrame->retain();
    return autoreleased(action, true);
}

TPBSetSpriteFrame::~TPBSetSpriteFrame()
{
    if (_spriteFrame) _spriteFrame->release();
}

TPBSetSpriteFrame* TPBSetSpriteFrame::clone() const
{
    return create(_spriteFrame);
}

TPBSetSpriteFrame* TPBSetSpriteFrame::reverse() const
{
    // Setting a frame has no opposite, and the previous frame is not recorded, so the reverse sets
    // the same frame again.
    return clone();
}

void TPBSetSpriteFrame::update(float)
{
    // A target that is null or not a sprite is ignored.
    if (auto* sprite = dynamic_cast<talp::Sprite*>(_target.get())) sprite->setSpriteFrame(_spriteFrame);
}

// ---------------------------------------------------------------- sound

TPBSoundEffect* TPBSoundEffect::create(const std::string& soundFile)
{
    auto* action = new (std::nothrow) TPBSoundEffect();
    if (!action) return nullptr;
    action->_soundFile = soundFile;
    return autoreleased(action, true);
}

TPBSoundEffect* TPBSoundEffect::clone() const
{
    return create(_soundFile);
}

TPBSoundEffect* TPBSoundEffect::reverse() const
{
    return clone();
}

// The keyframe's pitch, pan and gain are not passed on: documents rely on plain playback.
void TPBSoundEffect::update(float)
{
    LegacyAudio::SimpleAudioEngine::getInstance()->playEffect(_soundFile.c_str(), false, 1.0f, 0.0f, 1.0f);
}

// ---------------------------------------------------------------- rotations

namespace {

// Shared by the three create methods; T must offer initWithDuration and setDestination. The
// destination is stored only after a successful init, and the outcome is passed on to
// autoreleased.
template <class T> T* makeRotation(float duration, float angle)
{
    auto* action = new (std::nothrow) T();
    if (!action) return nullptr;
    bool ok = action->initWithDuration(duration);
    if (ok) action->setDestination(angle);
    return autoreleased(action, ok);
}

} // namespace

TPBRotateTo* TPBRotateTo::create(float duration, float angle)
{
    return makeRotation<TPBRotateTo>(duration, angle);
}

TPBRotateTo* TPBRotateTo::clone() const
{
    // Start and difference are not copied, since startWithTarget works them out afresh for the
    // copy's target.
    return create(_duration, _dstAngle);
}

TPBRotateTo* TPBRotateTo::reverse() const
{
    // The start angle depends on the target at run time, so no reverse exists. Callers must expect
    // null, also from the X and Y variants, which inherit this.
    return nullptr;
}

void TPBRotateTo::startWithTarget(talp::Node* target)
{
    ActionInterval::startWithTarget(target);
    _startAngle = target ? currentAngle(target) : 0.0f;
    // From 350 to 10 the difference is -340, so update(0.5) applies 350 - 170 = 180.
    _diffAngle = _dstAngle - _startAngle;
}

void TPBRotateTo::update(float time)
{
    if (_target) applyAngle(_target, _startAngle + _diffAngle * time);
}

float TPBRotateTo::currentAngle(talp::Node* target) const
{
    return target->getRotation();
}

void TPBRotateTo::applyAngle(talp::Node* target, float angle) const
{
    target->setRotation(angle);
}

TPBRotateXTo* TPBRotateXTo::create(float duration, float angle)
{
    return makeRotation<TPBRotateXTo>(duration, angle);
}

TPBRotateXTo* TPBRotateXTo::clone() const
{
    // Overridden because the inherited clone would create a plain TPBRotateTo and turn both axes.
    return create(_duration, _dstAngle);
}

float TPBRotateXTo::currentAngle(talp::Node* target) const
{
    return target->getRotationSkewX();
}

void TPBRotateXTo::applyAngle(talp::Node* target, float angle) const
{
    target->setRotationSkewX(angle);
}

TPBRotateYTo* TPBRotateYTo::create(float duration, float angle)
{
    return makeRotation<TPBRotateYTo>(duration, angle);
}

TPBRotateYTo* TPBRotateYTo::clone() const
{
    return create(_duration, _dstAngle);
}

float TPBRotateYTo::currentAngle(talp::Node* target) const
{
    return target->getRotationSkewY();
}

void TPBRotateYTo::applyAngle(talp::Node* target, float angle) const
{
    target->setRotationSkewY(angle);
}

// ---------------------------------------------------------------- instant easing

TPBEaseInstant* TPBEaseInstant::create(talp::ActionInterval* action)
{
    auto* ease = new (std::nothrow) TPBEaseInstant();
    if (!ease) return nullptr;
    return autoreleased(ease, ease->initWithAction(action));
}

// The inner action is shared with the copy, not cloned.
TPBEaseInstant* TPBEaseInstant::clone() const
{
    return create(_inner);
}

TPBEaseInstant* TPBEaseInstant::reverse() const
{
    auto* inner = _inner ? dynamic_cast<talp::ActionInterval*>(_inner->reverse()) : nullptr;
    // An inner action without a reverse, such as TPBRotateTo, makes this null too.
    return inner ? create(inner) : nullptr;
}

void TPBEaseInstant::update(float time)
{
    // Time 0 already passes 1 to the inner action; just a negative time, say -0.1, gives 0 and so
    // the start value.
    if (_inner) _inner->update(time < 0.0f ? 0.0f : 1.0f);
}

} // namespace builder
