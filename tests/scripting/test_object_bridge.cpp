// The object-to-userdata bridge with real reference-counted objects: script ids,
// the type records, rooting, retirement when the native object dies, and the
// handler ids of stored script functions.
#include "LuaTestSupport.h"

#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

namespace {

class TestNode : public talp::Ref
{
public:
    int tag = 0;
};

class TestSprite : public TestNode
{
};

class TestLabel : public TestNode
{
};

int nodeGetTag(lua_State* L)
{
    auto* self = static_cast<TestNode*>(sbind_to_object(L, 1, nullptr));
    if (!self) {
        sbind_raise_error(L, "invalid 'cobj' in function 'nodeGetTag'", nullptr);
        return 0;
    }
    lua_pushinteger(L, self->tag);
    return 1;
}

class ObjectBridgeTest : public luatest::LuaStackTest
{
protected:
    void SetUp() override
    {
        LuaStackTest::SetUp();
        declareClasses(L);
        g_scriptTypeByNativeType[typeid(TestSprite).name()] = "tp.Sprite";
        g_scriptTypeByNativeType[typeid(TestLabel).name()] = "tp.Label";
    }

    static void declareClasses(lua_State* L)
    {
        sbind_open_runtime(L);
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        sbind_open_module(L, "tp", 0);
        sbind_enter_module(L, "tp");
        for (const char* t : {"tp.Ref", "tp.Node", "tp.Sprite", "tp.Label"})
            sbind_declare_usertype(L, t);
        sbind_declare_class(L, "Ref", "tp.Ref", "", nullptr);
        sbind_declare_class(L, "Node", "tp.Node", "tp.Ref", nullptr);
        sbind_enter_module(L, "Node");
        sbind_add_function(L, "getTag", nodeGetTag);
        sbind_leave_module(L);
        sbind_declare_class(L, "Sprite", "tp.Sprite", "tp.Node", nullptr);
        sbind_declare_class(L, "Label", "tp.Label", "tp.Node", nullptr);
        sbind_leave_module(L);
        lua_pop(L, 1);
    }

    void TearDown() override
    {
        g_scriptTypeByNativeType.clear();
        LuaStackTest::TearDown();
    }

    void setGlobal(const char* name, talp::Ref* obj, const char* type)
    {
        stack->pushObject(obj, type);
        lua_setglobal(L, name);
    }

