// A call whose argument has the wrong kind: the program's log gives the binding's own count
// message and, on a line of its own after it, which argument did not convert and what was
// expected; in a frame's handler and in the main script alike.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ProgramRun.h"

using namespace shell_test;

namespace {

struct NoteRun
{
    const char* name;
    const char* mainLua;
    const char* report; // what the line of the message starts with
    const char* place;  // what the report says after the note: the script's place
};

void PrintTo(const NoteRun& c, std::ostream* os)
{
    *os << c.name;
}

const NoteRun kRuns[] = {
    {"in_a_frame",
     "local scene = tp.Scene:create()\n"
     "tp.Director:getInstance():runWithScene(scene)\n"
     "local node = tp.Node:create()\n"
     "scene:addChild(node)\n"
     "scene:scheduleUpdateWithPriorityLua(function()\n"
     "  node:setPosition(\"middle\", 40)\n"
     "end, 0)\n",
     "[LUA ERROR]", "  at src/main.lua:6"},
    {"in_main",
     "local node = tp.Node:create()\n"
     "node:setPosition(\"middle\", 40)\n",
     "require 'main' failed:", nullptr},
};

class ProgramArgumentNote : public testing::TestWithParam<NoteRun>
{
};

TEST_P(ProgramArgumentNote, TheLogSaysWhichArgumentDidNotConvert)
{
    const NoteRun& c = GetParam();
    const std::string bundle = writeBundle(std::string("argument_note_") + c.name, c.mainLua);
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless", "--frames", "5"});
    ASSERT_TRUE(run.started());
    // A script error fails a headless run.
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 3) << run.output();
    const std::vector<std::string>& lines = run.lines();
    size_t message = lines.size();
    for (size_t i = 0; i < lines.size() && message == lines.size(); ++i) {
        if (lines[i].find(c.report) != std::string::npos &&
            lines[i].find("tp.Node:setPosition has wrong number of arguments: 2, was expecting 1") != std::string::npos)
            message = i;
    }
    ASSERT_LT(message, lines.size()) << run.output();
    // The message keeps its own ending (a blank line); the note follows it.
    size_t note = message + 1;
    while (note < lines.size() && lines[note].empty())
        ++note;
    ASSERT_LT(note, lines.size()) << run.output();
    EXPECT_EQ(lines[note], "  argument 1 is string, expected number") << run.output();
    if (c.place) {
        ASSERT_LT(note + 1, lines.size()) << run.output();
        EXPECT_EQ(lines[note + 1].rfind(c.place, 0), 0u) << run.output();
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, ProgramArgumentNote, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<NoteRun>& info) { return std::string(info.param.name); });

} // namespace
