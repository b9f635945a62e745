// What scripts see of the second tile map implementation (module tpexp), over a 3 x 2
// map made from the tile-map test fixtures.
#include "../luaengine/LuaEngineTestSupport.h"
#include "tests/support/HeadlessScene.h"

#include <string>

using luaengine_test::LuaEngineTest;
using namespace talp;

namespace {

// One row of a case table: a Lua chunk and the text its outcome must match. Results are compared
// in written form, with strings quoted and table keys in sorted order, as in {height=2, width=3}.
// A chunk that raises is expected as "error: " followed by the message.
struct Case
{
    const char* code;
    const char* expected;
};

class TileMapCasesTest : public LuaEngineTest
{
protected:
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        // A fatal failure here leaves SetUp early, and GoogleTest then skips the test body, so no
        // case runs without a view.
        ASSERT_TRUE(test::attachHeadlessView("bindings_tilemap", 64, 48));
        std::string dir = test::writeFixtures("tilemaps");
        // Tile 2 at (1, 0) is stored flipped horizontally.
        std::string xml =
            "<map orientation=\"orthogonal\" width=\"3\" height=\"2\" tilewidth=\"32\" tileheight=\"32\">"
            "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"32\" tileheight=\"32\"><image source=\"tiles.png\"/>"
            "</tileset><layer name=\"ground\" width=\"3\" height=\"2\"><data encoding=\"csv\">1,2147483650,3,4,0,1"
            "</data></layer></map>";
        // lua_pushlstring copies the bytes, so the Lua globals stay valid after the local strings
        // are destroyed at the end of SetUp.
        lua_pushlstring(L, xml.data(), xml.size());
        lua_setglobal(L, "xml");
        lua_pushlstring(L, dir.data(), dir.size());
        lua_setglobal(L, "res");
        // newMap looks up xml and res when it is called, not when it is defined. Each call parses
        // a fresh map, so a case that edits tiles or the layer size cannot affect the next one.
        ASSERT_EQ(run("function newMap() return tpexp.TMXTiledMap:createWithXML(xml, res) end"), "");
    }

    void check(const std::vector<Case>& cases) { checkCases(cases); }
};

} // namespace

TEST_F(TileMapCasesTest, MapAndLayerMembers)
{
    // Two kinds of refusal appear here. getPositionAt(1) reports invalid arguments, while
    // setTileGID(1, 'x') ends in the wrong-number text although 2 arguments met an expected 2. An
    // unknown layer name or a missing file yields nil, not an error.
    check({
        {"local m = newMap() return {m, m:getMapSize(), m:getTileSize(), m:getLayer('ground'), m:getLayer('none')}",
         "{<tpexp.TMXTiledMap>, {height=2, width=3}, {height=32, width=32}, <tpexp.TMXLayer>}"},
        {"return newMap():setMapOrientation(2):getMapOrientation()", "2"},
        {"return newMap():setProperties({a = 'b'}):getProperties()", "{a=\"b\"}"},
        {"return newMap():getObjectGroups()", "{}"},
        {"tpexp.TMXTiledMap:create()",
         "error: tpexp.TMXTiledMap:create has wrong number of arguments: 0, was expecting 1"},
        {"return tpexp.TMXTiledMap:create('missing.tmx')", "nil"},
        {"local l = newMap():getLayer('ground') return {l:getLayerName(), l:getLayerSize(), l:getMapTileSize()}",
         "{\"ground\", {height=2, width=3}, {height=32, width=32}}"},
        {"local l = newMap():getLayer('ground') return l:setLayerName('top'):getLayerName()", "\"top\""},
        {"return tpexp.TMXLayer:new()", "<tpexp.TMXLayer>"},
        {"tpexp.TMXLayer:new(1)", "error: tpexp.TMXLayer:TMXLayer has wrong number of arguments: 1, was expecting 0"},
        {"tpexp.TMXLayer:new():getPositionAt(1)",
         "error: invalid arguments in function 'lua_talp_experimental_TMXLayer_getPositionAt'"},
        {"newMap():getLayer('ground'):setTileGID(1, 'x')",
         "error: tpexp.TMXLayer:setTileGID has wrong number of arguments: 2, was expecting 2"},
        {"local l = newMap():getLayer('ground') return l:setTileGID(3, {x = 2, y = 1}):getTileGIDAt({x = 2, y = 1})",
         "3"},
        {"local l = newMap():getLayer('ground') l:removeTileAt({x = 0, y = 0}) return {l:getTileGIDAt({x = 0, y = 0})}",
         "{0, 0}"},
        {"local l = newMap():getLayer('ground') return l:getTileAt({x = 2, y = 0})", "<tp.Sprite>"},
    });
}

