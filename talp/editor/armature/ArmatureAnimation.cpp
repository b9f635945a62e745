/*
 * Turns a movement's timing into running tweens and tells listeners what happened. Starting a
 * movement resolves its durations and loop mode, then starts the tween of each bone that has
 * frames in it. Every update advances the clock and then the tweens; both may queue events, which
 * are delivered after all of them have moved. When a movement that plays once completes, a running
 * list starts its next entry.
 */
#include "talp/editor/armature/ArmatureAnimation.h"

#include <cmath>

#include "talp/editor/armature/Armature.h"
#include "talp/editor/armature/Bone.h"
#include "talp/editor/armature/Tween.h"
#include "talp/foundation/RefHold.h"

namespace talp {
namespace studio {

ArmatureAnimation* ArmatureAnimation::create(Armature* armature)
{
    auto* animation = new (std::nothrow) ArmatureAnimation();
    if (animation && animation->init(armature)) {
        animation->autorelease();
        return animation;
    }
    delete animation;
    return nullptr;
}

ArmatureAnimation::~ArmatureAnimation()
{
    if (_animationData) _animationData->release();
    if (_userObject) _userObject->release();
}

bool ArmatureAnimation::init(Armature* armature)
{
    _armature = armature;
    _tweens.clear();
    return true;
}

void ArmatureAnimation::setAnimationData(AnimationData* data)
{
    // Setting the data already held changes no reference count; otherwise the new data is retained
    // before the old is released.
    if (data == _animationData) return;
    if (data) data->retain();
    if (_animationData) _animationData->release();
    _animationData = data;
}

void ArmatureAnimation::setUserObject(Ref* object)
{
    // The new object is retained first, so setting the current one again cannot free it.
    if (object) object->retain();
    if (_userObject) _userObject->release();
    _userObject = object;
}

ssize_t ArmatureAnimation::getMovementCount() const
{
    return _animationData ? _animationData->getMovementCount() : 0;
}

std::string ArmatureAnimation::getCurrentMovementID() const
{
    // A completed movement reports an empty name, although _movementId still holds it.
    return _isComplete ? std::string() : _movementId;
}

void ArmatureAnimation::pause()
{
    for (Tween* tween : _tweens)
        tween->pause();
    ProcessBase::pause();
}

void ArmatureAnimation::resume()
{
    for (Tween* tween : _tweens)
        tween->resume();
    ProcessBase::resume();
}

void ArmatureAnimation::stop()
{
    for (Tween* tween : _tweens)
        tween->stop();
    // Emptied so that later updates no longer advance these tweens; the next play collects its own
    // set.
    _tweens.clear();
    ProcessBase::stop();
}

void ArmatureAnimation::setSpeedScale(float scale)
{
    if (scale == _speedScale) return;
    _speedScale = scale;
    // The user's speed and the movement's own scale multiply: speed 2 on a movement scaled 0.5
    // runs at 1.
    _processScale = _movementData ? scale * _movementData->scale : scale;
    if (!_armature) return;
    for (auto& entry : _armature->getBoneDic()) {
        Bone* bone = entry.second;
        bone->getTween()->setProcessScale(_processScale);
        // The combined scale becomes the nested player's speed, which it multiplies again by the
        // scale of its own movement.
        if (bone->getChildArmature()) bone->getChildArmature()->getAnimation()->setSpeedScale(_processScale);
    }
}

void ArmatureAnimation::play(const std::string& name, int transitionDuration, int loop)
{
    if (!_animationData) return;
    MovementData* movement = _animationData->getMovement(name);
    // An unknown name changes nothing, so the current movement carries on.
    if (!movement) return;
    _movementData = movement;
    _rawDuration = movement->duration;
    _movementId = name;
    _processScale = _speedScale * movement->scale;

    // Values left at -1 fall back to the movement's data, and a stored tween duration of 0 means
    // the movement's raw length.
    if (transitionDuration == -1) transitionDuration = movement->transitionDuration;
    int tweenDuration = movement->tweenDuration == 0 ? _rawDuration : movement->tweenDuration;
    int easing = movement->easingType;
    if (loop < 0) loop = movement->loop ? 1 : 0;

    // Starting a movement by name ends a running list. playNextInMovementList sets the flag again
    // after its own call here.
    _playingMovementList = false;
    ProcessBase::play(transitionDuration, tweenDuration, loop, easing);

    // A movement of zero length holds one frame. The others begin with a blend-in phase, and
    // updateHandler switches them to the matching plain mode once that phase ends.
    if (_rawDuration == 0) {
        _loopType = LOOP_SINGLE_FRAME;
    } else {
        _loopType = loop ? LOOP_REPEAT_BLEND_IN : LOOP_ONCE_BLEND_IN;
        _tweenDuration = tweenDuration;
    }

    _tweens.clear();
    if (!_armature) return;
    for (auto& entry : _armature->getBoneDic()) {
        Bone* bone = entry.second;
        MovementBoneData* track = movement->getMovementBoneData(bone->getName());
        Tween* tween = bone->getTween();
        // Just the bones with frames join _tweens, so update and pause touch no others.
        if (track && !track->frames.empty()) {
            _tweens.pushBack(tween);
            track->duration = float(movement->duration);
            tween->play(track, transitionDuration, tweenDuration, loop, easing);
            tween->setProcessScale(_processScale);
            if (bone->getChildArmature()) bone->getChildArmature()->getAnimation()->setSpeedScale(_processScale);
        } else if (!bone->isIgnoreMovementBoneData()) {
            // A bone the movement leaves out loses its display and stops, unless it is marked to
            // ignore missing movement data and so keeps its current state.
            bone->getDisplayManager()->changeDisplayWithIndex(-1, false);
            tween->stop();
        }
    }
    // Applies the new pose at once instead of on the next frame. This also runs the player's own
    // update with no time passed, so events already queued can be delivered inside this call.
    _armature->update(0);
}

void ArmatureAnimation::playByIndex(int index, int transitionDuration, int loop)
{
    playWithIndex(index, transitionDuration, loop);
}

void ArmatureAnimation::playWithIndex(int index, int transitionDuration, int loop)
{
    // An index outside the movement list is ignored, and the current movement carries on.
    if (!_animationData || index < 0 || size_t(index) >= _animationData->movementNames.size()) return;
    play(_animationData->movementNames[size_t(index)], transitionDuration, loop);
}

void ArmatureAnimation::playWithNames(const std::vector<std::string>& names, int transitionDuration, bool loop)
{
    _movementList = names;
    _movementListLoop = loop;
    _movementListTransition = transitionDuration;
    _playingMovementList = true;
    _movementListIndex = 0;
    playNextInMovementList();
}

void ArmatureAnimation::playWithIndexes(const std::vector<int>& indexes, int transitionDuration, bool loop)
{
    std::vector<std::string> names;
    // Indexes out of range are dropped, so the list played may be shorter than the one given.
    if (_animationData)
        for (int index : indexes)
            if (index >= 0 && size_t(index) < _animationData->movementNames.size())
                names.push_back(_animationData->movementNames[size_t(index)]);
    playWithNames(names, transitionDuration, loop);
}

void ArmatureAnimation::gotoAndPlay(int frameIndex)
{
    if (!_movementData || frameIndex < 0 || frameIndex >= _movementData->duration) return;
    // Saved rather than simply cleared at the end, because a frame listener may call this while
    // the flag is already set.
    bool ignoring = _ignoringFrameEvents;
    _ignoringFrameEvents = true;
    _isPlaying = true;
    _isPause = false;
    _isComplete = false;
    gotoFrame(frameIndex);
    // A one-frame movement has no span to divide by: it sits at its start.
    int span = _movementData->duration - 1;
    // With a duration of 11 and _currentFrameIndex at 5, the percentage is 5 / 10 = 0.5; a phase
    // of 20 frames then puts _currentFrame at 10.
    _currentPercent = span > 0 ? float(_currentFrameIndex) / float(span) : 0.0f;
    _currentFrame = _phaseFrames * _currentPercent;
    for (Tween* tween : _tweens)
        tween->gotoAndPlay(frameIndex);
    if (_armature) _armature->update(0);
    _ignoringFrameEvents = ignoring;
}

void ArmatureAnimation::gotoAndPause(int frameIndex)
{
    // The jump comes first because it clears the pause state, which pause then sets for the player
    // and its tweens.
    gotoAndPlay(frameIndex);
    pause();
}

void ArmatureAnimation::playNextInMovementList()
{
    if (!_playingMovementList) return;
    if (_movementListLoop) {
        if (!_movementList.empty()) {
            // Loop 0 makes each entry play once, and it is that completion that brings the next
            // one in. For a looping list of three, the index runs 0, 1, 2, 0.
            play(_movementList[_movementListIndex], _movementListTransition, 0);
            _movementListIndex = (_movementListIndex + 1) % _movementList.size();
        }
    } else if (_movementListIndex < _movementList.size()) {
        play(_movementList[_movementListIndex], _movementListTransition, 0);
        ++_movementListIndex;
    }
    // play cleared this flag, and without setting it again the list would end after one entry.
    _playingMovementList = true;
}

void ArmatureAnimation::updateHandler()
{
    if (_currentPercent < 1) return;
    switch (_loopType) {
    case LOOP_ONCE:
        _currentPercent = 1;
        _isComplete = true;
        _isPlaying = false;
        // Queued before the next entry starts, because play overwrites _movementId and the event
        // must name the movement that finished.
        queueMovementEvent(_armature, MOVEMENT_COMPLETE, _movementId);
        playNextInMovementList();
        break;
    case LOOP_ONCE_BLEND_IN:
        _loopType = LOOP_ONCE;
        // Frames past the end of the blend-in carry into the movement: at 1.25 of an 8-frame
        // blend, 0.25 * 8 = 2 frames are over, and a 20-frame tween continues at 2 / 20 = 0.1.
        _currentFrame = (_currentPercent - 1) * _phaseFrames;
        _currentPercent = _tweenDuration > 0 ? _currentFrame / _tweenDuration : 1.0f;
        if (_currentPercent >= 1) break;
        _phaseFrames = _tweenDuration;
        queueMovementEvent(_armature, MOVEMENT_START, _movementId);
        break;
    case LOOP_REPEAT_BLEND_IN:
        _loopType = LOOP_REPEAT;
        _currentPercent = std::fmod(_currentPercent, 1.0f);
        // The remainder is taken with the blend-in length, so it has to come before _phaseFrames
        // changes to the tween length. At least 1 is stored there, which keeps later divisions
        // valid.
        _currentFrame = _phaseFrames > 0 ? std::fmod(_currentFrame, float(_phaseFrames)) : 0.0f;
        _phaseFrames = _tweenDuration > 0 ? _tweenDuration : 1;
        queueMovementEvent(_armature, MOVEMENT_START, _movementId);
        break;
    default:
        // Keeps the overshoot so that loops do not drift: frame 23 of a 20-frame phase goes on at
        // 3.
        _currentFrame = _phaseFrames > 0 ? std::fmod(_currentFrame, float(_phaseFrames)) : 0.0f;
        queueMovementEvent(_armature, MOVEMENT_LOOP_COMPLETE, _movementId);
        break;
    }
}

void ArmatureAnimation::update(float dt)
{
    // The clock runs before the tweens, so a movement started by updateHandler has already
    // replaced _tweens when the loop below begins.
    ProcessBase::update(dt);
    for (Tween* tween : _tweens)
        tween->update(dt);
    if (_frameEvents.empty() && _movementEvents.empty()) return;
    // Keep the armature to the end of the frame even if a listener removes it.
    if (_armature) {
        _armature->retain();
        _armature->autorelease();
    }
    // The listeners are copied, as one may replace itself; the animation is held too, as one may
    // give the armature another.
    RefHold self(this);
    while (!_frameEvents.empty()) {
        FrameEvent event = _frameEvents.front();
        // Taken off the queue before the listener runs, so a nested update cannot deliver it
        // again. Events queued meanwhile are handled by the same loop.
        _frameEvents.pop_front();
        auto* bone = static_cast<Bone*>(event.bone.get());
        if (!bone) continue;
        RefHold held(bone);
        // Raised while the listener runs, so that code asking isIgnoringFrameEvents can tell that
        // a frame event is being handled.
        _ignoringFrameEvents = true;
        if (auto listener = _frameListener)
            listener(bone, event.frameEventName, event.originFrameIndex, event.currentFrameIndex);
        _ignoringFrameEvents = false;
    }
    while (!_movementEvents.empty()) {
        MovementEvent event = _movementEvents.front();
        _movementEvents.pop_front();
        if (auto listener = _movementListener) listener(event.armature, event.movementType, event.movementID);
    }
}

void ArmatureAnimation::queueMovementEvent(Armature* armature, MovementEventType type, const std::string& movementId)
{
    // With no listener nothing is stored, so events from before a listener was set are not
    // delivered later.
    if (!_movementListener) return;
    _movementEvents.push_back({armature, type, movementId});
}

void ArmatureAnimation::queueFrameEvent(Bone* bone, const std::string& eventName, int keyFrameIndex, int playedFrame)
{
    if (!_frameListener) return;
    _frameEvents.push_back({WeakRef(bone), eventName, keyFrameIndex, playedFrame});
}

} // namespace studio
} // namespace talp
