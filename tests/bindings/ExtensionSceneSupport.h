// The Lua engine over a running scene on a 480 x 320 headless view (its stack has the
// extension and 3D modules, as every stack), touches injected through the dispatcher and
// solid sprites made natively (scripts get them as the global function solid).
#pragma once

#include "../luaengine/LuaEngineTestSupport.h"
#include "FreshDirector.h"
#include "tests/support/HeadlessScene.h"

#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventTouch.h"
#include "talp/scene/Scheduler.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/scene/Touch.h"
#include "talp/scripting/lua-bindings/ext3d/LuaExt3DModules.h"
#include "talp/ui/Scale9Sprite.h"

#include <map>
#include <vector>

namespace bindings_test {

// Runs script cases against a live director whose time moves only when a test asks for it. SetUp
// builds the Lua state, then the director on the clock behind now(), then the script globals and a
// running scene. After that a test moves time with frames(), which runs the whole main loop, or
// with advance(), which updates the scheduler alone; touches go straight to the event dispatcher.
// TearDown lets go of touches and scene while the Lua state still exists.
class ExtensionSceneTest : public luaengine_test::LuaEngineTest
{
protected:
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        director = bindings_test::freshDirector("bindings_ext", 480, 320, &now());
        ASSERT_NE(director, nullptr) << "no headless GL surface";
        director->getEventDispatcher()->setEnabled(true);
        // Lua takes a plain function pointer, so the lambda captures nothing and can only call the
        // static solid(). A missing argument reads as 0 and becomes 4: solid() gives 4 x 4 and
        // solid(10) gives 10 x 4.
        lua_pushcfunction(L, [](lua_State* L) {
            int w = int(lua_tonumber(L, 1));
            int h = int(lua_tonumber(L, 2));
            pushRefObject(L, "tp.Sprite", solid(w > 0 ? w : 4, h > 0 ? h : 4));
            return 1;
        });
        lua_setglobal(L, "solid");
        // A nine-slice sprite over a solid texture of w x h, blue unless said otherwise.
        lua_pushcfunction(L, [](lua_State* L) {
            int w = int(lua_tonumber(L, 1));
            int h = int(lua_tonumber(L, 2));
            talp::Sprite* s = solid(w > 0 ? w : 4, h > 0 ? h : 4, 0, 0, 255);
            pushRefObject(
                L, "tpui.Scale9Sprite",
                talp::ui::Scale9Sprite::createWithSpriteFrame(talp::SpriteFrame::createWithTexture(
                    s->getTexture(), talp::Rect(0, 0, s->getContentSize().width, s->getContentSize().height))));
            return 1;
        });
        lua_setglobal(L, "nine");
        ASSERT_EQ(run("scene = tp.Scene:create() scene:retain() tp.Director:getInstance():runWithScene(scene)"), "");
        frames(2);
    }

    // The frame clock keeps a pointer to this value, so it has to outlive each fixture object.
    // freshDirector sets it back for every case.
    static long long& now()
    {
        static long long value = 0;
        return value;
    }

    // Frames of 0.2 s through the director's main loop.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            // The clock moves before the loop runs, so each pass sees a full step; frames(5) is
            // one second.
            now() += 200000;
            director->mainLoop();
        }
    }

    void TearDown() override
    {
        // Touches that a case began but never ended are still owned by the map.
        for (auto& entry : touches)
            entry.second->release();
        touches.clear();
        run("scene:removeAllChildren() scene:release() scene = nil collectgarbage()");
        talp::Director::setFrameClock(nullptr);
        LuaEngineTest::TearDown();
    }

    void touch(talp::EventTouch::EventCode code, const talp::Vec2& glPoint, int id = 0)
    {
        // A reference to the map's slot, so a new Touch is stored by the assignment. One object
        // serves an id from its first event until it is ended or cancelled, and t must not be used
        // after the erase below.
        talp::Touch*& t = touches[id];
        if (!t) t = new talp::Touch();
        const talp::Vec2 view = director->convertToUI(glPoint);
        t->setTouchInfo(id, view.x, view.y);
        talp::EventTouch event;
        event.setEventCode(code);
        event.setTouches({t});
        director->getEventDispatcher()->dispatchEvent(&event);
        if (code == talp::EventTouch::EventCode::ENDED || code == talp::EventTouch::EventCode::CANCELLED) {
            t->release();
            touches.erase(id);
        }
    }
    void tap(const talp::Vec2& p)
    {
        touch(talp::EventTouch::EventCode::BEGAN, p);
        touch(talp::EventTouch::EventCode::ENDED, p);
    }

    void advance(float seconds, float dt = 1.0f / 60)
    {
        // Rounds up to whole steps: advance(0.04f) makes three updates of 1/60 s, as
        // advance(0.05f) does. The small margin keeps rounding errors in the sum from adding
        // another step.
        for (float t = 0; t < seconds - 1e-6f; t += dt)
            director->getScheduler()->update(dt);
    }

    static talp::Sprite* solid(int w, int h, uint8_t r = 255, uint8_t g = 255, uint8_t b = 255)
    {
        // Filling with 255 also sets the alpha bytes, which the loop leaves alone, so the sprite
        // is opaque.
        std::vector<uint8_t> pixels(size_t(w * h * 4), 255);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = r;
            pixels[i + 1] = g;
            pixels[i + 2] = b;
        }
        auto* texture = new talp::Texture2D();
        texture->initWithData(pixels.data(), ssize_t(pixels.size()), talp::PixelFormat::RGBA8888, w, h,
                              talp::Size(float(w), float(h)));
        talp::Sprite* s = talp::Sprite::createWithTexture(texture);
        // Drops the reference from new; the sprite holds the texture from here on.
        texture->release();
        return s;
    }

    template <class T> T* global(const char* name)
    {
        lua_getglobal(L, name);
        void* p = sbind_to_object(L, -1, nullptr);
        lua_pop(L, 1);
        // Goes through Ref because the binding hands out an untyped pointer. The casts are not
        // checked at run time, so T must fit the object's real class; a global holding no object
        // gives null.
        return p ? static_cast<T*>(static_cast<talp::Ref*>(p)) : nullptr;
    }

    struct Case
    {
        const char* code;     // a chunk; its first result is shown
        const char* expected; // show() of the result, or "error: <text>"
    };

    void check(const std::vector<Case>& cases) { checkCases(cases); }

    talp::Director* director = nullptr;
    // Touches now down, by id; the map owns one reference to each.
    std::map<int, talp::Touch*> touches;
};

} // namespace bindings_test
