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
#include <string>

namespace fuzz {

// What every target's script reads its input with: fuzzSequence(maxSteps) answers `seq`, whose
// byte() takes the input's next byte (0 past its end) and, once seq.setOps(ops, frame) named
// the steps (ops[0] … and the code of a frame), step(inCallback) runs one, protected, and answers
// false when the input asks for a frame (outside callbacks) or is used up.
const char kSequenceScript[] = R"(
function fuzzSequence(maxSteps)
    local data, pos, steps, depth = '', 0, 0, 0
    local ops, frame, codes
    local seq = {}
    function seq.byte()
        pos = pos + 1
        return data:byte(pos) or 0
    end
    function seq.setOps(all, frameCode)
        ops, frame, codes = all, frameCode, math.max(#all, frameCode) + 1
    end
    function seq.step(inCallback)
        if pos >= #data or steps >= maxSteps then return false end
        steps = steps + 1
        local op = seq.byte() % codes
        if op == frame then return inCallback end
        pcall(ops[op])
        return true
    end
    -- Runs steps up to the next frame; true while the input has more.
    function seq.steps()
        while seq.step(false) do end
        return pos < #data and steps < maxSteps
    end
    function seq.begin(input) data, pos, steps, depth = input, 0, 0, 0 end
    -- Handlers that run after the input read nothing more.
    function seq.finish() data = '' end
    -- What a handler does: a few more steps, not too deep.
    function seq.callback()
        if depth >= 2 then return end
        depth = depth + 1
        for _ = 1, seq.byte() % 3 + 1 do seq.step(true) end
        depth = depth - 1
    end
    -- A callback that carries its own steps, taken from the input when it is made (a length
    -- byte and that many bytes), so what it does does not hang on when it runs; not too deep.
    function seq.callbackSteps()
        local length = seq.byte() % 16
        local own = data:sub(pos + 1, pos + length)
        pos = pos + length
        return function()
            if depth >= 2 then return end
            depth = depth + 1
            local outer, outerPos = data, pos
            data, pos = own, 0
            while pos < #data and seq.step(true) do end
            data, pos = outer, outerPos
            depth = depth - 1
        end
    end
    return seq
end
)";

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

    // The engine as the program starts it and a running scene. On the fuzz clock frames are a
    // tenth of a second apart, so short actions end within an input; a target whose peers
    // answer in real time runs on the real clock.
    void startScene(bool fuzzClock = true)
    {
        // Registered before any node is made, as the program does: nodes take their script
        // type at construction, and the engine marks the handles of objects destroyed.
        startEngine();
        talp::ScriptEngineManager::getInstance()->setScriptEngine(talp::LuaEngine::getInstance());
        static ScriptSteps* self = this;
        if (fuzzClock)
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
        load(kSequenceScript, sizeof(kSequenceScript) - 1);
    }

    // The script, once the globals it reads are set.
    void load(const char* script, size_t length)
    {
        if (luaL_loadbuffer(L, script, length, "=fuzz") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            std::fprintf(stderr, "fuzz setup: %s\n", lua_tostring(L, -1));
            __builtin_trap();
        }
    }

    void start(const char* script, size_t length)
    {
        startScene();
        load(script, length);
    }

    void setGlobal(const char* name, const std::string& value)
    {
        lua_pushlstring(L, value.data(), value.size());
        lua_setglobal(L, name);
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

// The entry points of a target that is a script and nothing else: inputs of at most 2,048 bytes,
// each run with up to 24 frames and at least `minFrames`.
#define TALP_FUZZ_SCRIPT_TARGET(script, minFrames)                                                                     \
    namespace {                                                                                                        \
    fuzz::ScriptSteps g_steps;                                                                                         \
    }                                                                                                                  \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                                                                 \
    {                                                                                                                  \
        g_steps.start(script, sizeof(script) - 1);                                                                     \
        return 0;                                                                                                      \
    }                                                                                                                  \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)                                            \
    {                                                                                                                  \
        if (size > 2048) return 0;                                                                                     \
        g_steps.run(data, size, 24, minFrames);                                                                        \
        return 0;                                                                                                      \
    }
