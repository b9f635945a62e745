// A skeleton node played by tracks of animations, with cross-fades and
// listeners for the start, end and completion of entries and for keyed events.
#pragma once

#include "talp/skeleton/AnimationState.h"
#include "talp/skeleton/SkeletonRenderer.h"

#include <functional>
#include <memory>
#include <string>

namespace spine {

class SkeletonAnimation : public SkeletonRenderer
{
public:
    using StartListener = std::function<void(int trackIndex)>;
    using EndListener = std::function<void(int trackIndex)>;
    using CompleteListener = std::function<void(int trackIndex, int loopCount)>;
    using EventListener = std::function<void(int trackIndex, const Event* event)>;

    static SkeletonAnimation* createWithFile(const std::string& skeletonFile, const std::string& atlasFile,
                                             float scale = 1);
    static SkeletonAnimation* createWithData(SkeletonResource* data);

    SkeletonAnimation(const std::string& skeletonFile, const std::string& atlasFile, float scale);
    explicit SkeletonAnimation(SkeletonResource* data);
    ~SkeletonAnimation() override;

    // Advances the tracks by delta times the time scale, poses the skeleton and
    // reports what happened to the listeners.
    void update(float delta) override;

    // Null for an animation the skeleton does not have (logged) or a bad track.
    TrackEntry* setAnimation(int trackIndex, const std::string& name, bool loop);
    TrackEntry* addAnimation(int trackIndex, const std::string& name, bool loop, float delay = 0);
    TrackEntry* getCurrent(int trackIndex = 0) const;
    bool setMix(const std::string& from, const std::string& to, float duration);
    void clearTracks();
    void clearTrack(int trackIndex = 0);
    AnimationState* getState() const { return _state.get(); }

    // Each replaces the listener of its kind; an empty function silences it.
    void setStartListener(const StartListener& l) { _start = l; }
    void setEndListener(const EndListener& l) { _end = l; }
    void setCompleteListener(const CompleteListener& l) { _complete = l; }
    void setEventListener(const EventListener& l) { _event = l; }

private:
    void initState();

    std::unique_ptr<AnimationState> _state;
    StartListener _start;
    EndListener _end;
    CompleteListener _complete;
    EventListener _event;
};

} // namespace spine