    std::string recordedType(talp::Ref* object)
    {
        const char* type = sbindfix_known_type(L, object);
        return type ? type : "<none>";
    }
};

TEST_F(ObjectBridgeTest, SameObjectTwiceGivesSameUserdataAndScriptFieldsPersist)
{
    auto* node = new TestNode();
    node->tag = 11;
    EXPECT_EQ(node->scriptId, 0);
    setGlobal("a", node, "tp.Node");
    EXPECT_EQ(node->scriptId, int32_t(node->id));
    setGlobal("b", node, "tp.Ref");
    EXPECT_EQ(eval("rawequal(a, b)"), "true");
    EXPECT_EQ(recordedType(node), "tp.Node");
    EXPECT_EQ(eval("sbind.type(b)"), "tp.Node"); // never downgraded

    EXPECT_EQ(run("a.hp = 30; a = nil; b = nil; collectgarbage('collect'); collectgarbage('collect')"), "");
    // Rooted while the object lives: the same userdata, with its fields, comes back.
    setGlobal("c", node, "tp.Node");
    EXPECT_EQ(eval("c.hp"), "30");
    EXPECT_EQ(eval("c:getTag()"), "11");
    node->release();
}

TEST_F(ObjectBridgeTest, DynamicTypeWinsExceptForExactSprite)
{
    auto* sprite = new TestSprite();
    setGlobal("s", sprite, "tp.Node");
    EXPECT_EQ(eval("sbind.type(s)"), "tp.Sprite");

    auto* label = new TestLabel();
    setGlobal("l", label, "tp.Sprite"); // asked for exactly: kept
    EXPECT_EQ(eval("sbind.type(l)"), "tp.Sprite");
    EXPECT_EQ(recordedType(label), "tp.Sprite");

    auto* plain = new TestNode(); // no entry in the map: the caller's name
    setGlobal("p", plain, "tp.Node");
    EXPECT_EQ(eval("sbind.type(p)"), "tp.Node");
    EXPECT_STREQ(sbindfix_script_type_of(sprite, "tp.Ref"), "tp.Sprite");
    EXPECT_EQ(sbindfix_script_type_of(nullptr, "tp.Ref"), nullptr);
    sprite->release();
    label->release();
    plain->release();
}

TEST_F(ObjectBridgeTest, ReleasedObjectRaisesDestroyedError)
{
    auto* node = new TestNode();
    setGlobal("n", node, "tp.Node");
    EXPECT_EQ(run("n.name = 'hero'"), "");
    int32_t sid = node->scriptId;
    const uint32_t slot = node->scriptSlot;
    ASSERT_NE(slot, 0u);
    node->release(); // the destructor goes through the script engine to the bridge

    EXPECT_EQ(run("n:getTag()"), "tp.Node:getTag: the node was destroyed (removed and collected) — at n:getTag():1");
    EXPECT_EQ(eval("sbind.isnull(n)"), "true");
    EXPECT_EQ(eval("sbind.type(n)"), "tp.Node");
    EXPECT_EQ(eval("n.name"), "nil"); // peer removed
    EXPECT_EQ(sbindfix_remove_ref_object(L, sid), -2);

    // A new object at a recycled address is a new userdata, in the slot the ended one freed.
    auto* again = new TestNode();
    setGlobal("m", again, "tp.Node");
    EXPECT_EQ(eval("rawequal(n, m)"), "false");
    EXPECT_EQ(again->scriptSlot, slot);
    EXPECT_EQ(eval("m:getTag()"), "0");
    again->release();
    EXPECT_EQ(lua_gettop(L), 0);
}

// An object keeps its script id when the state that gave it one closes (a process-wide
// singleton outlives the script engine of one run): the next state must still learn of its end.
TEST_F(ObjectBridgeTest, AnObjectAClosedStateKnewDiesAsDestroyedInTheNext)
{
    auto* node = new TestNode();
    talp::LuaStack* other = talp::LuaStack::create();
    other->retain();
    lua_State* O = other->getLuaState();
    declareClasses(O);
    sbindfix_push_ref_object(O, int(node->id), &node->scriptId, node, "tp.Node");
    lua_settop(O, 0);
    other->release();
    drainPool();
    ASSERT_NE(node->scriptId, 0);

    setGlobal("n", node, "tp.Node");
    EXPECT_EQ(eval("n:getTag()"), "0");
    node->release();
    EXPECT_EQ(run("n:getTag()"), "tp.Node:getTag: the node was destroyed (removed and collected) — at n:getTag():1");
    EXPECT_EQ(eval("sbind.isnull(n)"), "true");
}

TEST_F(ObjectBridgeTest, RetireResults)
{
    EXPECT_EQ(sbindfix_remove_ref_object(L, 0), -1);
    EXPECT_EQ(sbindfix_remove_object(L, nullptr), -1);
    auto* node = new TestNode();
    setGlobal("n", node, "tp.Node");
    EXPECT_EQ(sbindfix_remove_object(L, node), 0);
    EXPECT_EQ(eval("sbind.isnull(n)"), "true");
    EXPECT_EQ(recordedType(node), "<none>");
    EXPECT_EQ(sbindfix_remove_object(L, node), -2);
    EXPECT_EQ(sbindfix_remove_ref_object(L, node->scriptId), -2);

    // Known here by its id (another open state has its slot), its userdata already collected
    // (forcibly unrooted here): -3, and the tables forget it.
    talp::LuaStack* second = talp::LuaStack::create();
    second->retain();
    declareClasses(second->getLuaState());
    auto* other = new TestNode();
    sbindfix_push_ref_object(second->getLuaState(), int(other->id), &other->scriptId, other, "tp.Node");
    lua_settop(second->getLuaState(), 0);
    stack->pushObject(other, "tp.Node");
    EXPECT_EQ(recordedType(other), "tp.Node");
    lua_pop(L, 1);
    sbind_unroot_value(L, other);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(sbindfix_remove_object(L, other), -3);
    EXPECT_EQ(recordedType(other), "<none>");
    EXPECT_EQ(lua_gettop(L), 0);

    // Null objects push nil.
    EXPECT_EQ(sbindfix_push_ref_object(L, 1, nullptr, node, "tp.Node"), -1);
    EXPECT_TRUE(lua_isnil(L, -1));
    stack->pushObject(nullptr, "tp.Node");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);

