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
#include <cstdlib>
#include <cstring>
#include <string>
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

// How many of 500 touch listeners, made between nodes as a scene builds them, lie right after
// the one made before them.
int adjacentListenersAmongNodes()
{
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
    for (Node* n : nodes)
        n->release();
    for (auto* l : listeners)
        l->release();
    return adjacent;
}

TEST_F(ListenerMemory, ListenersMadeBetweenNodesLieSideBySide)
{
#ifdef HEAP_LISTENERS
    GTEST_SKIP() << "the address sanitizer build takes listeners from the heap (test_allocators runs this)";
#endif
    // Measured in a process of its own ("threadsafe" runs the case again from the start): cells
    // that earlier cases freed are handed out first and would break the run.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only a new slab breaks the run.
    EXPECT_EXIT(std::_Exit(adjacentListenersAmongNodes() > 450 ? 0 : 1), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(ListenerMemory, FreedListenerMemoryGoesBackToItsOwnSize)
{
#ifdef HEAP_LISTENERS
    GTEST_SKIP() << "the address sanitizer build takes listeners from the heap (test_allocators runs this)";
#endif
    // Sizes of one 16-byte class share cells; the next class never gets them.
    constexpr size_t kSize = sizeof(EventListenerTouchOneByOne);
    void* cell = EventListener::operator new(kSize);
    EventListener::operator delete(cell, kSize);
    void* larger = EventListener::operator new(kSize + 16);
    EXPECT_NE(larger, cell);
    void* again = EventListener::operator new(kSize);
    EXPECT_EQ(again, cell) << "a freed cell is handed out again to its own size first";
    EventListener::operator delete(again, kSize);
    void* sameClass = EventListener::operator new((kSize + 15) / 16 * 16);
    EXPECT_EQ(sameClass, cell);
    EventListener::operator delete(sameClass, (kSize + 15) / 16 * 16);
    EventListener::operator delete(larger, kSize + 16);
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
