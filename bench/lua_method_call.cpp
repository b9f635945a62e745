// Generated bindings called as a game calls them: `obj:method(...)` on nodes, sprites, labels
// and widgets, the method found through the object's metatable along its class chain, against
// a hand-written luaL_checkudata + luaL_checknumber C function doing the same, set beside the
// generated one in the same class table so that both are found the same way. 0 to 4
// arguments, results pushed (a number, or self for a setter). The calls go to one object, or
// in turn to each of 2000 objects of the class, as a frame's loop over its sprites does.
// A round runs batches of both in turn, alternately first; the counters give per call the
// nanoseconds of each and their ratio, median and worst of nine rounds.
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Node.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/generated_against_hand.h"
#include "bench/hand_written_calls.h"

namespace {

using namespace bench_hand;

struct Case
{
    const char* label;
    const char* make;   // makes one object of the class
    const char* type;   // its exact script type
    const char* owner;  // the class whose table holds the generated method
    const char* method; // the generated binding
    lua_CFunction hand;
    const char* args; // the call's arguments
};

const Case kCases[] = {
    {"0 Node:getRotation", "tp.Node:create()", kNode, kNode, "getRotation", handGetRotation<kNode>, ""},
    {"0 Label:getRotation", "tp.Label:create()", kLabel, kNode, "getRotation", handGetRotation<kLabel>, ""},
    {"1 Sprite:setRotation", "tp.Sprite:create()", kSprite, kNode, "setRotation", handSetRotation<kSprite>, "i"},
    {"1 Label:setRotation", "tp.Label:create()", kLabel, kNode, "setRotation", handSetRotation<kLabel>, "i"},
    {"2 Sprite:setScale", "tp.Sprite:create()", kSprite, kNode, "setScale", handSetScale<kSprite>, "i, 2"},
    {"2 Label:setScale", "tp.Label:create()", kLabel, kNode, "setScale", handSetScale<kLabel>, "i, 2"},
    {"3 ScrollView:scrollToPercentHorizontal", "tpui.ScrollView:create()", kScrollView, kScrollView,
     "scrollToPercentHorizontal", handScrollToPercentHorizontal<kScrollView>, "50, 0, false"},
    {"4 ActionTimeline:gotoFrameAndPlay", "tps.ActionTimeline:create()", kTimeline, kTimeline, "gotoFrameAndPlay",
     handGotoFrameAndPlay<kTimeline>, "0, 0, 0, false"},
};

constexpr int kCallsPerBatch = 2000;
constexpr int kBatchesPerRound = 50;
constexpr int kRounds = 9;

struct Fixture : ScriptLoops
{
    Fixture(const Case& c, int objects) : ScriptLoops(kCallsPerBatch)
    {
        const LuaClassFunction hand[] = {{c.owner, "benchHand", c.hand}};
        installClassFunctions(L, hand);
        std::string code = "local objects, n = {}, " + std::to_string(objects) +
                           "\n"
                           "for k = 1, n do objects[k] = " +
                           c.make +
                           " end\n"
                           "assert(sbind.type(objects[1]) == '" +
                           c.type +
                           "')\n"
                           // Each call reads its object from the table, as a loop over a
                           // scene's sprites does; with one object it is always the same.
                           "function runGenerated(calls) for i = 1, calls do local o = objects[i % n + 1] local r = "
                           "o:" +
                           c.method + "(" + std::string(c.args) +
                           ") end end\n"
                           "function runHand(calls) for i = 1, calls do local o = objects[i % n + 1] local r = "
                           "o:benchHand(" +
                           c.args + ") end end\n";
        run(code);
    }
};

// range(0): the case; range(1): how many objects the calls go to in turn.
void BM_MethodCall(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    Fixture f(c, int(state.range(1)));
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    runGeneratedAgainstHand(state, f, c.label, kRounds, kBatchesPerRound);
}
BENCHMARK(BM_MethodCall)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int(sizeof(kCases) / sizeof(kCases[0])) - 1, 1), {1, 2000}})
    ->ArgNames({"case", "objects"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