    // Keep the destructors from retiring a second time through the engine.
    node->scriptId = 0;
    other->scriptId = 0;
    node->release();
    other->release();
    second->release();
    drainPool();
}

// The engine tells one state of an object's end. An object that state knows, pushed in a
// second open state too, is still retired there, and each state keeps one userdata for it.
TEST_F(ObjectBridgeTest, AnObjectTwoOpenStatesKnowDiesAsDestroyedInTheEnginesState)
{
    auto* node = new TestNode();
    setGlobal("n", node, "tp.Node");
    setGlobal("m", node, "tp.Node");
    EXPECT_EQ(eval("rawequal(n, m)"), "true");
    talp::LuaStack* second = talp::LuaStack::create();
    second->retain();
    lua_State* O = second->getLuaState();
    declareClasses(O);
    for (int i = 0; i < 2; ++i)
        sbindfix_push_ref_object(O, int(node->id), &node->scriptId, node, "tp.Node");
    EXPECT_TRUE(lua_rawequal(O, -1, -2));
    lua_settop(O, 0);
    node->release();
    EXPECT_EQ(eval("sbind.isnull(n)"), "true");
    EXPECT_EQ(run("n:getTag()"), "tp.Node:getTag: the node was destroyed (removed and collected) — at n:getTag():1");
    second->release();
    drainPool();
}

// A push as a more derived class retypes the one userdata, fields and all; a push as a base
// never takes it back; the object's end reaches it under its new type.
TEST_F(ObjectBridgeTest, RetypingKeepsTheOneUserdata)
{
    auto* node = new TestNode();
    setGlobal("a", node, "tp.Node");
    ASSERT_EQ(run("a.hp = 3"), "");
    setGlobal("b", node, "tp.Label");
    EXPECT_EQ(eval("rawequal(a, b) and sbind.type(a)"), "tp.Label");
    EXPECT_EQ(eval("b.hp"), "3");
    setGlobal("c", node, "tp.Ref");
    EXPECT_EQ(eval("rawequal(a, c) and sbind.type(c)"), "tp.Label");
    EXPECT_EQ(recordedType(node), "tp.Label");
    node->release();
    EXPECT_EQ(eval("sbind.isnull(c)"), "true");
    EXPECT_EQ(eval("sbind.type(c)"), "tp.Label");
}

// Ended objects free their slots for the next: a long run of short-lived objects keeps to a
// few, and a living object's slot is left alone.
TEST_F(ObjectBridgeTest, EndedObjectsSlotsAreTakenAgain)
{
    auto* keep = new TestNode();
    keep->tag = 6;
    setGlobal("k", keep, "tp.Node");
    uint32_t highest = 0;
    int retiredGiven = 0; // a new object at an ended one's address given its retired userdata
    for (int i = 0; i < 1000; ++i) {
        auto* n = new TestNode();
        stack->pushObject(n, "tp.Node");
        retiredGiven += sbind_is_destroyed(L, -1);
        lua_pop(L, 1);
        highest = std::max(highest, n->scriptSlot);
        n->release();
    }
    EXPECT_EQ(retiredGiven, 0);
    EXPECT_LE(highest, keep->scriptSlot + 2);
    EXPECT_EQ(eval("k:getTag()"), "6");
    keep->release();
}