TEST_F(TileMapCasesTest, TileGidWithFlags)
{
    // getTileGIDAt returns two values, the tile number and its flags. The stored 2147483650 is
    // 0x80000002: the top bit is the flip flag and the rest is tile 2. The flag comes back as a
    // signed 32-bit number, -2147483648, which the text form shortens to six digits, hence the
    // separate exact comparison. A bad argument yields no values at all, which select('#') shows
    // as 0.
    check({
        {"return {newMap():getLayer('ground'):getTileGIDAt({x = 0, y = 0})}", "{1, 0}"},
        {"return {newMap():getLayer('ground'):getTileGIDAt({x = 1, y = 0}, 0)}", "{2, -2.14748e+09}"},
        {"local g, f = newMap():getLayer('ground'):getTileGIDAt({x = 1, y = 0}, 0) return f == -2147483648", "true"},
        {"return select('#', newMap():getLayer('ground'):getTileGIDAt({x = 1, y = 0}, 'x'))", "0"},
        {"return select('#', newMap():getLayer('ground'):getTileGIDAt(5))", "0"},
        {"newMap():getLayer('ground'):getTileGIDAt()",
         "error: tpexp.TMXLayer:getTileGIDAt has wrong number of arguments: 0, was expecting 1"},
        // Outside the layer: an empty tile, nothing read past the tiles.
        {"return {newMap():getLayer('ground'):getTileGIDAt({x = 3, y = 0}, 0)}", "{0, 0}"},
        {"return {newMap():getLayer('ground'):getTileGIDAt({x = -1, y = 99})}", "{0, 0}"},
        {"local l = newMap():getLayer('ground') l:setTileGID(1, {x = 9, y = 9}) l:removeTileAt({x = -4, y = 0})"
         " return l:getTileAt({x = 100, y = 100})",
         "nil"},
    });
}

TEST_F(TileMapCasesTest, LayerSizeCannotOutgrowItsTiles)
{
    // The limit is the number of cells, not the shape. 2 x 3 needs the same 6 cells as 3 x 2 and
    // is accepted; cell (1, 2) is then index 1 + 2 * 2 = 5, the last tile in the data, which is 1.
    // After shrinking to 2 x 1, going back to 3 x 2 is refused.
    check({
        {"newMap():getLayer('ground'):setLayerSize({width = 100, height = 100})",
         "error: tpexp.TMXLayer:setLayerSize: 100x100 needs more cells than the layer's 3x2 tiles hold"},
        {"local l = newMap():getLayer('ground') l:setLayerSize({width = 2, height = 3}) return {l:getLayerSize(),"
         " l:getTileGIDAt({x = 1, y = 2})}",
         "{{height=3, width=2}, 1, 0}"},
        {"local l = newMap():getLayer('ground') l:setLayerSize({width = 2, height = 1})"
         " return pcall(l.setLayerSize, l, {width = 3, height = 2})",
         "false"},
        // A layer without tiles takes any size.
        {"return tpexp.TMXLayer:new():setLayerSize({width = 50, height = 50}):getLayerSize()", "{height=50, width=50}"},
    });
}

TEST_F(TileMapCasesTest, ClassNamesNowNameTheExperimentalTypes)
{
    EXPECT_EQ(g_scriptTypeByClassName["TMXLayer"], "tpexp.TMXLayer");
    EXPECT_EQ(g_scriptTypeByClassName["TMXTiledMap"], "tpexp.TMXTiledMap");
    // The cast is given the bare class name, so it depends on the same name mapping as the two
    // checks before it.
    EXPECT_EQ(eval("sbind.cast(newMap():getLayer('ground'), 'TMXLayer')"), "<tpexp.TMXLayer>");
}
