/*
 * Drives a frame scheduler by hand: the tests register callbacks, call update with chosen deltas,
 * then compare what was recorded with counts worked out in advance. Target objects write their
 * names into a log owned by the fixture, which shows order across targets, and keep the deltas
 * they were given. A timer spends its first tick starting its clock, so expected timer counts are
 * one tick short, while per-frame callbacks run from the first tick. Within a tick, per-frame
 * callbacks come before timers, and functions queued from other threads come after them. The last
 * tests build their scheduler without the fixture because they decide themselves when it is
 * released.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scene/Scheduler.h"
#include "tests/scene/RecordingScriptEngine.h"

using namespace talp;

namespace {

// A timer target that writes its calls into a shared log.
class Target : public Ref
{
public:
    // The log is borrowed, not owned, so it must outlive the target. The fixture ensures this by
    // releasing its targets in TearDown, before its own members are destroyed.
    Target(std::vector<std::string>* log, std::string name) : _log(log), _name(std::move(name)) {}

    // Records the call before running the hook, so a hook that unschedules the target or changes
    // the scheduler cannot affect what was noted for this call.
    void tickA(float dt)
    {
        _log->push_back(_name + ".a");
        aTimes.push_back(dt);
        if (onA) onA();
    }
    void tickB(float dt)
    {
        _log->push_back(_name + ".b");
        bTimes.push_back(dt);
        if (onB) onB();
    }
    void update(float dt)
    {
        _log->push_back(_name + ".update");
        updates.push_back(dt);
        if (onUpdate) onUpdate();
    }

    std::vector<float> aTimes, bTimes, updates;
    // Optional hooks that let a test call back into the scheduler in the middle of a tick. An
    // empty one is skipped, and a test may set it to nullptr to stop the effect between ticks.
    std::function<void()> onA, onB, onUpdate;

private:
    std::vector<std::string>* _log;
    std::string _name;
};

class SchedulerTest : public ::testing::Test
{
protected:
    void SetUp() override { scheduler = new Scheduler(); }
    // The scheduler is released first, so that it is not left with entries for targets already let
    // go. The pool is cleared last, which keeps autoreleased objects from passing into the next
    // test.
    void TearDown() override
    {
        scheduler->release();
        for (auto* t : targets)
            t->release();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
    // The fixture keeps the reference that new gives and drops it in TearDown, so tests use the
    // pointer without releasing it.
    Target* makeTarget(const std::string& name)
    {
        auto* t = new Target(&log, name);
        targets.push_back(t);
        return t;
    }
    // Passes the same delta to update on each round. With a fresh timer of interval zero, n rounds
    // give n - 1 firings, since the first only starts the clock.
    void tick(float dt, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            scheduler->update(dt);
    }

    Scheduler* scheduler = nullptr;
    std::vector<std::string> log;
    std::vector<Target*> targets;
};

TEST_F(SchedulerTest, RepeatCountFiresRepeatPlusOneTimesThenCancels)
{
    Target* t = makeTarget("t");
    // After the target come the interval (0.5), the repeat count (2) and the delay (0), then the
    // paused flag. The shorter overload used further down leaves out repeat and delay and runs
    // forever.
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickA), t, 0.5f, 2, 0.0f, false);

    tick(0.016f); // only starts the clock
    EXPECT_TRUE(t->aTimes.empty());
    // Twelve steps of 0.25 add up to 3.0. The three allowed firings fall at 0.5, 1.0 and 1.5, and
    // the remaining six steps must add none. Both values are exact in binary, so the sums meet the
    // interval without rounding.
    tick(0.25f, 12);
    ASSERT_EQ(t->aTimes.size(), 3u);
    for (float dt : t->aTimes)
        EXPECT_FLOAT_EQ(dt, 0.5f);

    // Cancelled: rescheduling creates a fresh timer rather than changing the old one.
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickA), t, 0.25f, 0, 0.0f, false);
    // The new timer starts its clock on the first tick, fires on the second and is finished by the
    // third, taking the total from 3 to 4.
    tick(0.25f, 3);
    EXPECT_EQ(t->aTimes.size(), 4u);
}

TEST_F(SchedulerTest, DelayFiresOnceThenCarriesTheSurplus)
{
    Target* t = makeTarget("t");
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickA), t, 0.5f, 1, 1.0f, false);

    tick(0.1f);
    tick(0.75f);
    EXPECT_TRUE(t->aTimes.empty());
    tick(0.75f); // 1.5 >= delay: fires with 1.5, keeps 0.5
    ASSERT_EQ(t->aTimes.size(), 1u);
    EXPECT_FLOAT_EQ(t->aTimes[0], 1.5f);
    tick(0.25f); // 0.75 >= interval
    ASSERT_EQ(t->aTimes.size(), 2u);
    EXPECT_FLOAT_EQ(t->aTimes[1], 0.75f);
    // A repeat count of 1 allows two firings, and both are used up, so four more full intervals
    // must change nothing.
    tick(0.5f, 4);
    EXPECT_EQ(t->aTimes.size(), 2u);
}

TEST_F(SchedulerTest, ForeverIntervalZeroFiresEveryTickFromTheSecond)
{
    Target* t = makeTarget("t");
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickA), t, 0.0f, false);
    tick(0.01f);
    tick(0.02f);
    tick(0.03f);
    ASSERT_EQ(t->aTimes.size(), 2u);
    EXPECT_FLOAT_EQ(t->aTimes[0], 0.02f);
    EXPECT_FLOAT_EQ(t->aTimes[1], 0.03f);
}

TEST_F(SchedulerTest, ReschedulingChangesOnlyTheInterval)
{
    Target* t = makeTarget("t");
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickA), t, 1.0f, 0, 0.0f, false);
    // Would be forever; only the interval is taken.
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickA), t, 0.5f, false);
    tick(0.0f);
    // The repeat count of 0 from the first call still holds, so the timer fires once and ends. Had
    // the second call made it run forever, each of the six steps would have fired it.
    tick(0.5f, 6);
    EXPECT_EQ(t->aTimes.size(), 1u);
}

TEST_F(SchedulerTest, TimerUnschedulingItselfFinishesAndNextTimerStillRuns)
{
    Target* t = makeTarget("t");
    t->onA = [&] { scheduler->unschedule(TP_SCHEDULE_SELECTOR(Target::tickA), t); };
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickA), t, 0.0f, false);
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickB), t, 0.0f, false);
    // The first tick starts both clocks. On the second, tickA fires and removes itself, yet tickB
    // must still run in that same tick, and then on the third and fourth, giving 1 and 3.
    tick(0.1f, 4);
    EXPECT_EQ(t->aTimes.size(), 1u);
    EXPECT_EQ(t->bTimes.size(), 3u);
    EXPECT_EQ(log[0], "t.a");
    EXPECT_EQ(log[1], "t.b");
}

TEST_F(SchedulerTest, UnschedulingAllOfTheCurrentTargetInsideItsTimer)
{
    Target* t = makeTarget("t");
    Target* u = makeTarget("u");
    t->onA = [&] { scheduler->unscheduleAllForTarget(t); };
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickA), t, 0.0f, false);
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickB), t, 0.0f, false);
    scheduler->scheduleUpdate(t, 0, false);
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickA), u, 0.0f, false);
    // Tick one runs the update and starts the clocks. Tick two runs the update again, then tickA
    // removes everything t has, so tickB never gets its turn. Tick three reaches only u, which
    // ends with two firings.
    tick(0.1f, 3);
    EXPECT_EQ(t->aTimes.size(), 1u);
    EXPECT_TRUE(t->bTimes.empty());
    EXPECT_EQ(t->updates.size(), 2u); // the per-frame entry runs before the timers
    EXPECT_EQ(u->aTimes.size(), 2u);

    // The freed entry can be created again.
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickB), t, 0.0f, false);
    tick(0.1f, 2);
    EXPECT_EQ(t->bTimes.size(), 1u);
}

TEST_F(SchedulerTest, TimerUnschedulingTheNextTargetSkipsIt)
{
    Target* t = makeTarget("t");
    Target* u = makeTarget("u");
    Target* w = makeTarget("w");
    t->onA = [&] { scheduler->unscheduleAllForTarget(u); };
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickA), t, 0.0f, false);
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickA), u, 0.0f, false);
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickA), w, 0.0f, false);
    // On the second tick t removes u just before u's turn, and w after it must still be reached.
    // On the third tick the hook removes u again, which must do no harm now that u is gone.
    tick(0.1f, 3);
    EXPECT_EQ(t->aTimes.size(), 2u);
    EXPECT_TRUE(u->aTimes.empty());
    EXPECT_EQ(w->aTimes.size(), 2u);
}

TEST_F(SchedulerTest, PerFrameCallbacksRunByPriorityThenArrival)
{
    // The entries are added out of order on purpose. The pairs with equal priority, n3 with n3b
    // and z1 with z2, show that ties keep the order of arrival.
    std::vector<std::pair<std::string, int>> entries = {
        {"p5", 5}, {"n3", -3}, {"z1", 0}, {"sys", Scheduler::PRIORITY_SYSTEM}, {"z2", 0}, {"p2", 2}, {"n3b", -3}};
    for (auto& e : entries)
        scheduler->scheduleUpdate(makeTarget(e.first), e.second, false);
    tick(0.1f);
    std::vector<std::string> expected = {"sys.update", "n3.update", "n3b.update", "z1.update",
                                         "z2.update",  "p2.update", "p5.update"};
    EXPECT_EQ(log, expected);
}

TEST_F(SchedulerTest, PerFrameUnschedulingDuringTickIsDeferredAndSafe)
{
    Target* a = makeTarget("a");
    Target* b = makeTarget("b");
    Target* c = makeTarget("c");
    // a removes itself and b (which comes right after it) in its first call.
    a->onUpdate = [&] {
        scheduler->unscheduleUpdate(a);
        scheduler->unscheduleUpdate(b);
    };
    scheduler->scheduleUpdate(a, 0, false);
    scheduler->scheduleUpdate(b, 0, false);
    scheduler->scheduleUpdate(c, 0, false);
    tick(0.1f, 3);
    EXPECT_EQ(a->updates.size(), 1u);
    EXPECT_TRUE(b->updates.empty());
    EXPECT_EQ(c->updates.size(), 3u);

    // Entries were freed after the tick: scheduling them again works.
    a->onUpdate = nullptr;
    scheduler->scheduleUpdate(a, 0, false);
    tick(0.1f);
    EXPECT_EQ(a->updates.size(), 2u);
}

TEST_F(SchedulerTest, UnscheduleThenRescheduleInsideTheSameTickKeepsTheEntry)
{
    Target* a = makeTarget("a");
    // Removing and adding again inside the callback must cancel out: the entry neither disappears
    // after the tick nor runs twice in it, so three ticks give three calls.
    a->onUpdate = [&] {
        scheduler->unscheduleUpdate(a);
        scheduler->scheduleUpdate(a, 0, false);
    };
    scheduler->scheduleUpdate(a, 0, false);
    tick(0.1f, 3);
    EXPECT_EQ(a->updates.size(), 3u);
}

TEST_F(SchedulerTest, PriorityChangeDuringTickIsIgnored)
{
    Target* a = makeTarget("a");
    Target* b = makeTarget("b");
    scheduler->scheduleUpdate(a, 0, false);
    scheduler->scheduleUpdate(b, 1, false);
    a->onUpdate = [&] { scheduler->scheduleUpdate(b, -1, false); };
    tick(0.1f);
    // The hook is dropped so the next tick only shows the order left behind by the first one. Had
    // the request for -1 been kept, b would now come before a.
    a->onUpdate = nullptr;
    log.clear();
    tick(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"a.update", "b.update"}));

    // Outside a tick the new priority is taken.
    scheduler->scheduleUpdate(b, -1, false);
    log.clear();
    tick(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"b.update", "a.update"}));
}

TEST_F(SchedulerTest, TimeScaleScalesEveryDelta)
{
    Target* t = makeTarget("t");
    scheduler->setTimeScale(0.5f);
    scheduler->scheduleUpdate(t, 0, false);
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickA), t, 0.0f, false);
    tick(0.02f, 2);
    ASSERT_EQ(t->updates.size(), 2u);
    EXPECT_FLOAT_EQ(t->updates[0], 0.01f);
    ASSERT_EQ(t->aTimes.size(), 1u);
    EXPECT_FLOAT_EQ(t->aTimes[0], 0.01f);
}

TEST_F(SchedulerTest, PausedTargetAccumulatesNothingUntilResumed)
{
    Target* t = makeTarget("t");
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickA), t, 1.0f, false);
    scheduler->scheduleUpdate(t, 0, false);
    // A zero delta starts the timer's clock without adding time, and it also accounts for the
    // single update counted below.
    tick(0.0f);
    scheduler->pauseForTarget(t);
    EXPECT_TRUE(scheduler->isTargetPaused(t));
    // Five seconds pass while paused, enough for five firings of a 1.0 interval. None of it may be
    // stored: after resuming, two steps of 0.5 are needed to reach the first firing.
    tick(0.5f, 10);
    EXPECT_TRUE(t->aTimes.empty());
    EXPECT_EQ(t->updates.size(), 1u);
    scheduler->resumeForTarget(t);
    tick(0.5f);
    EXPECT_TRUE(t->aTimes.empty());
    tick(0.5f);
    EXPECT_EQ(t->aTimes.size(), 1u);
}

TEST_F(SchedulerTest, NewTargetTakesPausedFlagExistingIgnoresIt)
{
    Target* t = makeTarget("t");
    // The paused flag counts here because this call creates the target's entry. The next call
    // passes false but finds the entry already there, so both timers stay paused.
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickA), t, 0.0f, true);
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickB), t, 0.0f, false);
    tick(0.1f, 3);
    EXPECT_TRUE(t->aTimes.empty());
    EXPECT_TRUE(t->bTimes.empty());
}

TEST_F(SchedulerTest, UnscheduleAllFromPriorityZero)
{
    Target* withTimers = makeTarget("withTimers");
    Target* negOnly = makeTarget("negOnly");
    Target* zero = makeTarget("zero");
    Target* pos = makeTarget("pos");
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickA), withTimers, 0.0f, false);
    scheduler->scheduleUpdate(withTimers, -5, false);
    scheduler->scheduleUpdate(negOnly, -5, false);
    scheduler->scheduleUpdate(zero, 0, false);
    scheduler->scheduleUpdate(pos, 3, false);

    // A target that has timers loses everything, even its per-frame entry at -5, which is below
    // the limit. Of the targets with only a per-frame entry, those at 0 and 3 go and the one at -5
    // stays.
    scheduler->unscheduleAllFromPriority(0);
    tick(0.1f, 2);
    EXPECT_TRUE(withTimers->updates.empty());
    EXPECT_TRUE(withTimers->aTimes.empty());
    EXPECT_EQ(negOnly->updates.size(), 2u);
    EXPECT_TRUE(zero->updates.empty());
    EXPECT_TRUE(pos->updates.empty());
    EXPECT_FALSE(scheduler->isScheduledWithKey("any", withTimers));
}

TEST_F(SchedulerTest, NullTargetsAndSelectorsAreIgnored)
{
    Target* t = makeTarget("t");
    scheduler->unschedule(nullptr, t);
    scheduler->unschedule(TP_SCHEDULE_SELECTOR(Target::tickA), nullptr);
    scheduler->unscheduleAllForTarget(nullptr);
    scheduler->unschedulePerFrame(nullptr);
    scheduler->unschedule(TP_SCHEDULE_SELECTOR(Target::tickA), t); // never scheduled
    tick(0.1f);
    EXPECT_TRUE(log.empty());
}

class SchedulerScriptTest : public SchedulerTest
{
protected:
    void SetUp() override
    {
        SchedulerTest::SetUp();
        engine = new RecordingScriptEngine();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
    }
    // The base TearDown runs first so that the engine is still registered while the scheduler is
    // released, as entries that go away report their handlers to it.
    void TearDown() override
    {
        SchedulerTest::TearDown();
        ScriptEngineManager::getInstance()->removeScriptEngine();
    }
    RecordingScriptEngine* engine = nullptr;
};

TEST_F(SchedulerScriptTest, ScriptEntriesFireAndAreRemovedWhenMarked)
{
    unsigned int first = scheduler->scheduleScriptFunc(11, 0.0f, false);
    unsigned int second = scheduler->scheduleScriptFunc(22, 0.0f, false);
    EXPECT_EQ(second, first + 1);
    ReleasePoolStack::getInstance()->getCurrentPool()->clear(); // end of the frame that made them

    tick(0.1f); // clocks start
    EXPECT_TRUE(engine->schedules.empty());
    tick(0.1f);
    // Newest entry first.
    ASSERT_EQ(engine->schedules.size(), 2u);
    EXPECT_EQ(engine->schedules[0].first, 22);
    EXPECT_EQ(engine->schedules[1].first, 11);
    EXPECT_FLOAT_EQ(engine->schedules[0].second, 0.1f);

    scheduler->unscheduleScriptEntry(99999); // unknown id: nothing
    scheduler->unscheduleScriptEntry(first);
    engine->schedules.clear();
    tick(0.1f);
    ASSERT_EQ(engine->schedules.size(), 1u);
    EXPECT_EQ(engine->schedules[0].first, 22);
    // The removed entry released its handler.
    EXPECT_EQ(engine->removedHandlers, std::vector<int>{11});
}

TEST_F(SchedulerScriptTest, UnscheduleEverythingFromAScriptCallbackIsSafe)
{
    scheduler->scheduleScriptFunc(5, 0.0f, false);
    scheduler->scheduleScriptFunc(6, 0.0f, false);
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    // The newest entry, 6, fires first and clears the scheduler, so 5 never runs. Both handlers
    // must still be given back, though one of them belongs to the callback in progress.
    engine->onSchedule = [&](int) { scheduler->unscheduleAll(); };
    tick(0.1f, 3);
    EXPECT_EQ(engine->schedules.size(), 1u);
    EXPECT_EQ(engine->removedHandlers.size(), 2u);
}

TEST_F(SchedulerTest, FunctionsFromOtherThreadsRunOnTheMainThreadInTheNextTick)
{
    const int kThreads = 4;
    const int kPerThread = 250;
    std::thread::id mainId = std::this_thread::get_id();
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> offMain{0};
    std::atomic<int> ready{0};

    Target* t = makeTarget("t");
    scheduler->schedule(TP_SCHEDULE_SELECTOR(Target::tickA), t, 0.0f, false);
    // Uses up the tick that starts the timer's clock, so that the timer fires in the tick that
    // also runs the queued functions.
    tick(0.1f);

    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        threads.emplace_back([&, k] {
            for (int i = 0; i < kPerThread; ++i) {
                // The loop values are copied because the function runs after the loop has moved
                // on. The vectors and the log need no lock, since the queued functions touch them
                // only on the main thread.
                scheduler->performFunctionInMainThread([&, k, i] {
                    if (std::this_thread::get_id() != mainId) offMain++;
                    seen[static_cast<size_t>(k)].push_back(i);
                    log.push_back("queued");
                });
            }
            ready++;
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(ready.load(), kThreads);

    size_t before = log.size();
    tick(0.1f);
    // The timer ran before every queued function.
    EXPECT_EQ(log[before], "t.a");
    for (int k = 0; k < kThreads; ++k) {
        ASSERT_EQ(seen[static_cast<size_t>(k)].size(), static_cast<size_t>(kPerThread));
        // Each thread's functions must run in the order it posted them. Nothing is expected about
        // how the four threads' functions mix.
        for (int i = 0; i < kPerThread; ++i)
            EXPECT_EQ(seen[static_cast<size_t>(k)][static_cast<size_t>(i)], i);
    }
    EXPECT_EQ(offMain.load(), 0);

    // Nothing runs twice.
    size_t after = log.size();
    tick(0.1f);
    // The one new log line is the timer's own; a queued function run again would add more.
    EXPECT_EQ(log.size(), after + 1);
}

TEST_F(SchedulerTest, FunctionQueuedWhileTheQueueRunsWaitsForTheNextTick)
{
    int runs = 0;
    scheduler->performFunctionInMainThread([&] {
        runs++;
        scheduler->performFunctionInTalpThread([&] { runs += 10; });
    });
    tick(0.1f);
    EXPECT_EQ(runs, 1);
    tick(0.1f);
    EXPECT_EQ(runs, 11);
}

TEST_F(SchedulerTest, ConcurrentQueueingWhileTicking)
{
    std::atomic<bool> stop{false};
    std::atomic<int> queued{0};
    // A plain int is enough, because the functions that raise it run inside tick on the main
    // thread, while the producer only posts them.
    int ran = 0;
    std::thread producer([&] {
        for (int i = 0; i < 2000; ++i) {
            scheduler->performFunctionInMainThread([&] { ran++; });
            queued++;
        }
        stop = true;
    });
    for (int i = 0; i < 100000 && !stop.load(); ++i)
        tick(0.016f);
    producer.join();
    // Picks up whatever was posted after the last tick of the loop. The join before it ensures
    // that no more can arrive.
    tick(0.016f);
    EXPECT_EQ(ran, queued.load());
}

} // namespace

namespace {

// A thread that outlives the scheduler keeps its queue: what it posts then is dropped,
// what was pending is let go, and nothing runs.
TEST(MainThreadQueueTest, PostsAfterTheSchedulerIsGoneAreDropped)
{
    auto* scheduler = new Scheduler();
    std::shared_ptr<MainThreadQueue> queue = scheduler->getMainThreadQueue();
    int ran = 0;
    auto held = std::make_shared<int>(0);
    // The function holds a copy of the shared pointer, so the use count is 2 while it waits in the
    // queue. A return to 1 proves that it was destroyed, not just left unrun.
    EXPECT_TRUE(queue->post([&ran, held] { ++ran; }));
    scheduler->release();
    EXPECT_TRUE(queue->isClosed());
    // The pending function was released with the scheduler.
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

// The frame loop's queue handed to a scheduler: what waited in its own queue moves over, and
// handing it back leaves the loop's queue open for the next scheduler.
TEST(MainThreadQueueTest, AHandedQueueIsDrainedButNotClosedByTheScheduler)
{
    auto loop = std::make_shared<MainThreadQueue>();
    auto* scheduler = new Scheduler();
    std::shared_ptr<MainThreadQueue> own = scheduler->getMainThreadQueue();
    int ran = 0;
    EXPECT_TRUE(own->post([&ran] { ++ran; }));
    // Passing null while the scheduler uses its own queue changes nothing; the pending function
    // stays where it is.
    scheduler->setMainThreadQueue(nullptr);
    EXPECT_EQ(scheduler->getMainThreadQueue(), own);

    scheduler->setMainThreadQueue(loop);
    EXPECT_TRUE(own->isClosed());
    EXPECT_TRUE(loop->post([&ran] { ++ran; }));
    // Both functions run in this one update: the one moved over from the closed queue and the one
    // posted to the loop's queue directly.
    scheduler->update(0.0f);
    EXPECT_EQ(ran, 2);

    // This time null replaces the loop's queue with one of the scheduler's own, so the release
    // that follows has no hold on the loop's queue.
    scheduler->setMainThreadQueue(nullptr);
    EXPECT_NE(scheduler->getMainThreadQueue(), loop);
    scheduler->release();
    EXPECT_FALSE(loop->isClosed());
}

// A callback of the tick (a script function, in a game) that drops the last reference to the
// scheduler running it: the tick goes on to its end with the scheduler held.
TEST(SchedulerLifetime, ACallbackMayLetGoOfItsScheduler)
{
    auto* scheduler = new Scheduler();
    int later = 0;
    int tag = 0;
    // The addresses of tag and later serve only as distinct target keys. Priority 0 runs before 1,
    // so the scheduler is released before the second callback, which must still run. The test does
    // not release it again, as the callback has given up its only reference.
    scheduler->schedulePerFrame([&scheduler](float) { scheduler->release(); }, &tag, 0, false);
    scheduler->schedulePerFrame([&later](float) { ++later; }, &later, 1, false);
    scheduler->update(0.1f);
    EXPECT_EQ(later, 1);
}

} // namespace
