// The loader of the engine's shared modules: where it looks, what it answers for a module
// that is there, missing or broken, and the log line that names the module and the error.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "talp/foundation/Log.h"
#include "talp/platform/linux/ModuleLoader.h"
#include "talp/platform/linux/ModuleLog.h"
#include "talp/platform/linux/webkit/WebKitModule.h"
#include "talp/sfu/GstVoiceModule.h"
#include "talp/ui/linux/GstVideoModule.h"
#include "tests/support/RerunCase.h"

using talp::ModuleLoader;

namespace {

std::mutex g_logMutex;
std::string g_log;

void keepLog(const char* text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log += text;
}

class SharedModuleLoader : public testing::Test
{
protected:
    void SetUp() override
    {
        talp::setLogForwarder(keepLog);
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_log.clear();
    }
    void TearDown() override
    {
        ModuleLoader::setSearchPath({});
        talp::setLogForwarder(nullptr);
    }
    static std::string log()
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        return g_log;
    }
    // A fresh folder under the test's binary folder.
    static std::string folder(const std::string& name)
    {
        const std::string dir = std::string(TALP_TEST_BINARY_DIR) + "/" + name;
        mkdir(dir.c_str(), 0777);
        return dir;
    }
};

TEST_F(SharedModuleLoader, LooksBesideTheProgramThenInItsLibFolderThenInTheBuildTree)
{
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    std::string dir(exe, size_t(n));
    dir.erase(dir.rfind('/'));
    unsetenv("TALP_MODULE_DIR");
    const std::vector<std::string> path = ModuleLoader::searchPath();
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path[0], dir);
    EXPECT_EQ(path[1], dir + "/../lib/corvane_halder");
    EXPECT_EQ(path[2], std::string(TALP_BUILD_MODULES_DIR));

    // The variable replaces the list, empty entries skipped.
    setenv("TALP_MODULE_DIR", "/a::/b", 1);
    EXPECT_EQ(ModuleLoader::searchPath(), (std::vector<std::string>{"/a", "/b"}));
    unsetenv("TALP_MODULE_DIR");
}

