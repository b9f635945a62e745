/*
 * Advances a playback position from elapsed seconds and passes each step to a subclass through
 * updateHandler. A phase starts in play with the transition's length, and gotoFrame changes that
 * length to _tweenDuration. While paused or complete, update does nothing; resume lifts only the
 * pause.
 */
#include "talp/editor/armature/ProcessBase.h"

#include <cmath>

namespace talp {
namespace studio {

void ProcessBase::play(int transitionDuration, int, int, int easingType)
{
    _isPause = false;
    _isComplete = false;
    _isPlaying = true;
    _currentFrame = 0;
    _phaseFrames = transitionDuration;
    _easingType = easingType;
}

void ProcessBase::pause()
{
    _isPause = true;
    _isPlaying = false;
}

void ProcessBase::resume()
{
    _isPause = false;
    _isPlaying = true;
}

void ProcessBase::stop()
{
    _isComplete = true;
    _isPlaying = false;
}

void ProcessBase::update(float dt)
{
    if (_isComplete || _isPause) return;
    // A stalled frame is dropped, not caught up.
    if (_rawDuration <= 0 || dt > 1) return;
    if (_phaseFrames <= 0) {
        _currentPercent = 1;
        _currentFrame = 0;
    } else {
        _currentFrame += _processScale * (dt / _frameInterval);
        // Taken before the wrap, so the handler can see progress above 1: in a phase of 10, frame
        // 9 plus 3 gives 1.2, and frame 2 is carried over.
        _currentPercent = _currentFrame / _phaseFrames;
        _currentFrame = std::fmod(_currentFrame, float(_phaseFrames));
    }
    updateHandler();
}

void ProcessBase::gotoFrame(int frameIndex)
{
    if (_loopType == LOOP_ONCE_BLEND_IN)
        _loopType = LOOP_ONCE;
    else if (_loopType == LOOP_REPEAT_BLEND_IN)
        _loopType = LOOP_REPEAT;
    _currentFrameIndex = frameIndex;
    _phaseFrames = _tweenDuration;
}

int ProcessBase::getCurrentFrameIndex()
{
    _currentFrameIndex = int(_currentPercent * (_rawDuration - 1));
    return _currentFrameIndex;
}

} // namespace studio
} // namespace talp
