/*
 * Drives the Lua bindings of kestmap, pathFinder and zqRes through short Lua chunks, and checks
 * how finished loads reach a Lua handler. The fixture supplies a Lua state, a scratch folder and a
 * small map, whose paths the chunks find in globals. Assertions inside a chunk surface as the
 * error text that run returns, so an empty string means success and expected failures are matched
 * by part of their message. The delivery tests also depend on the current script engine and the
 * global ready flag, which they set back to false.
 */
#include "game/Classes/lua/ResLoadEndDelivery.h"
#include "game/Classes/lua/ScriptReadyFlag.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"
#include "tests/support/ScriptStack.h"

#include "../GameTestSupport.h"
#include "../PackTestSupport.h"

#include <lua.hpp>

using gametest::MapWriter;
using gametest::ScratchDir;

namespace {

class ScriptClasses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A state of the case's own, with the program's modules.
        L = stack.state();
        ASSERT_NE(L, nullptr);

        MapWriter w(5, 3, 6);
        // In this word the top bit marks the cell as blocked and the rest gives its index, so (1,
        // 1) reads as blocked with bgidx 5.
        w.setU16(1, 1, 0, 0x8005);
        w.write(dir.file("m.map"));
        setGlobal("MAP", dir.file("m.map"));
        setGlobal("DIR", dir.path);
        // These classes have no collector: a script releases what it creates, also when a
        // call fails, so the failing calls run through this.
        run("function released(release, object, f) local ok, err = pcall(f, object) release(object) "
            "if not ok then error(err, 0) end end "
            "function RELEASE_RES(r) zqRes:release(r) end");
    }

    void setGlobal(const char* name, const std::string& value)
    {
        lua_pushstring(L, value.c_str());
        lua_setglobal(L, name);
    }
    // Runs the chunk; the error text, or "" when it ran.
    std::string run(const std::string& code)
    {
        if (luaL_dostring(L, code.c_str()) != 0) {
            // lua_tostring gives null for an error value that is neither string nor number, such
            // as a table. The text is copied before the pop, after which Lua may collect it.
            std::string err = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return err;
        }
        return "";
    }

    talp::test::ScriptStack stack;
    ScratchDir dir;
    lua_State* L = nullptr;
};

// Coordinates outside the map count as blocked, while gettile gives nil there. Fractions are cut
// off, so (1.9, 1.2) means (1, 1). Repeated gettile calls return the same Lua object, and values
// set on it are converted to the field's type: 70000 wraps to 4464, a long text is cut to five
// characters and 0.5 becomes false, although Lua itself treats it as true. A map made from nil is
// invalid and blocked.
TEST_F(ScriptClasses, MapReaderAndTiles)
{
    EXPECT_EQ(run(R"(
        local m = kestmap:create(MAP)
        assert(m:isValid() and m:getw() == 5 and m:geth() == 3)
        assert(m:getBlock(1, 1) and m:getBlock(-1, 0) and m:getBlock(1, -1) and not m:getBlock(0, 0))
        assert(m:getBlock(1.9, 1.2))
        local t = m:gettile(1, 1)
        assert(t.bgidx == 5 and t.canWalk == false and t.canFly == true)
        assert(rawequal(t, m:gettile(1, 1)))
        assert(m:gettile(5, 0) == nil)
        t.reversed = "abcdefg"
        assert(m:gettile(1, 1).reversed == "abcde")
        t.bgidx = 70000
        assert(t.bgidx == 70000 % 65536)
        t.r4 = 0.5
        assert(t.r4 == false)
        t.doorOpen = 1
        assert(t.doorOpen == true)
        assert(type(kestmaptile) == "table" and kestmaptile.kestmaptile ~= nil)
        local bad = kestmap.constructor(nil)
        assert(not bad:isValid() and bad:getBlock(0, 0))
        kestmap.release(bad)
        kestmap.release(m)
    )"),
              "");
    // The count in the message leaves out self. released frees the map first and then raises the
    // error again for run to catch.
    EXPECT_NE(run("released(kestmap.release, kestmap:create(MAP), function(m) m:getw(1) end)")
                  .find("kestmap:getw has wrong number of arguments: 1, "
                        "was expecting 0"),
              std::string::npos);
    // Needs no released, because the call fails without giving the script an object.
    EXPECT_NE(run("kestmap:create(MAP, 2)").find("kestmap:create has wrong number of arguments: 2, was expecting 1"),
              std::string::npos);
    EXPECT_NE(run("kestmap:create({})").find("lua_kest_kestmap_create"), std::string::npos);
    // Self of another class is refused instead of being read as a map.
    EXPECT_NE(run("released(pathFinder.release, pathFinder:create(), function(p) kestmap.getw(p) end)")
                  .find("lua_kest_kestmap_getw"),
              std::string::npos);
    EXPECT_NE(run("released(kestmap.release, kestmap:create(MAP), function(m) m:gettile(0, 0).aniTick = 'x' end)"), "");
}

