#include "relay/RelayState.h"

#include <sched.h>

#include <system_error>

std::atomic<uint32_t> RLY_PROXY_RunState{0};
std::atomic<uint8_t> RLY_CHANNEL_SocketThreadShouldExit{0};
std::atomic<int32_t> RLY_PROXY_AutoChangePort{0};
std::atomic<uint64_t> RLY_PROXY_StartSystemTimeTick{0};

talp::relay::SpinLock RLY_CHANNEL_GlobalAsyncLock;
talp::relay::SpinLock RLY_CHANNEL_ObjectAsyncLock;
talp::relay::SpinLock RLY_CHANNEL_SocketAsyncLock;
talp::relay::SpinLock RLY_API_SERVER_SendAsyncLock;

talp::relay::ThreadSet RLY_PROXY_WorkerThreads;
talp::relay::ThreadSet RLY_PROXY_ConnectionThreads;

namespace talp {
namespace relay {

void SpinLock::lock()
{
    while (_word.exchange(1, std::memory_order_acquire) != 0)
        sched_yield();
}

bool ThreadSet::spawn(std::function<void()> body)
{
    reap();
    auto entry = std::make_unique<Entry>();
    Entry* e = entry.get();
    std::lock_guard<std::mutex> g(_mutex);
    try {
        e->thread = std::thread([e, body = std::move(body)] {
            body();
            e->done.store(true);
        });
    } catch (const std::system_error&) {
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
