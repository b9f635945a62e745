/*
 * Starts a pthread through a small heap record, so that the signal stack is set up on the new
 * thread itself before its entry function runs.
 */
#include "relay/RelayThread.h"

#include <cerrno>
#include <new>

namespace talp {
namespace relay {

namespace {

struct PosixStart
{
    void* (*entry)(void*);
    void* argument;
};

void* startPosix(void* start)
{
    const PosixStart s = *static_cast<PosixStart*>(start);
    // Freed before the entry runs, since that may leave through pthread_exit.
    delete static_cast<PosixStart*>(start);
    ensureSignalStack();
    return s.entry(s.argument);
}

} // namespace

int startPosixThread(pthread_t* thread, void* (*entry)(void*), void* argument)
{
    auto* start = new (std::nothrow) PosixStart{entry, argument};
    if (!start) return EAGAIN;
    const int failed = pthread_create(thread, nullptr, startPosix, start);
    // Without a thread, ownership of the record stays here.
    if (failed != 0) delete start;
    return failed;
}

} // namespace relay
} // namespace talp
