// Hand-written functions given arguments of the wrong kind answer as they always have
// (nothing, or nil), and the log says which function and which argument it was, in the
// words of the generated bindings' note: "argument 1 is number, expected table {x, y}".
#include "tests/bindings/LoggedCalls.h"

#include <string>
#include <vector>

using bindings_test::LoggedCallTest;

namespace {

// One call with a wrong argument. A row passes only if both the shown results and the log line
// fit, so a function that begins to raise an error fails here.
struct Case
{
    const char* code;     // a function body; what it returns is shown
    const char* expected; // the results, through describe()
    const char* line;     // the log line
};

// Positions in the messages count from 1 and leave out self. When several arguments are wrong, the
// first is named: mat4_transformVector(5, {}, {}) reports argument 1. For createWithTTF the first
// argument picks the form, so a string goes on to the file name and size, while 5 is measured
// against the settings table. In its first row the 20 passes as a file name, and the fault
// reported is argument 3.
const std::vector<Case> kCases = {
    {"return tp.TMXLayer:new():getTileGIDAt(3, 4)", "",
     "tp.TMXLayer:getTileGIDAt: argument 1 is number, expected table {x, y}"},
    {"return tp.TMXLayer:new():getTileGIDAt({x = 3, y = 4}, 'flags')", "",
     "tp.TMXLayer:getTileGIDAt: argument 2 is string, expected number"},
    {"return tpexp.TMXLayer:new():getTileGIDAt(3, 4)", "",
     "tpexp.TMXLayer:getTileGIDAt: argument 1 is number, expected table {x, y}"},
    {"return tp.Label:createWithTTF('x', 20, 'res/f.ttf')", "",
     "tp.Label:createWithTTF: argument 3 is string, expected number"},
    {"return tp.Label:createWithTTF('x', {}, 20)", "", "tp.Label:createWithTTF: argument 2 is table, expected string"},
    {"return tp.Label:createWithTTF(5, 'x')", "",
     "tp.Label:createWithTTF: argument 1 is number, expected table (TTF settings)"},
    {"return tp.Label:createWithTTF({fontFilePath = 'none.ttf', fontSize = 9}, {})", "",
     "tp.Label:createWithTTF: argument 2 is table, expected string"},
    {"return tp.AABB:new():containPoint(1)", "",
     "tp.AABB:containPoint: argument 1 is number, expected table {x, y, z}"},
    {"return tp.OBB:new():containPoint('here')", "",
     "tp.OBB:containPoint: argument 1 is string, expected table {x, y, z}"},
    {"local v = {x = 0, y = 0, z = 0} return tp.OBB:new():set(v, v, 3, v, v)", "",
     "tp.OBB:set: argument 3 is number, expected table {x, y, z}"},
    {"return tp.Node:create():scheduleUpdateWithPriorityLua(function() end, 'high')", "",
     "tp.Node:scheduleUpdateWithPriorityLua: argument 2 is string, expected number"},
    {"return tp.Node:create():setContentSize('wide', 3)", "",
     "tp.Node:setContentSize: argument 1 is string, expected number"},
    {"return tp.Node:create():setAnchorPoint(0.5)", "", "tp.Node:setAnchorPoint: argument 1 is number, expected table"},
    {"return tp.CardinalSplineBy:create('slow', {{x = 0, y = 0}}, 1)", "",
     "tp.CardinalSplineBy:create: argument 1 is string, expected number"},
    {"return tp.CardinalSplineTo:create(1, {{x = 0, y = 0}}, {})", "",
     "tp.CardinalSplineTo:create: argument 3 is table, expected number"},
    {"return tp.CatmullRomTo:create(1, 5)", "",
     "tp.CatmullRomTo:create: argument 2 is number, expected table {{x, y}, ...}"},
    {"return tp.BezierBy:create({}, {})", "", "tp.BezierBy:create: argument 1 is table, expected number"},
    {"return tp.DrawNode:create():drawCatmullRom(5, 10, {r = 1, g = 1, b = 1, a = 1})", "",
     "tp.DrawNode:drawCatmullRom: argument 1 is number, expected table {{x, y}, ...}"},
    {"return mat4_getInversed(5)", "", "mat4_getInversed: argument 1 is number, expected table of 16 numbers"},
    {"return mat4_transformVector(5, {}, {})", "",
     "mat4_transformVector: argument 1 is number, expected table of 16 numbers"},
    {"return vec3_cross({x = 1, y = 0, z = 0}, 'y')", "", "vec3_cross: argument 2 is string, expected table {x, y, z}"},
    {"return tp.CSLoader:createTimeline({})", "", "tp.CSLoader:createTimeline: argument 1 is table, expected string"},
};

using WrongArgumentTest = LoggedCallTest;

TEST_F(WrongArgumentTest, TheLogNamesTheFunctionAndTheArgument)
{
    // The checks inside are EXPECT, not ASSERT, so one failing row does not hide the others. The
    // trace names the row by its code.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.code);
        // linesLoggedBy returns only the log, so the lambda carries the result of the call out
        // through this variable.
        std::string shown;
        const std::string all =
            linesLoggedBy([&] { shown = eval("describe((function() " + std::string(c.code) + " end)())"); });
        // eval shows a string with its quotes. A call without results therefore appears as two
        // quote characters, not as an empty text.
        EXPECT_EQ(shown, std::string("\"") + c.expected + "\"");
        // A search, not a comparison, since the call may log other lines too. On failure the whole
        // captured log is printed.
        EXPECT_NE(all.find(c.line), std::string::npos) << all;
    }
}

} // namespace