// The bridge's tables rebuilt while objects live and end on either side: an ending object still
// leaves the box its family has now, so a new object at its address is a new userdata.
TEST_F(ObjectBridgeTest, ObjectsEndingAcrossACompactionLeaveTheBoxesOfNow)
{
    auto* keep = new TestNode();
    keep->tag = 2;
    setGlobal("k", keep, "tp.Node");
    int retiredGiven = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 50; ++i) {
            auto* n = new TestNode();
            stack->pushObject(n, "tp.Node");
            retiredGiven += sbind_is_destroyed(L, -1);
            lua_pop(L, 1);
            n->release();
        }
        auto* spanning = new TestNode();
        stack->pushObject(spanning, "tp.Node");
        lua_setglobal(L, "s");
        sbindfix_compact_tables(L);
        ASSERT_EQ(lua_gettop(L), 0);
        spanning->release();
        EXPECT_EQ(eval("sbind.isnull(s)"), "true");
    }
    EXPECT_EQ(retiredGiven, 0);
    EXPECT_EQ(eval("k:getTag()"), "2");
    keep->release();
}

TEST_F(ObjectBridgeTest, HandlerIdsCountUpAndAreNeverReused)
{
    ASSERT_EQ(run("f = function(x) return x * 2 end"), "");
    lua_getglobal(L, "f");
    int first = sbindfix_store_function(L, -1);
    int second = sbindfix_store_function(L, -1);
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    sbindfix_remove_function(L, first);
    EXPECT_EQ(sbindfix_store_function(L, -1), first + 2);
    lua_pushnumber(L, 1);
    EXPECT_EQ(sbindfix_store_function(L, -1), 0);
    lua_settop(L, 0);

    sbindfix_push_function(L, first);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
    EXPECT_FALSE(stack->pushFunctionByHandler(first));
    EXPECT_EQ(lua_gettop(L), 0);

    stack->pushInt(21);
    EXPECT_EQ(stack->executeFunctionByHandler(second, 1, nullptr), 42);
    EXPECT_EQ(lua_gettop(L), 0);
    int moved = stack->reallocateScriptHandler(second);
    EXPECT_GT(moved, second);
    stack->removeScriptHandler(second);
    stack->pushInt(5);
    EXPECT_EQ(stack->executeFunctionByHandler(moved, 1, nullptr), 10);
    EXPECT_EQ(stack->reallocateScriptHandler(second), -1);
    stack->pushInt(5);
    EXPECT_EQ(stack->executeFunctionByHandler(second, 1, nullptr), 0);
    EXPECT_EQ(lua_gettop(L), 0);

    SbindCheckError err;
    EXPECT_EQ(sbindfix_check_function(L, 3, "LUA_FUNCTION", 0, &err), 0);
    EXPECT_STREQ(err.type, "[not function]");
    EXPECT_EQ(err.index, 3);
    lua_getglobal(L, "f");
    EXPECT_EQ(sbindfix_check_function(L, 1, "LUA_FUNCTION", 0, &err), 1);
    EXPECT_EQ(sbindfix_table_index(L, 4, 0), 4);
    lua_settop(L, 0);
}

