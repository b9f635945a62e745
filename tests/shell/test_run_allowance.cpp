// A `--frames` run's time: a start the machine makes slow on the clock, with the scripts taking
// little processor time, still draws its frames; scripts that spin are stopped by their
// processor time, and scripts blocked in a call by the clock's far bound. The cases shorten the
// allowances (CORVANE_HALDER_TEST_START_ALLOWANCE_MS, CORVANE_HALDER_TEST_CLOCK_ALLOWANCE_MS) to
// see each bound act in seconds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "ProgramRun.h"

using namespace shell_test;

namespace run_allowance {

// A scene, so that a run that gets through its start draws its frames.
const char kScene[] = "tp.Director:getInstance():runWithScene(tp.Scene:create())\n";

TEST(RunAllowance, AStartSlowOnTheClockDrawsItsFrames)
{
    // Five seconds asleep (no processor time) against an allowance of four, which a start under
    // the sanitizer needs.
    const std::string bundle =
        writeBundle("allowance_slow_start", std::string("os.execute('sleep 5')\nrelease_print('awake')\n") + kScene);
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless", "--frames", "3"}, {"CORVANE_HALDER_TEST_START_ALLOWANCE_MS=4000"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(120)), 0) << run.output();
    EXPECT_NE(run.output().find("awake"), std::string::npos) << run.output();
    EXPECT_NE(run.output().find("corvane_halder: 3 frames drawn"), std::string::npos) << run.output();
    EXPECT_EQ(run.output().find("did not end in time"), std::string::npos) << run.output();
}

TEST(RunAllowance, ScriptsThatSpinAreStoppedByTheirProcessorTime)
{
    const std::string bundle =
        writeBundle("allowance_spin", std::string(kScene) + "release_print('spinning')\n"
                                                            "while true do local t = os.time() end\n");
    ASSERT_FALSE(bundle.empty());
    // The clock's bound far off: on a loaded machine a second of processor time takes many.
    // Three seconds: a start under the sanitizer takes more than one.
    ProgramRun run({bundle, "--headless", "--frames", "3"},
                   {"CORVANE_HALDER_TEST_START_ALLOWANCE_MS=3000", "CORVANE_HALDER_TEST_CLOCK_ALLOWANCE_MS=600000"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(120)), 3) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find("spinning"), std::string::npos) << out;
    EXPECT_NE(out.find("s of the scripts' processor time); stopping the scripts"), std::string::npos) << out;
    EXPECT_EQ(out.find("on the clock"), std::string::npos) << out;
    EXPECT_NE(out.find("interrupted"), std::string::npos) << out;
}

TEST(RunAllowance, ScriptsBlockedInACallAreStoppedByTheClock)
{
    // Opening a pipe that nobody writes to blocks for good, with no processor time: the run
    // ends on the clock's bound and the grace after it. Five seconds: the start comes first.
    const std::string fifo = std::string(TALP_TEST_BINARY_DIR) + "/allowance_blocked.fifo";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string bundle =
        writeBundle("allowance_blocked", "release_print('waiting')\nio.open('" + fifo + "', 'r')\n" + kScene);
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless", "--frames", "3"}, {"CORVANE_HALDER_TEST_CLOCK_ALLOWANCE_MS=5000"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(120)), 3) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find("waiting"), std::string::npos) << out;
    EXPECT_NE(out.find(" s on the clock, "), std::string::npos) << out;
    EXPECT_NE(out.find("the scripts did not return; ending the process"), std::string::npos) << out;
    unlink(fifo.c_str());
}

} // namespace run_allowance
