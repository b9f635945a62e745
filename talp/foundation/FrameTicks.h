// Main-thread work of the frame loop for libraries below the director: callbacks once a frame and
// one-shots after a delay. The scheduler that drains the frame loop's MainThreadQueue runs them in
// its tick, so they stop while the director is paused and when no director runs. Main thread
// only; other threads post to MainThreadQueue.
#pragma once

#include <functional>

namespace talp {

class FrameTicks
{
public:
    // `tick` gets the frame's delta once a frame, after the ticks added before it. One per owner:
    // adding again replaces it. Added during a frame's ticks, it starts in the next frame.
    static void add(const void* owner, std::function<void(float)> tick);
    // `f` runs once, in the first frame by which `seconds` of frame time have passed since the
    // frame it was asked in (that frame's own delta does not count).
    static void after(const void* owner, float seconds, std::function<void()> f);
    // Drops the owner's tick and its delayed work; safe inside a tick or delayed function.
    static void remove(const void* owner);
    static bool has(const void* owner);

    // The frame loop's side: one frame's ticks, then the delayed work that is due.
    static void run(float dt);
    // The frame loop has ended: delayed work not yet run is dropped. Ticks stay with their
    // owners, so a later loop runs them again.
    static void loopEnded();
};

} // namespace talp
