/*
 * Moves a bone's tween data along its track, as a start frame plus a percentage of a delta frame.
 * play sets up the blend-in from the current pose, and updateHandler turns the inherited play
 * position into a progress, handling the change from blend-in to body and the end of the track. In
 * the body, seekKeyFrames picks the surrounding key frames, setTweenEnds loads them into the start
 * and delta frames, and applyTween writes the result. The segment fields cache the current pair of
 * key frames, so they must be cleared whenever the position jumps.
 */
#include "talp/editor/armature/Tween.h"

#include <cmath>

#include "talp/actions/TweenFunction.h"
#include "talp/editor/armature/Armature.h"
#include "talp/editor/armature/ArmatureAnimation.h"
#include "talp/editor/armature/Bone.h"
#include "talp/editor/armature/DisplayManager.h"
#include "talp/editor/armature/TransformHelper.h"

namespace talp {
namespace studio {

Tween* Tween::create(Bone* bone)
{
    auto* tween = new (std::nothrow) Tween();
    if (tween && tween->init(bone)) {
        tween->autorelease();
        return tween;
    }
    delete tween;
    return nullptr;
}

Tween::~Tween()
{
    delete _startFrame;
    delete _deltaFrame;
}

// The bone must not be null. The start and delta frames belong to the tween, while the tween data
// is borrowed from the bone and so is not deleted in the destructor. Display index -1 means no
// display until play sets one.
bool Tween::init(Bone* bone)
{
    delete _startFrame;
    delete _deltaFrame;
    _startFrame = new FrameData();
    _deltaFrame = new FrameData();
    _bone = bone;
    _tweenData = bone->getTweenData();
    _tweenData->displayIndex = -1;
    _animation = bone->getArmature() ? bone->getArmature()->getAnimation() : nullptr;
    return true;
}

void Tween::play(MovementBoneData* track, int transitionDuration, int tweenDuration, int loop, int easingType)
{
    ProcessBase::play(transitionDuration, tweenDuration, loop, easingType);
    _loopType = loop ? LOOP_REPEAT_BLEND_IN : LOOP_ONCE_BLEND_IN;
    // An empty segment at index 0 makes the next seekKeyFrames search from the first key frame.
    _segmentLength = _segmentStart = _fromIndex = _toIndex = 0;

    // Compared before the member is overwritten; a replay of the same track starts at its first
    // key frame instead of blending from the current pose.
    bool sameTrack = track == _movementBoneData;
    _movementBoneData = track;
    _rawDuration = int(track->duration);

    FrameData* first = track->getFrameData(0);
    // The blend-in may enter the tween data itself as its starting key frame, so it has to carry
    // the first key frame's display already.
    _tweenData->displayIndex = first->displayIndex;

    Armature* armature = _bone->getArmature();
    // From this data version on, the pose is made relative to the bone's own data. Subtracting
    // scale 1.5 from 1.5 leaves 0, and the added 1 turns that into the neutral scale.
    if (armature && armature->getArmatureData() && armature->getArmatureData()->version >= 0.3f) {
        TransformHelper::subtractTransformData(*_tweenData, *_bone->getBoneData());
        _tweenData->scaleX += 1;
        _tweenData->scaleY += 1;
    }

    if (_rawDuration == 0) {
        _loopType = LOOP_SINGLE_FRAME;
        setTweenEnds(transitionDuration == 0 ? first : _tweenData, first);
        _frameEasingType = EASING_LINEAR;
    } else if (track->frames.size() > 1) {
        _tweenDuration = int(tweenDuration * track->scale);
        // A delayed looping track starts out of phase: with delay 0.25 the blend-in heads for the
        // pose at 0.75 of the track, not for the first key frame. The delta frame serves as
        // scratch space for that pose.
        if (loop && track->delay != 0) {
            float local = seekKeyFrames(1 - track->delay);
            applyTween(local, _deltaFrame);
            setTweenEnds(_tweenData, _deltaFrame);
        } else {
            setTweenEnds(sameTrack || transitionDuration == 0 ? first : _tweenData, first);
        }
    }
    // Puts the starting pose on the bone at once, without waiting for an update.
    applyTween(0);
}

void Tween::gotoAndPlay(int frameIndex)
{
    ProcessBase::gotoFrame(frameIndex);
    _segmentLength = _segmentStart = _fromIndex = _toIndex = 0;
    _isPlaying = true;
    _isPause = false;
    _isComplete = false;
    // The inverse of the time computation in seekKeyFrames: frame 5 of a track of 11 gives 5 / 10
    // = 0.5. Tracks of at most one frame use 0, which avoids a division by zero.
    _currentPercent = _rawDuration > 1 ? float(_currentFrameIndex) / float(_rawDuration - 1) : 0.0f;
    _currentFrame = _phaseFrames * _currentPercent;
}

void Tween::gotoAndPause(int frameIndex)
{
    gotoAndPlay(frameIndex);
    // Has to come second, because gotoAndPlay clears the pause flag.
    pause();
}

void Tween::updateHandler()
{
    bool seekDone = false;
    float progress = 0;
    if (_currentPercent >= 1) {
        switch (_loopType) {
        case LOOP_ONCE_BLEND_IN:
            _loopType = LOOP_ONCE;
            if (_tweenDuration >= 1) {
                // Carries the time beyond the blend-in over to the body: percent 1.2 of 10
                // blend-in frames is 2 frames, which in a body of 40 is percent 0.05. If the rest
                // already fills the body, the track ends right here.
                _currentPercent = (_currentPercent - 1) * _phaseFrames / _tweenDuration;
                if (_currentPercent < 1) {
                    _phaseFrames = _tweenDuration;
                    _currentFrame = _currentPercent * _tweenDuration;
                    _segmentLength = _segmentStart = _fromIndex = _toIndex = 0;
                    break;
                }
            }
            _currentPercent = 1;
            _isComplete = true;
            _isPlaying = false;
            progress = seekKeyFrames(1);
            seekDone = true;
            break;
        case LOOP_ONCE:
            _currentPercent = 1;
            _isComplete = true;
            _isPlaying = false;
            progress = seekKeyFrames(1);
            seekDone = true;
            break;
        case LOOP_REPEAT_BLEND_IN:
            _loopType = LOOP_REPEAT;
            // At least 1, since the delayed start divides by it. With 40 frames and delay 0.25 the
            // loop begins at frame 30, percent 0.75; time left over from the blend-in is dropped.
            _phaseFrames = _tweenDuration > 0 ? _tweenDuration : 1;
            if (_movementBoneData->delay != 0) {
                _currentFrame = (1 - _movementBoneData->delay) * _phaseFrames;
                _currentPercent = _currentFrame / _phaseFrames;
            } else {
                _currentFrame = 0;
                _currentPercent = 0;
            }
            _segmentLength = _segmentStart = _fromIndex = _toIndex = 0;
            break;
        default:
            // Wraps the frame counter alone, 43 of 40 becoming 3; the percent of this update stays
            // above 1.
            _currentFrame = _phaseFrames > 0 ? std::fmod(_currentFrame, float(_phaseFrames)) : 0.0f;
            break;
        }
    }
    if (!seekDone) {
        progress = _currentPercent;
        // Negative loop types do not walk the key frames; they move between the ends that play
        // set. Halfway, the sine gives about 0.71 instead of 0.5.
        if (_loopType < 0 && progress < 1) {
            // The blend-in eases out.
            _currentPercent = float(std::sin(double(progress) * 3.141592653589793 / 2));
            progress = _currentPercent;
        } else if (_loopType >= 0) {
            progress = seekKeyFrames(progress);
        }
    }
    // A held segment shows its key frame's pose, whatever the last update left.
    applyTween(_frameEasingType == EASING_HOLD ? 0.0f : progress);
}

// Returns the progress inside the segment that holds the percentage. For key frames at 0, 8 and 20
// and a raw duration of 21, percent 0.5 is time 10: the walk stops at the segment from 8 to 20 and
// returns 2 / 12, about 0.17, before easing. The track needs at least one key frame.
float Tween::seekKeyFrames(float percent)
{
    auto& frames = _movementBoneData->frames;
    int count = int(frames.size());
    if (percent > 1 && _movementBoneData->delay != 0) percent = std::fmod(percent, 1.0f);
    float playedTime = float(_rawDuration - 1) * percent;

    if (playedTime < _segmentStart || playedTime >= _segmentStart + _segmentLength) {
        FrameData* first = frames.at(0);
        FrameData* last = frames.at(count - 1);
        // Before the first key frame its pose is held; both ends are the same frame, so the
        // returned percent has nothing to move.
        if (playedTime < first->frameIndex) {
            setTweenEnds(first, first);
            return _currentPercent;
        }
        if (playedTime >= last->frameIndex) {
            // The first seek past the last key frame still takes the walk below, so that the
            // events of key frames not yet reached are queued. Later seeks just hold the last
            // pose.
            if (_pastLastFrame) {
                setTweenEnds(last, last);
                return _currentPercent;
            }
            _pastLastFrame = true;
        } else {
            _pastLastFrame = false;
        }

        FrameData* from = nullptr;
        FrameData* to = nullptr;
        // Bounded: one lap of the track reaches any played time.
        for (int steps = 0; steps <= count; ++steps) {
            // The walk resumes at the end of the previous segment and wraps at the end of the
            // track, so a long time step still queues the events of the key frames it jumps over.
            _fromIndex = _toIndex;
            from = frames.at(_fromIndex);
            _segmentStart = from->frameIndex;
            _toIndex = _fromIndex + 1;
            if (_toIndex >= count) _toIndex = 0;
            to = frames.at(_toIndex);
            if (!from->eventName.empty() && _animation && !_animation->isIgnoringFrameEvents())
                _animation->queueFrameEvent(_bone, from->eventName, from->frameIndex, int(playedTime));
            // Past the end the walk must stop at the last key frame: its successor is the first
            // one, whose index is not greater, so the test below would not stop there.
            if (playedTime == from->frameIndex || (_pastLastFrame && _fromIndex == count - 1)) break;
            if (!(playedTime < from->frameIndex || playedTime >= to->frameIndex)) break;
        }
        _segmentLength = to->frameIndex - from->frameIndex;
        _frameEasingType = from->easingType;
        setTweenEnds(from, to, false);
    }

    // The length is 0 when both key frames share an index, as in a track with a single key frame.
    float local = _segmentLength != 0 ? (playedTime - _segmentStart) / _segmentLength : 0.0f;
    // A key frame's own easing goes before the one given to play, which applies where the key
    // frame is linear.
    int easing = _frameEasingType != EASING_LINEAR ? _frameEasingType : _easingType;
    if (easing != EASING_LINEAR && easing != EASING_HOLD && !_pastLastFrame)
        local = curveByType(easing, local, _startFrame->easingParameters);
    return local;
}

void Tween::setTweenEnds(FrameData* from, FrameData* to, bool limit)
{
    // A negative display index means nothing is shown. When a display appears or vanishes, the
    // visible frame's values are held instead of being blended with those of the hidden one.
    if (from->displayIndex < 0 && to->displayIndex >= 0) {
        _startFrame->copy(to);
        _deltaFrame->subtract(to, to, limit);
    } else if (to->displayIndex < 0 && from->displayIndex >= 0) {
        _startFrame->copy(from);
        _deltaFrame->subtract(to, to, limit);
    } else {
        _startFrame->copy(from);
        _deltaFrame->subtract(from, to, limit);
    }
    // The flag is set back to true because the tween data can be the start of a later blend-in,
    // which applyTween would otherwise freeze at 0.
    if (!from->isTween) {
        _tweenData->copy(from);
        _tweenData->isTween = true;
    }
    enterKeyFrame(from);
}

// Each value is read before it is overwritten, so the target may be the delta frame itself, as in
// play. A start frame that does not tween keeps its pose for the whole segment.
FrameData* Tween::applyTween(float percent, FrameData* target)
{
    if (!target) target = _tweenData;
    if (!_startFrame->isTween) percent = 0;
    target->x = _startFrame->x + percent * _deltaFrame->x;
    target->y = _startFrame->y + percent * _deltaFrame->y;
    target->skewX = _startFrame->skewX + percent * _deltaFrame->skewX;
    target->skewY = _startFrame->skewY + percent * _deltaFrame->skewY;
    target->scaleX = _startFrame->scaleX + percent * _deltaFrame->scaleX;
    target->scaleY = _startFrame->scaleY + percent * _deltaFrame->scaleY;
    _bone->setTransformDirty(true);
    if (_deltaFrame->hasColor) applyTweenColor(percent, target);
    return target;
}

void Tween::applyTweenColor(float percent, FrameData* target)
{
    // The conversion drops the fraction: from 255 with a delta of -255, percent 0.5 gives 127.
    target->a = int(_startFrame->a + percent * _deltaFrame->a);
    target->r = int(_startFrame->r + percent * _deltaFrame->r);
    target->g = int(_startFrame->g + percent * _deltaFrame->g);
    target->b = int(_startFrame->b + percent * _deltaFrame->b);
    _bone->updateColor();
}

// Applies what switches at a key frame instead of being interpolated: display, z order, blend
// function and a child armature's movement. A display forced on the display manager is left alone.
void Tween::enterKeyFrame(FrameData* frame)
{
    if (!frame) return;
    DisplayManager* displays = _bone->getDisplayManager();
    if (!displays->isForceChangeDisplay()) displays->changeDisplayWithIndex(frame->displayIndex, false);
    _tweenData->zOrder = frame->zOrder;
    _bone->updateZOrder();
    _bone->setBlendFunc(frame->blendFunc);
    Armature* child = _bone->getChildArmature();
    if (child && !frame->movementName.empty()) child->getAnimation()->play(frame->movementName, -1, -1);
}

} // namespace studio
} // namespace talp