// The first search crosses row 0 with points at x = 0, 2 and 4, so a step can span two cells. The
// second list fills columns 2 and 3 over the whole height: a two-cell step from x = 1 lands on 3,
// so no route remains, and the earlier path must be gone as well. A wrong value in place of the
// map gives false, not an error.
TEST_F(ScriptClasses, PathFinder)
{
    EXPECT_EQ(run(R"(
        local m = kestmap:create(MAP)
        local p = pathFinder:create()
        assert(p:find({}, m, {x = 0, y = 0}, {x = 4, y = 0}, 1, 0) == true)
        local r = p:getCurrentPath()
        assert(#r == 3 and r[1].x == 0 and r[2].x == 2 and r[3].x == 4 and r[3].y == 0)
        assert(p:find({{x = 2, y = 0}, {x = 3, y = 1}, {x = 2, y = 1}, {x = 3, y = 0}, {x = 2, y = 2}, {x = 3, y = 2}},
                      m, {x = 0, y = 0}, {x = 4, y = 0}, 1, 0) == false)
        assert(#p:getCurrentPath() == 0)
        assert(p:find({}, "not a map", {x = 0, y = 0}, {x = 1, y = 0}, 1, 0) == false)
        assert(p:find({}, p, {x = 0, y = 0}, {x = 1, y = 0}, 1, 0) == false)
        pathFinder.release(p)
        kestmap.release(m)
    )"),
              "");
    // Called with a dot, so nil takes the place of self.
    EXPECT_NE(run("pathFinder.find(nil)").find("Invalid pathFinder instance"), std::string::npos);
    EXPECT_NE(run("released(kestmap.release, kestmap:create(MAP), function(m) pathFinder.getCurrentPath(m) end)")
                  .find("Invalid pathFinder instance"),
              std::string::npos);
}

TEST_F(ScriptClasses, ResourcePacks)
{
    std::vector<gametest::PackItem> items(2);
    // getTex(3, 0) finds this entry by its number. Its data is no image, so the texture is nil,
    // yet the four info values still come back with their signs.
    items[0].name = "3.png";
    items[0].data = gametest::bytesOf("junk");
    items[0].info[0] = 4, items[0].info[1] = -5, items[0].info[2] = 6, items[0].info[3] = -7;
    items[1].name = "t.txt";
    // The zero byte in the middle shows that data reaches Lua with its length and does not end at
    // the first zero.
    items[1].data = {'a', 0, 'b'};
    gametest::writeBytes(dir.file("p.pack"), gametest::buildPack(items));
    // Left empty, so the new pack holds the old entries plus VERSION with the given text. Naming
    // the open pack itself as the target gives 0.
    std::filesystem::create_directories(dir.file("upd"));
    EXPECT_EQ(run(R"(
        local r = zqRes:create(1, "key", DIR .. "/p.pack", 0)
        assert(r:getFileData("t.txt") == "a\0b")
        assert(r:getFileData("none") == "")
        local tex, a, b, c, d = r:getTex(3, 0)
        assert(tex == nil and a == 4 and b == -5 and c == 6 and d == -7)
        tex, a = r:getTex(9, 0)
        assert(tex == nil and a == 0)
        assert(r:makeImage(3, false) == nil)
        assert(r:addFiles2NewPack(DIR .. "/upd", DIR .. "/new.pack", "7") == 1)
        assert(r:addFiles2NewPack(DIR .. "/upd", DIR .. "/p.pack", "7") == 0)
        local n = zqRes:create(1, "n", DIR .. "/new.pack", 0)
        assert(n:getFileData("VERSION") == "7" and n:getFileData("t.txt") == "a\0b")
        assert(zqRes:create(1, "x") == nil)
        zqRes:release(n)
        zqRes:release(r)
    )"),
              "");
    // This message counts arguments without self; the next one counts self as the first, which
    // makes 'a' number 2.
    EXPECT_NE(run("released(RELEASE_RES, zqRes:create(1, 'k', DIR .. '/p.pack', 0), function(r) r:getTex(1) end)")
                  .find("zqRes:getTex expects 2 arguments, got 1"),
              std::string::npos);
    EXPECT_NE(run("released(RELEASE_RES, zqRes:create(1, 'k', DIR .. '/p.pack', 0), function(r) r:getTex('a', 1) end)")
                  .find("Argument 2 is not a number"),
              std::string::npos);
    EXPECT_NE(run("released(kestmap.release, kestmap:create(MAP), function(m) zqRes.getFileData(m, 'x') end)")
                  .find("Invalid 'zqRes' object in function 'lua_kest_zqRes_getFileData'"),
              std::string::npos);
    // A number is taken as its text.
    EXPECT_EQ(run("released(RELEASE_RES, zqRes:create(1, 'k', DIR .. '/p.pack', 0), "
                  "function(r) assert(r:getFileData(3) == '') end)"),
              "");
    EXPECT_NE(run("released(RELEASE_RES, zqRes:create(1, 'k', DIR .. '/p.pack', 0), function(r) r:getFileData({}) end)")
                  .find("Expected a string"),
              std::string::npos);
}

TEST(LoadEndDelivery, AHandlerErrorIsReportedAndCounted)
{
    // Uses the shared engine's own state, not a fixture's, so the stack and the flag have to be
    // put back by hand.
    talp::LuaEngine* engine = talp::LuaEngine::getInstance();
    talp::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    talp::LuaStack* stack = engine->getLuaStack();
    lua_State* L = stack->getLuaState();
    scriptReadyFlag() = true;
    // The handler stores its arguments before it raises the error, so got proves that it ran and
    // what it received.
    ASSERT_EQ(luaL_dostring(L, "function res_loadEndForAsync(key, id, texture)\n"
                               "  got = key .. id .. tostring(texture)\n"
                               "  error('load end broke')\n"
                               "end"),
              0);
    const int before = stack->getScriptErrorCount();
    // With this value below, a top of 1 after delivery shows that neither the handler nor its
    // error message was left on the stack.
    lua_pushinteger(L, 99); // left as it was found
    ResLoadEndDelivery::getInstance()->deliver("k", 7, nullptr);
    EXPECT_EQ(stack->getScriptErrorCount(), before + 1);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_getglobal(L, "got");
    // Key "k", id 7 and the null texture, which arrives as nil.
    EXPECT_STREQ(lua_tostring(L, -1), "k7nil");
    lua_settop(L, 0);
    scriptReadyFlag() = false;
    // The later cases run with no script engine, as the program starts.
    talp::ScriptEngineManager::getInstance()->removeScriptEngine();
}

// Being ready takes both the flag and a Lua engine set as the current one. The fixture's state
// does not count as such an engine, and the test before this one removes the engine it installed.
TEST_F(ScriptClasses, LoadEndDeliveryWaitsForTheScripts)
{
    scriptReadyFlag() = false;
    EXPECT_FALSE(ResLoadEndDelivery::getInstance()->isReady());
    // Without a Lua engine as the current script engine it stays not ready.
    scriptReadyFlag() = true;
    EXPECT_FALSE(ResLoadEndDelivery::getInstance()->isReady());
    scriptReadyFlag() = false;
}

} // namespace
