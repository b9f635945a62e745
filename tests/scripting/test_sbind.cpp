// The class-registration layer through a real LuaJIT state: one userdata per
// pointer, peers, class upgrade, the destroyed marker, inheritance, properties,
// constants, modules, class-table overrides, ownership, checks and errors.
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/scripting/lua-bindings/manual/sbind_aliases.h"
#include "tests/support/LuaText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FakeNode
{
    int tag = 0;
    float x = 0;
};

struct FakeVec
{
    static int destroyed;
    double x = 0;
    ~FakeVec() { ++destroyed; }
};
int FakeVec::destroyed = 0;

int nodeGetTag(lua_State* L)
{
    auto* self = static_cast<FakeNode*>(sbind_to_object(L, 1, nullptr));
    if (!self) {
        sbind_raise_error(L, "invalid 'cobj' in function 'nodeGetTag'", nullptr);
        return 0;
    }
    lua_pushinteger(L, self->tag);
    return 1;
}

int nodeSetPosition(lua_State* L)
{
    auto* self = static_cast<FakeNode*>(sbind_to_object(L, 1, nullptr));
    if (self) self->x = float(lua_tonumber(L, 2));
    lua_pushstring(L, "native");
    return 1;
}

int nodeAddChild(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_usertype(L, 1, "tp.Node", 0, &err) || !sbind_check_usertype(L, 2, "tp.Node", 0, &err) ||
        !sbind_check_noarg(L, 3, &err)) {
        sbind_raise_error(L, "#ferror in function 'addChild'.", &err);
        return 0;
    }
    lua_pushboolean(L, 1);
    return 1;
}

int nodeGetX(lua_State* L)
{
    lua_pushnumber(L, static_cast<FakeNode*>(sbind_to_object(L, 1, nullptr))->x);
    return 1;
}

int nodeSetX(lua_State* L)
{
    static_cast<FakeNode*>(sbind_to_object(L, 1, nullptr))->x = float(lua_tonumber(L, 2));
    return 0;
}

int vecNew(lua_State* L)
{
    auto* v = new FakeVec();
    v->x = lua_tonumber(L, 2);
    sbind_push_object(L, v, "tp.Vec");
    sbind_own_object(L, -1);
    return 1;
}

int vecCollect(lua_State* L)
{
    delete static_cast<FakeVec*>(sbind_to_object(L, 1, nullptr));
    return 0;
}

int vecAdd(lua_State* L)
{
    auto* a = static_cast<FakeVec*>(sbind_to_object(L, 1, nullptr));
    auto* b = static_cast<FakeVec*>(sbind_to_object(L, 2, nullptr));
    lua_pushnumber(L, a->x + b->x);
    return 1;
}

int vecCall(lua_State* L)
{
    // (class metatable, arguments...)
    lua_pushinteger(L, lua_gettop(L));
    return 1;
}

int vecGetX(lua_State* L)
{
    lua_pushnumber(L, static_cast<FakeVec*>(sbind_to_object(L, 1, nullptr))->x);
    return 1;
}

int raiseValueError(lua_State* L)
{
    SbindCheckError e;
    e.index = 1;
    e.type = "tp.Node";
    sbind_raise_error(L, "#vbad value", &e);
    return 0;
}

std::vector<std::string> g_hookMessages;
int g_hookAnswer = 0;

int recordingHook(lua_State*, const char* msg, SbindCheckError*)
{
    g_hookMessages.push_back(msg);
    return g_hookAnswer;
}

class SbindTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        sbind_open_runtime(L);
        sbind_open_module(L, nullptr, 0);
        sbind_enter_module(L, nullptr);
        sbind_open_module(L, "tp", 0);
        sbind_enter_module(L, "tp");
        for (const char* t : {"tp.Node", "tp.Sprite", "tp.Vec"})
            sbind_declare_usertype(L, t);

        sbind_declare_class(L, "Node", "tp.Node", "", nullptr);
        sbind_enter_module(L, "Node");
        sbind_add_function(L, "getTag", nodeGetTag);
        sbind_add_function(L, "setPosition", nodeSetPosition);
        sbind_add_function(L, "addChild", nodeAddChild);
        sbind_add_variable(L, "x", nodeGetX, nodeSetX);
        sbind_add_constant(L, "INVALID_TAG", -1);
        sbind_leave_module(L);

        sbind_declare_class(L, "Sprite", "tp.Sprite", "tp.Node", nullptr);
        sbind_enter_module(L, "Sprite");
        sbind_add_constant(L, "KIND", 2);
        sbind_leave_module(L);

        sbind_declare_class(L, "Vec", "tp.Vec", "", vecCollect);
        sbind_enter_module(L, "Vec");
        sbind_add_function(L, "new", vecNew);
        sbind_add_function(L, ".add", vecAdd);
        sbind_add_function(L, ".call", vecCall);
        sbind_add_variable(L, "x", vecGetX, nullptr);
        sbind_leave_module(L);

        sbind_leave_module(L);
        sbind_leave_module(L);
        ASSERT_EQ(lua_gettop(L), 0);
        g_hookMessages.clear();
        g_hookAnswer = 0;
        sbind_set_error_hook(nullptr);
    }

    void TearDown() override
    {
        sbind_set_error_hook(nullptr);
        lua_close(L);
    }

    void setGlobalObject(const char* name, void* p, const char* type)
    {
        sbind_push_object(L, p, type);
        lua_setglobal(L, name);
    }

    // Runs code; returns "" on success, else the error message.
    std::string run(const std::string& code) { return talp::test::runLua(L, code); }

    bool truth(const std::string& expr)
    {
        std::string code = "return " + expr;
        if (luaL_loadstring(L, code.c_str()) || lua_pcall(L, 0, 1, 0)) {
            ADD_FAILURE() << expr << ": " << lua_tostring(L, -1);
            lua_pop(L, 1);
            return false;
        }
        bool b = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return b;
    }

    std::string text(const std::string& expr)
    {
        std::string code = "return " + expr;
        if (luaL_loadstring(L, code.c_str()) || lua_pcall(L, 0, 1, 0)) {
            std::string msg = std::string("error: ") + lua_tostring(L, -1);
            lua_pop(L, 1);
            return msg;
        }
        std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<nil>";
        lua_pop(L, 1);
        return s;
    }

    lua_State* L = nullptr;
};

