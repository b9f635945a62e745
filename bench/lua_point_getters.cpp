// Garbage and time of the point and size getters of tp.Node called from Lua: the table each
// one returns by default, the same getter filling a table the script keeps, and getPosition's
// two numbers (which make none) as the anchor. BM_PointGettersInterleaved runs every form in
// turn, 10,000 calls a round with the collector stopped, and reports per form the median
// bytes a call (collectgarbage("count") before and after) and nanoseconds a call, and the
// time against getPosition's.
#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/round_timing.h"

namespace {

// Calls per timed run, and also the divisor that turns a run's bytes and seconds into per-call
// figures.
constexpr int kCalls = 10000;
constexpr int kRounds = 7;

// Each name is a key of bench_getters in kScript, so a new form needs an entry in both; a name
// without a function makes lua_pcall fail and skips the benchmark. getPosition must stay first,
// because ns[0] is the base of the ratios.
const char* const kForms[] = {
    "getPosition",
    "getAnchorPoint",
    "getAnchorPoint_into",
    "getContentSize",
    "getContentSize_into",
    "getAnchorPointInPoints",
    "getAnchorPointInPoints_into",
    "getNormalizedPosition",
    "getNormalizedPosition_into",
};

// The closures share n, p and s as upvalues. The two tables are made once, when the script loads,
// so the _into forms refill them and their creation is in no measurement.
const char* const kScript = R"(
local n = tp.Node:create()
n:retain()
n:setContentSize(100, 40)
n:setAnchorPoint(0.5, 0.25)
local p, s = {x = 0, y = 0}, {width = 0, height = 0}
bench_getters = {
    getPosition = function(k) local x, y for i = 1, k do x, y = n:getPosition() end return x end,
    getAnchorPoint = function(k) local a for i = 1, k do a = n:getAnchorPoint() end return a.x end,
    getAnchorPoint_into = function(k) for i = 1, k do n:getAnchorPoint(p) end return p.x end,
    getContentSize = function(k) local a for i = 1, k do a = n:getContentSize() end return a.width end,
    getContentSize_into = function(k) for i = 1, k do n:getContentSize(s) end return s.width end,
    getAnchorPointInPoints = function(k) local a for i = 1, k do a = n:getAnchorPointInPoints() end return a.x end,
    getAnchorPointInPoints_into = function(k) for i = 1, k do n:getAnchorPointInPoints(p) end return p.x end,
    getNormalizedPosition = function(k) local a for i = 1, k do a = n:getNormalizedPosition() end return a.x end,
    getNormalizedPosition_into = function(k) for i = 1, k do n:getNormalizedPosition(p) end return p.x end,
}
)";

// Lua gives the heap size in two parts, whole kilobytes and the remaining bytes: 300 and 512 make
// 300.5.
double gcKilobytes(lua_State* L)
{
    return double(lua_gc(L, LUA_GCCOUNT, 0)) + double(lua_gc(L, LUA_GCCOUNTB, 0)) / 1024.0;
}

void BM_PointGettersInterleaved(benchmark::State& state)
{
    talp::LuaEngine* engine = talp::LuaEngine::getInstance();
    talp::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    lua_State* L = engine->getLuaStack()->getLuaState();
    if (luaL_dostring(L, kScript) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    const size_t forms = sizeof(kForms) / sizeof(kForms[0]);
    std::vector<std::vector<double>> bytes(forms), ns(forms);
    bool failed = false;
    for (auto _ : state) {
        // Rounds are the outer loop, so a slow spell of the machine spreads over the forms instead
        // of falling on one.
        for (int round = 0; round < kRounds && !failed; ++round) {
            for (size_t f = 0; f < forms && !failed; ++f) {
                lua_getglobal(L, "bench_getters");
                lua_getfield(L, -1, kForms[f]);
                lua_pushinteger(L, kCalls);
                // The full collection removes what the previous form left. With the collector
                // stopped afterwards nothing is freed during the run, so the growth of the heap is
                // all that the calls allocated.
                lua_gc(L, LUA_GCCOLLECT, 0);
                lua_gc(L, LUA_GCSTOP, 0);
                const double before = gcKilobytes(L);
                const double start = clockSeconds(CLOCK_MONOTONIC);
                if (lua_pcall(L, 1, 1, 0) != 0) {
                    state.SkipWithError((std::string(kForms[f]) + ": " + lua_tostring(L, -1)).c_str());
                    // The flag ends both loops, but the rest of this pass still restarts the
                    // collector and balances the stack.
                    failed = true;
                }
                const double seconds = clockSeconds(CLOCK_MONOTONIC) - start;
                const double after = gcKilobytes(L);
                lua_gc(L, LUA_GCRESTART, 0);
                // Result or error message, lua_pcall leaves one value above the bench_getters
                // table, so two pops fit both outcomes.
                lua_pop(L, 2);
                // Growth of 625 KB over 10,000 calls gives 64 bytes a call.
                bytes[f].push_back((after - before) * 1024.0 / kCalls);
                ns[f].push_back(seconds * 1e9 / kCalls);
            }
        }
    }
    if (failed) return;
    const double anchor = median(ns[0]);
    for (size_t f = 0; f < forms; ++f) {
        reportRounds(state, std::string(kForms[f]) + "_bytes", bytes[f]);
        reportRounds(state, std::string(kForms[f]) + "_ns", ns[f]);
        // Medians of 150 ns and 50 ns for getPosition give 3.
        if (f > 0) state.counters[std::string(kForms[f]) + "_x_getPosition"] = median(ns[f]) / anchor;
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}
// One iteration is enough, as the body repeats the rounds itself.
BENCHMARK(BM_PointGettersInterleaved)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
