// The program and this test program start the engine through the same function: the program
// names the parts it installed, and they are the parts, in order, of the start-up that ran
// before these cases.
#include <gtest/gtest.h>

#include <dirent.h>
#include <elf.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/Classes/startup/EngineStartup.h"
#include "talp/platform/WebPage.h"
#include "talp/scene/Director.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/text/TextDirectorHost.h"
#include "tests/shell/ProgramRun.h"

using shell_test::ProgramRun;

namespace {

// The dynamic loader a program names (its PT_INTERP), or empty.
std::string programInterpreter(const std::string& program)
{
    std::string interpreter;
    FILE* f = std::fopen(program.c_str(), "rb");
    if (!f) return interpreter;
    Elf64_Ehdr header{};
    if (std::fread(&header, sizeof header, 1, f) == 1 && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
        header.e_ident[EI_CLASS] == ELFCLASS64) {
        for (int i = 0; i < header.e_phnum && interpreter.empty(); ++i) {
            Elf64_Phdr ph{};
            if (std::fseek(f, long(header.e_phoff + size_t(i) * header.e_phentsize), SEEK_SET) != 0 ||
                std::fread(&ph, sizeof ph, 1, f) != 1)
                break;
            if (ph.p_type != PT_INTERP || ph.p_filesz == 0 || ph.p_filesz > 4096) continue;
            std::string path(ph.p_filesz, '\0');
            if (std::fseek(f, long(ph.p_offset), SEEK_SET) == 0 &&
                std::fread(&path[0], 1, path.size(), f) == path.size())
                interpreter = path.c_str();
        }
    }
    std::fclose(f);
    return interpreter;
}

} // namespace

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

// The program puts its heap on huge pages itself, in the one process it is (no setting of the
// C library, no second start), also past the step it grows in, unless the user named the
// library's own setting; the user's settings reach the scripts as they were.
TEST(EngineStartup, TheHeapIsOnHugePagesUnlessTheUserSaidOtherwise)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator is its own: the program leaves the heap alone";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator is its own: the program leaves the heap alone";
#endif
#endif
    const std::string bundle = shell_test::writeBundle("huge_page_heap", R"lua(
-- Whether every part of the heap is marked for huge pages.
local function heapAdvised()
  local smaps = io.open('/proc/self/smaps')
  local inHeap, parts, advised = false, 0, 0
  for line in smaps:lines() do
    if line:match('^%x+%-%x+ ') then
      inHeap = line:match('%[heap%]') ~= nil
      if inHeap then parts = parts + 1 end
    end
    if inHeap and line:match('^VmFlags:.* hg') then advised = advised + 1 end
  end
  smaps:close()
  return parts > 0 and advised == parts
end
release_print('tunables: [' .. (os.getenv('GLIBC_TUNABLES') or '') .. '] heap advised: ' .. tostring(heapAdvised()))
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
-- 140 MB of names: the heap grows past its first step.
for i = 1, (os.getenv('HEAP_TEST_GROW') and 140 or 0) do
  local node = tp.Node:create()
  node:setName(string.rep('n', 1000000) .. i)
  scene:addChild(node)
end
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames == 2 then release_print('later heap advised: ' .. tostring(heapAdvised())) end
end, 0)
)lua");
    ASSERT_FALSE(bundle.empty());
    std::string thp;
    if (FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r")) {
        char text[128] = {};
        if (std::fgets(text, sizeof text, f)) thp = text;
        std::fclose(f);
    }
    // Only in this mode is a mark needed; "always" needs none, "never" allows none.
    const bool marks = thp.find("[madvise]") != std::string::npos;
    struct Case
    {
        const char* env;
        const char* tunables;
        bool advised;
        bool grow;
    };
    for (const Case& c : {Case{"GLIBC_TUNABLES=", "", marks, true},
                          Case{"GLIBC_TUNABLES=glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2", marks, false},
                          Case{"GLIBC_TUNABLES=glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0", false, false}}) {
        ProgramRun run({bundle, "--headless", "--frames", "4"},
                       {c.env, c.grow ? "HEAP_TEST_GROW=1" : "HEAP_TEST_GROW_NOT=1"});
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.waitForExit(std::chrono::seconds(120)), 0) << run.output();
        const std::string advised = c.advised ? "true" : "false";
        for (const std::string& line :
             {std::string("tunables: [") + c.tunables + "] heap advised: " + advised, "later heap advised: " + advised})
            EXPECT_NE(run.output().find(line), std::string::npos) << c.env << ": expected \"" << line << "\" in\n"
                                                                  << run.output();
    }
}

// The program is one process under its own name, its threads too, however it was started:
// also through the dynamic loader, which names the program as its first argument.
TEST(EngineStartup, TheProgramRunsUnderItsOwnNameAndThroughTheLoader)
{
    const std::string bundle = shell_test::writeBundle("own_name", R"lua(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames == 3 then release_print('names: ready') end
end, 0)
)lua");
    ASSERT_FALSE(bundle.empty());
    {
        ProgramRun run({bundle, "--headless", "--frames", "100000"});
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitForLine("names: ready", std::chrono::seconds(60))) << run.output();
        const std::string proc = "/proc/" + std::to_string(run.pid());
        const auto firstLine = [](const std::string& path) {
            std::string line;
            if (FILE* f = std::fopen(path.c_str(), "r")) {
                char text[256] = {};
                if (std::fgets(text, sizeof text, f)) line = text;
                std::fclose(f);
            }
            while (!line.empty() && line.back() == '\n')
                line.pop_back();
            return line;
        };
        EXPECT_EQ(firstLine(proc + "/comm"), "corvane_halder");
        // Its threads take the process's name unless they name themselves.
        size_t threads = 0;
        if (DIR* tasks = opendir((proc + "/task").c_str())) {
            while (dirent* entry = readdir(tasks)) {
                if (entry->d_name[0] == '.') continue;
                ++threads;
                EXPECT_NE(firstLine(proc + "/task/" + entry->d_name + "/comm"), "exe") << entry->d_name;
            }
            closedir(tasks);
        }
        EXPECT_GT(threads, 1u);
        // The program it runs is the one the test started.
        char exe[4096] = {};
        EXPECT_GT(readlink((proc + "/exe").c_str(), exe, sizeof exe - 1), 0);
        char expected[4096] = {};
        ASSERT_NE(realpath(TALP_PROGRAM, expected), nullptr);
        EXPECT_STREQ(exe, expected);
        kill(run.pid(), SIGTERM);
        EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 128 + SIGTERM) << run.output();
    }
    const std::string loader = programInterpreter(TALP_PROGRAM);
    ASSERT_FALSE(loader.empty()) << "the program names no interpreter";
    ProgramRun run({TALP_PROGRAM, bundle, "--headless", "--frames", "5"}, shell_test::withoutLeakCheck({}), loader);
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(120)), 0) << run.output();
    EXPECT_NE(run.output().find("names: ready"), std::string::npos) << run.output();
    EXPECT_NE(run.output().find("corvane_halder: 5 frames drawn"), std::string::npos) << run.output();
}
