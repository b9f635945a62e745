// The script classes of the vector drawing node, as a table of script cases.
#include "talp/extra/nvg/NVGDrawNode.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using talp::extension::NVGDrawNode;

namespace {

// Runs short Lua snippets against one drawing node and checks both the error text and the state
// left on the C++ side. SetUp creates the node from script as the global n and takes the native
// pointer behind it, so scripts and C++ getters work on the same object. ScriptCases then goes
// through a table: it resets the node, runs the row's code, compares the error and calls the row's
// check. TearDown drops the global while the script state is still there, and only then empties
// the pool and removes the engine.
class VectorBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = talp::LuaEngine::getInstance();
        ASSERT_NE(engine, nullptr);
        // The engine is registered before any script runs, since the first snippet already creates
        // a node.
        talp::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        // The stack has the node classes and the core classes they derive from.
        ASSERT_EQ(run("n = tp.NVGDrawNode:create()"), "");
        lua_getglobal(L, "n");
        // Goes through Ref before NVGDrawNode, so that the second cast can adjust the pointer from
        // base to derived. The result takes no reference of its own.
        node = static_cast<NVGDrawNode*>(static_cast<talp::Ref*>(sbind_to_object(L, -1, nullptr)));
        lua_pop(L, 1);
        ASSERT_NE(node, nullptr);
    }
    void TearDown() override
    {
        run("n = nil");
        talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        talp::ScriptEngineManager::getInstance()->removeScriptEngine();
    }

    // Compiles and runs a snippet, returning "" on success and the error text otherwise. A syntax
    // error stops at the load, and a failure while running is caught by the protected call; either
    // way the message is on top of the stack.
    std::string run(const std::string& code)
    {
        const int top = lua_gettop(L);
        std::string err;
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            // lua_tostring gives null for an error value that is neither text nor a number, such
            // as a table. The fallback text keeps such a failure from looking like success.
            const char* s = lua_tostring(L, -1);
            err = s ? s : "(non-text error)";
        }
        // Drops the error message, if there is one, so the stack is as high after a failed snippet
        // as before it.
        lua_settop(L, top);
        return err;
    }

    talp::LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
    NVGDrawNode* node = nullptr;
};

const char* const kRed = "{r=1,g=0,b=0,a=1}";

std::string with(const std::string& code)
{
    std::string out = code;
    // Searches from the start again after each replacement. This ends because the colour table put
    // in has no capital RED in it.
    for (size_t at = out.find("RED"); at != std::string::npos; at = out.find("RED"))
        out.replace(at, 3, kRed);
    return out;
}

