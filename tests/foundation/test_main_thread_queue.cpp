// The frame loop's queue of work from other threads: order per thread, closing, and which
// queue a thread finds before, during and after a loop.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "talp/foundation/MainThreadQueue.h"

using talp::MainThreadQueue;

namespace {

std::shared_ptr<MainThreadQueue> currentOnAnotherThread()
{
    std::shared_ptr<MainThreadQueue> seen;
    std::thread([&seen] { seen = MainThreadQueue::current(); }).join();
    return seen;
}

TEST(MainThreadQueue, PostsFromManyThreadsRunInTheirOrderOnTheThreadThatDrains)
{
    const int kThreads = 8;
    const int kPerThread = 500;
    auto queue = std::make_shared<MainThreadQueue>();
    const std::thread::id mainId = std::this_thread::get_id();
    std::vector<std::vector<int>> seen(kThreads);
    int offMain = 0;
    std::atomic<int> refused{0};

    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        threads.emplace_back([&, k] {
            for (int i = 0; i < kPerThread; ++i) {
                if (!queue->post([&, k, i] {
                        if (std::this_thread::get_id() != mainId) ++offMain;
                        seen[static_cast<size_t>(k)].push_back(i);
                    }))
                    ++refused;
            }
        });
    }
    // Drained while they post, as the frame loop does once a frame.
    auto drain = [&] {
        for (auto& f : queue->takeAll())
            f();
    };
    for (int frame = 0; frame < 100000; ++frame) {
        drain();
        size_t total = 0;
        for (auto& s : seen)
            total += s.size();
        if (total == static_cast<size_t>(kThreads * kPerThread)) break;
        std::this_thread::yield();
    }
    for (auto& t : threads)
        t.join();
    drain();

    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(offMain, 0);
    for (int k = 0; k < kThreads; ++k) {
        ASSERT_EQ(seen[static_cast<size_t>(k)].size(), static_cast<size_t>(kPerThread)) << "thread " << k;
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(seen[static_cast<size_t>(k)][static_cast<size_t>(i)], i) << "thread " << k;
    }
}

TEST(MainThreadQueue, AClosedQueueLetsGoOfWhatWasPendingAndDropsLaterPosts)
{
    auto queue = std::make_shared<MainThreadQueue>();
    auto held = std::make_shared<int>(0);
    int ran = 0;
    EXPECT_TRUE(queue->post([&ran, held] { ++ran; }));
    EXPECT_EQ(held.use_count(), 2);
    queue->close();
    EXPECT_TRUE(queue->isClosed());
    EXPECT_EQ(held.use_count(), 1);
    std::atomic<int> refused{0};
    std::thread late([&] {
        for (int i = 0; i < 100; ++i)
            refused += queue->post([&ran, held] { ++ran; }) ? 0 : 1;
    });
    late.join();
    EXPECT_EQ(refused.load(), 100);
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_TRUE(queue->takeAll().empty());
    EXPECT_EQ(ran, 0);
}

// One process, one current queue: each case leaves it open for the next.
TEST(MainThreadQueue, TheCurrentQueueIsTheLoopsWhileItRunsAndClosedForOtherThreadsAfter)
{
    // Work started before a loop waits for it: the loop takes that queue over.
    std::shared_ptr<MainThreadQueue> early = MainThreadQueue::current();
    ASSERT_NE(early, nullptr);
    ASSERT_FALSE(early->isClosed());
    std::shared_ptr<MainThreadQueue> loop = MainThreadQueue::open();
    EXPECT_EQ(loop, early);
    EXPECT_EQ(MainThreadQueue::current(), loop);
    EXPECT_EQ(currentOnAnotherThread(), loop);

    // The loop ends: a thread that asks now gets the closed queue, and its post is dropped.
    loop->close();
    std::shared_ptr<MainThreadQueue> late = currentOnAnotherThread();
    EXPECT_EQ(late, loop);
    EXPECT_FALSE(late->post([] {}));

    // The loop's own thread starts work for the next loop, which takes it over.
    std::shared_ptr<MainThreadQueue> next = MainThreadQueue::current();
    EXPECT_NE(next, loop);
    EXPECT_FALSE(next->isClosed());
    EXPECT_EQ(MainThreadQueue::open(), next);

    // A loop that opens after a closed one gets a new queue of its own.
    next->close();
    std::shared_ptr<MainThreadQueue> again = MainThreadQueue::open();
    EXPECT_NE(again, next);
    EXPECT_FALSE(again->isClosed());
    EXPECT_EQ(currentOnAnotherThread(), again);
}

} // namespace
