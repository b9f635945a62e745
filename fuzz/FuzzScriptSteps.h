// The frame loop of the targets whose input is read by a script on a running scene: the
// script defines fuzzBegin(input), fuzzSteps() (steps up to the next frame, true while the
// input has more) and fuzzEnd(); frames are drawn between, on a clock of a tenth of a second.
#pragma once

#include "FuzzView.h"

#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scene.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <functional>

namespace fuzz {

struct ScriptSteps
{
    lua_State* L = nullptr;
    long long now = 1000000000;
    // Run after each frame (a target whose engine also runs in real time waits there).
    std::function<void()> afterFrame;

    void frame()
    {
        now += 100000;
        talp::Director::getInstance()->mainLoop();
        if (afterFrame) afterFrame();
    }

    void call(const char* name, int args, int results)
    {
        lua_getglobal(L, "debug");
        lua_getfield(L, -1, "traceback");
        lua_remove(L, -2);
        lua_insert(L, -1 - args);
        lua_getglobal(L, name);
        lua_insert(L, -1 - args);
        if (lua_pcall(L, args, results, -2 - args) != 0) {
            std::fprintf(stderr, "%s: %s\n", name, lua_tostring(L, -1));
            __builtin_trap();
        }
        lua_remove(L, -1 - results); // the message handler
    }

    // The engine as the program starts it, a running scene, and the script loaded.
    void start(const char* script, size_t length)
    {
        // Registered before any node is made, as the program does: nodes take their script
        // type at construction, and the engine marks the handles of objects destroyed.
        startEngine();
        talp::ScriptEngineManager::getInstance()->setScriptEngine(talp::LuaEngine::getInstance());
        static ScriptSteps* self = this;
        talp::Director::setFrameClock([](long& seconds, long& microseconds) {
            seconds = long(self->now / 1000000);
            microseconds = long(self->now % 1000000);
            return true;
        });
        if (!attachHeadlessView()) __builtin_trap();
        talp::Director* director = talp::Director::getInstance();
        director->startAnimation();
        director->runWithScene(talp::Scene::create());
        frame();
        L = talp::LuaEngine::getInstance()->getLuaStack()->getLuaState();
        if (luaL_loadbuffer(L, script, length, "=fuzz") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            std::fprintf(stderr, "fuzz setup: %s\n", lua_tostring(L, -1));
            __builtin_trap();
        }
    }

    // One input: its steps with up to `maxFrames` frames between, at least `minFrames` frames
    // whether or not steps are left, then what it made let go of.
    void run(const uint8_t* data, size_t size, int maxFrames, int minFrames = 0)
    {
        lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
        call("fuzzBegin", 1, 0);
        frame();
        bool more = true;
        for (int frames = 0; frames < maxFrames && (more || frames < minFrames); ++frames) {
            if (more) {
                call("fuzzSteps", 0, 1);
                more = lua_toboolean(L, -1);
                lua_settop(L, 0);
            }
            frame();
        }
        call("fuzzEnd", 0, 0);
        // The replacement takes a frame, and the scene it replaced goes at the end of the next.
        for (int i = 0; i < 3; ++i)
            frame();
        lua_gc(L, LUA_GCCOLLECT, 0);
        talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
};

} // namespace fuzz
