// How the engine starts its threads: each gets an alternate signal stack first, so that a fault
// that overflows the thread's own stack still leaves the crash handler room to write its report.
#pragma once

#include <functional>
#include <thread>
#include <utility>

namespace talp {

// Gives the calling thread an alternate signal stack unless it has one already; it is freed
// when the thread ends. A second call costs one thread-local read.
void ensureSignalStack();

// A std::thread whose body calls ensureSignalStack before anything else.
template <class F, class... Args> std::thread startThread(F&& f, Args&&... args)
{
    return std::thread(
        [](auto body, auto... bodyArgs) {
            ensureSignalStack();
            std::invoke(std::move(body), std::move(bodyArgs)...);
        },
        std::forward<F>(f), std::forward<Args>(args)...);
}

} // namespace talp
