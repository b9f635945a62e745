// Signals that end a run: SIGHUP (a closed terminal), SIGTERM and SIGINT end it through the
// exit path, so values a script set without flushing are saved, with status 128 + the signal;
// and a script stopped in an endless loop is named by file and line in the log.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>

#include "ProgramRun.h"

using namespace shell_test;

namespace {

// CTest runs the cases side by side: each keeps its user defaults in a folder of its own, or
// one run's save would overwrite the values another just saved.
std::string dataFolder(const char* name)
{
    return "XDG_DATA_HOME=" + std::string(TALP_TEST_BINARY_DIR) + "/signals-data-" + name;
}

struct StopCase
{
    const char* name;
    int signo;
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignalStopTest : public testing::TestWithParam<StopCase>
{
};

TEST_P(SignalStopTest, EndsTheRunAndSavesWhatTheScriptSet)
{
    const StopCase& c = GetParam();
    const std::string key = std::string("stopped_by_") + c.name;
    const std::string data = dataFolder(c.name);
    const std::string setter =
        writeBundle(std::string("signal_set_") + c.name, "local scene = tp.Scene:create()\n"
                                                         "tp.Director:getInstance():runWithScene(scene)\n"
                                                         "tp.UserDefault:getInstance():setStringForKey('" +
                                                             key + "', 'saved " + c.name +
                                                             "')\n"
                                                             "release_print('value set')\n");
    ASSERT_FALSE(setter.empty());
    {
        ProgramRun run({setter, "--headless"}, {"DISPLAY=", data});
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitForLine("value set", std::chrono::seconds(60))) << run.output();
        ASSERT_EQ(kill(run.pid(), c.signo), 0);
        EXPECT_EQ(run.waitForExit(std::chrono::seconds(30)), 128 + c.signo) << run.output();
        EXPECT_NE(run.output().find(std::string("corvane_halder: stopped by ") + c.name), std::string::npos)
            << run.output();
    }
    const std::string reader =
        writeBundle(std::string("signal_get_") + c.name,
                    "release_print('read: ' .. tp.UserDefault:getInstance():getStringForKey('" + key + "', 'none'))\n");
    ProgramRun run({reader, "--headless", "--frames", "2"}, {"DISPLAY=", data});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    EXPECT_NE(run.output().find(std::string("read: saved ") + c.name), std::string::npos) << run.output();
}

const StopCase kStopCases[] = {{"SIGHUP", SIGHUP}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};

INSTANTIATE_TEST_SUITE_P(Signals, SignalStopTest, testing::ValuesIn(kStopCases),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

struct LoopCase
{
    const char* name;
    // The body of the endless loop on line 8 of main.lua, which says "spinning" once it runs.
    const char* body;
    // Milliseconds the stack's writer pauses between its head and its lines; the program's
    // end must still wait for the lines.
    const char* writeDelayMs;
};

void PrintTo(const LoopCase& c, std::ostream* os)
{
    *os << c.name;
}

class EndlessLoopTest : public testing::TestWithParam<LoopCase>
{
};

TEST_P(EndlessLoopTest, SigintLogsTheLoopsFileAndLine)
{
    const LoopCase& c = GetParam();
    const std::string bundle =
        writeBundle(std::string("endless_") + c.name, "local scene = tp.Scene:create()\n"
                                                      "tp.Director:getInstance():runWithScene(scene)\n"
                                                      "local frames = 0\n"
                                                      "local function spin()\n"
                                                      "  local n = 0\n"
                                                      "  local i = 0\n"
                                                      "  local t = 0\n"
                                                      "  while true do n = n + 1 if n == 100 then "
                                                      "release_print('spinning') end " +
                                                          std::string(c.body) +
                                                          " end\n"
                                                          "end\n"
                                                          "scene:scheduleUpdateWithPriorityLua(function()\n"
                                                          "  frames = frames + 1\n"
                                                          "  if frames == 2 then spin() end\n"
                                                          "end, 0)\n");
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless"}, {"DISPLAY=", dataFolder(c.name),
                                            std::string("CORVANE_HALDER_TEST_STACK_WRITE_DELAY_MS=") + c.writeDelayMs});
    ASSERT_TRUE(run.started());
    // Said from inside the loop: a signal right after it still finds the script on the loop's line.
    ASSERT_TRUE(run.waitForLine("spinning", std::chrono::seconds(60))) << run.output();
    ASSERT_EQ(kill(run.pid(), SIGINT), 0);
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(30)), 128 + SIGINT) << run.output();
    const std::string out = run.output();
    const size_t where = out.find("corvane_halder: the scripts were stopped at:\n");
    ASSERT_NE(where, std::string::npos) << out;
    // The loop's own function, its file and the line of the loop, then its caller.
    EXPECT_NE(out.find("] spin (", where), std::string::npos) << out;
    EXPECT_NE(out.find("main.lua:8)\n", where), std::string::npos) << out;
    const size_t caller = out.find("main.lua:12)\n", where);
    EXPECT_NE(caller, std::string::npos) << out;
    // Then either the hook's error unwound the scripts, or the process is ended because they
    // did not return, said right after where they were and nothing that says otherwise.
    const size_t ending = out.find("corvane_halder: the scripts did not return; ending the process\n");
    EXPECT_TRUE(ending != std::string::npos || out.find("interrupted") != std::string::npos) << out;
    if (ending != std::string::npos) {
        EXPECT_GT(ending, caller) << out;
        EXPECT_EQ(out.find("corvane_halder:", where + 1), ending) << out;
    }
    EXPECT_EQ(out.find("did not stop"), std::string::npos) << out;
}

const LoopCase kLoopCases[] = {
    // Calls a C function: the interpreter's hook stops it.
    {"calling", "t = os.time()", "0"},
    // Compiled: only the end of the grace stops it (unless the stop came before the compiler).
    {"compiled", "i = i + 1", "0"},
    // The hook's writer slower than the grace, as on a loaded machine: the watchdog finds the
    // stack claimed but its lines not yet out, and must wait for them.
    {"calling_slow_writer", "t = os.time()", "3500"},
};

INSTANTIATE_TEST_SUITE_P(Loops, EndlessLoopTest, testing::ValuesIn(kLoopCases),
                         [](const testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

} // namespace
