/*
 * Holds the relay's shared state and provides the exit signal, interruptible waits and thread sets
 * that let a stop end its work. The exit state is an atomic flag paired with an eventfd: the flag
 * is the truth, and the event only wakes blocked polls. Workers wait through RLY_PollUnlessExit or
 * RLY_WaitUnlessExit, see the flag and return, after which joinAll can collect them. The flag must
 * therefore be raised before joining.
 */
#include "relay/RelayState.h"

#include "relay/RelayEnv.h"
#include "relay/RelayThread.h"

#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

std::atomic<uint32_t> RLY_PROXY_RunState{0};
std::atomic<uint8_t> RLY_CHANNEL_SocketThreadShouldExit{0};
std::atomic<int32_t> RLY_PROXY_AutoChangePort{0};
std::atomic<uint64_t> RLY_PROXY_StartSystemTimeTick{0};

talp::relay::SpinLock RLY_CHANNEL_GlobalAsyncLock;
talp::relay::SpinLock RLY_CHANNEL_ObjectAsyncLock;
talp::relay::SpinLock RLY_CHANNEL_SocketAsyncLock;
talp::relay::SpinLock RLY_API_SERVER_SendAsyncLock;

// Destroying a set that still holds an unjoined thread calls std::terminate, so joinAll has to run
// before static destruction.
talp::relay::ThreadSet RLY_PROXY_WorkerThreads;
talp::relay::ThreadSet RLY_PROXY_ConnectionThreads;

namespace {

// Readable while the exit flag is raised.
int exitEvent()
{
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

void drainExitEvent()
{
    uint64_t n;
    // One read returns the whole counter and clears it: after three raises it yields 3. The next
    // read fails because the descriptor is non-blocking, which ends the loop.
    while (read(exitEvent(), &n, sizeof n) > 0) {
    }
}

} // namespace

void RLY_RaiseExit()
{
    // The flag goes up before the event. In the other order a woken worker could find the flag
    // still down, drain the event and block again.
    RLY_CHANNEL_SocketThreadShouldExit.store(1, std::memory_order_release);
    const uint64_t one = 1;
    (void)!write(exitEvent(), &one, sizeof one);
}

void RLY_LowerExit()
{
    RLY_CHANNEL_SocketThreadShouldExit.store(0, std::memory_order_release);
    drainExitEvent();
}

int RLY_PollUnlessExit(pollfd* fds, size_t count, uint64_t relayMs)
{
    // Few descriptors on the stack; an accept thread's group of listening sockets apart.
    pollfd few[4];
    std::vector<pollfd> many;
    pollfd* all = few;
    // One slot is kept for the exit event: three descriptors fit the stack array, while four need
    // five slots and go to the vector.
    if (count >= sizeof few / sizeof few[0]) {
        many.resize(count + 1);
        all = many.data();
    }
    for (size_t i = 0; i < count; ++i)
        all[i] = fds[i];
    all[count] = {exitEvent(), POLLIN, 0};
    const uint64_t start = talp::relay::monotonicMs();
    for (;;) {
        if (RLY_ShouldExit()) return 0;
        const uint64_t spent = talp::relay::monotonicMs() - start;
        if (relayMs != talp::relay::kWaitForever && spent >= relayMs) return 0;
        // The remaining time is worked out anew on each pass: if a stale event ends a 500 ms wait
        // after 120, the next poll gets 380.
        const uint64_t left = relayMs == talp::relay::kWaitForever ? relayMs : relayMs - spent;
        int r = poll(all, count + 1, talp::relay::realWaitMs(left));
        // An interrupting signal looks like a time-out to the caller. The revents fields are
        // meaningful only after a positive result.
        if (r < 0) return errno == EINTR ? 0 : -1;
        int ready = 0;
        for (size_t i = 0; i < count; ++i) {
            fds[i].revents = all[i].revents;
            ready += all[i].revents ? 1 : 0;
        }
        if (ready) return ready;
        // The flag was lowered without the event being drained: drain it, or it would wake
        // every wait at once from now on.
        if (all[count].revents && !RLY_ShouldExit()) drainExitEvent();
        if (r == 0 && relayMs == talp::relay::kWaitForever) return 0;
    }
}

bool RLY_WaitUnlessExit(uint64_t relayMs)
{
    RLY_PollUnlessExit(nullptr, 0, relayMs);
    return RLY_ShouldExit();
}

namespace talp {
namespace relay {

void SpinLock::lock()
{
    // The lock is not recursive: a thread that takes it twice spins forever.
    while (_word.exchange(1, std::memory_order_acquire) != 0)
        sched_yield();
}

bool ThreadSet::spawn(std::function<void()> body)
{
    reap();
    auto entry = std::make_unique<Entry>();
    Entry* e = entry.get();
    // The mutex is held until the entry is listed, so no join can see it before its thread member
    // is assigned.
    std::lock_guard<std::mutex> g(_mutex);
    try {
        e->thread = startThread([e, body = std::move(body)] {
            body();
            // Setting done is the thread's last use of the entry, so reap's join is brief.
            e->done.store(true);
        });
    } catch (const std::system_error& e) {
        logLine("no thread could be started: %s", e.what());
        return false;
    }
    _entries.push_back(std::move(entry));
    return true;
}

void ThreadSet::reap()
{
    std::list<std::unique_ptr<Entry>> finished;
    {
        std::lock_guard<std::mutex> g(_mutex);
        for (auto it = _entries.begin(); it != _entries.end();) {
            if ((*it)->done.load()) {
                finished.push_back(std::move(*it));
                it = _entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& e : finished)
        e->thread.join();
}

void ThreadSet::joinAll()
{
    // Joined threads may have started others into the same set; repeat until it stays empty.
    for (;;) {
        std::list<std::unique_ptr<Entry>> all;
        {
            std::lock_guard<std::mutex> g(_mutex);
            // Joining happens outside the mutex, since a thread being joined may need it to spawn
            // another. A thread of the set must not call joinAll, as it would join itself.
            all.swap(_entries);
        }
        if (all.empty()) return;
        for (auto& e : all)
            e->thread.join();
    }
}

size_t ThreadSet::running()
{
    std::lock_guard<std::mutex> g(_mutex);
    size_t n = 0;
    for (auto& e : _entries)
        n += e->done.load() ? 0 : 1;
    return n;
}

} // namespace relay
} // namespace talp
