// Test support: the real Lua engine installed as the current script engine, its stack
// with the program's script modules, and helpers that run script text and describe what
// handlers received.
#pragma once

#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scene/Director.h"
#include "talp/scene/Node.h"
#include "talp/scene/Scheduler.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace luaengine_test {

// Renders script values as text so that a case can state exactly what a handler got.
inline const char* kDescribeScript = R"LUA(
function show(v)
  local t = type(v)
  if t == 'string' then return string.format('%q', v)
  elseif t == 'number' then return string.format('%.6g', v)
  elseif t == 'boolean' or t == 'nil' then return tostring(v)
  elseif t == 'userdata' then return '<' .. sbind.type(v) .. '>'
  elseif t == 'table' then
    local parts, n = {}, #v
    for i = 1, n do parts[#parts + 1] = show(v[i]) end
    local keys = {}
    for k in pairs(v) do
      if not (type(k) == 'number' and k >= 1 and k <= n and k % 1 == 0) then keys[#keys + 1] = k end
    end
    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
    for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. show(v[k]) end
    return '{' .. table.concat(parts, ', ') .. '}'
  end
  return t
end
function describe(...)
  local parts = {}
  for i = 1, select('#', ...) do parts[#parts + 1] = show((select(i, ...))) end
  return table.concat(parts, ', ')
end
calls = {}
-- A handler that records its arguments and answers with the given value.
function recorder(result)
  return function(...)
    calls[#calls + 1] = describe(...)
    return result
  end
end
)LUA";

class LuaEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = talp::LuaEngine::getInstance();
        ASSERT_NE(engine, nullptr);
        talp::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        stack = engine->getLuaStack();
        ASSERT_NE(stack, nullptr);
        // The stack has the program's whole module list (EngineStartup::scriptModules).
        L = stack->getLuaState();
        ASSERT_EQ(run(kDescribeScript), "");
    }

    void TearDown() override
    {
        // Drained to the end, not one frame's clear: the script calls that the clear's
        // destructors make park their holds for a next frame this case does not have.
        talp::ReleasePoolStack::getInstance()->getCurrentPool()->drain();
        talp::ScriptEngineManager::getInstance()->removeScriptEngine();
    }

public:
    static void drainPool() { talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear(); }

    // Runs script text; the error message, or "" on success. The position of the chunk
    // that Lua puts in front of count errors is dropped (runRaw keeps it).
    std::string run(const std::string& code)
    {
        std::string err = runRaw(code);
        const std::string chunk = "[string \"";
        if (err.compare(0, chunk.size(), chunk) == 0) {
            size_t end = err.find("\"]:");
            size_t colon = end == std::string::npos ? end : err.find(": ", end + 3);
            if (colon != std::string::npos) err = err.substr(colon + 2);
        }
        return err;
    }

    std::string runRaw(const std::string& code)
    {
        int top = lua_gettop(L);
        std::string err;
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            size_t len = 0;
            const char* s = lua_tolstring(L, -1, &len);
            err = s ? std::string(s, len) : "(non-text error)";
            if (err.empty()) err = "(empty error)";
        }
        lua_settop(L, top);
        return err;
    }

    // The value of a script expression, through show().
    std::string eval(const std::string& expr)
    {
        int top = lua_gettop(L);
        std::string code = "return show(" + expr + ")";
        std::string out;
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            out = std::string("error: ") + lua_tostring(L, -1);
        else
            out = lua_tostring(L, -1);
        lua_settop(L, top);
        return out;
    }

    // Runs a table of cases {code, expected}: code is a function body whose first result
    // is shown, or, when expected starts with "error: ", a chunk whose error text is meant.
    template <class Case> void checkCases(const std::vector<Case>& cases)
    {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.code);
            std::string expected = c.expected;
            if (expected.rfind("error: ", 0) == 0)
                EXPECT_EQ("error: " + run(c.code), expected);
            else
                EXPECT_EQ(eval("(function() " + std::string(c.code) + " end)()"), expected);
        }
    }

    // Cases of {expression, expected value}; an expected text starting with '!' is instead
    // the error that running the code raises.
    template <class Case> void checkExprCases(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.code);
            if (c.expected[0] == '!')
                EXPECT_EQ(run(c.code), c.expected + 1);
            else
                EXPECT_EQ(eval(c.code), c.expected);
        }
    }

    // Runs main-thread frames until the script expression is true or the time is up; the
    // default bound is generous, as a loaded machine only makes the wait longer.
    bool pumpUntil(const std::string& expr, int timeoutMs = 30000)
    {
        auto* scheduler = talp::Director::getInstance()->getScheduler();
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            scheduler->update(1.0f / 60);
            if (text(expr) == "true") return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void pumpFor(int ms) { pumpUntil("false", ms); }

    // The raw text of a script expression.
    std::string text(const std::string& expr)
    {
        int top = lua_gettop(L);
        std::string code = "return tostring(" + expr + ")";
        std::string out;
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            out = std::string("error: ") + lua_tostring(L, -1);
        else
            out = lua_tostring(L, -1);
        lua_settop(L, top);
        return out;
    }

    // The calls the recorder saw, " | " between them, and forgets them.
    std::string takeCalls()
    {
        std::string out = text("table.concat(calls, ' | ')");
        run("calls = {}");
        return out;
    }

    // Stores a recorder answering `result` (script text) and returns its handler id.
    int recorderHandler(const std::string& result = "nil") { return storeScript("recorder(" + result + ")"); }

    // Stores the function a script expression gives and returns its handler id.
    int storeScript(const std::string& fn)
    {
        run("__h = " + fn);
        lua_getglobal(L, "__h");
        int id = sbindfix_store_function(L, -1);
        lua_pop(L, 1);
        return id;
    }

    // Makes a global that holds the object's userdata.
    void setGlobalObject(const char* name, talp::Ref* object, const char* type)
    {
        pushRefObject(L, type, object);
        lua_setglobal(L, name);
    }

    talp::LuaEngine* engine = nullptr;
    talp::LuaStack* stack = nullptr;
    lua_State* L = nullptr;
};

} // namespace luaengine_test
