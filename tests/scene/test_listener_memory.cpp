// Listener memory: listeners made between other objects still lie side by side, listeners of
// different sizes never share memory, and threads may take and give back their memory at once.
#include <gtest/gtest.h>

#include "talp/scene/EventListenerCustom.h"
#include "talp/scene/EventListenerKeyboard.h"
#include "talp/scene/EventListenerTouch.h"
#include "talp/scene/Node.h"
#include "tests/scene/SceneTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define HEAP_LISTENERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_LISTENERS 1
#endif
#endif

using namespace talp;

namespace {

using ListenerMemory = PoolFixture;

TEST_F(ListenerMemory, ListenersMadeBetweenNodesLieSideBySide)
{
#ifdef HEAP_LISTENERS
    GTEST_SKIP() << "the address sanitizer build takes listeners from the heap";
#endif
    // As a scene builds them: a node, its listener, the next node, ...
    std::vector<Node*> nodes;
    std::vector<EventListenerTouchOneByOne*> listeners;
    for (int i = 0; i < 500; ++i) {
        nodes.push_back(Node::create());
        nodes.back()->retain();
        listeners.push_back(EventListenerTouchOneByOne::create());
        listeners.back()->retain();
    }
    const auto stride = static_cast<std::intptr_t>((sizeof(EventListenerTouchOneByOne) + 15) / 16 * 16);
    int adjacent = 0;
    for (size_t i = 1; i < listeners.size(); ++i)
        if (reinterpret_cast<std::intptr_t>(listeners[i]) - reinterpret_cast<std::intptr_t>(listeners[i - 1]) == stride)
            ++adjacent;
    // Only a new slab (or a cell an earlier case freed) breaks the run.
    EXPECT_GT(adjacent, 450);
    for (Node* n : nodes)
        n->release();
    for (auto* l : listeners)
        l->release();
}

TEST_F(ListenerMemory, ListenersOfDifferentSizesNeverShareMemory)
{
    std::vector<std::pair<EventListener*, size_t>> live;
    auto make = [&](int i) {
        EventListener* l = nullptr;
        size_t size = 0;
        switch (i % 3) {
        case 0:
            l = EventListenerCustom::create("memory", nullptr);
            size = sizeof(EventListenerCustom);
            break;
        case 1:
            l = EventListenerKeyboard::create();
            size = sizeof(EventListenerKeyboard);
            break;
        default:
            l = EventListenerTouchOneByOne::create();
            size = sizeof(EventListenerTouchOneByOne);
            break;
        }
        ASSERT_NE(l, nullptr);
        l->retain();
        live.emplace_back(l, size);
    };
    for (int i = 0; i < 900; ++i)
        make(i);
    // Every other one goes back, then the freed memory is handed out again, shifted by a kind.
    std::vector<std::pair<EventListener*, size_t>> kept;
    for (size_t i = 0; i < live.size(); ++i) {
        if (i % 2)
            live[i].first->release();
        else
            kept.push_back(live[i]);
    }
    live = kept;
    for (int i = 1; i < 901; ++i)
        make(i);

    std::sort(live.begin(), live.end());
    for (size_t i = 1; i < live.size(); ++i) {
        auto prevEnd = reinterpret_cast<std::uintptr_t>(live[i - 1].first) + live[i - 1].second;
        ASSERT_LE(prevEnd, reinterpret_cast<std::uintptr_t>(live[i].first)) << "listeners " << i - 1 << " and " << i;
    }
    for (auto& l : live)
        l.first->release();
}

TEST_F(ListenerMemory, ThreadsTakeAndGiveBackListenerMemoryAtOnce)
{
    // Listeners may be made and dropped off the main thread (network and audio callbacks), so
    // the slabs are shared under a lock. Each thread fills its cells with its own byte.
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    constexpr int kEach = 40;
    constexpr size_t kSize = sizeof(EventListenerTouchOneByOne);
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            const auto mark = static_cast<unsigned char>(t + 1);
            for (int r = 0; r < kRounds; ++r) {
                std::vector<unsigned char*> mine;
                for (int i = 0; i < kEach; ++i) {
                    auto* p = static_cast<unsigned char*>(EventListener::operator new(kSize));
                    std::memset(p, mark, kSize);
                    mine.push_back(p);
                }
                for (unsigned char* p : mine)
                    if (std::count(p, p + kSize, mark) != static_cast<long>(kSize)) ++wrong[t];
                for (unsigned char* p : mine)
                    EventListener::operator delete(p, kSize);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

} // namespace
