// Tracks of animations played on a skeleton: each track has a current entry
// and a queue, cross-fades from the entry it replaces for the mix duration set
// for that pair, and reports start, end, complete and keyed events.
#pragma once

#include "talp/skeleton/SkeletonData.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace spine {

class Skeleton;

struct TrackEntry
{
    int trackIndex = 0;
    const Animation* animation = nullptr;
    bool loop = false;
    float delay = 0;
    float time = 0;
    float lastTime = -1; // before the first apply, so keys at time 0 fire
    float endTime = 0;
    float timeScale = 1;
    float mixTime = 0;
    float mixDuration = 0;
    std::unique_ptr<TrackEntry> next;     // queued after this one
    std::unique_ptr<TrackEntry> previous; // being faded out
};

class AnimationStateData
{
public:
    explicit AnimationStateData(const SkeletonData& data) : _data(data) {}
    // False (with a log line) when either animation is missing.
    bool setMix(const std::string& from, const std::string& to, float duration);
    float getMix(const Animation* from, const Animation* to) const;
    float defaultMix = 0;

private:
    const SkeletonData& _data;
    std::map<std::pair<const Animation*, const Animation*>, float> _mixes;
};

class AnimationState
{
public:
    enum EventType
    {
        Start = 0,
        End = 1,
        Complete = 2,
        EventKeyed = 3,
    };
    // Track index, kind, the keyed event (EventKeyed only) and the loop count (Complete only).
    using Listener = std::function<void(int track, EventType type, const Event* event, int loopCount)>;

    explicit AnimationState(const SkeletonData& data) : _stateData(data), _data(data) {}

    void update(float delta);
    void apply(Skeleton& skeleton);

    // Null, with a log line, for an animation the skeleton does not have or a bad track.
    TrackEntry* setAnimation(int track, const std::string& name, bool loop);
    // Queued after the track's last entry; a delay of 0 or less starts it when that
    // entry ends, less the mix time.
    TrackEntry* addAnimation(int track, const std::string& name, bool loop, float delay);
    TrackEntry* getCurrent(int track) const;
    void clearTrack(int track);
    void clearTracks();

    AnimationStateData& data() { return _stateData; }
    float timeScale = 1;
    Listener listener;

    // Tracks beyond this are refused: the index comes from scripts.
    static const int kMaxTracks = 1000;

private:
    struct Pending
    {
        int track;
        EventType type;
        bool hasEvent;
        Event event;
        int loopCount;
    };
    const Animation* find(const std::string& name) const;
    bool validTrack(int track) const;
    void setCurrent(int track, std::unique_ptr<TrackEntry> entry);
    void queue(int track, EventType type, const Event* e = nullptr, int loopCount = 0);
    // Listeners run after the state is consistent, so they may change it.
    void drain();

    AnimationStateData _stateData;
    const SkeletonData& _data;
    std::vector<std::unique_ptr<TrackEntry>> _tracks;
    std::vector<Pending> _pending;
    bool _draining = false;
};

} // namespace spine
