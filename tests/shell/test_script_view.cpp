// What the program's scripts see after its start-up (every global, every table reachable from
// them and from the class tables, with their keys) is the recorded view: a module dropped,
// added, renamed or installed in another order shows as the lines that differ.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tests/shell/ProgramRun.h"
#include "tests/startup/ScriptView.h"
#include "tests/support/RecordedListings.h"

using shell_test::ProgramRun;

TEST(ScriptView, TheProgramsScriptsSeeTheRecordedView)
{
    const std::string out = std::string(TALP_TEST_BINARY_DIR) + "/script_view-" + std::to_string(getpid()) + ".txt";
    std::remove(out.c_str());
    // Walking the view takes seconds on a loaded machine: the script ends the run, not a frame count.
    const std::string bundle = shell_test::writeBundle("script_view", script_view::scriptViewMain(out) +
                                                                          "tp.Director:getInstance():endToLua()\n");
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless", "--frames", "100000"});
    ASSERT_TRUE(run.started());
    EXPECT_TRUE(run.waitForLine("script view written", std::chrono::seconds(240))) << run.output();
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(120)), 0) << run.output();
    if (talp::test::rewritingRecords()) {
        const std::string record = script_view::dataPath("script_view.txt");
        std::ofstream file(record, std::ios::binary);
        file << script_view::readText(out);
        ASSERT_TRUE(file.good()) << record;
        std::remove(out.c_str());
        GTEST_SKIP() << "wrote " << record;
    }
    const std::string expected = script_view::readText(script_view::dataPath("script_view.txt"));
    ASSERT_FALSE(expected.empty()) << "no record of the program's script view";
    EXPECT_EQ(script_view::differences(expected, script_view::readText(out)), "");
    std::remove(out.c_str());
}