// Member lookups and repeated pushes take remembered answers; every way a script or a
// registration can change the answer must be seen on the next lookup or push.
TEST_F(ObjectBridgeTest, RememberedLookupsFollowEveryChange)
{
    auto* node = new TestNode();
    node->tag = 4;
    auto* sprite = new TestSprite();
    sprite->tag = 5;
    setGlobal("n", node, "tp.Node");
    setGlobal("s", sprite, "tp.Node");
    const struct
    {
        const char* code;
        const char* expect;
    } steps[] = {
        {"return n:getTag() + s:getTag()", "9"},
        // replaced on the class table: base and derived instances see it
        {"local old = tp.Node.getTag; tp.Node.getTag = function(o) return old(o) * 10 end; return n:getTag()", "40"},
        {"return s:getTag()", "50"},
        // replaced on a derived class only
        {"tp.Sprite.getTag = function() return -1 end; return s:getTag() .. ',' .. n:getTag()", "-1,40"},
        // written straight into the level that held it
        {"rawset(getmetatable(n), 'getTag', function() return 7 end); return n:getTag()", "7"},
        // an instance field of the same name wins from then on, for that instance only
        {"n.getTag = function() return 8 end; return n:getTag() .. ',' .. s:getTag()", "8,-1"},
        {"return n.missing == nil and s.missing == nil", "true"},
        // a peer handed in from outside
        {"sbind.setpeer(s, {getTag = function() return 3 end}); return s:getTag()", "3"},
        {"return tp.Node.getTag ~= nil and tp.Sprite.getTag ~= nil", "true"},
    };
    for (const auto& step : steps)
        EXPECT_EQ(eval(std::string("(function() ") + step.code + " end)()"), step.expect) << step.code;

    // A registration that adds a member drops what was remembered.
    EXPECT_EQ(eval("s.extra"), "nil");
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    sbind_enter_module(L, "tp");
    sbind_enter_module(L, "Sprite");
    sbind_add_function(L, "extra", nodeGetTag);
    sbind_leave_module(L);
    sbind_leave_module(L);
    lua_pop(L, 1);
    EXPECT_EQ(eval("type(tp.Sprite.extra)"), "function");
    node->release();
    sprite->release();
}

TEST_F(ObjectBridgeTest, RepeatedPushesKeepTheMostDerivedType)
{
    auto* label = new TestLabel();
    for (const char* type : {"tp.Sprite", "tp.Node", "tp.Sprite", "tp.Ref"}) {
        // "tp.Sprite" is asked for exactly; the others resolve to the dynamic type.
        setGlobal("l", label, type);
        SCOPED_TRACE(type);
        EXPECT_EQ(eval("sbind.type(l)"), std::string(type) == "tp.Sprite" ? "tp.Sprite" : "tp.Label");
    }
    setGlobal("again", label, "tp.Node");
    EXPECT_EQ(eval("rawequal(l, again)"), "true");
    label->release();
    EXPECT_EQ(run("l:getTag()"), "tp.Label:getTag: the node was destroyed (removed and collected) — at l:getTag():1");
}

// Known-object pushes remember things per state: each state, and each coroutine of one,
// must still get its own rooted userdata of the right type, also in a state made after
// another one closed (its address may come back).
TEST_F(ObjectBridgeTest, RepeatedPushesStayRightAcrossStatesAndCoroutines)
{
    auto* label = new TestLabel();
    auto typeAndSame = [label](lua_State* S) {
        int32_t otherId = 0;
        sbindfix_push_ref_object(S, 77, &otherId, label, "tp.Node");
        sbindfix_push_ref_object(S, 77, &otherId, label, "tp.Ref");
        lua_getglobal(S, "sbind");
        lua_getfield(S, -1, "type");
        lua_pushvalue(S, -3);
        lua_call(S, 1, 1);
        std::string out = std::string(lua_tostring(S, -1)) + (lua_rawequal(S, -3, -4) ? " same" : " new");
        lua_settop(S, 0);
        return out;
    };
    setGlobal("l", label, "tp.Node");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        talp::LuaStack* other = talp::LuaStack::create();
        other->retain();
        lua_State* O = other->getLuaState();
        declareClasses(O);
        // A new stack starts the type map afresh.
        EXPECT_EQ(typeAndSame(O), "tp.Node same");
        g_scriptTypeByNativeType[typeid(TestLabel).name()] = "tp.Label";
        // Alternating states: neither may answer with the other's userdata or tables.
        EXPECT_EQ(typeAndSame(O), "tp.Label same");
        EXPECT_EQ(typeAndSame(L), "tp.Label same");
        EXPECT_EQ(typeAndSame(O), "tp.Label same");
        other->release();
        drainPool();
    }
    lua_settop(L, 0);
    setGlobal("again", label, "tp.Node");
    EXPECT_EQ(eval("rawequal(l, again)"), "true");

    lua_State* co = lua_newthread(L);
    lua_setglobal(L, "co");
    sbindfix_push_ref_object(co, 1, &label->scriptId, label, "tp.Label");
    lua_xmove(co, L, 1);
    lua_setglobal(L, "fromCo");
    EXPECT_EQ(eval("rawequal(l, fromCo)"), "true");
    run("co = nil; fromCo = nil; collectgarbage(); collectgarbage()");
    EXPECT_EQ(typeAndSame(L), "tp.Label same");

    // A pushed-up class is kept; a push as a base never takes it back down.
    auto* node = new TestNode();
    setGlobal("n", node, "tp.Node");
    setGlobal("n", node, "tp.Sprite");
    setGlobal("n", node, "tp.Node");
    EXPECT_EQ(eval("sbind.type(n)"), "tp.Sprite");
    node->release();
    label->release();
    EXPECT_EQ(run("l:getTag()"), "tp.Label:getTag: the node was destroyed (removed and collected) — at l:getTag():1");
}

