// A native event delivered through the Lua engine to a no-op Lua handler, against
// a hand-written lua_rawgeti + lua_pcall of the same handler.
#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scene/Node.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"

#include <benchmark/benchmark.h>

namespace {

struct Setup
{
    Setup()
    {
        engine = talp::LuaEngine::getInstance();
        talp::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        luaL_dostring(L, "function noop(name) end");
        lua_getglobal(L, "noop");
        handler = sbindfix_store_function(L, -1);
        rawRef = luaL_ref(L, LUA_REGISTRYINDEX);
        node = talp::Node::create();
        node->retain();
        talp::ScriptHandlerMgr::getInstance()->registerScriptHandler(node, handler,
                                                                     talp::ScriptHandlerMgr::HandlerType::NODE);
    }

    talp::LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
    talp::Node* node = nullptr;
    int handler = 0;
    int rawRef = LUA_NOREF;
};

Setup& setup()
{
    static Setup s;
    return s;
}

void BM_NodeEventThroughEngine(benchmark::State& state)
{
    Setup& s = setup();
    int action = talp::kNodeOnEnter;
    talp::ObjectScriptPayload payload(s.node, &action);
    talp::ScriptEventRecord record(talp::kNodeEvent, &payload);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.engine->sendEvent(&record));
}
BENCHMARK(BM_NodeEventThroughEngine);

void BM_ScheduleEventThroughEngine(benchmark::State& state)
{
    Setup& s = setup();
    talp::ScheduleScriptPayload payload(s.handler, 0.016f);
    talp::ScriptEventRecord record(talp::kScheduleEvent, &payload);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.engine->sendEvent(&record));
}
BENCHMARK(BM_ScheduleEventThroughEngine);

void BM_HandWrittenRawgetiPcall(benchmark::State& state)
{
    Setup& s = setup();
    lua_State* L = s.L;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, s.rawRef);
        lua_pushstring(L, "enter");
        benchmark::DoNotOptimize(lua_pcall(L, 1, 0, 0));
    }
}
BENCHMARK(BM_HandWrittenRawgetiPcall);

} // namespace