TEST_F(SbindTest, SamePointerGivesSameUserdataAndFieldsPersist)
{
    FakeNode n;
    n.tag = 7;
    setGlobalObject("a", &n, "tp.Node");
    setGlobalObject("b", &n, "tp.Node");
    EXPECT_TRUE(truth("rawequal(a, b)"));
    EXPECT_EQ(run("a.score = 12"), "");
    EXPECT_EQ(text("b.score"), "12");
    EXPECT_EQ(text("b:getTag()"), "7");
    EXPECT_EQ(lua_gettop(L), 0);

    // An unrooted userdata that nobody references is collected; the next push starts afresh.
    FakeNode m;
    setGlobalObject("c", &m, "tp.Node");
    EXPECT_EQ(run("c.field = 1; c = nil; collectgarbage('collect')"), "");
    setGlobalObject("c", &m, "tp.Node");
    EXPECT_EQ(text("tostring(c.field)"), "nil");
}

TEST_F(SbindTest, PushUpgradesToDerivedTypeButNeverDowngrades)
{
    FakeNode n;
    setGlobalObject("a", &n, "tp.Node");
    EXPECT_EQ(text("sbind.type(a)"), "tp.Node");
    setGlobalObject("b", &n, "tp.Sprite");
    EXPECT_EQ(text("sbind.type(a)"), "tp.Sprite");
    setGlobalObject("c", &n, "tp.Node");
    EXPECT_EQ(text("sbind.type(c)"), "tp.Sprite");
    EXPECT_TRUE(truth("rawequal(a, c)"));
}

TEST_F(SbindTest, DestroyedObjectRaisesOnUseAndIsNull)
{
    FakeNode n;
    setGlobalObject("a", &n, "tp.Sprite");
    lua_getglobal(L, "a");
    EXPECT_EQ(sbind_is_destroyed(L, -1), 0);
    sbind_mark_destroyed(L, -1);
    EXPECT_EQ(sbind_is_destroyed(L, -1), 1);
    lua_pop(L, 1);

    EXPECT_EQ(run("a:getTag()"), "tp.Sprite:getTag: the node was destroyed (removed and collected) — at a:getTag():1");
    EXPECT_TRUE(truth("sbind.isnull(a)"));
    EXPECT_EQ(text("sbind.type(a)"), "tp.Sprite");
    EXPECT_EQ(run("a.later = 3"), "");
    EXPECT_EQ(text("a.later"), "3");
    // Out-of-range indices are not userdata.
    EXPECT_EQ(sbind_is_destroyed(L, 5), 0);
}

TEST_F(SbindTest, InheritanceFindsBaseMembersAndKinds)
{
    FakeNode n, child;
    n.tag = 3;
    setGlobalObject("s", &n, "tp.Sprite");
    setGlobalObject("c", &child, "tp.Node");
    EXPECT_EQ(text("s:getTag()"), "3");
    EXPECT_TRUE(truth("tp.Sprite.addChild == tp.Node.addChild"));
    EXPECT_TRUE(truth("s:addChild(c)"));
    EXPECT_TRUE(truth("sbind.iskindof(s, 'tp.Node')"));
    EXPECT_TRUE(truth("sbind.iskindof(s, 'const tp.Node')"));
    EXPECT_FALSE(truth("sbind.iskindof(c, 'tp.Sprite')"));
    EXPECT_TRUE(truth("tp.Sprite.KIND == 2 and tp.Sprite.INVALID_TAG == -1 and s.INVALID_TAG == -1"));

    lua_getglobal(L, "s");
    EXPECT_EQ(sbind_is_kind_of(L, -1, "tp.Node"), 1);
    EXPECT_EQ(sbind_is_kind_of(L, -1, "tp.Vec"), 0);
    lua_pop(L, 1);

    // A script table standing for an object passes for it.
    EXPECT_EQ(run("t = {}; sbind.inherit(t, s)"), "");
    EXPECT_EQ(text("tp.Node.getTag(t)"), "3");
    lua_getglobal(L, "t");
    EXPECT_EQ(sbind_is_kind_of(L, -1, "tp.Node"), 1);
    EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA); // replaced in its slot
    lua_pop(L, 1);
}

