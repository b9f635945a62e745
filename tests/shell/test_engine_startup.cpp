// The program and this test program start the engine through the same function: the program
// names the parts it installed, and they are the parts, in order, of the start-up that ran
// before these cases.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "game/Classes/startup/EngineStartup.h"
#include "talp/platform/WebPage.h"
#include "talp/scene/Director.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/text/TextDirectorHost.h"
#include "tests/shell/ProgramRun.h"

using shell_test::ProgramRun;

TEST(EngineStartup, TheProgramRunsTheStartUpTheTestsRun)
{
    // What the tests' start-up left installed.
    EXPECT_TRUE(talp::Director::hostsInstalled());
    EXPECT_TRUE(talp::textDirectorHostInstalled());
    EXPECT_TRUE(talp::WebPage::hasFactory());
    EXPECT_EQ(talp::LuaStack::getModuleInstallers(), EngineStartup::scriptModules());

    ProgramRun run({TALP_DEMO_BUNDLE, "--headless", "--frames", "3"});
    ASSERT_TRUE(run.started());
    const std::string line = "engine start-up: " + EngineStartup::partNames();
    EXPECT_TRUE(run.waitForLine(line, std::chrono::seconds(60))) << "expected \"" << line << "\" in\n" << run.output();
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(120)), 0) << run.output();
    // No part of the program's went missing on the way.
    EXPECT_EQ(run.output().find("the engine start-up did not run"), std::string::npos) << run.output();
}
