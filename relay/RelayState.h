// Process-wide run state, locks and thread bookkeeping of the relay.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace talp {
namespace relay {

// A 32-bit word taken by atomic exchange; waiters yield the processor.
class SpinLock
{
public:
    void lock();
    void unlock() { _word.store(0, std::memory_order_release); }

private:
    std::atomic<uint32_t> _word{0};
};

// Threads the relay started, so that a stop can join every one of them.
class ThreadSet
{
public:
    // False when the thread could not be started.
    bool spawn(std::function<void()> body);
    // Joins the threads that have finished.
    void reap();
    void joinAll();
    size_t running();

private:
    struct Entry
    {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::mutex _mutex;
    std::list<std::unique_ptr<Entry>> _entries;
};

// Takes a task flag; false when another instance of the task runs.
class TaskFlag
{
public:
    bool take() { return !_taken.exchange(true); }
    void release() { _taken.store(false); }

private:
    std::atomic<bool> _taken{false};
};

} // namespace relay
} // namespace talp

extern std::atomic<uint32_t> RLY_PROXY_RunState;
extern std::atomic<uint8_t> RLY_CHANNEL_SocketThreadShouldExit;
extern std::atomic<int32_t> RLY_PROXY_AutoChangePort;
extern std::atomic<uint64_t> RLY_PROXY_StartSystemTimeTick;

extern talp::relay::SpinLock RLY_CHANNEL_GlobalAsyncLock;
extern talp::relay::SpinLock RLY_CHANNEL_ObjectAsyncLock;
extern talp::relay::SpinLock RLY_CHANNEL_SocketAsyncLock;
extern talp::relay::SpinLock RLY_API_SERVER_SendAsyncLock;

// Long-running workers (resolver, channel, API link, timer, accept, reload).
extern talp::relay::ThreadSet RLY_PROXY_WorkerThreads;
// One thread per carried connection (each joins its own router-to-local pump).
extern talp::relay::ThreadSet RLY_PROXY_ConnectionThreads;

inline bool RLY_ShouldExit()
{
    return RLY_CHANNEL_SocketThreadShouldExit.load(std::memory_order_acquire) != 0;
}

// The exit flag raised or lowered together with an event that wakes every worker blocked in
// the waits below, so that idle workers block instead of waking to look at the flag.
void RLY_RaiseExit();
void RLY_LowerExit();
// Waits `relayMs` of the relay's clock (kWaitForever: none) or until the exit flag is
// raised; true when it is.
bool RLY_WaitUnlessExit(uint64_t relayMs);
// poll() on `fds` that also ends when the exit flag is raised: the count of `fds` ready,
// 0 on time-out or exit, -1 on error.
int RLY_PollUnlessExit(struct pollfd* fds, size_t count, uint64_t relayMs);
