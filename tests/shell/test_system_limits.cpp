// The program under a user's address-space limit (ulimit -v): it starts and runs, and says in
// a line what it left out, whether a thread it can do without is refused or the heap's big
// growth step does not fit; a quit signal in the network wait such a start makes ends it. With
// the GL driver's own thread count, under an address-space or a thread limit (ulimit -u), it
// fits the driver's threads and the heaps to the limit or ends at once with a line.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ProgramRun.h"
#include "tests/support/PythonPeer.h"

using namespace shell_test;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZED_PROGRAM 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZED_PROGRAM 1
#endif
#endif

// The limits the cases set; a machine whose hard limits forbid them cannot run them.
const char* const kNoThreadLimits = "ulimit -s 2000000 && ulimit -v 1500000";

bool limitsAllowed(const char* limits)
{
    return std::system(("/bin/sh -c '" + std::string(limits) + "'").c_str()) == 0;
}

TEST(SystemEdgesLimits, TheProgramRunsUnderAnAddressSpaceLimitAndSaysWhatItLeftOut)
{
#if defined(SANITIZED_PROGRAM)
    GTEST_SKIP() << "a sanitizer maps terabytes of shadow memory, which no address-space limit admits; the "
                    "optimised stage runs this case";
#endif
    if (!limitsAllowed(kNoThreadLimits)) GTEST_SKIP() << "the hard stack limit here is below 2 GB";
    // An update the game checks for, from a loopback peer.
    const std::string dir = std::string(TALP_TEST_BINARY_DIR) + "/system-limits-" + std::to_string(getpid());
    ASSERT_TRUE(writeFile(dir + "/served/version", "2\n"));
    std::filesystem::create_directories(dir + "/store");
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import sys, zipfile\n"
                           "z = zipfile.ZipFile(sys.argv[1], 'w')\nz.writestr('a.txt', 'A2')\nz.close()\" '" +
                           dir + "/served/pkg.zip'")
                              .c_str()),
              0);
    PythonPeer peer(std::string(TALP_SOURCE_DIR) + "/tests/extensions/update_peer.py", {"--root", dir + "/served"});
    const int port = std::atoi(peer.firstLine.c_str());
    ASSERT_GT(port, 0);
    // A texture loaded in the background, as a game's first screen does, then the update.
    const std::string bundle =
        writeBundle("system_limits", "local sheet = '" + std::string(TALP_DEMO_BUNDLE) + "/res/demo_sheet.png'\n" +
                                         "local base = 'http://127.0.0.1:" + std::to_string(port) +
                                         "'\nlocal store = '" + dir + "/store/'\n" + R"lua(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local function finish(line)
  release_print(line)
  tp.Director:getInstance():endToLua()
end
tp.Director:getInstance():getTextureCache():addImageAsync(sheet, function(texture)
  release_print('texture loaded: ' .. (texture and 'yes' or 'no'))
  local m = tp.AssetsManager:new(base .. '/pkg.zip', base .. '/version', store)
  m:retain()
  m:deleteVersion()
  m:setDelegate(function(code) finish('update failed: ' .. code) end, 2)
  m:setDelegate(function() finish('update done') end, 1)
  m:update()
end)
)lua");
    ASSERT_FALSE(bundle.empty());
    const struct
    {
        const char* what;
        const char* limits; // shell ulimit commands
        std::vector<std::string> lines;
    } cases[] = {
        // Every thread start is refused: a thread's stack (the stack limit's size) is more than
        // the address space allows, while the main thread's grows as it needs.
        {"no thread can start",
         kNoThreadLimits,
         {"scripts that run too long are not stopped", "link changes are not watched", "loads here",
          "texture loaded: yes", "no thread for the package download", "update failed: 1"}},
        // The limit a small machine's user set: the start's 128 MiB heap step does not fit.
        {"1 GB of address space",
         "ulimit -v 1000000",
         {"the heap grows without huge-page steps", "texture loaded: yes", "update done"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The GL driver draws on the main thread alone, whatever the machine's cores.
        ProgramRun program({"-c", std::string(c.limits) + " && exec \"$0\" \"$@\"", TALP_PROGRAM, bundle, "--headless",
                            "--frames", "600"},
                           {"DISPLAY=", "LP_NUM_THREADS=0"}, "/bin/sh");
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.waitForExit(std::chrono::seconds(60)), 0) << program.output();
        for (const std::string& line : c.lines)
            EXPECT_NE(program.output().find(line), std::string::npos) << line << "\n" << program.output();
        EXPECT_EQ(program.output().find("terminate called"), std::string::npos) << program.output();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Without a thread to watch the links the start's network gate waits two seconds for a network;
// a quit signal in that wait ends the run at once, through the program's own end, and the game
// is not entered.
TEST(SystemEdgesLimits, AQuitSignalDuringTheNetworkWaitEndsTheRunAtOnce)
{
#if defined(SANITIZED_PROGRAM)
    GTEST_SKIP() << "a sanitizer maps terabytes of shadow memory, which no address-space limit admits; the "
                    "optimised stage runs this case";
#endif
    if (!limitsAllowed(kNoThreadLimits)) GTEST_SKIP() << "the hard stack limit here is below 2 GB";
    const std::string bundle = writeBundle("system_limits_signal", "release_print('game entered')\n");
    ASSERT_FALSE(bundle.empty());
    ProgramRun program({"-c", std::string(kNoThreadLimits) + " && exec \"$0\" \"$@\"", TALP_PROGRAM, bundle,
                        "--headless", "--frames", "600"},
                       {"DISPLAY=", "LP_NUM_THREADS=0"}, "/bin/sh");
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForLine("no thread to watch links with", std::chrono::seconds(60))) << program.output();
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(30)), 128 + SIGTERM) << program.output();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    // The wait itself is 2 s; an ended one takes a step of 0.2 s at most.
    EXPECT_LT(took, 1.5) << program.output();
    EXPECT_NE(program.output().find("corvane_halder: stopped by SIGTERM"), std::string::npos) << program.output();
    EXPECT_EQ(program.output().find("entering the game anyway"), std::string::npos) << program.output();
    EXPECT_EQ(program.output().find("game entered"), std::string::npos) << program.output();
}

