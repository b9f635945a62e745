// A generated binding against a hand-written function doing the same, in interleaved rounds:
// each round's figures are the medians of its batches, the two sides taking turns to go first.
// The fixture offers generatedBatch(&ns) and handBatch(&ns) (false on an error, told in its
// `error`), as ScriptLoops does. Counters: generated_ns, hand_ns and their ratio, median and
// worst of the rounds.
#pragma once

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/round_timing.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

// A script state of the program's modules whose script defines runGenerated(n) and runHand(n),
// the two loops of n calls; a batch is one loop of callsPerBatch calls.
struct ScriptLoops
{
    explicit ScriptLoops(int callsPerBatch) : calls(callsPerBatch)
    {
        stack = talp::LuaStack::create();
        stack->retain();
        L = stack->getLuaState();
    }
    ~ScriptLoops()
    {
        stack->release();
        talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
    ScriptLoops(const ScriptLoops&) = delete;
    ScriptLoops& operator=(const ScriptLoops&) = delete;

    void run(const std::string& code)
    {
        if (luaL_dostring(L, code.c_str()) != 0) {
            error = lua_tostring(L, -1);
            lua_pop(L, 1);
        }
    }

    // Nanoseconds per call of one batch of the named loop; false with the error text when the
    // script failed.
    bool batch(const char* loop, double* ns)
    {
        const double start = clockSeconds(CLOCK_MONOTONIC);
        lua_getglobal(L, loop);
        lua_pushinteger(L, calls);
        if (lua_pcall(L, 1, 0, 0) != 0) {
            error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return false;
        }
        *ns = (clockSeconds(CLOCK_MONOTONIC) - start) * 1e9 / calls;
        return true;
    }
    __attribute__((noinline)) bool generatedBatch(double* ns) { return batch("runGenerated", ns); }
    __attribute__((noinline)) bool handBatch(double* ns) { return batch("runHand", ns); }

    talp::LuaStack* stack;
    lua_State* L;
    std::string error;
    int calls;
};

template <class Fixture>
void runGeneratedAgainstHand(benchmark::State& state, Fixture& f, const std::string& label, int rounds,
                             int batchesPerRound)
{
    // Both loops are traced and warm before the first round counts.
    for (int b = 0; b < 10; ++b) {
        double ns = 0;
        if (!f.generatedBatch(&ns) || !f.handBatch(&ns)) {
            state.SkipWithError(f.error.c_str());
            return;
        }
    }
    std::vector<double> generated, hand, ratio;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            // A round's figures are the medians of its batches: on a loaded machine a batch
            // that lost the processor says nothing of either call.
            std::vector<double> g, h, r;
            for (int b = 0; b < batchesPerRound; ++b) {
                double gb = 0, hb = 0;
                // The order alternates so neither side always runs on a warm cache.
                bool ok =
                    (b & 1) ? f.generatedBatch(&gb) && f.handBatch(&hb) : f.handBatch(&hb) && f.generatedBatch(&gb);
                if (!ok) {
                    state.SkipWithError(f.error.c_str());
                    return;
                }
                g.push_back(gb);
                h.push_back(hb);
                r.push_back(hb > 0 ? gb / hb : 0);
            }
            generated.push_back(median(g));
            hand.push_back(median(h));
            ratio.push_back(median(r));
        }
    }
    state.SetLabel(label);
    reportRounds(state, "generated_ns", generated);
    reportRounds(state, "hand_ns", hand);
    reportRounds(state, "ratio", ratio);
}
