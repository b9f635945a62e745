// Actions started by a script, against the same script setting the positions itself: a frame
// of a script that starts one short MoveBy on each of N nodes, with the manager's steps until
// they end and the frame's pool drained, over a frame of the same N setPosition calls. Beside
// it, over the same setPosition frame, the two parts no binding can take away: the engine's
// own work for those actions, and two calls per node that make nothing. Rounds rotate the
// sides (each first in turn) so all see the same machine; the counters are medians with the
// worst round beside. Then the release pool's clear of such a frame, and the frame in which
// many actions end on one node.
#include "talp/actions/ActionInterval.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scene/ActionManager.h"
#include "talp/scene/Director.h"
#include "talp/scene/Node.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/round_timing.h"

namespace {

constexpr float kFrame = 1.0f / 60;

struct Setup
{
    Setup()
    {
        engine = talp::LuaEngine::getInstance();
        talp::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        // A node's actions step only while it is in a running scene.
        root = talp::Node::create();
        root->retain();
        root->onEnter();
        engine->getLuaStack()->pushObject(root, "tp.Node");
        lua_setglobal(L, "bench_root");
        run(R"(
            bench_nodes = {}
            function bench_make(n)
                bench_root:removeAllChildren()
                bench_nodes = {}
                for i = 1, n do
                    local node = tp.Node:create()
                    bench_root:addChild(node)
                    bench_nodes[i] = node
                end
            end
            local step = {x = 1, y = 0}
            function bench_actions()
                local nodes = bench_nodes
                for i = 1, #nodes do nodes[i]:runAction(tp.MoveBy:create(0.001, step)) end
            end
            function bench_positions()
                local nodes = bench_nodes
                for i = 1, #nodes do nodes[i]:setPosition(i, 1) end
            end
            function bench_two_calls()
                local nodes = bench_nodes
                for i = 1, #nodes do
                    local node = nodes[i]
                    node:setTag(node:getTag())
                end
            end
        )");
    }

