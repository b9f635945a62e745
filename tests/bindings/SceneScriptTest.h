// A running scene on the headless surface, seen from scripts: globals d (the director)
// and scene, frames on a fixed clock, case tables of script text and what it gives, and
// the engine objects behind script globals. Log lines can be kept for a case to look at.
#pragma once

#include "../luaengine/LuaEngineTestSupport.h"
#include "FreshDirector.h"
#include "tests/support/HeadlessScene.h"

#include "talp/foundation/Log.h"
#include "talp/scene/Director.h"
#include "talp/text/BMFontConfiguration.h"

#include <string>
#include <vector>

namespace scene_script_test {

struct Case
{
    const char* code;     // a function body; its first result is shown
    const char* expected; // show() of the result, or "error: <text>"
};

inline long long g_now = 0;
inline std::vector<std::string> g_logs;
inline void keepLog(const char* text)
{
    g_logs.emplace_back(text);
}

class SceneScriptTest : public luaengine_test::LuaEngineTest
{
protected:
    explicit SceneScriptTest(const char* viewName) : viewName(viewName) {}

    void SetUp() override
    {
        LuaEngineTest::SetUp();
        director = bindings_test::freshDirector(viewName, 64, 48, &g_now);
        ASSERT_NE(director, nullptr) << "no headless GL surface";
        ASSERT_EQ(run("d = tp.Director:getInstance() scene = tp.Scene:create() scene:retain() d:runWithScene(scene)"),
                  "");
        frames(1);
    }

    void TearDown() override
    {
        run("scene:removeAllChildren() scene:release()");
        talp::setLogForwarder(nullptr);
        talp::Director::setFrameClock(nullptr);
        LuaEngineTest::TearDown();
        // The program empties the bitmap-font configuration cache at shut-down; so does each case.
        talp::BMFontConfiguration::purgeCache();
    }

    void frames(int n, long long stepMicroseconds = 16000)
    {
        for (int i = 0; i < n; ++i) {
            g_now += stepMicroseconds;
            director->mainLoop();
        }
    }

    void check(const std::vector<Case>& cases) { checkCases(cases); }

    void setText(const char* name, const std::string& value)
    {
        lua_pushlstring(L, value.data(), value.size());
        lua_setglobal(L, name);
    }

    template <class T> T* global(const char* name)
    {
        lua_getglobal(L, name);
        auto* object = static_cast<T*>(static_cast<talp::Ref*>(sbind_to_object(L, -1, nullptr)));
        lua_pop(L, 1);
        return object;
    }

    // Starts keeping log lines (g_logs) until stopLogs.
    void keepLogs()
    {
        g_logs.clear();
        talp::setLogForwarder(keepLog);
    }
    void stopLogs() { talp::setLogForwarder(nullptr); }

    const char* viewName;
    talp::Director* director = nullptr;
};

} // namespace scene_script_test
