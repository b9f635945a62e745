// The frame loop's ticks and delayed work for the libraries below the director: order, removal
// inside a frame, when delayed work is due, and what the end of a loop drops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "talp/foundation/FrameTicks.h"

using talp::FrameTicks;

namespace {

// Owners are addresses; these stand for three libraries' objects.
int a, b, c;

class FrameTicksTest : public ::testing::Test
{
public:
    void TearDown() override
    {
        for (const void* owner : {&a, &b, &c})
            FrameTicks::remove(owner);
        FrameTicks::loopEnded();
    }
    std::vector<std::string> log;
    std::function<void(float)> logs(const std::string& name)
    {
        return [this, name](float) { log.push_back(name); };
    }
};

TEST_F(FrameTicksTest, TicksRunOnceAFrameInTheOrderTheyWereAddedWithTheFramesDelta)
{
    std::vector<float> deltas;
    FrameTicks::add(&a, [&](float dt) {
        log.push_back("a");
        deltas.push_back(dt);
    });
    FrameTicks::add(&b, logs("b"));
    FrameTicks::add(&c, logs("c"));
    FrameTicks::run(0.25f);
    FrameTicks::run(0.5f);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "a", "b", "c"}));
    EXPECT_EQ(deltas, (std::vector<float>{0.25f, 0.5f}));

    // Adding again replaces the owner's tick in its place.
    log.clear();
    FrameTicks::add(&a, logs("a2"));
    FrameTicks::run(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"a2", "b", "c"}));
    EXPECT_TRUE(FrameTicks::has(&b));
    FrameTicks::remove(&b);
    EXPECT_FALSE(FrameTicks::has(&b));
    log.clear();
    FrameTicks::run(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"a2", "c"}));
}

// What a tick changes during a frame: each row is b's tick doing one thing with a, b or c.
TEST_F(FrameTicksTest, TicksRemovedOrAddedDuringAFrame)
{
    struct Case
    {
        const char* what;
        std::function<void(FrameTicksTest*)> inB;
        std::vector<std::string> first, second;
    };
    const std::vector<Case> cases = {
        {"removes itself", [](FrameTicksTest*) { FrameTicks::remove(&b); }, {"a", "b", "c"}, {"a", "c"}},
        {"removes a later tick", [](FrameTicksTest*) { FrameTicks::remove(&c); }, {"a", "b"}, {"a", "b"}},
        {"removes an earlier tick", [](FrameTicksTest*) { FrameTicks::remove(&a); }, {"a", "b", "c"}, {"b", "c"}},
        {"replaces itself",
         [](FrameTicksTest* t) { FrameTicks::add(&b, t->logs("b2")); },
         {"a", "b", "c"},
         {"a", "c", "b2"}},
        {"replaces a later tick",
         [](FrameTicksTest* t) { FrameTicks::add(&c, t->logs("c2")); },
         {"a", "b"},
         {"a", "b", "c2"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        log.clear();
        FrameTicks::add(&a, logs("a"));
        bool once = false;
        FrameTicks::add(&b, [this, &row, &once](float) {
            log.push_back("b");
            if (!once) row.inB(this);
            once = true;
        });
        FrameTicks::add(&c, logs("c"));
        FrameTicks::run(0.1f);
        EXPECT_EQ(log, row.first);
        log.clear();
        FrameTicks::run(0.1f);
        EXPECT_EQ(log, row.second);
        TearDown();
    }
}

// Frames of 1/8 s; the frame it is asked in does not count, as for a scheduler timer.
TEST_F(FrameTicksTest, DelayedWorkRunsOnceInTheFirstFrameItIsDue)
{
    struct Case
    {
        float seconds;
        int frame; // the run, counted from 0, in which it runs
    };
    for (const Case row : {Case{0.0f, 1}, Case{0.125f, 1}, Case{0.3f, 3}, Case{1.0f, 8}}) {
        SCOPED_TRACE(row.seconds);
        std::vector<int> ranIn;
        int frame = 0;
        FrameTicks::after(&a, row.seconds, [&] { ranIn.push_back(frame); });
        EXPECT_TRUE(FrameTicks::has(&a));
        for (frame = 0; frame < 12; ++frame)
            FrameTicks::run(0.125f);
        EXPECT_EQ(ranIn, std::vector<int>{row.frame});
        EXPECT_FALSE(FrameTicks::has(&a));
    }

    // Asked inside a tick of a frame, it counts from the next frame too; asked inside delayed
    // work, it waits at least for the next frame.
    std::vector<std::string> order;
    FrameTicks::add(&b, [&](float) {
        FrameTicks::remove(&b);
        FrameTicks::after(&c, 0.1f, [&] {
            order.push_back("first");
            FrameTicks::after(&c, 0.0f, [&] { order.push_back("second"); });
        });
    });
    FrameTicks::run(0.1f);
    EXPECT_TRUE(order.empty());
    FrameTicks::run(0.1f);
    EXPECT_EQ(order, std::vector<std::string>{"first"});
    FrameTicks::run(0.1f);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

TEST_F(FrameTicksTest, RemovingAnOwnerCancelsItsDelayedWorkAndTheEndOfALoopDropsAllOfIt)
{
    int ran = 0;
    FrameTicks::after(&a, 0.0f, [&] { ++ran; });
    FrameTicks::after(&b, 0.0f, [&] { ++ran; });
    FrameTicks::remove(&a);
    FrameTicks::run(0.1f);
    FrameTicks::run(0.1f);
    EXPECT_EQ(ran, 1);

    // A tick stays with its owner across loops; delayed work does not outlive its loop.
    int ticks = 0;
    FrameTicks::add(&c, [&](float) { ++ticks; });
    FrameTicks::after(&b, 0.0f, [&] { ++ran; });
    FrameTicks::loopEnded();
    EXPECT_FALSE(FrameTicks::has(&b));
    FrameTicks::run(0.1f);
    FrameTicks::run(0.1f);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ticks, 2);

    // Delayed work that ends the loop: what was still waiting is dropped with it.
    FrameTicks::after(&a, 0.0f, [&] { FrameTicks::loopEnded(); });
    FrameTicks::after(&b, 0.0f, [&] { ++ran; });
    FrameTicks::run(0.1f);
    FrameTicks::run(0.1f);
    EXPECT_EQ(ran, 1);
}

} // namespace
