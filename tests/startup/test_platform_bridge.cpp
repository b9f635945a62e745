// LuaObjcBridge.callStaticMethod: only registered classes answer, arguments become a
// dictionary, results come back by their return encoding.
#include "talp/scripting/lua-bindings/manual/LuaFunctionIdBridge.h"
#include "talp/scripting/lua_extensions/PlatformClassRegistry.h"

#include <gtest/gtest.h>
#include <stdexcept>

using talp::PlatformDict;
using talp::PlatformMethod;
using talp::PlatformValue;

namespace {

// Lua scripts call LuaObjcBridge.callStaticMethod on a class that exists only for these tests.
// SetUp opens a Lua state, registers the bridge and adds TestClass, whose methods differ in return
// encoding and outcome. The scripts assert on the success flag and the code or value that follows
// it, while echo: copies its arguments into received for the C++ side to check after the script.
class PlatformBridge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        registerPlatformClassBridge(L);
        auto* r = talp::PlatformClassRegistry::getInstance();
        r->addClassMethod("TestClass", "noResult", {"", [](const PlatformDict*) { return PlatformValue(); }});
        // The colon belongs to the registered name: a call to 'echo' with a table argument looks
        // for 'echo:'. The lambda keeps a pointer to this fixture, so it must not outlive the
        // test.
        r->addClassMethod("TestClass", "echo:", {"@", [this](const PlatformDict* a) {
                                                     received = *a;
                                                     PlatformValue v;
                                                     v.kind = PlatformValue::Kind::DICT;
                                                     v.dict["a"] = PlatformValue::integer(7);
                                                     v.dict["b"] = PlatformValue::string("x");
                                                     return v;
                                                 }});
        // With encoding c the integer 3 reaches Lua as true, not as a number.
        r->addClassMethod("TestClass", "flag", {"c", [](const PlatformDict*) { return PlatformValue::integer(3); }});
        // A result with encoding d reaches the script as nil, although the call itself succeeds.
        r->addClassMethod("TestClass", "wide", {"d", [](const PlatformDict*) { return PlatformValue::number(1); }});
        r->addClassMethod("TestClass", "boom",
                          {"i", [](const PlatformDict*) -> PlatformValue { throw std::runtime_error("boom"); }});
    }
    void TearDown() override
    {
        // The registry is shared and outlives the fixture; leaving the class in it would keep a
        // lambda that points to a destroyed object.
        talp::PlatformClassRegistry::getInstance()->removeClass("TestClass");
        lua_close(L);
    }
    void expectScript(const char* code)
    {
        int rc = luaL_loadstring(L, code);
        if (rc == 0) rc = lua_pcall(L, 0, 1, 0);
        // A failed load or run leaves its message on top of the stack. ASSERT_EQ returns from this
        // helper only, so the calling test goes on.
        ASSERT_EQ(rc, 0) << lua_tostring(L, -1);
        EXPECT_TRUE(lua_toboolean(L, -1)) << code;
        lua_pop(L, 1);
    }

    lua_State* L = nullptr;
    PlatformDict received;
};

TEST_F(PlatformBridge, ErrorCodes)
{
    // The first call leaves the third argument out, which gives -1, while an explicit nil is
    // accepted. An exception thrown by the method comes back as -4 and does not pass through Lua.
    expectScript(R"(
        local call = LuaObjcBridge.callStaticMethod
        local ok, code = call('TestClass', 'noResult'); assert(ok == false and code == -1)
        ok, code = call({}, 'noResult', nil); assert(ok == false and code == -1)
        ok, code = call('NoSuchClass', 'noResult', nil); assert(ok == false and code == -2)
        ok, code = call('TestClass', 'missing', nil); assert(ok == false and code == -5)
        -- a table argument asks for the selector with ':'
        ok, code = call('TestClass', 'noResult', {}); assert(ok == false and code == -5)
        ok, code = call('TestClass', '', nil); assert(ok == false and code == -3)
        ok, code = call('TestClass', 'boom', nil); assert(ok == false and code == -4)
        return true
    )");
}

TEST_F(PlatformBridge, ArgumentsAndResults)
{
    expectScript(R"(
        local call = LuaObjcBridge.callStaticMethod
        local ok, v = call('TestClass', 'noResult', nil); assert(ok == true and v == nil)
        ok, v = call('TestClass', 'echo', {flag = true, n = 1.5, s = 'x', cb = function() end, t = {}})
        assert(ok and v.a == 7 and v.b == 'x')
        ok, v = call('TestClass', 'flag', 0); assert(ok and v == true)
        ok, v = call('TestClass', 'wide', nil); assert(ok and v == nil)
        return true
    )");
    // Five keys went in and four arrive: the nested table t is dropped without failing the call.
    ASSERT_EQ(received.size(), 4u);
    EXPECT_TRUE(received["flag"].b);
    EXPECT_FLOAT_EQ(received["n"].f, 1.5f);
    EXPECT_EQ(received["s"].s, "x");
    // A Lua function crosses over as a positive integer id, which the test gives back below.
    EXPECT_EQ(received["cb"].kind, PlatformValue::Kind::INT);
    EXPECT_GT(received["cb"].i, 0);
    EXPECT_EQ(received.count("t"), 0u);
    EXPECT_EQ(talp::LuaFunctionIdBridge::releaseFunctionById(received["cb"].i), 0);
}

} // namespace
