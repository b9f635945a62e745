/*
 * Plays animations on numbered tracks, fading from one entry to the one that replaces it. Each
 * frame update() moves the entry times on, starts queued entries and drops finished ones; apply()
 * then poses the skeleton and records lastTime. The two must alternate, because update() judges
 * from lastTime what has already been shown. Changes put notices into _pending, and drain() hands
 * them to the listener once the calling method has finished with the tracks.
 */
#include "talp/skeleton/AnimationState.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/NumberCast.h"
#include "talp/skeleton/Skeleton.h"

#include <cmath>

namespace spine {

bool AnimationStateData::setMix(const std::string& from, const std::string& to, float duration)
{
    const Animation* a = _data.findAnimation(from);
    const Animation* b = _data.findAnimation(to);
    if (!a || !b) {
        talp::logError("Spine: Animation not found: %s", (!a ? from : to).c_str());
        return false;
    }
    // The pair is ordered: a mix from A to B says nothing about B to A. Setting the same pair
    // again replaces its duration.
    _mixes[std::make_pair(a, b)] = duration;
    return true;
}

float AnimationStateData::getMix(const Animation* from, const Animation* to) const
{
    auto it = _mixes.find(std::make_pair(from, to));
    return it == _mixes.end() ? defaultMix : it->second;
}

const Animation* AnimationState::find(const std::string& name) const
{
    const Animation* a = _data.findAnimation(name);
    if (!a) talp::logError("Spine: Animation not found: %s", name.c_str());
    return a;
}

bool AnimationState::validTrack(int track) const
{
    if (track >= 0 && track < kMaxTracks) return true;
    talp::logError("skeleton animation: track %d refused", track);
    return false;
}

void AnimationState::queue(int track, EventType type, const Event* e, int loopCount)
{
    // The event is copied because apply() passes pointers into a local vector that it clears for
    // each track.
    Pending p{track, type, e != nullptr, e ? *e : Event(), loopCount};
    _pending.push_back(p);
}

void AnimationState::drain()
{
    // A listener may call setAnimation() or clearTrack(), which lead back here. The nested call
    // returns at once, and the outer loop, which rereads the size, delivers what was added in
    // order.
    if (_draining) return;
    _draining = true;
    for (size_t i = 0; i < _pending.size(); ++i) {
        // Taken by copy, since a listener that queues more notices can make _pending reallocate.
        const Pending p = _pending[i];
        if (listener) listener(p.track, p.type, p.hasEvent ? &p.event : nullptr, p.loopCount);
    }
    _pending.clear();
    _draining = false;
}

TrackEntry* AnimationState::getCurrent(int track) const
{
    return track >= 0 && size_t(track) < _tracks.size() ? _tracks[size_t(track)].get() : nullptr;
}

void AnimationState::setCurrent(int track, std::unique_ptr<TrackEntry> entry)
{
    // Growing can leave empty slots below the new index, so the loops over _tracks check for null.
    if (size_t(track) >= _tracks.size()) _tracks.resize(size_t(track) + 1);
    std::unique_ptr<TrackEntry> current = std::move(_tracks[size_t(track)]);
    entry->trackIndex = track;
    if (current) {
        queue(track, End);
        entry->mixDuration = _stateData.getMix(current->animation, entry->animation);
        // Without a mix time the old entry is destroyed on return and the new one cuts in. With
        // one, previous stays a single entry deep: 0.1 s into a 0.4 s fade is 0.25, so the older
        // animation is handed on and the current one dropped; at 0.3 s the current one is kept
        // instead.
        if (entry->mixDuration > 0) {
            entry->mixTime = 0;
            current->next.reset();
            // A fade barely under way keeps fading from the older animation.
            if (current->previous && current->mixDuration > 0 && current->mixTime / current->mixDuration < 0.5f)
                entry->previous = std::move(current->previous);
            else {
                current->previous.reset();
                entry->previous = std::move(current);
            }
        }
    }
    _tracks[size_t(track)] = std::move(entry);
    queue(track, Start);
}

TrackEntry* AnimationState::setAnimation(int track, const std::string& name, bool loop)
{
    const Animation* a = find(name);
    if (!a || !validTrack(track)) return nullptr;
    if (TrackEntry* cur = getCurrent(track)) cur->next.reset();
    auto entry = std::make_unique<TrackEntry>();
    entry->animation = a;
    entry->loop = loop;
    entry->endTime = a->duration;
    TrackEntry* raw = entry.get();
    setCurrent(track, std::move(entry));
    drain();
    return raw;
}

TrackEntry* AnimationState::addAnimation(int track, const std::string& name, bool loop, float delay)
{
    const Animation* a = find(name);
    if (!a || !validTrack(track)) return nullptr;
    auto entry = std::make_unique<TrackEntry>();
    entry->animation = a;
    entry->loop = loop;
    entry->endTime = a->duration;
    TrackEntry* raw = entry.get();
    TrackEntry* last = getCurrent(track);
    while (last && last->next)
        last = last->next.get();
    if (last) {
        // The delay counts on the last entry's clock. With an endTime of 2 and a mix of 0.25, a
        // delay of 0 becomes 1.75 and one of -0.5 becomes 1.25.
        if (delay <= 0) delay += last->endTime - _stateData.getMix(last->animation, a);
        entry->delay = delay;
        last->next = std::move(entry);
    } else {
        // Nothing plays there: the entry starts now and waits out its delay.
        entry->delay = delay > 0 ? delay : 0;
        entry->time = -entry->delay;
        setCurrent(track, std::move(entry));
        drain();
    }
    return raw;
}

void AnimationState::clearTrack(int track)
{
    if (track < 0 || size_t(track) >= _tracks.size() || !_tracks[size_t(track)]) return;
    queue(track, End);
    _tracks[size_t(track)].reset();
    drain();
}

void AnimationState::clearTracks()
{
    for (size_t i = 0; i < _tracks.size(); ++i)
        if (_tracks[i]) {
            queue(int(i), End);
            _tracks[i].reset();
        }
    _tracks.clear();
    drain();
}

void AnimationState::update(float delta)
{
    delta *= timeScale;
    for (size_t i = 0; i < _tracks.size(); ++i) {
        TrackEntry* cur = _tracks[i].get();
        if (!cur) continue;
        const float d = delta * cur->timeScale;
        cur->time += d;
        // The outgoing entry keeps running at its own speed, but mixTime ignores both entries'
        // timeScale, so slowing an entry does not stretch its fade.
        if (cur->previous) {
            cur->previous->time += delta * cur->previous->timeScale;
            cur->mixTime += delta;
        }
        if (cur->next) {
            // Waits until the current entry's last frame was applied, then starts the
            // queued one as far in as the delay was passed.
            const float nextTime = cur->time - cur->next->delay;
            // With a delay of 1.75, a lastTime of 1.76 and a time now of 1.80, the queued entry
            // starts at 0.05.
            if (cur->lastTime - cur->next->delay >= 0) {
                std::unique_ptr<TrackEntry> next = std::move(cur->next);
                next->time = nextTime;
                setCurrent(int(i), std::move(next));
            }
        } else if (!cur->loop && cur->lastTime >= cur->endTime) {
            queue(int(i), End);
            _tracks[i].reset();
        }
    }
    drain();
}

void AnimationState::apply(Skeleton& skeleton)
{
    std::vector<Event> events;
    for (size_t i = 0; i < _tracks.size(); ++i) {
        TrackEntry* cur = _tracks[i].get();
        if (!cur) continue;
        events.clear();
        float time = cur->time;
        const float lastTime = cur->lastTime;
        const float end = cur->endTime;
        if (!cur->loop && time > end) time = end;
        if (!cur->previous) {
            cur->animation->apply(skeleton, lastTime, time, cur->loop, &events, 1.0f);
        } else {
            const TrackEntry& prev = *cur->previous;
            float pt = prev.time;
            if (!prev.loop && pt > prev.endTime) pt = prev.endTime;
            // The outgoing pose goes on at full weight and the current one is blended over it by
            // alpha. Equal times and a null event list keep the outgoing entry from reporting
            // keys.
            prev.animation->apply(skeleton, pt, pt, prev.loop, nullptr, 1.0f);
            float alpha = cur->mixDuration > 0 ? cur->mixTime / cur->mixDuration : 1.0f;
            if (alpha >= 1) {
                alpha = 1;
                cur->previous.reset();
            }
            cur->animation->apply(skeleton, lastTime, time, cur->loop, &events, alpha);
        }
        for (const Event& e : events)
            queue(int(i), EventKeyed, &e);
        // A zero duration would break fmod and the division. For a loop of 2 s, going from 1.9 to
        // 2.1 wraps 1.9 down to 0.1, which marks a completed pass.
        if (end > 0 && time >= 0) {
            const bool completed = cur->loop ? (lastTime >= 0 && std::fmod(lastTime, end) > std::fmod(time, end))
                                             : (lastTime < end && time >= end);
            // A tiny duration makes the loop count huge: it saturates.
            if (completed) queue(int(i), Complete, nullptr, talp::toIntegerClamped<int>(double(cur->time) / end));
        }
        // The unclamped time is stored, so a queued entry whose delay is longer than this
        // animation still gets its turn.
        cur->lastTime = cur->time;
    }
    drain();
}

} // namespace spine
