// A script ends the program: Director:endToLua() from a frame or at start-up ends the run
// with status 0, os.exit(n) with n, and so does a run that simply reaches its last frame.
// Under the sanitizer build a leak or a use after free at the end changes the status.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ProgramRun.h"

using namespace shell_test;

namespace {

struct ExitCase
{
    const char* name;
    const char* mainLua;
    int status;
    // A line the run must have printed, empty for none.
    const char* expectedLine;
};

void PrintTo(const ExitCase& c, std::ostream* os)
{
    *os << c.name;
}

// Updates a few frames, then runs the given statement.
std::string afterFrames(const std::string& statement)
{
    return "local scene = tp.Scene:create()\n"
           "tp.Director:getInstance():runWithScene(scene)\n"
           "local frames = 0\n"
           "scene:scheduleUpdateWithPriorityLua(function()\n"
           "  frames = frames + 1\n"
           "  if frames == 3 then release_print('quitting') " +
           statement +
           " end\n"
           "  if frames > 3 then release_print('a frame after the end') end\n"
           "end, 0)\n";
}

const std::string kEndInFrame = afterFrames("tp.Director:getInstance():endToLua()");
const std::string kExitInFrame = afterFrames("os.exit(7)");
const std::string kRunToTheEnd = afterFrames("");

const ExitCase kCases[] = {
    {"end_in_frame", kEndInFrame.c_str(), 0, "frames drawn"},
    {"end_at_start",
     "tp.Director:getInstance():runWithScene(tp.Scene:create())\n"
     "tp.Director:getInstance():endToLua()\n",
     0, "frames drawn"},
    {"exit_in_frame", kExitInFrame.c_str(), 7, "quitting"},
    {"exit_at_start", "os.exit(5)\n", 5, nullptr},
    {"exit_zero", "os.exit(0)\n", 0, nullptr},
    {"last_frame", kRunToTheEnd.c_str(), 0, "quitting"},
};

class ProgramExitTest : public testing::TestWithParam<ExitCase>
{
};

TEST_P(ProgramExitTest, ScriptEndsTheRunWithItsStatus)
{
    const ExitCase& c = GetParam();
    const std::string bundle = writeBundle(std::string("exit_") + c.name, c.mainLua);
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless", "--frames", "30"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), c.status) << run.output();
    const std::string out = run.output();
    if (c.expectedLine) {
        EXPECT_NE(out.find(c.expectedLine), std::string::npos) << out;
    }
    if (std::string(c.name) == "end_in_frame") {
        EXPECT_EQ(out.find("a frame after the end"), std::string::npos) << out;
    }
    EXPECT_EQ(out.find("terminate called"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Bundles, ProgramExitTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

} // namespace