// The bindings check kinds by number: every answer is the name look-up's, for any value,
// also after a class gains a base, and in another state with another hierarchy.
TEST_F(SbindTest, KindChecksByNumberAnswerAsTheNameLookUps)
{
    FakeNode n, child;
    setGlobalObject("s", &n, "tp.Sprite");
    setGlobalObject("c", &child, "tp.Node");
    ASSERT_EQ(run("t = {}; sbind.inherit(t, s); plain = {}; num = 4; str = 'tp.Node'"), "");
    const char* values[] = {"s", "c", "t", "plain", "num", "str", "nothing"};
    const char* types[] = {"tp.Node", "tp.Sprite", "const tp.Node", "const tp.Sprite", "tp.Vec", "tp.Unknown", ""};
    for (int pass = 0; pass < 2; ++pass) { // the second pass answers from the cache
        for (const char* v : values) {
            for (const char* t : types) {
                SbindKind kind{t};
                lua_getglobal(L, v);
                const int byName = sbind_is_kind_of(L, -1, t);
                lua_pop(L, 1);
                lua_getglobal(L, v);
                EXPECT_EQ(sbind_is_kind(L, -1, &kind), byName) << v << " " << t;
                lua_pop(L, 1);
                lua_getglobal(L, v);
                void* object = sbind_to_object(L, 1, nullptr);
                EXPECT_EQ(sbind_object_of_kind(L, 1, &kind), byName ? object : nullptr) << v << " " << t;
                lua_pop(L, 1);
            }
        }
    }
    EXPECT_EQ(lua_gettop(L), 0);

    // A class that gains its base after its objects were checked.
    FakeNode late;
    sbind_declare_usertype(L, "tp.Late");
    setGlobalObject("late", &late, "tp.Late");
    SbindKind node{"tp.Node"};
    lua_getglobal(L, "late");
    EXPECT_EQ(sbind_is_kind(L, 1, &node), 0);
    EXPECT_EQ(sbind_object_of_kind(L, 1, &node), nullptr);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    sbind_enter_module(L, "tp");
    sbind_declare_class(L, "Late", "tp.Late", "tp.Node", nullptr);
    lua_pop(L, 2);
    EXPECT_EQ(sbind_is_kind(L, 1, &node), 1);
    EXPECT_EQ(sbind_object_of_kind(L, 1, &node), &late);
    lua_pop(L, 1);

    // Another state where tp.Sprite has no base, checked in turn with this one; then states
    // closed and opened again, whose metatables may take the addresses of closed ones.
    for (int round = 0; round < 4; ++round) {
        lua_State* other = luaL_newstate();
        sbind_open_runtime(other);
        lua_pushvalue(other, LUA_GLOBALSINDEX);
        sbind_open_module(other, "tp", 0);
        sbind_enter_module(other, "tp");
        sbind_declare_usertype(other, "tp.Node");
        sbind_declare_usertype(other, "tp.Sprite");
        sbind_declare_class(other, "Node", "tp.Node", "", nullptr);
        sbind_declare_class(other, "Sprite", "tp.Sprite", "", nullptr);
        lua_settop(other, 0);
        FakeNode o;
        sbind_push_object(other, &o, "tp.Sprite");
        lua_getglobal(L, "s");
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(sbind_object_of_kind(other, 1, &node), nullptr) << round;
            EXPECT_EQ(sbind_object_of_kind(L, 1, &node), &n) << round;
        }
        lua_pop(L, 1);
        lua_close(other);
    }

    // A destroyed object raises before its kind is looked at.
    lua_getglobal(L, "c");
    sbind_mark_destroyed(L, -1);
    lua_pop(L, 1);
    lua_pushcfunction(L, [](lua_State* L) {
        lua_getglobal(L, "c");
        SbindKind sprite{"tp.Sprite"};
        sbind_object_of_kind(L, lua_gettop(L), &sprite);
        return 0;
    });
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "tp.Node: the node was destroyed (removed and collected)");
    lua_pop(L, 1);
}

