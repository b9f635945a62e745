// What older scripts see: the global value classes, TPArray and TPString, the older
// labels, the global matrix-stack functions and the cast that knows older names.
#include "../luaengine/LuaEngineTestSupport.h"
#include "tests/support/HeadlessScene.h"

#include "talp/scene/Director.h"

using luaengine_test::LuaEngineTest;
using namespace talp;

namespace {

// One table row for check(). It is a plain aggregate, so a test lists rows as brace pairs, and the
// pointers refer to string literals that the row does not own.
struct Case
{
    // For a value row the text is wrapped in a called function, so it needs its own "return"; an
    // error row runs as it stands.
    const char* code;     // a function body; its first result is shown
    // The prefix chooses the comparison. A script string is shown in quotes, so a result such as
    // "error: x" cannot be mistaken for the error form.
    const char* expected; // show() of the result, "error: <text>", or "error^ <start of text>"
};

// Fixture that adds a headless view, a runner for case tables and a direct look at the director's
// matrix to the Lua engine fixture. The tests need no other state of their own.
class DeprecatedCasesTest : public LuaEngineTest
{
protected:
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        // A fatal failure here keeps the test body from running, so no case is judged without its
        // view.
        ASSERT_TRUE(test::attachHeadlessView("bindings_deprecated", 64, 48));
    }

    // Runs the rows in order with non-fatal checks, so one mismatch does not hide the later rows.
    // The rows of a table are not isolated from each other: what one leaves on the director's
    // matrix stack is there for the next, so rows should keep to locals and undo what they change.
    void check(const std::vector<Case>& cases)
    {
        for (const auto& c : cases) {
            // Failures in this loop all report the same few source lines, so the script text is
            // what tells the rows apart.
            SCOPED_TRACE(c.code);
            std::string expected = c.expected;
            // rfind with position 0 tests for a prefix without searching further. Both prefixes
            // are 7 characters long. The first form compares the whole message; the second cuts
            // the message to the length of the expected start, so "error^ error in function
            // 'new'." compares the first 24 characters. run() gives an empty text when nothing
            // went wrong, so a row that expects an error fails if the script succeeds. The last
            // form turns several statements into one expression that eval() can show.
            if (expected.rfind("error: ", 0) == 0)
                EXPECT_EQ("error: " + run(c.code), expected);
            else if (expected.rfind("error^ ", 0) == 0)
                EXPECT_EQ(run(c.code).substr(0, expected.size() - 7), expected.substr(7));
            else
                EXPECT_EQ(eval("(function() " + std::string(c.code) + " end)()"), expected);
        }
    }

    // Reads the modelview stack from C++, so the kmGL functions are not checked by other script
    // functions. The matrix comes back by value, and a result kept by a test does not change with
    // later pushes or loads.
    Mat4 top() { return Director::getInstance()->getMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW); }
};

} // namespace

// Calling the class, using new and using new_local must give the same plain table. No arguments
// give zeros, while a partial list is an error.
TEST_F(DeprecatedCasesTest, ValueClasses)
{
    // Fields are shown in alphabetical order, hence height before width. The two TPRect rows with
    // 0.1 pin single precision: the nearest float is about 0.1000000015, which differs from Lua's
    // double yet lies well within 1e-7.
    check({
        {"return TPPoint(3, 4)", "{x=3, y=4}"},
        {"return TPPoint:new(3, 4)", "{x=3, y=4}"},
        {"return TPPoint.new_local(TPPoint, 3, 4)", "{x=3, y=4}"},
        {"return TPPoint:new()", "{x=0, y=0}"},
        {"TPPoint:new(3)", "error^ error in function 'new'."},
        {"return TPRect:new(1, 2, 3, 4)", "{height=4, width=3, x=1, y=2}"},
        {"return TPRect:new(0.1, 0, 0, 0).x == 0.1", "false"},
        {"return math.abs(TPRect:new(0.1, 0, 0, 0).x - 0.1) < 1e-7", "true"},
        {"return TPSize(5, 6)", "{height=6, width=5}"},
        {"return TPSize:new()", "{height=0, width=0}"},
    });
}

