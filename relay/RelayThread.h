// How the relay starts its threads: each gets an alternate signal stack first, so that a fault
// that overflows the thread's own stack still leaves the program's crash handler room to write
// its report. The relay links no engine library, so it has its own.
#pragma once

#include <pthread.h>

#include <functional>
#include <thread>
#include <utility>

namespace talp {
namespace relay {

// Gives the calling thread an alternate signal stack unless it has one already; it is freed
// when the thread ends.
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

// pthread_create with the same start; 0 on success, as pthread_create returns.
int startPosixThread(pthread_t* thread, void* (*entry)(void*), void* argument);

} // namespace relay
} // namespace talp