// A check remembers the kinds of an object's class by its userdata: the answer still follows
// the class when a push upgrades it, holds for a new userdata in a collected one's memory,
// and values that only look like the object's userdata are looked up as before.
TEST_F(SbindTest, KindsRememberedInAnObjectFollowItsClass)
{
    SbindKind node{"tp.Node"}, sprite{"tp.Sprite"};
    auto objectOfKind = [&](const char* global, SbindKind& kind) {
        lua_getglobal(L, global);
        void* p = sbind_object_of_kind(L, 1, &kind);
        EXPECT_EQ(sbind_is_kind(L, 1, &kind), p ? 1 : 0) << global << " " << kind.name;
        lua_pop(L, 1);
        return p;
    };

    FakeNode n;
    setGlobalObject("u", &n, "tp.Node");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(objectOfKind("u", node), &n);
        EXPECT_EQ(objectOfKind("u", sprite), nullptr);
    }
    setGlobalObject("upgraded", &n, "tp.Sprite");
    EXPECT_EQ(objectOfKind("u", sprite), &n);
    EXPECT_EQ(objectOfKind("u", node), &n);

    // Objects come and go in the same memory (a finalized userdata is freed a cycle later, so
    // the classes change every second object): none answers with a collected one's class.
    FakeNode nodes[2];
    for (int i = 0; i < 200; ++i) {
        const bool isSprite = (i / 2) % 2 == 0;
        setGlobalObject("g", &nodes[i % 2], isSprite ? "tp.Sprite" : "tp.Node");
        ASSERT_EQ(objectOfKind("g", sprite), isSprite ? &nodes[i % 2] : nullptr) << i;
        ASSERT_EQ(run("g = nil; collectgarbage('collect')"), "");
    }

    // Look-alikes: a userdata of the same size holding the same object, with and without a
    // metatable of its own; a light userdata at the checked object's userdata; a number, which
    // stays one.
    for (bool withMetatable : {false, true}) {
        *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = &n;
        if (withMetatable) {
            lua_newtable(L);
            lua_setmetatable(L, -2);
        }
        lua_setglobal(L, "forged");
        EXPECT_EQ(objectOfKind("forged", node), nullptr) << withMetatable;
    }
    // A userdata of the object's block size holding a copy of a checked object's block with its
    // last word changed, as another library's userdata of that size might hold anything there.
    {
        lua_getglobal(L, "u");
        ASSERT_NE(objectOfKind("u", node), nullptr);
        lua_getglobal(L, "u");
        const size_t size = lua_objlen(L, -1);
        ASSERT_GE(size, 2 * sizeof(void*));
        void* copy = lua_newuserdata(L, size);
        std::memcpy(copy, lua_touserdata(L, -2), size);
        static_cast<void**>(copy)[size / sizeof(void*) - 1] = nullptr;
        lua_setglobal(L, "copied");
        lua_pop(L, 2);
        EXPECT_EQ(objectOfKind("copied", node), nullptr);
    }
    lua_getglobal(L, "u");
    lua_pushlightuserdata(L, lua_touserdata(L, -1));
    lua_setglobal(L, "light");
    lua_pop(L, 1);
    EXPECT_EQ(objectOfKind("light", node), nullptr);
    ASSERT_EQ(run("num = 4"), "");
    EXPECT_EQ(objectOfKind("num", node), nullptr);
    EXPECT_TRUE(truth("type(num) == 'number'"));
    EXPECT_EQ(lua_gettop(L), 0);
}

// Each object's kinds stay its own however many are checked in turn, as a frame's loop over
// thousands of sprites and nodes checks them; an upgrade in the middle of the loop is seen.
TEST_F(SbindTest, KindsOfManyObjectsCheckedInTurnStayTheirOwn)
{
    SbindKind node{"tp.Node"}, sprite{"tp.Sprite"};
    constexpr int kCount = 3000;
    std::vector<FakeNode> objects(kCount);
    lua_newtable(L);
    for (int i = 0; i < kCount; ++i) {
        sbind_push_object(L, &objects[i], i % 3 == 0 ? "tp.Sprite" : "tp.Node");
        lua_rawseti(L, -2, i + 1);
    }
    const int list = lua_gettop(L);
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 2) {
            // Every object made a sprite by a more derived push.
            for (auto& o : objects) {
                sbind_push_object(L, &o, "tp.Sprite");
                lua_pop(L, 1);
            }
        }
        for (int i = 0; i < kCount; ++i) {
            lua_rawgeti(L, list, i + 1);
            const bool isSprite = pass == 2 || i % 3 == 0;
            const int top = lua_gettop(L);
            ASSERT_EQ(sbind_object_of_kind(L, top, &node), &objects[i]) << pass << " " << i;
            ASSERT_EQ(sbind_object_of_kind(L, top, &sprite), isSprite ? &objects[i] : nullptr) << pass << " " << i;
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), 0);
}

