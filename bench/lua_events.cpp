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

// Script calls between two drains of the release pool: a busy frame's worth.
constexpr int kEventsPerFrame = 256;

Setup& setup()
{
    static Setup s;
    return s;
}

// Sends the record `state` asks for, draining the pool as a frame's end would (the engine's
// doors park their hold there when a handler dropped the call's owner; these handlers do not).
void sendFrames(benchmark::State& state, talp::ScriptEventRecord& record)
{
    Setup& s = setup();
    talp::ReleasePool* pool = talp::ReleasePoolStack::getInstance()->getCurrentPool();
    int sinceDrain = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.engine->sendEvent(&record));
        if (++sinceDrain == kEventsPerFrame) {
            pool->clear();
            sinceDrain = 0;
        }
    }
    pool->clear();
}

void BM_NodeEventThroughEngine(benchmark::State& state)
{
    Setup& s = setup();
    int action = talp::kNodeOnEnter;
    talp::ObjectScriptPayload payload(s.node, &action);
    talp::ScriptEventRecord record(talp::kNodeEvent, &payload);
    sendFrames(state, record);
}
BENCHMARK(BM_NodeEventThroughEngine);

// The same call with no owner named: the door takes no hold, so the difference to the case
// above is what the hold of an owner the handler keeps costs.
void BM_NodeEventThroughEngineUnheld(benchmark::State& state)
{
    Setup& s = setup();
    int action = talp::kNodeOnEnter;
    talp::ObjectScriptPayload payload(s.node, &action);
    payload.owner = nullptr;
    talp::ScriptEventRecord record(talp::kNodeEvent, &payload);
    sendFrames(state, record);
}
BENCHMARK(BM_NodeEventThroughEngineUnheld);

// A node's script update, as Node::update sends it: held on the node.
void BM_ScheduleEventThroughEngine(benchmark::State& state)
{
    Setup& s = setup();
    talp::ScheduleScriptPayload payload(s.handler, 0.016f, s.node);
    talp::ScriptEventRecord record(talp::kScheduleEvent, &payload);
    sendFrames(state, record);
}
BENCHMARK(BM_ScheduleEventThroughEngine);

void BM_ScheduleEventThroughEngineUnheld(benchmark::State& state)
{
    Setup& s = setup();
    talp::ScheduleScriptPayload payload(s.handler, 0.016f, nullptr);
    talp::ScriptEventRecord record(talp::kScheduleEvent, &payload);
    sendFrames(state, record);
}
BENCHMARK(BM_ScheduleEventThroughEngineUnheld);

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
