// A running scene with a physics world on the headless surface, seen from scripts:
// globals scene, world and d (the director); frames of 20 ms on a fixed clock.
#pragma once

#include "../luaengine/LuaEngineTestSupport.h"
#include "FreshDirector.h"
#include "tests/support/HeadlessScene.h"

#include "talp/scene/Director.h"

#include <vector>

namespace physics_script_test {

struct Case
{
    const char* code;     // a chunk; its first result is shown
    const char* expected; // show() of the result, or "error: <text>"
};

inline long long g_now = 0;

class PhysicsScriptTest : public luaengine_test::LuaEngineTest
{
protected:
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        director = bindings_test::freshDirector("bindings_physics", 64, 48, &g_now);
        ASSERT_NE(director, nullptr) << "no headless GL surface";
        ASSERT_EQ(run("d = tp.Director:getInstance()"
                      " scene = tp.Scene:createWithPhysics() scene:retain() d:runWithScene(scene)"
                      " world = scene:getPhysicsWorld()"
                      " function place(body, x, y) local n = tp.Node:create() n:setPosition(x, y)"
                      " n:setPhysicsBody(body) scene:addChild(n) return n end"
                      " function listen(l) scene:getEventDispatcher():addEventListenerWithFixedPriority(l, 1)"
                      " listeners[#listeners + 1] = l end listeners = {}"),
                  "");
        frames(1);
    }

    void TearDown() override
    {
        run("for _, l in ipairs(listeners) do scene:getEventDispatcher():removeEventListener(l) end"
            " scene:removeAllChildren() scene:release()");
        talp::Director::setFrameClock(nullptr);
        LuaEngineTest::TearDown();
    }

    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            g_now += 20000;
            director->mainLoop();
        }
    }

    void check(const std::vector<Case>& cases) { checkCases(cases); }

    talp::Director* director = nullptr;
};

} // namespace physics_script_test
