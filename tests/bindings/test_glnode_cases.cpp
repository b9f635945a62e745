// tp.GLNode and tp.DrawPrimitives from scripts on the headless surface: the draw handler
// with its transform and flags, handler replacement, argument checks, pixels drawn.
#include "../luaengine/LuaEngineTestSupport.h"
#include "tests/support/HeadlessScene.h"

#include "talp/scene/Node.h"

using luaengine_test::LuaEngineTest;

namespace {

// One script snippet and the text it must answer with; an empty expected text means the snippet
// has to run without an error.
struct Case
{
    const char* code;
    const char* expected;
};

class GLNodeTest : public LuaEngineTest
{
protected:
    void SetUp() override
    {
        // The engine comes up first because the base fixture provides the Lua state, and a failed
        // attach below stops the test before its body runs.
        LuaEngineTest::SetUp();
        ASSERT_TRUE(talp::test::attachHeadlessView("bindings_glnode", 64, 64));
    }
    // Draws the node held in a Lua global and leaves the Lua stack as it was. A failed check in
    // here returns from this helper alone, so the calling test carries on to its own expectations.
    void render(const char* global)
    {
        lua_getglobal(L, global);
        // The object pointer is read as a Ref first and then cast down to Node, so the compiler
        // can adjust the address if the two do not start at the same place.
        auto* node = static_cast<talp::Node*>(static_cast<talp::Ref*>(sbind_to_object(L, -1, nullptr)));
        lua_pop(L, 1);
        ASSERT_NE(node, nullptr);
        talp::test::renderNode(node);
    }
    std::string firstLine(const std::string& code)
    {
        // Keeps the message and drops whatever follows it. Without a newline, find gives npos and
        // substr returns the whole text, so an empty result stays empty.
        std::string err = run(code);
        return err.substr(0, err.find('\n'));
    }
};

TEST_F(GLNodeTest, DrawHandlerGetsTransformAndFlagsEveryFrame)
{
    // The root has no parent, so the script retains it to keep it alive across the separate runs
    // and renders until the release at the end; n is held as its child.
    ASSERT_EQ(
        run("root = tp.Node:create() root:retain() n = tp.GLNode:create() root:addChild(n)"
            " n:setPosition(100, 50) seen = {}"
            " n:registerScriptDrawHandler(function(m, flags) seen[#seen + 1] = {#m, m[13], m[14], type(flags)} end)"),
        "");
    EXPECT_EQ(eval("sbind.type(n)"), "\"tp.GLNode\"");
    // Each render must add one entry to seen. The matrix arrives as 16 numbers counted from 1, so
    // m[13] and m[14] are the x and y translation, here 100 and 50. That position lies outside the
    // 64 by 64 surface, and the handler is still expected to run.
    render("root");
    render("root");
    EXPECT_EQ(eval("seen"), "{{16, 100, 50, \"number\"}, {16, 100, 50, \"number\"}}");

    // A second handler replaces the first; after unregistering nothing is called.
    ASSERT_EQ(run("n:registerScriptDrawHandler(function() seen[#seen + 1] = 'second' end)"), "");
    // Two entries came from the first handler, so the third must be 'second'; a count of 4 would
    // mean that both handlers ran.
    render("root");
    EXPECT_EQ(eval("#seen .. ' ' .. seen[3]"), "\"3 second\"");
    ASSERT_EQ(run("n:unregisterScriptDrawHandler()"), "");
    render("root");
    EXPECT_EQ(eval("#seen"), "3");
    run("root:release()");
}

TEST_F(GLNodeTest, HandlerDrawsPrimitives)
{
    ASSERT_EQ(run("g = tp.GLNode:create() g:retain() g:registerScriptDrawHandler(function()"
                  " tp.DrawPrimitives.drawSolidRect({x = 0, y = 0}, {x = 20, y = 20}, {r = 1, g = 0, b = 0, a = 1})"
                  " tp.DrawPrimitives.drawColor4B(0, 255, 0, 255)"
                  " tp.DrawPrimitives.drawSolidPoly({{x = 40, y = 40}, {x = 60, y = 40}, {x = 60, y = 60}}, 3,"
                  " {r = 0, g = 0, b = 1, a = 1})"
                  " end)"),
              "");
    render("g");
    // Colours are packed with red in the top byte. (10, 10) lies in the red square. (57, 43) lies
    // in the triangle, where x is greater than y, and must be blue although the current colour was
    // set to green just before. (30, 30) is outside both shapes and keeps alpha 0.
    EXPECT_EQ(talp::test::readPixel(10, 10).rgba(), 0xFF0000FFu);
    EXPECT_EQ(talp::test::readPixel(57, 43).rgba(), 0x0000FFFFu);
    EXPECT_EQ(talp::test::readPixel(30, 30).a, 0);
    run("g:release()");
}

TEST_F(GLNodeTest, ArgumentChecks)
{
    // The node stays in a global because cases in both tables, and the last check, call methods on
    // it.
    ASSERT_EQ(run("n = tp.GLNode:create()"), "");
    // The expected text carries the name the binding reports, which can differ from the one the
    // script calls: drawPoly answers as 'tpDrawPoly'. A count of 2 with one point in the table is
    // an error, as is an empty table.
    const Case errors[] = {
        {"tp.GLNode.create()", "error in function 'create'."},
        {"tp.GLNode:create(1)", "error in function 'create'."},
        {"n:registerScriptDrawHandler(nil)", "error in function 'registerScriptDrawHandler'."},
        {"n:registerScriptDrawHandler(5)", "error in function 'registerScriptDrawHandler'."},
        {"n:unregisterScriptDrawHandler(1)", "error in function 'unregisterScriptDrawHandler'."},
        {"n:setShaderProgram(n)", "error in function 'setShaderProgram'."},
        {"tp.GLNode.setShaderProgram(nil, nil)", "invalid 'self' in function 'setShaderProgram'"},
        {"tp.DrawPrimitives.drawPoints({{x = 1, y = 2}}, 2)", "error in function 'drawPoints'."},
        {"tp.DrawPrimitives.drawPoly({{x = 1, y = 2}}, 2, true)", "error in function 'tpDrawPoly'."},
        {"tp.DrawPrimitives.drawPoly({}, 2)", "error in function 'tpDrawPoly'."},
        // A count far past the table: refused at its first missing point, with nothing reserved
        // for the count (2^32 - 1 points would be 32 GiB).
        {"tp.DrawPrimitives.drawPoints({{x = 1, y = 2}}, 2 ^ 40)", "error in function 'drawPoints'."},
        {"tp.DrawPrimitives.drawPoly({{x = 1, y = 2}}, 2 ^ 40, true)", "error in function 'tpDrawPoly'."},
        {"tp.DrawPrimitives.drawSolidPoly({{x = 1, y = 2}}, 2 ^ 40, {r = 1, g = 1, b = 1, a = 1})",
         "error in function 'drawSolidPoly'."},
        {"tp.DrawPrimitives.drawLine({x = 1})", "error in function 'drawLine'."},
        {"tp.DrawPrimitives.drawCircle({}, 10, 0, 16, false, 1, 1, 1)", "error in function 'drawCircle'."},
        {"tp.DrawPrimitives.setPointSize('big')", "error in function 'setPointSize'."},
    };
    for (const Case& c : errors)
        EXPECT_EQ(firstLine(c.code), c.expected) << c.code;
    // These must be accepted without an error; what they draw is not looked at. They include a
    // count of 0, a list whose second point is the number 5, and points with missing coordinates.
    const Case quiet[] = {
        {"tp.DrawPrimitives.drawPoints({{x = 1, y = 2}}, 0)", ""},
        {"tp.DrawPrimitives.drawCatmullRom({{x = 0, y = 0}, 5}, 10)", ""},
        {"tp.DrawPrimitives.drawCatmullRom({}, 10)", ""},
        {"tp.DrawPrimitives.drawCardinalSpline({}, 0.5, 10)", ""},
        {"tp.DrawPrimitives.drawCircle({x = 5, y = 5}, 10, 0, 16, false)", ""},
        {"tp.DrawPrimitives.drawSolidCircle({x = 5, y = 5}, 10, 0, 16)", ""},
        // Segment counts near the top of their type: nothing drawn (the vertex count would wrap).
        {"tp.DrawPrimitives.drawCircle({x = 5, y = 5}, 10, 0, 2 ^ 32 - 1, false)", ""},
        {"tp.DrawPrimitives.drawSolidCircle({x = 5, y = 5}, 10, 0, 2 ^ 40)", ""},
        {"tp.DrawPrimitives.drawQuadBezier({x = 0, y = 0}, {x = 5, y = 5}, {x = 9, y = 0}, 2 ^ 32 - 1)", ""},
        {"tp.DrawPrimitives.drawCubicBezier({}, {}, {x = 1}, {y = 1}, 8)", ""},
        {"n:setShaderProgram(nil)", ""},
    };
    for (const Case& c : quiet)
        EXPECT_EQ(run(c.code), c.expected) << c.code;
    // Shows that n still works after the refused calls, and that setPosition returns the node so
    // calls can be chained.
    EXPECT_EQ(eval("n:setPosition(3, 4):getPositionX()"), "3");
}

} // namespace