// A push finds a type's class and box from what it remembers of the name: the text counts, not
// where it is kept, and a declaration that gives a class its family's box is seen by the next push.
TEST_F(SbindTest, PushesFollowTheTypeTextAndRedeclaredClasses)
{
    FakeNode a, b, c, d;
    char type[16] = "tp.Node";
    setGlobalObject("a", &a, type);
    std::strcpy(type, "tp.Sprite");
    setGlobalObject("b", &b, type);
    EXPECT_EQ(text("sbind.type(a) .. ' ' .. sbind.type(b)"), "tp.Node tp.Sprite");

    auto declareLate = [&](const char* base) {
        sbind_enter_module(L, nullptr);
        sbind_enter_module(L, "tp");
        sbind_declare_usertype(L, "tp.Late");
        sbind_declare_class(L, "Late", "tp.Late", base, nullptr);
        sbind_leave_module(L);
        sbind_leave_module(L);
    };
    declareLate("");
    setGlobalObject("c", &c, "tp.Late");
    declareLate("tp.Node");
    setGlobalObject("d", &d, "tp.Late");
    // Now in the nodes' box: a push as a node finds the same userdata.
    setGlobalObject("dAsNode", &d, "tp.Node");
    EXPECT_TRUE(truth("rawequal(d, dAsNode)"));
    EXPECT_EQ(text("sbind.type(dAsNode)"), "tp.Late");
    EXPECT_EQ(text("sbind.type(c)"), "tp.Late");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(SbindTest, PropertiesConstantsAndModules)
{
    FakeNode n;
    setGlobalObject("a", &n, "tp.Sprite");
    EXPECT_EQ(run("a.x = 4.5"), "");
    EXPECT_FLOAT_EQ(n.x, 4.5f);
    EXPECT_EQ(text("a.x"), "4.5");
    EXPECT_TRUE(truth("rawget(sbind.getpeer(a) or {}, 'x') == nil")); // went to the setter, not the peer
    EXPECT_TRUE(truth("type(tp) == 'table' and type(tp.Node) == 'table' and tp.Node['.isclass'] == true"));
    EXPECT_EQ(text("tp.Node.INVALID_TAG"), "-1");

    // Entering a module again reuses it; entering a class lands in its metatable.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    sbind_open_module(L, "tp", 0);
    sbind_enter_module(L, "tp");
    sbind_enter_module(L, "Node");
    sbind_add_constant(L, "LATE", 9);
    sbind_leave_module(L);
    sbind_leave_module(L);
    lua_pop(L, 1);
    EXPECT_EQ(text("a.LATE"), "9");
}

TEST_F(SbindTest, ClassTableAssignmentOverridesAndBacksUp)
{
    FakeNode n, s;
    setGlobalObject("n", &n, "tp.Node");
    setGlobalObject("s", &s, "tp.Sprite");
    EXPECT_EQ(text("n:setPosition(1)"), "native");
    EXPECT_EQ(run("tp.Node.setPosition = function(self, x) return 'script' end"), "");
    EXPECT_EQ(text("n:setPosition(1)"), "script");
    EXPECT_EQ(text("s:setPosition(1)"), "script");
    EXPECT_TRUE(truth("type(sbind.getcfunction(tp.Node, 'setPosition')) == 'function'"));
    EXPECT_EQ(text("sbind.getcfunction(n, 'setPosition')(n, 2)"), "native");
    EXPECT_FLOAT_EQ(n.x, 2.f);
    EXPECT_EQ(run("tp.Node.setPosition = function() return 'second' end"), "");
    EXPECT_EQ(text("sbind.getcfunction(tp.Sprite, 'setPosition')(n, 3)"), "native");
    EXPECT_TRUE(truth("select('#', sbind.getcfunction(tp.Node, 'nothing')) == 0"));
    EXPECT_EQ(run("sbind.getcfunction(tp.Node, 1)"), "Invalid argument #2 to getcfunction: string expected.");
    EXPECT_EQ(run("sbind.getcfunction(1, 'x')"), "Invalid argument #1 to getcfunction: class or object expected.");
}

TEST_F(SbindTest, OwnedValueObjectsAreCollectedByTheirCollector)
{
    FakeVec::destroyed = 0;
    EXPECT_EQ(run("v = tp.Vec:new(2); w = tp.Vec:new(3)"), "");
    EXPECT_EQ(text("v + w"), "5");
    EXPECT_EQ(text("v.x"), "2");
    EXPECT_EQ(run("v = nil; w = nil; collectgarbage('collect'); collectgarbage('collect')"), "");
    EXPECT_EQ(FakeVec::destroyed, 2);

    // Unowned objects are never collected by scripts; takeownership twice: true, then false.
    auto* kept = new FakeVec();
    setGlobalObject("k", kept, "tp.Vec");
    EXPECT_TRUE(truth("sbind.takeownership(k) == true and sbind.takeownership(k) == false"));
    EXPECT_TRUE(truth("sbind.releaseownership(k) == true and sbind.releaseownership(k) == false"));
    EXPECT_EQ(run("k = nil; collectgarbage('collect'); collectgarbage('collect')"), "");
    EXPECT_EQ(FakeVec::destroyed, 2);
    delete kept;
    EXPECT_FALSE(truth("sbind.takeownership({})"));
}

// The rebuilt tables keep what made the old ones weak: after a rebuild, an owned object the
// script dropped is collected, one made before the rebuild or after it alike, an unrooted
// userdata the script dropped goes, and what the script still holds stays.
TEST_F(SbindTest, WhatTheScriptDropsAfterTheTablesWereRebuiltIsCollected)
{
    const auto box = [this] {
        lua_getfield(L, LUA_REGISTRYINDEX, "sbind_ubox");
        const void* table = lua_topointer(L, -1);
        lua_pop(L, 1);
        return table;
    };
    FakeVec::destroyed = 0;
    FakeNode before, after;
    setGlobalObject("n", &before, "tp.Node");
    EXPECT_EQ(run("v = tp.Vec:new(2); kept = tp.Vec:new(3); n.field = 1"), "");
    const void* boxBefore = box();
    sbind_compact_tables(L, 0);
    ASSERT_NE(box(), boxBefore) << "no table was rebuilt";
    ASSERT_EQ(lua_gettop(L), 0);

    setGlobalObject("m", &after, "tp.Node");
    EXPECT_EQ(run("w = tp.Vec:new(4); seen = setmetatable({n = n, m = m}, {__mode = 'v'})"), "");
    EXPECT_EQ(run("v = nil; w = nil; n = nil; m = nil; collectgarbage('collect'); collectgarbage('collect')"), "");
    EXPECT_EQ(FakeVec::destroyed, 2) << "a rebuilt table holds what the script dropped";
    EXPECT_TRUE(truth("seen.n == nil and seen.m == nil"));
    setGlobalObject("n", &before, "tp.Node");
    EXPECT_EQ(text("tostring(n.field)"), "nil");
    EXPECT_EQ(text("kept.x"), "3");
    EXPECT_EQ(run("kept = nil; collectgarbage('collect'); collectgarbage('collect')"), "");
    EXPECT_EQ(FakeVec::destroyed, 3);
    EXPECT_EQ(lua_gettop(L), 0);
}

// An engine call on behalf of an owned object (its handler running) holds it: a collection of
// its userdata during the call leaves it alive, and the last hold's end runs its collector.
TEST_F(SbindTest, AnOwnedObjectCollectedWhileHeldGoesWhenTheLastHoldEnds)
{
    FakeVec::destroyed = 0;
    ASSERT_EQ(run("v = tp.Vec:new(2)"), "");
    lua_getglobal(L, "v");
    auto* p = static_cast<FakeVec*>(sbind_to_object(L, -1, nullptr));
    lua_pop(L, 1);
    ASSERT_NE(p, nullptr);

    auto outer = std::make_unique<SbindObjectHold>(L, p);
    {
        SbindObjectHold inner(L, p);
        EXPECT_EQ(run("v = nil; collectgarbage('collect'); collectgarbage('collect')"), "");
        EXPECT_EQ(FakeVec::destroyed, 0);
        EXPECT_EQ(p->x, 2);
        // Pushed again inside the call: a userdata of its own, retired with the object.
        setGlobalObject("again", p, "tp.Vec");
        EXPECT_EQ(text("again.x"), "2");
    }
    EXPECT_EQ(FakeVec::destroyed, 0);
    outer.reset();
    EXPECT_EQ(FakeVec::destroyed, 1);
    EXPECT_EQ(run("local x = again.x"),
              "tp.Vec: the object was destroyed (released and collected) — at local x = again.x:1");
    EXPECT_EQ(lua_gettop(L), 0);

    // Held and not collected: the hold's end leaves it, a later collection takes it as ever.
    ASSERT_EQ(run("w = tp.Vec:new(3)"), "");
    lua_getglobal(L, "w");
    void* q = sbind_to_object(L, -1, nullptr);
    lua_pop(L, 1);
    {
        SbindObjectHold hold(L, q);
    }
    EXPECT_EQ(FakeVec::destroyed, 1);
    EXPECT_EQ(run("w = nil; collectgarbage('collect'); collectgarbage('collect')"), "");
    EXPECT_EQ(FakeVec::destroyed, 2);

    // Objects the script does not own are never collected, held or not; a null state holds nothing.
    FakeVec kept;
    setGlobalObject("k", &kept, "tp.Vec");
    {
        SbindObjectHold hold(L, &kept);
        SbindObjectHold none(nullptr, &kept);
        EXPECT_EQ(run("k = nil; collectgarbage('collect'); collectgarbage('collect')"), "");
    }
    EXPECT_EQ(FakeVec::destroyed, 2);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(SbindTest, CallsAndOperators)
{
    EXPECT_EQ(text("tp.Vec(1, 2)"), "3"); // class metatable plus the two arguments
    EXPECT_EQ(run("tp.Node()"), "Attempt to call a non-callable object.");
    FakeNode n;
    setGlobalObject("n", &n, "tp.Node");
    EXPECT_EQ(run("local x = n + n"), "Attempt to perform operation on an invalid operand");
    setGlobalObject("m", &n, "tp.Node");
    EXPECT_TRUE(truth("n == m")); // same userdata
}

TEST_F(SbindTest, ErrorHookIsConsultedFirst)
{
    sbind_set_error_hook(recordingHook);
    g_hookAnswer = 1;
    EXPECT_EQ(run("tp.Node.getTag()"), "");
    ASSERT_EQ(g_hookMessages.size(), 1u);
    EXPECT_EQ(g_hookMessages[0], "invalid 'cobj' in function 'nodeGetTag'");

    g_hookAnswer = 0;
    EXPECT_EQ(run("tp.Node.getTag()"), "invalid 'cobj' in function 'nodeGetTag'");
    EXPECT_EQ(g_hookMessages.size(), 2u);
}

TEST_F(SbindTest, ArgumentErrorsAreFormatted)
{
    FakeNode n;
    setGlobalObject("n", &n, "tp.Node");
    EXPECT_EQ(run("n:addChild(5)"), "error in function 'addChild'.\n     argument #2 is 'number'; 'tp.Node' expected.");
    EXPECT_EQ(run("n:addChild(n, n)"),
              "error in function 'addChild'.\n     argument #3 is 'tp.Node'; '[no object]' expected.");

    lua_pushcfunction(L, raiseValueError);
    lua_pushnumber(L, 2);
    EXPECT_NE(lua_pcall(L, 1, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "bad value\n     value is 'number'; 'tp.Node' expected.");
    lua_settop(L, 0);

    // "#" with another letter raises nothing.
    lua_pushcfunction(L, [](lua_State* S) -> int {
        sbind_raise_error(S, "#xignored", nullptr);
        return 0;
    });
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), 0);
}

TEST_F(SbindTest, ChecksAcceptWhatTheyShould)
{
    struct Case
    {
        const char* code; // pushes one value
        int (*check)(lua_State*, int, int, SbindCheckError*);
        bool passes;
    } cases[] = {
        {"return '12'", sbind_check_number, true}, {"return 'x'", sbind_check_number, false},
        {"return nil", sbind_check_string, true},  {"return 5", sbind_check_string, true},
        {"return {}", sbind_check_string, false},  {"return nil", sbind_check_boolean, true},
        {"return 0", sbind_check_boolean, false},  {"return {}", sbind_check_table, true},
        {"return 'x'", sbind_check_table, false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(luaL_dostring(L, c.code), 0);
        SbindCheckError err;
        EXPECT_EQ(c.check(L, 1, 0, &err), c.passes ? 1 : 0) << c.code;
        lua_settop(L, 0);
    }
    SbindCheckError err;
    lua_pushnil(L);
    EXPECT_EQ(sbind_check_usertype(L, 1, "tp.Node", 0, &err), 1);
    EXPECT_EQ(sbind_check_explicit_nil(L, 1, &err), 1);
    EXPECT_EQ(sbind_check_number(L, 2, 1, &err), 1); // optional and missing
    EXPECT_EQ(sbind_check_number(L, 2, 0, &err), 0);
    EXPECT_EQ(err.index, 2);
    EXPECT_STREQ(err.type, "number");
    EXPECT_EQ(sbind_check_noarg(L, 2, &err), 1);
    EXPECT_EQ(sbind_check_noarg(L, 1, &err), 0);
    EXPECT_STREQ(err.type, "[no object]");
    EXPECT_EQ(sbind_check_explicit_nil(L, 2, &err), 0);
    lua_settop(L, 0);

    lua_getglobal(L, "tp");
    lua_getfield(L, -1, "Sprite");
    EXPECT_EQ(sbind_check_class_table(L, -1, "tp.Sprite", 0, &err), 1);
    EXPECT_EQ(sbind_check_class_table(L, -1, "const tp.Sprite", 0, &err), 1);
    EXPECT_EQ(sbind_check_class_table(L, -1, "tp.Node", 0, &err), 0);
    lua_settop(L, 0);
}

TEST_F(SbindTest, ReadsAndPushes)
{
    FakeNode n;
    lua_pushlightuserdata(L, &n);
    lua_pushstring(L, "3.5");
    lua_pushnil(L);
    EXPECT_EQ(sbind_to_pointer(L, 1, nullptr), &n);
    EXPECT_EQ(sbind_to_object(L, 1, nullptr), nullptr);
    EXPECT_DOUBLE_EQ(sbind_to_number(L, 2, 0), 3.5);
    EXPECT_STREQ(sbind_to_text(L, 2, nullptr), "3.5");
    EXPECT_EQ(sbind_to_boolean(L, 3, 1), 0);
    EXPECT_EQ(sbind_to_boolean(L, 9, 1), 1);
    EXPECT_DOUBLE_EQ(sbind_to_number(L, 9, 4.0), 4.0);
    lua_settop(L, 0);

    ASSERT_EQ(luaL_dostring(L, "return {10, 20}"), 0);
    EXPECT_DOUBLE_EQ(sbind_to_field_number(L, 1, 2, -1), 20);
    EXPECT_DOUBLE_EQ(sbind_to_field_number(L, 1, 3, -1), -1);
    lua_settop(L, 0);

    sbind_push_object(L, &n, "tp.Undeclared");
    EXPECT_TRUE(lua_isnil(L, -1));
    sbind_push_object(L, nullptr, "tp.Node");
    EXPECT_TRUE(lua_isnil(L, -1));
    sbind_push_text(L, nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    EXPECT_EQ(lua_gettop(L), 3);
    lua_settop(L, 0);

    // A rooted userdata survives collection without any script reference.
    sbind_push_rooted_object(L, &n, "tp.Node");
    lua_pushstring(L, "kept");
    lua_setfield(L, -2, "mark");
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    sbind_push_object(L, &n, "tp.Node");
    lua_getfield(L, -1, "mark");
    EXPECT_STREQ(lua_tostring(L, -1), "kept");
    lua_settop(L, 0);
    sbind_unroot_value(L, &n);
}

TEST_F(SbindTest, ScriptModuleFunctions)
{
    EXPECT_EQ(text("sbind.type(nil)"), "nil");
    EXPECT_EQ(text("sbind.type({})"), "table");
    EXPECT_EQ(text("sbind.type()"), "[no object]");
    EXPECT_EQ(text("sbind.type(getmetatable(tp.Node))"), "class tp.Node");
    EXPECT_EQ(text("sbind.type(io.stdout)"), "[undefined]");
    EXPECT_EQ(run("sbind.getregval(1, 2)"), "Wrong number of arguments to getregval(): 1 expected.");
    EXPECT_EQ(run("sbind.setregval(1)"), "Wrong number of arguments to setregval(): 2 expected.");
    EXPECT_EQ(run("sbind.setubox({})"), "Wrong number of arguments to setubox(): 2 expected.");
    EXPECT_EQ(run("sbind.setubox('tp.Node', 1)"), "Invalid argument #2 to setubox(): table expected.");
    EXPECT_EQ(run("sbind.iskindof(1)"), "Miss arguments to iskindof.");
    EXPECT_EQ(run("sbind.iskindof(1, 'tp.Node')"), "Invalid argument #1 to iskindof: class or object expected.");
    EXPECT_EQ(run("sbind.setpeer(1, {})"), "Invalid argument #1 to setpeer: userdata expected.");
    EXPECT_EQ(run("sbind.setregval('k', 42)"), "");
    EXPECT_EQ(text("sbind.getregval('k')"), "42");
    EXPECT_TRUE(truth("sbind.getubox('tp.Node') == sbind.getubox('tp.Sprite')"));
    EXPECT_TRUE(truth("sbind.getubox('tp.Node') ~= sbind.getubox('tp.Vec')"));
    EXPECT_TRUE(truth("sbind.getubox('tp.Nothing') == nil and type(sbind.getubox()) == 'table'"));

    FakeNode n;
    setGlobalObject("n", &n, "tp.Node");
    EXPECT_EQ(run("sbind.setpeer(n, nil)"), "");
    EXPECT_TRUE(truth("sbind.getpeer(n) == nil"));
    EXPECT_EQ(run("n.a = 1"), "");
    EXPECT_TRUE(truth("type(sbind.getpeer(n)) == 'table' and sbind.getpeer(n).a == 1"));
    EXPECT_EQ(run("p = {b = 2}; sbind.setpeer(n, p)"), "");
    EXPECT_TRUE(truth("n.b == 2 and n.a == nil"));

    EXPECT_TRUE(truth("sbind.type(sbind.cast(n, 'tp.Sprite')) == 'tp.Sprite'"));
    EXPECT_TRUE(truth("sbind.cast(n) == nil"));
    EXPECT_TRUE(truth("sbind.isnull(nil) and sbind.isnull() and not sbind.isnull(n)"));
}

TEST_F(SbindTest, AliasSpellingsRegisterAndReadTheSameWay)
{
    sbind_open(L);
    sbind_module(L, nullptr);
    sbind_beginmodule(L, nullptr);
    sbind_declare_module(L, "tpx");
    sbind_begin_module(L, "tpx");
    sbind_usertype(L, "tpx.Thing");
    sbind_cclass(L, "Thing", "tpx.Thing", "tp.Node", nullptr);
    sbind_beginmodule(L, "Thing");
    sbind_constant(L, "SIZE", 3);
    sbind_endmodule(L);
    sbind_end_module(L);
    sbind_endmodule(L);
    EXPECT_EQ(lua_gettop(L), 0);

    FakeNode n;
    n.tag = 8;
    sbind_pushusertype(L, &n, "tpx.Thing");
    EXPECT_EQ(sbind_isusertype(L, 1, "tp.Node", 0, nullptr), 1);
    EXPECT_EQ(sbind_tousertype(L, 1, nullptr), &n);
    EXPECT_EQ(sbind_check_end(L, 2, nullptr), 1);
    lua_setglobal(L, "t");
    EXPECT_EQ(text("t:getTag() + tpx.Thing.SIZE"), "11");
}

TEST_F(SbindTest, NumericKeysArrayVariablesAndEquality)
{
    FakeNode n;
    setGlobalObject("n", &n, "tp.Sprite");
    // Numeric keys go to ".geti" / ".seti" of the class; without them they land in the peer.
    EXPECT_EQ(run("n[1] = 'peer'"), "");
    EXPECT_EQ(text("n[1]"), "peer");
    EXPECT_EQ(run("local mt = getmetatable(tp.Node)\n"
                  "rawset(mt, '.geti', function(self, k) return k * 10 end)\n"
                  "rawset(getmetatable(tp.Sprite), '.seti', function(self, k, v) lastSet = k + v end)"),
              "");
    EXPECT_EQ(run("sbind.setpeer(n, nil)"), "");
    EXPECT_EQ(text("n[4]"), "40");
    EXPECT_EQ(run("n[2] = 5"), "");
    EXPECT_EQ(text("lastSet"), "7");

    // An array variable is a table in ".get": reads return one cached proxy remembering the object.
    EXPECT_EQ(run("rawget(getmetatable(tp.Node), '.get').cells = {__index = function(p, k) return k + 1 end}"), "");
    EXPECT_EQ(text("n.cells[2]"), "3");
    EXPECT_TRUE(truth("rawequal(n.cells, n.cells)"));
    EXPECT_TRUE(truth("type(rawget(n.cells, '.self')) == 'userdata'"));

    // Equality goes to ".eq" when a class defines it.
    FakeNode m;
    setGlobalObject("m", &m, "tp.Sprite");
    EXPECT_FALSE(truth("n == m"));
    EXPECT_EQ(run("rawset(getmetatable(tp.Node), '.eq', function(a, b) return true end)"), "");
    EXPECT_TRUE(truth("n == m"));
}

} // namespace