TEST_F(SharedModuleLoader, RelativeModuleFoldersAreRefusedWithALine)
{
    // Relative entries would load whatever the working folder holds. Each is told once per
    // process, so every round names its own.
    static int round = 0;
    const std::string n = std::to_string(++round);
    const std::vector<std::string> relative{"modules" + n, "./here" + n, "../up" + n};
    setenv("TALP_MODULE_DIR", ("/a:" + relative[0] + ":" + relative[1] + ":/b:" + relative[2]).c_str(), 1);
    EXPECT_EQ(ModuleLoader::searchPath(), (std::vector<std::string>{"/a", "/b"}));
    const std::string first = log();
    for (const std::string& entry : relative) {
        const std::string line =
            "ModuleLoader: the TALP_MODULE_DIR entry " + entry + " is not an absolute folder; not searched";
        EXPECT_NE(first.find(line), std::string::npos) << first;
    }
    // Told once, however often the list is read.
    EXPECT_EQ(ModuleLoader::searchPath(), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(log(), first);
    unsetenv("TALP_MODULE_DIR");
}

TEST_F(SharedModuleLoader, TheFirstFolderThatHasTheModuleWins)
{
    const std::string built = std::string(TALP_BUILD_MODULES_DIR) + "/" TALP_GST_VIDEO_MODULE ".so";
    const std::string first = folder("modules-first");
    const std::string second = folder("modules-second");
    for (const std::string& dir : {first, second})
        // Unlinked first: a copy loaded by an earlier round stays mapped.
        ASSERT_EQ(std::system(
                      ("rm -f '" + dir + "/talp_test_twice.so' && cp '" + built + "' '" + dir + "/talp_test_twice.so'")
                          .c_str()),
                  0);
    ModuleLoader::setSearchPath({first + "/nothing-here", first, second});
    void* made = ModuleLoader::entry("talp_test_twice", TALP_GST_VIDEO_MODULE_ENTRY);
    ASSERT_NE(made, nullptr) << log();
    Dl_info info{};
    ASSERT_NE(dladdr(made, &info), 0);
    EXPECT_EQ(std::string(info.dli_fname), first + "/talp_test_twice.so");
}

TEST_F(SharedModuleLoader, BuiltModulesLoadFromTheBuildTreeWithTheirTables)
{
    // Loaded modules stay for the process: only its first round sees them unloaded.
    static bool firstRound = true;
    if (firstRound) {
        EXPECT_FALSE(ModuleLoader::isLoaded(TALP_GST_VIDEO_MODULE));
    }
    firstRound = false;
    auto video = reinterpret_cast<TalpGstVideoModuleEntry>(
        ModuleLoader::entry(TALP_GST_VIDEO_MODULE, TALP_GST_VIDEO_MODULE_ENTRY));
    ASSERT_NE(video, nullptr) << log();
    EXPECT_TRUE(ModuleLoader::isLoaded(TALP_GST_VIDEO_MODULE));
    EXPECT_EQ(video()->version, TALP_GST_VIDEO_MODULE_VERSION);

    auto webKit =
        reinterpret_cast<TalpWebKitModuleEntry>(ModuleLoader::entry(TALP_WEBKIT_MODULE, TALP_WEBKIT_MODULE_ENTRY));
    ASSERT_NE(webKit, nullptr) << log();
    EXPECT_EQ(webKit()->version, TALP_WEBKIT_MODULE_VERSION);

    auto voice = reinterpret_cast<TalpGstVoiceModuleEntry>(
        ModuleLoader::entry(TALP_GST_VOICE_MODULE, TALP_GST_VOICE_MODULE_ENTRY));
    ASSERT_NE(voice, nullptr) << log();
    EXPECT_EQ(voice()->version, TALP_GST_VOICE_MODULE_VERSION);
    EXPECT_EQ(log(), "");

    // A name the module does not export is refused by name.
    EXPECT_EQ(ModuleLoader::entry(TALP_GST_VIDEO_MODULE, "no_such_entry"), nullptr);
    EXPECT_NE(log().find("the module talp_gst_video.so has no no_such_entry"), std::string::npos) << log();
}

std::mutex g_tappedMutex;
std::vector<std::pair<talp::LogLevel, std::string>> g_tapped;

void tapLine(talp::LogLevel level, const char* text)
{
    std::lock_guard<std::mutex> lock(g_tappedMutex);
    g_tapped.emplace_back(level, text);
}

// The level of the first tapped line holding `part`; false when none holds it.
bool tappedLevel(const std::string& part, talp::LogLevel* level)
{
    std::lock_guard<std::mutex> lock(g_tappedMutex);
    for (const auto& line : g_tapped)
        if (line.second.find(part) != std::string::npos) {
            *level = line.first;
            return true;
        }
    return false;
}

// A module links no engine library: its lines come through the function it is handed, each
// with its level, so the start-up screen and the error band show a module's failures.
TEST_F(SharedModuleLoader, AModulesFailureReachesTheLogAsAnErrorLineAndItsOtherLinesAsInfo)
{
    // The web engine is started once a process: a later round (--gtest_repeat, the shuffled
    // rounds) runs the case again alone in a new process of its own, whose first round it is.
    static bool firstRound = true;
    if (!firstRound) {
        ASSERT_EQ(std::getenv("TALP_MODULE_FAILURE_ALONE"), nullptr) << "a new process had run the case already";
        std::string output;
        EXPECT_TRUE(talp_test::rerunCurrentCase(
            "TALP_MODULE_FAILURE_ALONE=1",
            std::string(testing::TempDir()) + "module-failure-alone-" + std::to_string(getpid()) + ".log", &output))
            << output;
        return;
    }
    firstRound = false;
    auto webKit =
        reinterpret_cast<TalpWebKitModuleEntry>(ModuleLoader::entry(TALP_WEBKIT_MODULE, TALP_WEBKIT_MODULE_ENTRY));
    ASSERT_NE(webKit, nullptr) << log();
    {
        std::lock_guard<std::mutex> lock(g_tappedMutex);
        g_tapped.clear();
    }
    ASSERT_TRUE(talp::addLogTap(tapLine));
    EXPECT_EQ(webKit()->start("", ModuleLoader::logLine), 0);
    ModuleLoader::logLine(talp::module_log::kInfo, "WebView: alert: the page failed on purpose");
    talp::removeLogTap(tapLine);

    talp::LogLevel level = talp::LogLevel::Info;
    ASSERT_TRUE(tappedLevel("WebView: no X display for the web engine", &level)) << log();
    EXPECT_EQ(level, talp::LogLevel::Error);
    ASSERT_TRUE(tappedLevel("the page failed on purpose", &level)) << log();
    EXPECT_EQ(level, talp::LogLevel::Info);
}

struct FailureCase
{
    const char* name;
    // Written as <folder>/talp_test_absent.so; null writes nothing.
    const char* contents;
    // What the loader's own error says.
    const char* error;
};

class SharedModuleLoaderFailures : public SharedModuleLoader, public testing::WithParamInterface<FailureCase>
{
};

TEST_P(SharedModuleLoaderFailures, AreLoggedOnceByNameWithTheLoadersError)
{
    const FailureCase& c = GetParam();
    const std::string dir = folder(std::string("modules-") + c.name);
    const std::string file = dir + "/talp_test_absent.so";
    unlink(file.c_str());
    if (c.contents) {
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, c.contents, strlen(c.contents)), ssize_t(strlen(c.contents)));
        close(fd);
    }
    // A missing folder before the one with the file: the file's own error is the one told.
    ModuleLoader::setSearchPath({dir + "/nothing-here", dir});
    EXPECT_EQ(ModuleLoader::entry("talp_test_absent", "entry"), nullptr);
    EXPECT_FALSE(ModuleLoader::isLoaded("talp_test_absent"));
    const std::string first = log();
    EXPECT_NE(first.find("ModuleLoader: cannot load the module talp_test_absent.so ("), std::string::npos) << first;
    EXPECT_NE(first.find(c.error), std::string::npos) << first;
    EXPECT_NE(first.find("looked in " + dir + "/nothing-here, " + dir), std::string::npos) << first;

    // Not tried again: no second line.
    EXPECT_EQ(ModuleLoader::entry("talp_test_absent", "entry"), nullptr);
    EXPECT_EQ(log(), first);
}

const FailureCase kFailures[] = {
    {"missing", nullptr, "cannot open shared object file"},
    {"not_a_library", "This text stands where a shared object should be; it is long enough to be read as a header.\n",
     "invalid ELF header"},
};

INSTANTIATE_TEST_SUITE_P(Modules, SharedModuleLoaderFailures, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace
