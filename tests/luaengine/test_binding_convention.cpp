// The generated tp.Node bindings seen from scripts: the error texts, overload
// selection, chaining, and the shared object converters.
#include "LuaEngineTestSupport.h"

#include "talp/scene/Node.h"

#include <typeinfo>

using namespace talp;
using luaengine_test::LuaEngineTest;

namespace {

// A Ref class no script class is registered for.
class Unregistered : public Ref
{
};

class BindingTest : public LuaEngineTest
{
protected:
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        node = Node::create();
        setGlobalObject("n", node, "tp.Node");
        child = Node::create();
        setGlobalObject("c", child, "tp.Node");
    }

    Node* node = nullptr;
    Node* child = nullptr;
};

TEST_F(BindingTest, ErrorTextsByteForByte)
{
    struct Case
    {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        // A dot call shifts every argument: self is missing and the count is -1.
        {"n.getTag()", "tp.Node:getTag has wrong number of arguments: -1, was expecting 0"},
        {"n:setTag('x')", "invalid arguments in function 'lua_talp_Node_setTag'"},
        {"n:setTag({})", "invalid arguments in function 'lua_talp_Node_setTag'"},
        {"n:setTag()", "tp.Node:setTag has wrong number of arguments: 0, was expecting 1"},
        {"n:getTag(1)", "tp.Node:getTag has wrong number of arguments: 1, was expecting 0"},
        {"n:addChild(c, 1, 2, 3)", "tp.Node:addChild has wrong number of arguments: 4, was expecting 3"},
        // Several signatures: every one failing ends in the wrong-count text.
        {"n:addChild(nil)", "tp.Node:addChild has wrong number of arguments: 1, was expecting 3"},
        {"n:addChild(c, {}, 'x')", "tp.Node:addChild has wrong number of arguments: 3, was expecting 3"},
        {"tp.Node:create(1)", "tp.Node:create has wrong number of arguments: 1, was expecting 0"},
        // Registration-layer checks.
        {"ScriptHandlerMgr:getInstance():registerScriptHandler(n, 5, 0)",
         "error in function 'registerScriptHandler'.\n     argument #3 is 'number'; '[not function]' expected."},
        {"ScriptHandlerMgr:getInstance():unregisterScriptHandler(n, 'x')",
         "error in function 'unregisterScriptHandler'.\n     argument #3 is 'string'; 'number' expected."},
        {"ScriptHandlerMgr:getInstance():removeObjectAllHandlers(n, 1)",
         "error in function 'removeObjectAllHandlers'.\n     argument #3 is 'number'; '[no object]' expected."},
        {"ScriptHandlerMgr.getInstance()",
         "error in function 'getInstance'.\n     argument #1 is '[no object]'; 'ScriptHandlerMgr' expected."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run(c.code), c.error);
    }
}

TEST_F(BindingTest, OverloadsChainingAndDestroyedObjects)
{
    // A method returning nothing returns self, so calls chain.
    EXPECT_EQ(run("n:setTag(5):setName('five')"), "");
    EXPECT_EQ(node->getTag(), 5);
    EXPECT_EQ(node->getName(), "five");
    EXPECT_EQ(text("n:getTag()"), "5");

    // (child, z, tag) fails on a name, so (child, z, name) is taken; a numeric text is a tag.
    EXPECT_EQ(run("n:addChild(c, 1, 'kid')"), "");
    EXPECT_EQ(child->getName(), "kid");
    EXPECT_EQ(child->getLocalZOrder(), 1);
    Node* second = Node::create();
    setGlobalObject("d", second, "tp.Node");
    EXPECT_EQ(run("n:addChild(d, 2, '9')"), "");
    EXPECT_EQ(second->getTag(), 9);

    // A script-made object that nobody keeps dies with the pool; its userdata stays behind.
    EXPECT_EQ(run("lonely = tp.Node:create()"), "");
    drainPool();
    EXPECT_EQ(run("lonely:getTag()"),
              "tp.Node:getTag: the node was destroyed (removed and collected) — at lonely:getTag():1");
}

TEST_F(BindingTest, ObjectConvertersAndTypeMaps)
{
    EXPECT_EQ(run("num, str = 1, 'x'"), "");
    lua_getglobal(L, "n");
    lua_getglobal(L, "num");
    lua_pushnil(L);
    Node* out = nullptr;
    EXPECT_TRUE(readRefObject(L, 1, "tp.Node", &out));
    EXPECT_EQ(out, node);
    EXPECT_TRUE(readRefObject(L, 1, "tp.Ref", &out)) << "a derived class passes";
    EXPECT_FALSE(readRefObject(L, 1, "tp.Sprite", &out)) << "a base class does not";
    EXPECT_FALSE(readRefObject(L, 2, "tp.Node", &out));
    EXPECT_FALSE(readRefObject(L, 3, "tp.Node", &out)) << "nil reads as no object";
    EXPECT_FALSE(readRefObject(L, 4, "tp.Node", &out)) << "beyond the top";
    EXPECT_TRUE(lua_is_usertype(L, 3, "tp.Node", 0));
    EXPECT_TRUE(lua_is_usertype(L, 4, "tp.Node", 1));
    EXPECT_FALSE(lua_is_usertype(L, 2, "tp.Node", 1));
    lua_settop(L, 0);

    // pushRefVector keeps only objects of registered classes, without holes.
    g_scriptTypeByNativeType[typeid(Node).name()] = "tp.Node";
    Vector<Ref*> mixed;
    auto* stranger = new Unregistered();
    stranger->autorelease();
    mixed.pushBack(node);
    mixed.pushBack(stranger);
    mixed.pushBack(child);
    pushRefVector(L, mixed);
    lua_setglobal(L, "list");
    EXPECT_EQ(eval("list"), "{<tp.Node>, <tp.Node>}");
    EXPECT_EQ(text("list[1] == n and list[2] == c"), "true");

    // readRefVector takes the live engine objects and skips the rest.
    EXPECT_EQ(run("dead = tp.Node:create()"), "");
    drainPool();
    EXPECT_EQ(run("mixedList = {n, 3, 'x', dead, c, {}}"), "");
    lua_getglobal(L, "mixedList");
    Vector<Ref*> back;
    EXPECT_TRUE(readRefVector(L, -1, &back));
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.at(0), node);
    EXPECT_EQ(back.at(1), child);
    lua_pushnumber(L, 1);
    EXPECT_FALSE(readRefVector(L, -1, &back));
    lua_settop(L, 0);

    // A node pushed under a narrower asked name arrives typed by its registered class.
    Node* fresh = Node::create();
    pushRefObject(L, "tp.Ref", fresh);
    lua_setglobal(L, "fresh");
    EXPECT_EQ(eval("fresh"), "<tp.Node>");
    pushRefObject(L, "tp.Node", nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
    g_scriptTypeByNativeType.erase(typeid(Node).name());
}

} // namespace