TEST_F(VectorBindings, ScriptCases)
{
    struct Case
    {
        const char* code;
        const char* error; // "" when the code must run
        // May be null, for rows where only the error matters.
        std::function<void(NVGDrawNode*)> check;
    };
    const Case cases[] = {
        {"n:drawRect({x=5,y=6,width=7,height=8}, RED)", "",
         [](NVGDrawNode* nd) {
             // A failed ASSERT in a lambda leaves just that lambda, so the remaining rows still
             // run.
             ASSERT_EQ(nd->getRects().size(), 1u);
             EXPECT_EQ(nd->getRects()[0].size.width, 7.0f);
             EXPECT_EQ(nd->getDrawMode(), NVGDrawNode::Rects);
         }},
        {"n:drawRect({x=5,y=6,height=8}, RED)", "",
         [](NVGDrawNode* nd) {
             ASSERT_EQ(nd->getRects().size(), 1u);
             EXPECT_EQ(nd->getRects()[0].size.width, 0.0f) << "a missing width reads as 0";
         }},
        {"n:drawRect({x=1,y=1}, {x=2,y=2}, {x=3,y=3}, {x=4,y=4}, RED)", "",
         [](NVGDrawNode* nd) { EXPECT_EQ(nd->getRects()[0].size.width, 2.0f); }},
        {"n:drawRect({x=1,y=1}, 5, RED)", "tp.NVGDrawNode:drawRect has wrong number of arguments: 3, was expecting 5",
         nullptr},
        {"n:drawCircle({x=1,y=2}, 3, 4, RED)",
         "tp.NVGDrawNode:drawCircle has wrong number of arguments: 4, was expecting 8", nullptr},
        {"n:drawCircle({x=1,y=2}, 3, 45, 10, true, 2, 2, RED)", "",
         [](NVGDrawNode* nd) {
             EXPECT_EQ(nd->getDrawMode(), NVGDrawNode::Circles);
             EXPECT_EQ(nd->getRadius(), 3.0f);
         }},
        {"n:drawArc({x=0,y=0}, 10, 0, 90, 'cw', RED)",
         "invalid arguments in function 'lua_talp_extension_nanovg_NVGDrawNode_drawArc'", nullptr},
        {"n:drawArc({x=0,y=0}, 10, '0', 90, '2', RED)", "",
         [](NVGDrawNode* nd) { EXPECT_EQ(nd->getArcDirection(), 2.0f) << "numeric strings are numbers"; }},
        {"n:drawArc()", "tp.NVGDrawNode:drawArc has wrong number of arguments: 0, was expecting 6", nullptr},
        {"n:drawPolygon({{x=0,y=0},{x=10,y=0},{x=10,y=10}}, 3, true, RED)", "",
         [](NVGDrawNode* nd) {
             EXPECT_EQ(nd->getDrawMode(), NVGDrawNode::Polyline);
             EXPECT_EQ(nd->getPoints().size(), 3u);
             EXPECT_TRUE(nd->isClosed());
         }},
        {"n:drawPolygon({{x=0,y=0},{x=10,y=0},{x=10,y=10}}, 4, true, RED)", "",
         [](NVGDrawNode* nd) {
             // The array has three points and the count says four. The mode is None because the
             // row began with clear() and the call changed nothing.
             EXPECT_EQ(nd->getDrawMode(), NVGDrawNode::None) << "too short an array draws nothing";
         }},
        {"n:drawPolygon({{x=0,y=0}}, 1, true)", "",
         [](NVGDrawNode* nd) { EXPECT_EQ(nd->getDrawMode(), NVGDrawNode::None) << "wrong count fails silently"; }},
        {"n:drawSolidPolygon({{x=0,y=0},{x=4,y=0},{x=4,y=4},{x=0,y=9}}, 3.9, RED)", "",
         [](NVGDrawNode* nd) {
             // 3.9 becomes 3, which the four-point array can supply.
             EXPECT_EQ(nd->getPoints().size(), 3u) << "the count is truncated";
             EXPECT_TRUE(nd->isFillEnabled());
         }},
        {"n:drawSolidPolygon({{x=0,y=0},{x=4,y=0},{x=4,y=4}}, -3, RED)", "",
         [](NVGDrawNode* nd) { EXPECT_EQ(nd->getDrawMode(), NVGDrawNode::None); }},
        {"n:drawPoints({{x=1,y=1},{x=2,y=2}}, 2, RED)", "",
         [](NVGDrawNode* nd) {
             EXPECT_EQ(nd->getDrawMode(), NVGDrawNode::Points);
             // clear() does not touch the radius, so this 1 comes from drawPoints and not from the
             // reset.
             EXPECT_EQ(nd->getRadius(), 1.0f);
         }},
        {"n:drawQuadBezier({x=0,y=0},{x=1,y=1},{x=2,y=0}, RED) n:setPoints({{x=1,y=1},{x=2,y=2},{x=3,y=3}}, 2)", "",
         [](NVGDrawNode* nd) {
             // Three points are passed with a count of 2, and the count decides. They also replace
             // the curve's own three points.
             EXPECT_EQ(nd->getPoints().size(), 2u);
             EXPECT_EQ(nd->getDrawMode(), NVGDrawNode::Bezier) << "setPoints leaves the mode";
         }},
        {"n:setPoints({{x=1,y=1}, 7}, 2)", "",
         [](NVGDrawNode* nd) { EXPECT_TRUE(nd->getPoints().empty()) << "a non-table element fails silently"; }},
        {"n:setColor({r=0,g=1,b=0,a=1}) n:setLineColor({r=0,g=0,b=1,a=1})", "",
         [](NVGDrawNode* nd) {
             // The later call wins for the line: the green from setColor is gone and only blue is
             // left.
             EXPECT_EQ(nd->getLineColor().b, 1.0f);
             EXPECT_EQ(nd->getLineColor().g, 0.0f);
         }},
        {"assert(select('#', n:setLineWidth(2)) == 0)", "",
         [](NVGDrawNode* nd) { EXPECT_EQ(nd->getLineWidth(), 2.0f); }},
        {"n:setLineWidth(2):setRadius(1)", "attempt to index", nullptr},
        {"n:setLineWidth({})", "invalid arguments in function 'lua_talp_extension_nanovg_NVGDrawNode_setLineWidth'",
         nullptr},
        {"n:setOpacityf(0.25)", "",
         [](NVGDrawNode* nd) {
             // The opacity replaces the alpha and does not scale it: after clear() the line's
             // alpha is 255, and a quarter of that would be 63.75.
             EXPECT_EQ(nd->getLineColor().a, 0.25f);
             EXPECT_EQ(nd->getFillColor().a, 0.25f);
         }},
        {"n:setFill(true) n:setRadius('4') n:addPoint({x=3,y=4})", "",
         [](NVGDrawNode* nd) {
             EXPECT_TRUE(nd->isFillEnabled());
             EXPECT_EQ(nd->getRadius(), 4.0f);
             // The reset emptied the points, so the last one is the one just added.
             EXPECT_EQ(nd->getPoints().back().y, 4.0f);
         }},
        {"n:drawDot({x=1,y=1}, 5, RED) n:clear()", "",
         [](NVGDrawNode* nd) { EXPECT_EQ(nd->getDrawMode(), NVGDrawNode::None); }},
        {"n:clear(1)", "tp.NVGDrawNode:clear has wrong number of arguments: 1, was expecting 0", nullptr},
        {"tp.NVGDrawNode.clear()", "invalid 'cobj' in function 'lua_talp_extension_nanovg_NVGDrawNode_clear'", nullptr},
        {"tp.NVGDrawNode:create(1)", "tp.NVGDrawNode:create has wrong number of arguments: 1, was expecting 0",
         nullptr},
        {"assert(sbind.type(tp.NVGDrawNode:create()) == 'tp.NVGDrawNode')", "", nullptr},
        {"assert(tp.NVGDrawNode.new == nil and tp.NVGNode.drawArc == nil)", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // All rows share one node. These two calls give each row mode None and no points, but line
        // width, radius and the fill flag survive clear(), so a row that depends on one of those
        // must set it.
        node->clear();
        node->setPoints(nullptr, 0);
        const std::string err = run(with(c.code));
        // An empty error demands exact success. Otherwise the expected text may stand anywhere in
        // the message, as Lua can put the chunk name and line in front.
        if (*c.error == 0)
            EXPECT_EQ(err, "");
        else
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
        if (c.check) c.check(node);
    }
}

} // namespace
