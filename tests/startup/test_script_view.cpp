// A stack made for a test has what the program's scripts have: after the start-up's globals
// and 'main', it shows the program's record of the script view line for line.
#include "game/Classes/startup/AppDelegate.h"
#include "talp/platform/FileUtils.h"
#include "tests/startup/ScriptView.h"
#include "tests/startup/StartupFiles.h"
#include "tests/support/RecordedListings.h"
#include "tests/support/ScriptStack.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

TEST(ScriptView, AStackMadeForATestShowsWhatTheProgramsScriptsSee)
{
    // The program's own view test writes the record then; compared with it, this test would
    // fail on the record it is about to replace.
    if (talp::test::rewritingRecords()) GTEST_SKIP() << "the record is being rewritten";
    const std::string root = std::string(TALP_TEST_BINARY_DIR) + "/script_view-" + std::to_string(getpid());
    ASSERT_EQ(
        std::system(("rm -rf '" + root + "' && mkdir -p '" + root + "/bundle/src' '" + root + "/writable'").c_str()),
        0);
    const std::string out = root + "/view.txt";
    startup_test::writeFile(root + "/bundle/src/main.lua", script_view::scriptViewMain(out));
    auto* files = talp::FileUtils::getInstance();
    const std::vector<std::string> searchPaths = files->getSearchPaths();
    const std::string writable = files->getWritablePath();
    files->setSearchPaths({root + "/bundle/"});
    files->setWritablePath((root + "/writable/").c_str());
    files->purgeCachedEntries();
    {
        talp::test::ScriptStack stack;
        ASSERT_NE(stack.state(), nullptr);
        EXPECT_TRUE(AppDelegate::runScripts(stack.state())) << AppDelegate::mainScriptError();
    }
    files->setSearchPaths(searchPaths);
    files->setWritablePath(writable.c_str());
    files->purgeCachedEntries();
    const std::string expected = script_view::readText(script_view::dataPath("script_view.txt"));
    ASSERT_FALSE(expected.empty()) << "no record of the program's script view";
    EXPECT_EQ(script_view::differences(expected, script_view::readText(out)), "");
}