// The software GL driver starts a thread per core unless told otherwise; these cases run with
// that default (the user's own setting is taken away), as a player's start does.
const char* const kDriverDefault = "unset LP_NUM_THREADS; ";

const char kFramesScene[] = R"lua(
local scene = tp.Scene:create()
scene:addChild(tp.LayerColor:create({r = 200, g = 40, b = 40, a = 255}))
local label = tp.Label:createWithSystemFont('limits', '', 30)
label:setPosition(200, 200)
scene:addChild(label)
tp.Director:getInstance():runWithScene(scene)
release_print('game entered')
)lua";

// Under an address-space limit the program fits the C library's heaps and the driver's threads
// to what is left, or, with less left than a start needs, ends at once with one line naming the
// limit: never a crash in the driver.
TEST(SystemEdgesLimits, UnderAnAddressSpaceLimitTheDriverAndHeapsFitOrTheStartEndsWithALine)
{
#if defined(SANITIZED_PROGRAM)
    GTEST_SKIP() << "a sanitizer maps terabytes of shadow memory, which no address-space limit admits; the "
                    "optimised stage runs this case";
#endif
    const std::string bundle = writeBundle("system_limits_driver", kFramesScene);
    ASSERT_FALSE(bundle.empty());
    const struct
    {
        const char* limit;
        int status;
        std::vector<std::string> lines;
    } cases[] = {
        // A small machine's limit: fifteen driver threads and their heaps took it.
        {"ulimit -v 1000000", 0, {"game entered", "at most 1 arena", "60 frames drawn"}},
        // Where the driver crashed making its context.
        {"ulimit -v 800000", 0, {"game entered", "at most 1 arena", "60 frames drawn"}},
        // Less than the driver itself needs: one line, before anything starts.
        {"ulimit -v 200000", 1, {"corvane_halder: the address-space limit leaves", "a start needs"}},
        // No thread fits: the font library, which ends the process when its thread does not
        // start, is not asked; the label says so and the frames go on.
        {kNoThreadLimits,
         0,
         {"the software GL driver draws with 0 threads", "game entered", "system-font text is not drawn",
          "60 frames drawn"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        if (c.limit == kNoThreadLimits && !limitsAllowed(kNoThreadLimits)) continue;
        ProgramRun program({"-c", std::string(kDriverDefault) + c.limit + " && exec \"$0\" \"$@\"", TALP_PROGRAM,
                            bundle, "--headless", "--frames", "60"},
                           {"DISPLAY="}, "/bin/sh");
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.waitForExit(std::chrono::seconds(120)), c.status) << program.output();
        for (const std::string& line : c.lines)
            EXPECT_NE(program.output().find(line), std::string::npos) << line << "\n" << program.output();
        EXPECT_EQ(program.output().find("no GL view could be made"), std::string::npos) << program.output();
        if (c.status != 0) {
            EXPECT_EQ(program.output().find("game entered"), std::string::npos) << program.output();
        }
    }
}

// A thread limit (ulimit -u) of a few threads: the driver gets none it could not start, so the
// first frame does not wait for ever on workers that never started; the run ends normally.
TEST(SystemEdgesLimits, UnderAThreadLimitOfAFewThreadsTheDriverDrawsWithoutWorkersAndTheRunEnds)
{
#if defined(SANITIZED_PROGRAM)
    GTEST_SKIP() << "a sanitizer starts threads of its own (the leak check's tracer at exit), which a limit of a "
                    "few threads refuses; the optimised stage runs this case";
#endif
    // Root is not held to the thread limit: the run is made as a user of its own, whom no other
    // process counts against the limit.
    std::string asUser;
    const std::string data = folderOf("system-limits-threads");
    RemovedAtEnd removed{data};
    ASSERT_TRUE(writeFile(data + "/.keep", ""));
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to leave root with";
        const std::string uid = std::to_string(60000 + getpid() % 5000);
        asUser = "/usr/bin/setpriv --reuid=" + uid + " --regid=" + uid + " --clear-groups ";
        ASSERT_EQ(chmod(data.c_str(), 0777), 0);
    }
    const std::string bundle = writeBundle("system_limits_threads", kFramesScene);
    ASSERT_FALSE(bundle.empty());
    for (int threads = 1; threads <= 4; ++threads) {
        SCOPED_TRACE("ulimit -u " + std::to_string(threads));
        ProgramRun program({"-c",
                            std::string(kDriverDefault) + "ulimit -u " + std::to_string(threads) + " && exec " +
                                asUser + "\"$0\" \"$@\"",
                            TALP_PROGRAM, bundle, "--headless", "--frames", "60"},
                           // dash's ulimit has no -u.
                           {"DISPLAY=", "HOME=" + data, "XDG_DATA_HOME=" + data}, "/bin/bash");
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.waitForExit(std::chrono::seconds(120)), 0) << program.output();
        for (const char* line : {"the software GL driver draws with 0 threads", "game entered", "60 frames drawn"})
            EXPECT_NE(program.output().find(line), std::string::npos) << line << "\n" << program.output();
    }
}

} // namespace
