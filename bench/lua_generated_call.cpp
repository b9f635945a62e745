// A generated binding against a hand-written luaL_checkudata + luaL_checknumber C function
// doing the same on the same object, with 0 to 4 arguments. A round runs batches of each in
// turn, alternately first, so both see the same machine; the counters give per call the
// nanoseconds of each and their ratio, median and worst of nine rounds. The two sides run in
// functions of their own so that an instruction profile (callgrind) tells them apart.
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/Touch.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/studio/LuaStudioBindings.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/generated_against_hand.h"
#include "bench/hand_written_calls.h"

namespace {

using namespace bench_hand;

int handSetTouchInfo(lua_State* L)
{
    auto* t = handSelf<talp::Touch>(L, "tp.Touch");
    t->setTouchInfo(int(luaL_checknumber(L, 2)), float(luaL_checknumber(L, 3)), float(luaL_checknumber(L, 4)));
    lua_settop(L, 1);
    return 1;
}

struct Case
{
    const char* object; // the global the object is in
    const char* method; // the generated binding, read from the object's class
    lua_CFunction hand;
    const char* args; // the call's arguments after self
};

const Case kCases[] = {
    {"sprite", "getRotation", handGetRotation<kSprite>, ""},
    {"sprite", "setRotation", handSetRotation<kSprite>, ", i"},
    {"sprite", "setScale", handSetScale<kSprite>, ", i, 2"},
    {"touch", "setTouchInfo", handSetTouchInfo, ", 1, i, 2"},
    {"timeline", "gotoFrameAndPlay", handGotoFrameAndPlay<kTimeline>, ", 0, 0, 0, false"},
};

constexpr int kCallsPerBatch = 1000;
constexpr int kBatchesPerRound = 100;
constexpr int kRounds = 9;

struct Fixture : ScriptLoops
{
    // The stack has the program's modules, tps among them.
    explicit Fixture(const Case& c) : ScriptLoops(kCallsPerBatch)
    {
        // Both loops call the function from a local, so only the bindings differ.
        std::string code = "sprite = tp.Sprite:create()\n"
                           "touch = tp.Touch:new()\n"
                           "timeline = tps.ActionTimeline:create()\n"
                           "local o = " +
                           std::string(c.object) + "\nlocal gen = o." + c.method +
                           "\n"
                           "function runGenerated(n) local t = 0 for i = 1, n do local r = gen(o" +
                           c.args +
                           ") end end\n"
                           "local hand = handWritten\n"
                           "function runHand(n) for i = 1, n do local r = hand(o" +
                           c.args + ") end end\n";
        lua_pushcfunction(L, c.hand);
        lua_setglobal(L, "handWritten");
        run(code);
    }
};

void BM_GeneratedCall(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    Fixture f(c);
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    runGeneratedAgainstHand(state, f, c.method, kRounds, kBatchesPerRound);
}
BENCHMARK(BM_GeneratedCall)->DenseRange(0, 4)->ArgName("args")->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
