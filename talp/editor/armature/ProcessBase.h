// The playback clock shared by the armature's player and each bone's tween:
// elapsed seconds become a frame position and a progress through the phase.
#pragma once

#include "talp/foundation/Ref.h"

namespace talp {
namespace studio {

enum LoopType
{
    LOOP_SINGLE_FRAME = -4, // the movement has a raw duration of 0
    LOOP_ONCE_BLEND_IN = -3,
    LOOP_REPEAT_BLEND_IN = -2,
    LOOP_REPEAT_BACK_BLEND_IN = -1,
    LOOP_REPEAT = 0,
    LOOP_REPEAT_BACK = 1,
    LOOP_ONCE = 2, // ends when its progress reaches 1
};

class ProcessBase : public Ref
{
public:
    ProcessBase() = default;
    ~ProcessBase() override = default;

    virtual void play(int transitionDuration, int tweenDuration, int loop, int easingType);
    virtual void pause();
    virtual void resume();
    virtual void stop();
    virtual void update(float dt);
    virtual int getCurrentFrameIndex();
    virtual void setProcessScale(float scale) { _processScale = scale; }
    virtual float getProcessScale() const { return _processScale; }
    virtual void setIsPause(bool pause) { _isPause = pause; }
    virtual bool isPause() const { return _isPause; }
    virtual void setIsComplete(bool complete) { _isComplete = complete; }
    virtual bool isComplete() const { return _isComplete; }
    virtual void setIsPlaying(bool playing) { _isPlaying = playing; }
    virtual bool isPlaying() const { return _isPlaying; }
    virtual float getCurrentPercent() const { return _currentPercent; }
    virtual int getRawDuration() const { return _rawDuration; }
    int getLoopType() const { return _loopType; }

protected:
    virtual void gotoFrame(int frameIndex);
    virtual void updateHandler() {}

    float _processScale = 1.0f;
    bool _isPause = true;
    bool _isComplete = true;
    bool _isPlaying = false;
    float _currentPercent = 0.0f;
    int _rawDuration = 0;
    int _loopType = LOOP_REPEAT_BACK;
    int _easingType = 0;
    float _frameInterval = 1.0f / 60.0f;
    int _tweenDuration = 0;
    float _currentFrame = 0.0f;
    int _currentFrameIndex = 0;
    int _phaseFrames = 0;
};

} // namespace studio
} // namespace talp