    void run(const std::string& code)
    {
        if (luaL_dostring(L, code.c_str()) != 0) {
            std::fprintf(stderr, "bench script: %s\n", lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }

    void call(const char* function, int argument = -1)
    {
        lua_getglobal(L, function);
        int args = 0;
        if (argument >= 0) {
            lua_pushinteger(L, argument);
            args = 1;
        }
        if (lua_pcall(L, args, 0, 0) != 0) {
            std::fprintf(stderr, "%s: %s\n", function, lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }

    talp::LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
    talp::Node* root = nullptr;
};

Setup& setup()
{
    static Setup s;
    return s;
}

void drain()
{
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

// The frames until the actions just started have ended (the first step applies time 0, the
// second ends them), as a game's frames would run them.
void stepToTheirEnd(talp::ActionManager* manager)
{
    manager->update(kFrame);
    drain();
    manager->update(kFrame);
    drain();
}

// A frame of the script starting the actions, and the frames until each has ended.
double actionFrames(Setup& s, talp::ActionManager* manager)
{
    const double start = clockSeconds(CLOCK_MONOTONIC);
    s.call("bench_actions");
    stepToTheirEnd(manager);
    return clockSeconds(CLOCK_MONOTONIC) - start;
}

// A script frame that needs no manager steps: the positions, or the two calls.
double scriptFrame(Setup& s, const char* function)
{
    double start = clockSeconds(CLOCK_MONOTONIC);
    s.call(function);
    drain();
    return clockSeconds(CLOCK_MONOTONIC) - start;
}

// The same actions made and run without a script, on each of nodes.
template <typename Nodes> double nativeFrames(const Nodes& nodes, talp::ActionManager* manager)
{
    const double start = clockSeconds(CLOCK_MONOTONIC);
    for (talp::Node* n : nodes)
        n->runAction(talp::MoveBy::create(0.001f, talp::Vec2(1, 0)));
    stepToTheirEnd(manager);
    return clockSeconds(CLOCK_MONOTONIC) - start;
}

// range(0): the nodes, one action each a frame.
void BM_ScriptActionsOverSetPosition(benchmark::State& state)
{
    Setup& s = setup();
    const int nodes = int(state.range(0));
    s.call("bench_make", nodes);
    drain();
    talp::ActionManager* manager = talp::Director::getInstance()->getActionManager();
    std::vector<double> ratios, nativeRatios, callRatios, actionMs, positionMs;
    for (auto _ : state) {
        for (int round = 0; round < 12; ++round) {
            double t[4] = {};
            for (int k = 0; k < 4; ++k) {
                switch ((round + k) % 4) {
                case 0:
                    t[0] = actionFrames(s, manager);
                    break;
                case 1:
                    t[1] = scriptFrame(s, "bench_positions");
                    break;
                case 2:
                    t[2] = nativeFrames(s.root->getChildren(), manager);
                    break;
                default:
                    t[3] = scriptFrame(s, "bench_two_calls");
                    break;
                }
            }
            ratios.push_back(t[0] / t[1]);
            nativeRatios.push_back(t[2] / t[1]);
            callRatios.push_back(t[3] / t[1]);
            actionMs.push_back(t[0] * 1e3);
            positionMs.push_back(t[1] * 1e3);
        }
    }
    reportRounds(state, "ratio", ratios);
    // The least any binding could reach: the engine's part plus two calls.
    reportRounds(state, "engine_part_ratio", nativeRatios);
    reportRounds(state, "two_calls_ratio", callRatios);
    reportRounds(state, "actions_ms", actionMs);
    reportRounds(state, "positions_ms", positionMs);
}
BENCHMARK(BM_ScriptActionsOverSetPosition)->Arg(1000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

// The engine's part of the script's frame: the same actions made and run without a script.
void BM_NativeActionFrames(benchmark::State& state)
{
    auto* root = talp::Node::create();
    root->retain();
    root->onEnter();
    std::vector<talp::Node*> nodes;
    for (int i = 0; i < int(state.range(0)); ++i) {
        auto* n = talp::Node::create();
        root->addChild(n);
        nodes.push_back(n);
    }
    talp::ActionManager* manager = talp::Director::getInstance()->getActionManager();
    std::vector<double> frameMs;
    for (auto _ : state)
        frameMs.push_back(nativeFrames(nodes, manager) * 1e3);
    reportRounds(state, "frames_ms", frameMs);
    root->release();
}
BENCHMARK(BM_NativeActionFrames)->Arg(10000)->Iterations(9)->Unit(benchmark::kMillisecond);

// The release pool's part of such a frame: range(0) objects parked and released by the
// frame's clear, frame after frame, as each action made in a frame is.
void BM_PoolClearOfAFrame(benchmark::State& state)
{
    std::vector<talp::Node*> objects;
    for (int i = 0; i < int(state.range(0)); ++i) {
        objects.push_back(talp::Node::create());
        objects.back()->retain();
    }
    drain();
    std::vector<double> frameUs;
    for (auto _ : state) {
        const double start = clockSeconds(CLOCK_MONOTONIC);
        for (talp::Node* n : objects) {
            n->retain();
            n->autorelease();
        }
        drain();
        frameUs.push_back((clockSeconds(CLOCK_MONOTONIC) - start) * 1e6);
    }
    reportRounds(state, "frame_us", frameUs);
    for (talp::Node* n : objects)
        n->release();
}
BENCHMARK(BM_PoolClearOfAFrame)->Arg(10000)->Iterations(500)->Unit(benchmark::kMicrosecond);

// range(0): actions started on one node in one frame, all ending in the next: the cost of the
// frame in which they end (each one's end once took a walk of all the others).
void BM_ActionsEndingOnOneNode(benchmark::State& state)
{
    const int actions = int(state.range(0));
    auto* node = talp::Node::create();
    node->retain();
    node->onEnter();
    talp::ActionManager* manager = talp::Director::getInstance()->getActionManager();
    std::vector<double> endMs;
    for (auto _ : state) {
        for (int i = 0; i < actions; ++i)
            node->runAction(talp::MoveBy::create(0.001f, talp::Vec2(1, 0)));
        manager->update(kFrame);
        drain();
        if (manager->getNumberOfRunningActionsInTarget(node) != actions) state.SkipWithError("ended too early");
        const double start = clockSeconds(CLOCK_MONOTONIC);
        manager->update(kFrame);
        drain();
        endMs.push_back((clockSeconds(CLOCK_MONOTONIC) - start) * 1e3);
        if (manager->getNumberOfRunningActionsInTarget(node) != 0) state.SkipWithError("not all ended");
    }
    reportRounds(state, "ending_frame_ms", endMs);
    node->release();
}
BENCHMARK(BM_ActionsEndingOnOneNode)->Arg(4000)->Arg(30000)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
