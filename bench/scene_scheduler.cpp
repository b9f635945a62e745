// 10,000 per-frame updates through the scheduler against a plain loop of
// std::function doing the same work.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "talp/foundation/Ref.h"
#include "talp/scene/Scheduler.h"

using namespace talp;

namespace {

constexpr int kUpdates = 10000;

// Both benchmarks create these with new and give up that reference with release() once timing has
// ended.
class Counter : public Ref
{
public:
    void update(float dt) { total += dt; }
    float total = 0;
};

void BM_SchedulerUpdates(benchmark::State& state)
{
    Scheduler* scheduler = new Scheduler();
    std::vector<Counter*> counters;
    // The priority i % 3 - 1 cycles through -1, 0 and 1, so 3,334 counters get -1 and 3,333 each
    // get 0 and 1.
    for (int i = 0; i < kUpdates; ++i) {
        auto* c = new Counter();
        counters.push_back(c);
        // Spread over the three priority lists.
        scheduler->scheduleUpdate(c, i % 3 - 1, false);
    }
    for (auto _ : state)
        scheduler->update(0.016f);
    state.SetItemsProcessed(state.iterations() * kUpdates);
    // Released before the counters, so the targets it was given are still alive while it goes.
    scheduler->release();
    for (auto* c : counters)
        c->release();
}
BENCHMARK(BM_SchedulerUpdates)->Unit(benchmark::kMicrosecond);

void BM_PlainFunctionLoop(benchmark::State& state)
{
    std::vector<Counter*> counters;
    std::vector<std::function<void(float)>> calls;
    for (int i = 0; i < kUpdates; ++i) {
        auto* c = new Counter();
        counters.push_back(c);
        // The lambda holds a bare pointer and takes no reference; the counters must outlive the
        // timed loop.
        calls.emplace_back([c](float dt) { c->update(dt); });
    }
    for (auto _ : state) {
        for (auto& f : calls)
            f(0.016f);
        // Makes the compiler assume the totals are read here, so it cannot drop or merge the
        // additions across iterations.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kUpdates);
    for (auto* c : counters)
        c->release();
}
BENCHMARK(BM_PlainFunctionLoop)->Unit(benchmark::kMicrosecond);

} // namespace
