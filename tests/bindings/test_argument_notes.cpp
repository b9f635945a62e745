// A binding's error about its arguments keeps its text; the report of the error adds a line
// on which argument did not convert and what kind was expected.
#include "../luaengine/LuaEngineTestSupport.h"

#include "talp/foundation/Log.h"

#include <string>
#include <vector>

using luaengine_test::LuaEngineTest;

namespace {

std::vector<std::string> g_reports;

void keepReport(const char* text)
{
    g_reports.emplace_back(text);
}

struct NoteCase
{
    const char* call;    // run on the globals n, a tp.Node, and s, a tp.Sprite
    const char* message; // the error's own text, unchanged
    const char* note;    // the line the report adds; empty for none
};

const NoteCase kNoteCases[] = {
    // Several forms: the count error, then the conversion that the form of that count refused.
    {"n:setPosition('middle', 40)", "tp.Node:setPosition has wrong number of arguments: 2, was expecting 1",
     "argument 1 is string, expected number"},
    {"n:setPosition(40, {})", "tp.Node:setPosition has wrong number of arguments: 2, was expecting 1",
     "argument 2 is table, expected number"},
    {"n:setPosition('middle')", "tp.Node:setPosition has wrong number of arguments: 1, was expecting 1",
     "argument 1 is string, expected table {x, y}"},
    // Two forms of the same count refuse the same argument: told once.
    {"n:addChild(s, 'front', 3)", "tp.Node:addChild has wrong number of arguments: 3, was expecting 3",
     "argument 2 is string, expected number"},
    {"n:addChild(5)", "tp.Node:addChild has wrong number of arguments: 1, was expecting 3",
     "argument 1 is number, expected tp.Node"},
    // One form: the invalid-arguments text, and each argument that did not convert.
    {"n:getChildByTag('seven')", "invalid arguments in function 'lua_talp_Node_getChildByTag'",
     "argument 1 is string, expected number"},
    // A count that no form has: nothing converted, nothing to add.
    {"n:setPosition(1, 2, 3)", "tp.Node:setPosition has wrong number of arguments: 3, was expecting 1", ""},
};

class ArgumentNoteTest : public LuaEngineTest
{
protected:
    void TearDown() override
    {
        talp::setLogForwarder(nullptr);
        LuaEngineTest::TearDown();
    }

    // The report of running call as a chunk of its own.
    std::string reportOf(const std::string& call)
    {
        // Made first: making the first sprite starts the director, which sets its own log forwarder.
        EXPECT_EQ(run("n = tp.Node:create(); s = tp.Sprite:create()"), "");
        g_reports.clear();
        talp::setLogForwarder(keepReport);
        stack->executeString(call.c_str());
        talp::setLogForwarder(nullptr);
        std::string all;
        for (const std::string& r : g_reports)
            all += r;
        return all;
    }
};

TEST_F(ArgumentNoteTest, ReportsSayWhichArgumentDidNotConvert)
{
    for (const NoteCase& c : kNoteCases) {
        const std::string report = reportOf(c.call);
        SCOPED_TRACE(c.call);
        ASSERT_NE(report.find("[LUA ERROR]"), std::string::npos) << report;
        EXPECT_NE(report.find(c.message), std::string::npos) << report;
        const size_t at = report.find("\n  at ");
        ASSERT_NE(at, std::string::npos) << report;
        if (*c.note) {
            // Its own line between the message and the place.
            const size_t note = report.find(std::string("\n  ") + c.note + "\n  at ");
            EXPECT_NE(note, std::string::npos) << report;
            EXPECT_LT(report.find(c.message), note) << report;
        } else {
            EXPECT_EQ(report.find("argument "), std::string::npos) << report;
        }
    }
}

// An object argument is checked by its class, whether its userdata remembers the kinds from an
// earlier call (the object used as self first) or they are looked up: a derived class is taken,
// another class refused with the same text either way.
TEST_F(ArgumentNoteTest, ObjectArgumentsFollowTheirClassWhetherRememberedOrNot)
{
    const char* const refused = "invalid arguments in function 'lua_talp_Node_runAction'";
    const struct
    {
        const char* code;
        const char* error; // "" when the code runs
    } cases[] = {
        {"n:addChild(s) assert(s:getParent() == n)", ""},
        {"s:getRotation() n:addChild(s) assert(s:getParent() == n)", ""},
        // The node is in no scene: its action is stopped, or the director would keep both.
        {"n:runAction(a) assert(n:getNumberOfRunningActions() == 1) n:stopAllActions()", ""},
        {"a:getTag() n:runAction(a) assert(n:getNumberOfRunningActions() == 1) n:stopAllActions()", ""},
        {"n:runAction(s)", refused},
        {"s:getRotation() n:runAction(s)", refused},
        {"n:runAction(n)", refused},
        {"n:addChild(a)", "tp.Node:addChild has wrong number of arguments: 1, was expecting 3"},
        {"a:getTag() n:addChild(a)", "tp.Node:addChild has wrong number of arguments: 1, was expecting 3"},
    };
    for (const auto& c : cases) {
        const std::string code =
            std::string("local n, s, a = tp.Node:create(), tp.Sprite:create(), tp.MoveBy:create(1, {x = 1, y = 0}) ") +
            c.code;
        EXPECT_EQ(run(code), c.error) << c.code;
    }
}

TEST_F(ArgumentNoteTest, ScriptsSeeTheErrorsOwnText)
{
    // What pcall hands a script is the message alone, as before.
    EXPECT_EQ(run("local n = tp.Node:create(); n:setPosition('middle', 40)"),
              "tp.Node:setPosition has wrong number of arguments: 2, was expecting 1");
    // A note of an error a script caught is not carried to the report of a later error.
    const std::string report = reportOf("pcall(n.setPosition, n, 'middle', 40); error('plain failure')");
    EXPECT_NE(report.find("plain failure"), std::string::npos) << report;
    EXPECT_EQ(report.find("argument "), std::string::npos) << report;
}

} // namespace
