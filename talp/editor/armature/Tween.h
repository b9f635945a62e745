// Plays one bone's track of the current movement: finds the key frames around
// the play position, eases the local progress and writes the interpolated
// values into the bone's tween data.
#pragma once

#include "talp/editor/armature/ArmatureDatas.h"
#include "talp/editor/armature/ProcessBase.h"

namespace talp {
namespace studio {

// Couples the timing inherited from ProcessBase with the key frames of a track. play or a goto
// call sets the position, then updateHandler drives the protected steps: seekKeyFrames chooses a
// segment, setTweenEnds prepares its ends and applyTween writes the pose.
class ArmatureAnimation;
class Bone;

constexpr int EASING_CUSTOM = -1;
constexpr int EASING_LINEAR = 0;
// Not a curve: seekKeyFrames returns the progress uncurved, and updateHandler replaces it with 0.
constexpr int EASING_HOLD = 10000;

class Tween : public ProcessBase
{
public:
    static Tween* create(Bone* bone);
    Tween() = default;
    ~Tween() override;

    virtual bool init(Bone* bone);
    virtual void play(MovementBoneData* track, int transitionDuration, int tweenDuration, int loop, int easingType);
    virtual void gotoAndPlay(int frameIndex);
    virtual void gotoAndPause(int frameIndex);
    // Swaps the pointer only; play also resets the cached segment and the durations.
    virtual void setMovementBoneData(MovementBoneData* track) { _movementBoneData = track; }
    virtual const MovementBoneData* getMovementBoneData() const { return _movementBoneData; }
    using ProcessBase::play;

    void setAnimation(ArmatureAnimation* animation) { _animation = animation; }
    ArmatureAnimation* getAnimation() const { return _animation; }

protected:
    void updateHandler() override;
    virtual float seekKeyFrames(float percent);
    virtual void setTweenEnds(FrameData* from, FrameData* to, bool limit = true);
    virtual FrameData* applyTween(float percent, FrameData* target = nullptr);
    virtual void applyTweenColor(float percent, FrameData* target);
    virtual void enterKeyFrame(FrameData* frame);

    MovementBoneData* _movementBoneData = nullptr;
    // Borrowed from the bone, unlike the two frames below, which the destructor deletes.
    FrameData* _tweenData = nullptr;
    FrameData* _startFrame = nullptr;
    FrameData* _deltaFrame = nullptr;
    Bone* _bone = nullptr;
    int _frameEasingType = 0;
    // Length and start count in key frame indices, not in percent; length 0 forces a new search.
    int _segmentLength = 0;
    int _segmentStart = 0;
    int _fromIndex = 0;
    int _toIndex = 0;
    ArmatureAnimation* _animation = nullptr;
    // Set once the last key frame is reached, so that its events are not queued again on each
    // later update.
    bool _pastLastFrame = false;
};

} // namespace studio
} // namespace talp
