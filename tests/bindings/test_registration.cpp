// The tp module as registration leaves it: every class of the order in its place with
// both type-name entries, and bases linked so that derived objects are kinds of them.
#include "../luaengine/LuaEngineTestSupport.h"

#include "talp/scene/Director.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Sprite.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "tests/support/HeadlessScene.h"

#include <set>
#include <typeinfo>

using luaengine_test::LuaEngineTest;
using namespace talp;

// The sprites and scenes made here take the engine's shader programs, which are built once for
// the whole program: made before any GL surface exists they would be broken for every later
// case that draws, so the surface comes first, as in the program.
class RegistrationTest : public LuaEngineTest
{
protected:
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        ASSERT_TRUE(talp::test::attachHeadlessView("bindings_registration", 32, 32));
    }
};

TEST_F(RegistrationTest, EveryOrderEntryHasItsClassAndBothMapEntries)
{
    auto order = luaRegistrationOrder("tp");
    ASSERT_EQ(order.size(), 249u);
    EXPECT_EQ(order.front(), "tp.Ref");
    EXPECT_EQ(order.back(), "tp.ShatteredTiles3D");
    std::set<std::string> values;
    for (const auto& [runtime, type] : g_scriptTypeByNativeType)
        values.insert(type);
    std::set<std::string> unique(order.begin(), order.end());
    EXPECT_EQ(unique.size(), order.size());
    for (const auto& type : order) {
        SCOPED_TRACE(type);
        std::string local = type.substr(3);
        EXPECT_EQ(text("type(" + type + ")"), "table");
        // The experimental tile map module registers later and takes over these two names.
        bool takenOver = local == "TMXTiledMap" || local == "TMXLayer";
        EXPECT_EQ(g_scriptTypeByClassName[local], takenOver ? "tpexp." + local : type);
        EXPECT_EQ(values.count(type), 1u);
    }
    EXPECT_EQ(g_scriptTypeByNativeType[typeid(Node).name()], "tp.Node");
    EXPECT_EQ(g_scriptTypeByNativeType[typeid(Scene).name()], "tp.Scene");
    EXPECT_EQ(g_scriptTypeByClassName["Ref"], "tp.Ref");
}

TEST_F(RegistrationTest, BaseChainsReachTheirAncestors)
{
    struct Case
    {
        Ref* object;
        const char* pushedAs;
        std::vector<const char*> kinds;
        std::vector<const char*> notKinds;
    };
    auto* director = Director::getInstance();
    const Case cases[] = {
        {Sprite::create(), "tp.Node", {"tp.Sprite", "tp.Node", "tp.Ref"}, {"tp.Scene"}},
        {Scene::create(), "tp.Node", {"tp.Scene", "tp.Node", "tp.Ref"}, {"tp.Sprite"}},
        {director, "tp.Director", {"tp.Director"}, {"tp.Ref", "tp.Node"}},
    };
    for (const auto& c : cases) {
        pushRefObject(L, c.pushedAs, c.object);
        for (const char* k : c.kinds)
            EXPECT_TRUE(sbind_is_kind_of(L, -1, k)) << k;
        for (const char* k : c.notKinds)
            EXPECT_FALSE(sbind_is_kind_of(L, -1, k)) << k;
        lua_pop(L, 1);
    }
    // Inherited methods are found from a derived class: a scene answers the node's.
    EXPECT_EQ(eval("tp.Scene:create():setTag(4):getTag()"), "4");
    EXPECT_EQ(eval("tp.Sprite.getTag ~= nil"), "true");
    // The director has no script base: the Ref methods are not there.
    EXPECT_EQ(eval("tp.Director:getInstance().getReferenceCount == nil"), "true");
}