// Covers the array's object handling, then its refusals. The reference count row matters most:
// removing an object must give back exactly the one reference that the array took.
TEST_F(DeprecatedCasesTest, ArraysAndTheirPositions)
{
    // An object that is not found gives 4294967295, which is -1 as an unsigned 32-bit number; the
    // shown text keeps six digits, so a second row compares it exactly. Inserting has one more
    // position than reading: an empty array has 0 positions to read but 1 to insert at, and
    // inserting at 1 works once the array holds one object. Removing the last object of an empty
    // array does nothing.
    check({
        {"return TPArray:create():count()", "0"},
        {"local a = TPArray:create() a:addObject(tp.Node:create()) return a:count()", "1"},
        {"return TPArray:createWithCapacity(10):capacity()", "10"},
        {"return TPArray:create():indexOfObject(tp.Node:create())", "4.29497e+09"},
        {"return TPArray:create():indexOfObject(tp.Node:create()) == 4294967295", "true"},
        {"local a = TPArray:create() return {a:lastObject() == nil, a:randomObject() == nil}", "{true, true}"},
        {"local n = tp.Node:create() local a = TPArray:createWithObject(n)"
         " return {a:objectAtIndex(0) == n, a:lastObject(), a:containsObject(n), a:indexOfObject(n)}",
         "{true, <tp.Node>, true, 0}"},
        {"local n = tp.Node:create() local a = TPArray:create() a:addObject(n) local before = n:getReferenceCount()"
         " a:removeLastObject() return before - n:getReferenceCount()",
         "1"},
        {"local a, b = tp.Node:create(), tp.Node:create() local arr = TPArray:create() arr:addObject(a) "
         "arr:insertObject(b, 0)"
         " arr:exchangeObjectAtIndex(0, 1) return {arr:objectAtIndex(0) == a, arr:objectAtIndex(1) == b}",
         "{true, true}"},
        {"local arr = TPArray:create() arr:addObject(tp.Node:create()) arr:insertObject(tp.Node:create(), 1) return "
         "arr:count()",
         "2"},
        {"local a, b = TPArray:create(), TPArray:create() return {a:isEqualToArray(b), "
         "TPArray:createWithArray(a):count()}",
         "{true, 0}"},
        {"return TPArray:create():count(1)", "error^ error in function 'count'."},
        {"TPArray.count(nil)", "error: invalid 'self' in function 'count'"},
        {"TPArray:create():objectAtIndex('x')", "error^ error in function 'objectAtIndex'."},
        // Positions outside the array and nil objects are refused, not read or retained.
        {"TPArray:create():objectAtIndex(0)",
         "error: TPArray:objectAtIndex: position 0 is outside the array (0 positions)"},
        {"TPArray:create():insertObject(tp.Node:create(), 1)",
         "error: TPArray:insertObject: position 1 is outside the array (1 positions)"},
        {"TPArray:create():addObject(nil)", "error: TPArray:addObject: the object is nil"},
        {"TPArray:createWithObject(nil)", "error: TPArray:createWithObject: the object is nil"},
        {"local a = TPArray:create() a:addObject(tp.Node:create()) a:replaceObjectAtIndex(0, nil)",
         "error: TPArray:replaceObjectAtIndex: the object is nil"},
        {"TPArray:create():removeObjectAtIndex(3)",
         "error: TPArray:removeObjectAtIndex: position 3 is outside the array (0 positions)"},
        {"TPArray:create():fastRemoveObjectAtIndex(0)",
         "error: TPArray:fastRemoveObjectAtIndex: position 0 is outside the array (0 positions)"},
        {"local a = TPArray:create() a:removeLastObject() return a:count()", "0"},
        {"return TPArray:createWithContentsOfFile('missing.plist')", "nil"},
    });
}

// Covers conversions, comparison by text and the byte lengths given to createWithData.
TEST_F(DeprecatedCasesTest, StringObjects)
{
    // The doubled backslash leaves the escape to Lua, which builds the five bytes a, b, zero, c,
    // d; getCString then stops at the zero. For compare only the sign is checked. A missing file
    // gives an empty string object here, whereas the array's loader gives nil.
    check({
        {"return TPString:create('abc'):compare('abd') < 0", "true"},
        {"local s = TPString:create('42') return {s:intValue(), s:uintValue(), s:floatValue(), s:boolValue(), "
         "s:length()}",
         "{42, 42, 42, true, 2}"},
        {"return {TPString:create('0'):boolValue(), TPString:create(''):intValue()}", "{false, 0}"},
        {"return TPString:create('x y'):getCString()", "\"x y\""},
        // Two string objects compare by their text.
        {"return {TPString:create('a'):isEqual(TPString:create('a')), "
         "TPString:create('a'):isEqual(TPString:create('b')),"
         " TPString:create('a'):isEqual(nil), TPString:create('a'):isEqual(tp.Node:create())}",
         "{true, false, false, false}"},
        {"return TPString:createWithData('ab\\0cd', 5):getCString()", "\"ab\""},
        // A length beyond the string's bytes copies only what is there.
        {"return TPString:createWithData('abc', 1000):getCString()", "\"abc\""},
        {"return TPString:createWithData('abc', 2):length()", "2"},
        {"TPString.intValue(nil)", "error: invalid 'self' in function 'intValue'"},
        {"TPString:create()", "error^ error in function 'create'."},
        {"TPString:create('a'):compare(1, 2)", "error^ error in function 'compare'."},
        {"return TPString:createWithContentsOfFile('missing.txt'):length()", "0"},
    });
}

// Pins argument errors, defaults and silent refusals of the two label classes.
TEST_F(DeprecatedCasesTest, OlderLabels)
{
    // An argument of the wrong type can end in the argument count message too, which is why one
    // row reads 2 against 2. The count leaves out self, so a call with nothing at all reports -1.
    // Rows with select('#', ...) tell "returns nothing" (0) from "returns nil" (1):
    // setFontSize({}) returns nothing and leaves the size at 20. Horizontal alignment is 1 after
    // create with a text but 0 after initWithString.
    check({
        {"return tp.LabelTTF:new()", "<tp.LabelTTF>"},
        {"tp.LabelTTF:new(1)", "error: tp.LabelTTF:new has wrong number of arguments: 1, was expecting 0"},
        {"tp.LabelTTF:create('a')", "error: tp.LabelTTF:create has wrong number of arguments: 1, was expecting 3"},
        {"tp.LabelBMFont:create('a', {})",
         "error: tp.LabelBMFont:create has wrong number of arguments: 2, was expecting 2"},
        {"local l = tp.LabelTTF:create('hi', 'DejaVu Sans', 12) return {l:getString(), l:getFontSize(),"
         " l:getHorizontalAlignment(), l:getVerticalAlignment()}",
         "{\"hi\", 12, 1, 0}"},
        {"local l = tp.LabelTTF:create() l:initWithString('hi', 'DejaVu Sans', 12) return l:getHorizontalAlignment()",
         "0"},
        {"local l = tp.LabelTTF:create() return select('#', l:setString('x'))", "0"},
        {"local l = tp.LabelTTF:create() l:setBlendFunc({src = 1, dst = 771}) return l:getBlendFunc()",
         "{dst=771, src=1}"},
        {"local l = tp.LabelTTF:create() l:setFontSize(20) return {select('#', l:setFontSize({})), l:getFontSize()}",
         "{0, 20}"},
        {"local l = tp.LabelTTF:create() l:setDimensions({width = 5, height = 6}) return l:getDimensions()",
         "{height=6, width=5}"},
        {"tp.LabelTTF:create():enableShadow({width = 1})",
         "error: tp.LabelTTF:enableShadow has wrong number of arguments: 1, was expecting 3"},
        {"local l = tp.LabelTTF:create() l:enableShadow({width = 1, height = 1}, 1, 0) l:disableShadow() "
         "l:disableStroke()"
         " l:enableStroke({r = 1, g = 2, b = 3}, 2) l:setFontFillColor({r = 1, g = 2, b = 3}) return true",
         "true"},
        {"tp.LabelTTF:createWithFontDefinition('a')",
         "error: tp.LabelTTF:createWithFontDefinition has wrong number of arguments: 1, was expecting 2"},
        {"return select('#', tp.LabelTTF:createWithFontDefinition('a', 5))", "0"},
        {"return tp.LabelTTF:createWithFontDefinition('a', {fontName = 'DejaVu Sans', fontSize = 10}):getString()",
         "\"a\""},
        {"local l = tp.LabelBMFont:create() l:setString('x') l:setWidth({}) return {l:getString(), select('#', "
         "l:setWidth({}))}",
         "{\"x\", 0}"},
        {"local l = tp.LabelBMFont:create() l:setBlendFunc({src = 1, dst = 771}) return l:getBlendFunc()",
         "{dst=771, src=1}"},
        {"return tp.LabelBMFont:create():getLetter(-1)", "nil"},
        {"return tp.LabelBMFont:new():getFntFile()", "\"\""},
        {"tp.LabelBMFont.getString()",
         "error: tp.LabelBMFont:getString has wrong number of arguments: -1, was expecting 0"},
        {"tp.LabelBMFont.getString(tp.Node:create())",
         "error: invalid 'cobj' in function 'lua_talp_LabelBMFont_getString'"},
    });
    // The engine's lookup from class name to script type must also know both labels, keyed by the
    // name without the "tp." prefix.
    EXPECT_EQ(g_scriptTypeByClassName["LabelTTF"], "tp.LabelTTF");
    EXPECT_EQ(g_scriptTypeByClassName["LabelBMFont"], "tp.LabelBMFont");
}

// The steps share one stack on the director, so each relies on the matrix that the step before it
// left on top.
TEST_F(DeprecatedCasesTest, MatrixStackFunctions)
{
    // An empty table loads the identity, which gives the test a known start whatever was on the
    // stack before.
    ASSERT_EQ(run("kmGLLoadMatrix({})"), "");
    Mat4 base = top();
    EXPECT_EQ(base, Mat4::IDENTITY);
    // The push comes first so that the translation changes only the new top and the matrix below
    // stays as it was.
    ASSERT_EQ(run("kmGLPushMatrix() kmGLTranslatef(10, 0, 0)"), "");
    Mat4 moved;
    Mat4::createTranslation(10, 0, 0, &moved);
    EXPECT_EQ(top(), base * moved);
    ASSERT_EQ(run("kmGLPopMatrix()"), "");
    EXPECT_EQ(top(), base);

    // Only the first entry is given; the other fifteen must be those of the identity.
    ASSERT_EQ(run("kmGLLoadMatrix({2})"), "");
    Mat4 two = Mat4::IDENTITY;
    two.m[0] = 2;
    EXPECT_EQ(top(), two);
    // More than sixteen numbers: the rest has no place in the matrix.
    ASSERT_EQ(run("local t = {} for i = 1, 40 do t[i] = i end kmGLLoadMatrix(t)"), "");
    // Lua counts from 1 and the matrix from 0, so t[16] lands in m[15]; the values 17 to 40 are
    // dropped.
    EXPECT_FLOAT_EQ(top().m[15], 16.0f);
    // A pop without a push keeps the stack's last matrix.
    ASSERT_EQ(run("kmGLPopMatrix() kmGLPopMatrix() kmGLLoadMatrix({})"), "");
    // Loading after the extra pops shows that there is still a top matrix to write to and read
    // back.
    EXPECT_EQ(top(), Mat4::IDENTITY);

    check({
        {"kmGLLoadMatrix({1, 'x'})", "error^ error in function 'kmGLLoadMatrix'."},
        {"kmGLTranslatef(1, 2)", "error^ error in function 'kmGLTranslatef'."},
        {"kmGLPushMatrix(1)", "error^ error in function 'kmGLPushMatrix'."},
    });
    // The refused kmGLTranslatef(1, 2) must not have moved the matrix by the numbers it did get.
    EXPECT_EQ(top(), Mat4::IDENTITY);
}

// The cast accepts a name with its prefix, without it, or with the older TP prefix, and hands back
// the same object rather than a copy.
TEST_F(DeprecatedCasesTest, CastKnowsOlderNames)
{
    // 'TP' alone leaves no class name after the prefix and gives nil, as does casting nil. TPArray
    // and TPString are real class names, so their prefix must not be lost on the way.
    check({
        {"local n = tp.Node:create() local c = sbind.cast(n, 'Node') return {c, c == n}", "{<tp.Node>, true}"},
        {"return sbind.cast(tp.Node:create(), 'tp.Node')", "<tp.Node>"},
        {"return sbind.cast(ScriptHandlerMgr:getInstance(), 'TPScriptHandlerMgr')", "<ScriptHandlerMgr>"},
        {"return sbind.cast(nil, 'TPSprite')", "nil"},
        {"return sbind.cast(tp.Node:create(), 'TP')", "nil"},
        {"return sbind.cast(TPArray:create(), 'TPArray')", "<TPArray>"},
        {"return sbind.cast(TPString:create('a'), 'TPString')", "<TPString>"},
    });
}
