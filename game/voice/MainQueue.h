// Work for the main thread after a delay: the voice classes' stand-in for a
// dispatch "after" on the main queue. Runs from a per-frame scheduler callback.
#pragma once

#include <functional>

namespace voicechat {

class MainQueue
{
public:
    // f runs on the main thread in the first scheduler tick at least `seconds` from now.
    static void after(double seconds, std::function<void()> f);
    // Runs f on the main thread in the next tick; callable from any thread. A name for
    // talp::MainThreadQueue::current()->post: dropped once the run has ended.
    static void async(std::function<void()> f);
    // Drops every delayed function not yet run.
    static void clear();
};

} // namespace voicechat