// A full collection after many objects died gives back what they held, the tables that grew
// for them included, and leaves the bridge whole: a living object keeps its userdata and its
// fields and still dies as destroyed, a handler id still calls its function, new objects
// are bridged as before.
TEST_F(ObjectBridgeTest, AFullCollectionGivesBackWhatDeadObjectsHeldAndKeepsTheLiving)
{
    const auto heapBytes = [this] { return double(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0); };
    ASSERT_EQ(run("f = function(x) return x * 3 end"), "");
    lua_getglobal(L, "f");
    const int handler = sbindfix_store_function(L, -1);
    lua_settop(L, 0);
    auto* keeper = new TestSprite();
    keeper->tag = 9;
    setGlobal("k", keeper, "tp.Node");
    ASSERT_EQ(run("k.hp = 12"), "");
    stack->collectFully();
    const double start = heapBytes();

    std::vector<talp::Ref*> many;
    for (int i = 0; i < 50000; ++i) {
        talp::Ref* object = i % 2 ? static_cast<talp::Ref*>(new TestSprite()) : new TestNode();
        stack->pushObject(object, "tp.Node");
        lua_pop(L, 1);
        many.push_back(object);
    }
    const double grown = heapBytes();
    for (talp::Ref* object : many)
        object->release();
    stack->collectFully();
    const double after = heapBytes();
    // The dead userdata alone are half the growth; the tables sized for them the rest.
    EXPECT_LT(after - start, (grown - start) / 10)
        << "start " << start << " B, grown " << grown << " B, after " << after << " B";

    setGlobal("again", keeper, "tp.Node");
    EXPECT_EQ(eval("rawequal(k, again)"), "true");
    EXPECT_EQ(eval("again.hp"), "12");
    EXPECT_EQ(eval("k:getTag()"), "9");
    stack->pushInt(4);
    EXPECT_EQ(stack->executeFunctionByHandler(handler, 1, nullptr), 12);
    auto* fresh = new TestSprite();
    setGlobal("n", fresh, "tp.Node");
    setGlobal("n2", fresh, "tp.Node");
    EXPECT_EQ(eval("rawequal(n, n2) and sbind.type(n)"), "tp.Sprite");
    fresh->release();
    EXPECT_EQ(run("n:getTag()"), "tp.Sprite:getTag: the node was destroyed (removed and collected) — at n:getTag():1");
    keeper->release();
    EXPECT_EQ(run("k:getTag()"), "tp.Sprite:getTag: the node was destroyed (removed and collected) — at k:getTag():1");
    EXPECT_EQ(eval("k.hp"), "nil");
    EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
