/*
 * Builds solid-colour textures, compares colours within a tolerance, and gives test fixtures a
 * headless GL surface and a Lua state. The script fixture prepares the shared Lua engine once per
 * suite, and before each test it attaches the view and raises the ready flag again. Tests run
 * chunks and read results back through Lua globals on that one state, so a global set by one test
 * is still there for the next. Tear-down clears the current release pool, so an autoreleased
 * object that must outlive its test needs a retain.
 */
#include "GameMapTestSupport.h"

#include <lua.hpp>

#include "game/Classes/lua/ScriptReadyFlag.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scene/Director.h"
#include "talp/scene/Node.h"
#include "talp/scene/Sprite.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

namespace gamemaptest {

talp::Texture2D* solidTexture(uint32_t rgba, int w, int h)
{
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        // Shifting fixes the byte order as R, G, B, A on any machine: 0xFF0000FF is stored as FF
        // 00 00 FF.
        px[i] = uint8_t(rgba >> 24);
        px[i + 1] = uint8_t(rgba >> 16);
        px[i + 2] = uint8_t(rgba >> 8);
        px[i + 3] = uint8_t(rgba);
    }
    auto* tex = new talp::Texture2D();
    if (!tex->initWithData(px.data(), ssize_t(px.size()), talp::PixelFormat::RGBA8888, w, h,
                           talp::Size(float(w), float(h)))) {
        // The reference from new is still ours here, because autorelease has not run yet.
        tex->release();
        return nullptr;
    }
    tex->autorelease();
    return tex;
}

::testing::AssertionResult near(uint32_t actual, uint32_t expected, int tolerance)
{
    // Channels are compared one at a time, since a small difference in red would be a huge one
    // between the whole integers.
    for (int shift = 0; shift < 32; shift += 8) {
        int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%08X, expected about %08X", actual, expected);
            return ::testing::AssertionFailure() << buf;
        }
    }
    return ::testing::AssertionSuccess();
}

void GLTest::SetUp()
{
    ASSERT_TRUE(talp::test::attachHeadlessView("gamemap", kViewWidth, kViewHeight)) << "no headless GL surface";
}

void GLTest::TearDown()
{
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

void ScriptTest::SetUpTestSuite()
{
    talp::LuaEngine* engine = talp::LuaEngine::getInstance();
    talp::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    // Its stack has the engine's classes and the game's, as the program's. Scripts get no
    // renderer from the engine's bindings: the map's visit cases hand one in as tp.Renderer.
    lua_State* L = engine->getLuaStack()->getLuaState();
    sbind_declare_usertype(L, "tp.Renderer");
    // This one pushed value is matched by the pop after the module is left, which keeps the shared
    // stack level.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    sbind_open_module(L, "tp", 0);
    sbind_enter_module(L, "tp");
    sbind_declare_class(L, "Renderer", "tp.Renderer", "", nullptr);
    sbind_leave_module(L);
    lua_pop(L, 1);
    scriptReadyFlag() = true;
}

void ScriptTest::SetUp()
{
    GLTest::SetUp();
    scriptReadyFlag() = true;
}

lua_State* ScriptTest::state()
{
    return talp::LuaEngine::getInstance()->getLuaStack()->getLuaState();
}

std::string ScriptTest::run(const std::string& code)
{
    lua_State* L = state();
    if (luaL_dostring(L, code.c_str()) != 0) {
        // lua_tostring gives null for an error value that is neither string nor number, such as
        // error({}), and a std::string must not be built from null.
        std::string err = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return err;
    }
    return "";
}

std::string ScriptTest::global(const char* name)
{
    lua_State* L = state();
    lua_getglobal(L, name);
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    // Taking the length keeps zero bytes inside a string. A number arrives as its text, so 5 gives
    // "5", while a table reads as "nil" just like an unset global.
    std::string v = s ? std::string(s, n) : (lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false") : "nil");
    lua_pop(L, 1);
    return v;
}

} // namespace gamemaptest
