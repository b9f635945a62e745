// The program and this test program start the engine through the same function: the program
// names the parts it installed, and they are the parts, in order, of the start-up that ran
// before these cases.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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

// The program puts its heap on huge pages by starting itself again with the C library's
// setting, unless the user named that setting; the user's other settings and the arguments
// go through.
TEST(EngineStartup, TheHeapIsOnHugePagesUnlessTheUserSaidOtherwise)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator is its own: the program leaves the setting alone";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator is its own: the program leaves the setting alone";
#endif
#endif
    const std::string bundle = shell_test::writeBundle("huge_page_heap", R"lua(
local heapAdvised = false
local smaps = io.open('/proc/self/smaps')
local inHeap = false
for line in smaps:lines() do
  if line:match('^%x+%-%x+ ') then inHeap = line:match('%[heap%]') ~= nil end
  if inHeap and line:match('^VmFlags:.* hg') then heapAdvised = true end
end
smaps:close()
release_print('tunables: [' .. (os.getenv('GLIBC_TUNABLES') or '') .. '] heap advised: ' .. tostring(heapAdvised))
tp.Director:getInstance():runWithScene(tp.Scene:create())
)lua");
    ASSERT_FALSE(bundle.empty());
    std::string thp;
    if (FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r")) {
        char text[128] = {};
        if (std::fgets(text, sizeof text, f)) thp = text;
        std::fclose(f);
    }
    // Only in this mode does the library mark its heap; "always" needs no mark, "never" allows none.
    const bool marks = thp.find("[madvise]") != std::string::npos;
    struct Case
    {
        const char* env;
        const char* tunables;
        bool advised;
    };
    for (const Case& c :
         {Case{"GLIBC_TUNABLES=", "glibc.malloc.hugetlb=1", marks},
          Case{"GLIBC_TUNABLES=glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", marks},
          Case{"GLIBC_TUNABLES=glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0", false}}) {
        ProgramRun run({bundle, "--headless", "--frames", "3"}, {c.env});
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.waitForExit(std::chrono::seconds(120)), 0) << run.output();
        const std::string line =
            std::string("tunables: [") + c.tunables + "] heap advised: " + (c.advised ? "true" : "false");
        EXPECT_NE(run.output().find(line), std::string::npos) << c.env << ": expected \"" << line << "\" in\n"
                                                              << run.output();
    }
}
