// Shared set-up of the widget script tests: the tpui module opened in the engine's
// Lua state, a running scene on the 64 x 48 headless view, a fixed frame clock,
// the fixture images under the script global F, and touches and keys fed in
// through the GL view so that they travel the real dispatcher.
#pragma once

#include "../luaengine/LuaEngineTestSupport.h"
#include "FreshDirector.h"
#include "tests/support/HeadlessScene.h"

#include "talp/platform/GLView.h"
#include "talp/platform/linux/SoftKeyboard.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/scene/Director.h"

#include <cstdint>
#include <string>

namespace ui_binding_test {

struct Case
{
    const char* code;
    const char* expected;
};

inline long long g_now = 0;

class UiBindingTest : public luaengine_test::LuaEngineTest
{
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override
    {
        LuaEngineTest::SetUp();
        // Every test has a fresh engine, and with it a fresh state with the widget module.
        director = bindings_test::freshDirector("bindings", kWidth, kHeight, &g_now);
        ASSERT_NE(director, nullptr) << "no headless GL surface";
        static const std::string fixtures = talp::test::writeFixtures("bindings");
        ASSERT_EQ(run("F = '" + fixtures +
                      "/' log = {}"
                      " function note(...) local t = {} for i = 1, select('#', ...) do"
                      " local v = select(i, ...) t[#t + 1] = type(v) == 'userdata' and sbind.type(v)"
                      " or type(v) == 'number' and string.format('%g', v) or tostring(v)"
                      " end log[#log + 1] = table.concat(t, ' ') end"
                      " scene = tp.Scene:create() scene:retain() tp.Director:getInstance():runWithScene(scene)"),
                  "");
        frames(2);
    }

    void TearDown() override
    {
        run("scene:removeAllChildren() scene:release() scene = nil");
        talp::Director::setFrameClock(nullptr);
        LuaEngineTest::TearDown();
    }

    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            g_now += 100000;
            director->mainLoop();
        }
    }

    // Touch phases at GL points (origin bottom left); the view takes top-left points.
    void touchBegin(float x, float y, intptr_t id = 1)
    {
        float vy = kHeight - y;
        director->getOpenGLView()->handleTouchesBegin(1, &id, &x, &vy);
    }
    void touchMove(float x, float y, intptr_t id = 1)
    {
        float vy = kHeight - y;
        director->getOpenGLView()->handleTouchesMove(1, &id, &x, &vy);
    }
    void touchEnd(float x, float y, intptr_t id = 1)
    {
        float vy = kHeight - y;
        director->getOpenGLView()->handleTouchesEnd(1, &id, &x, &vy);
    }
    void tap(float x, float y)
    {
        touchBegin(x, y);
        touchEnd(x, y);
    }

    // Keys as the window's keyboard gives them to the view's text input.
    void typeKeys(const std::string& keys)
    {
        for (char c : keys)
            pressKey(static_cast<unsigned char>(c), std::string(1, c));
    }
    void pressKey(unsigned long keysym, const std::string& text)
    {
        auto* view = dynamic_cast<talp::GLViewImpl*>(director->getOpenGLView());
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->getSoftKeyboard(), nullptr);
        view->getSoftKeyboard()->deliverKey(keysym, text);
    }

    // The engine object a script global holds, null when it holds none.
    template <class T> T* global(const char* name)
    {
        lua_getglobal(L, name);
        auto* ref = static_cast<talp::Ref*>(sbind_to_object(L, -1, nullptr));
        lua_pop(L, 1);
        return dynamic_cast<T*>(ref);
    }

    std::string takeLog()
    {
        std::string out = text("table.concat(log, ' | ')");
        run("log = {}");
        return out;
    }

    // Every case: the value of its expression as show() renders it.
    void expectValues(const Case* cases, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(eval(cases[i].code), cases[i].expected) << cases[i].code;
    }
    // Every case: the error its statement raises ("" for none).
    void expectErrors(const Case* cases, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(run(cases[i].code), cases[i].expected) << cases[i].code;
    }

    talp::Director* director = nullptr;
};

} // namespace ui_binding_test
