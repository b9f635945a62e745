// The engine start-up: each part it installs, when missing, is reported by what needs it in
// one log line, and running the start-up again puts it back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "game/Classes/startup/EngineStartup.h"
#include "game/Classes/startup/ScriptDeliveries.h"
#include "game/Classes/zqInputListener.h"
#include "game/Classes/zqResAsync.h"
#include "game/Classes/zqSocket.h"
#include "talp/extra/HelperFunc.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/FrameHost.h"
#include "talp/platform/InputHost.h"
#include "talp/platform/WebPage.h"
#include "talp/render/RenderHost.h"
#include "talp/scene/Director.h"
#include "talp/scene/DirectorTextHost.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/text/FontFreeType.h"
#include "talp/text/TextDirectorHost.h"
#include "tests/startup/StartupFiles.h"
#include "tests/support/TestStartup.h"

namespace {

std::mutex g_logMutex;
std::vector<std::string> g_log;

void keepLog(const char* text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.emplace_back(text);
}

std::vector<std::string> linesWith(const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::vector<std::string> found;
    for (const std::string& line : g_log)
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

// The director's console takes the log forwarder over while it lives: each use gets it back.
void useWithLogKept(void (*use)())
{
    talp::setLogForwarder(keepLog);
    use();
    talp::setLogForwarder(nullptr);
}

void endDirector()
{
    if (talp::Director* director = talp::Director::getInstanceIfExists()) {
        director->end();
        director->mainLoop();
    }
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

std::string scratch(const std::string& name)
{
    return std::string(TALP_TEST_BINARY_DIR) + "/engine_startup-" + std::to_string(getpid()) + "-" + name;
}

struct MissingPart
{
    const char* part;
    void (*takeOut)();
    // Uses what needs the part.
    void (*use)();
    // The start of the one line that reports it.
    const char* report;
};

const MissingPart kMissingParts[] = {
    {"director hosts",
     [] {
         talp::RenderHost::set(nullptr);
         talp::FrameHost::set(nullptr);
         talp::InputHost::set(nullptr);
     },
     [] {
         endDirector();
         talp::Director::getInstance();
         endDirector();
     },
     "Director: its render, frame and input hosts are not installed"},
    {"text host", [] { talp::DirectorTextHost::set(nullptr); },
     [] {
         // Not a font, but read: the font library opens before the face is refused.
         const std::string path = scratch("not-a-font.ttf");
         startup_test::writeFile(path, "not a font");
         talp::FontFreeType* font = talp::FontFreeType::create(path, 12, talp::GlyphSet::DYNAMIC, nullptr);
         if (font) font->release();
     },
     "FontFreeType: the text library's director host is not installed"},
    {"web pages", [] { talp::WebPage::setFactory(nullptr); },
     [] {
         // A real page would start the web engine's module: only its absence is used here.
         if (!talp::WebPage::hasFactory()) talp::WebPage::create(nullptr);
     },
     "WebPage: no web engine is installed"},
    {"script modules", [] { talp::LuaStack::setModuleInstallers(nullptr); },
     [] {
         // Autoreleased: the pool ends it.
         talp::LuaStack::create();
     },
     "LuaStack: no module installers are set"},
    {"script deliveries (input listener)", [] { zqInputListener::setDelivery(nullptr); },
     [] {
         zqInputListener listener;
         listener.insertText("a", 1);
     },
     "zqInputListener: no event delivery is installed"},
    {"script deliveries (cipher key)", [] { talp::extra::HelperFunc::setCipherKeySource(nullptr); },
     [] {
         const std::string path = scratch("plain.bin");
         startup_test::writeFile(path, "plain");
         talp::extra::HelperFunc::getFileData(path.c_str());
     },
     "HelperFunc: no cipher key source is installed"},
};

// Each part is reported once per process, so the check runs in a process of its own each time:
// a repeated or shuffled run would find the reports already given.
void checkEveryMissingPartIsReportedOnce()
{
    for (const MissingPart& c : kMissingParts) {
        SCOPED_TRACE(c.part);
        ASSERT_TRUE(linesWith(c.report).empty()) << "reported before the part was taken out";
        c.takeOut();
        useWithLogKept(c.use);
        EXPECT_EQ(linesWith(c.report).size(), 1u) << "the missing part is not reported in one line";
        // Put back, it is not reported again.
        talp::test::startEngine();
        useWithLogKept(c.use);
        EXPECT_EQ(linesWith(c.report).size(), 1u) << "reported although installed again";
    }
    endDirector();
}

} // namespace

TEST(EngineStartup, AMissingPartIsReportedByWhatNeedsItInOneLine)
{
    // Threadsafe: the child starts the program afresh instead of forking this process's state.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            checkEveryMissingPartIsReportedOnce();
            std::_Exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "")
        << "the child's own failures are in its output above";
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(EngineStartup, RunningItAgainPutsBackWhatACaseTookOut)
{
    talp::RenderHost::set(nullptr);
    talp::DirectorTextHost::set(nullptr);
    talp::LuaStack::setModuleInstallers(nullptr);
    talp::test::startEngine();
    EXPECT_TRUE(talp::Director::hostsInstalled());
    EXPECT_TRUE(talp::textDirectorHostInstalled());
    EXPECT_EQ(talp::LuaStack::getModuleInstallers(), EngineStartup::scriptModules());
    EXPECT_TRUE(talp::WebPage::hasFactory());
}

TEST(EngineStartup, NamesItsPartsInOrderLowestLayerFirst)
{
    const std::string names = EngineStartup::partNames();
    const char* order[] = {"widget factories", "web pages", "director hosts", "text host", "script modules"};
    size_t at = 0;
    for (const char* part : order) {
        const size_t found = names.find(part);
        ASSERT_NE(found, std::string::npos) << part << " is not in " << names;
        EXPECT_GE(found, at) << part << " comes too early in " << names;
        at = found;
    }
}

// The game's deliveries come back through the one call the start-up makes, each of them: a
// fresh process, so that a delivery still missing is reported (once per process) when used.
TEST(EngineStartup, TheGameScriptDeliveriesInstallThroughOneCall)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            talp::test::startEngine();
            zqResAsync loader(false);
            zqResAsync::installInstance(&loader);
            zqResAsync::setDefaultDelivery(nullptr);
            zqSocket::setDefaultDelivery(nullptr);
            zqInputListener::setDelivery(nullptr);
            installScriptDeliveries();
            const bool packsBack = loader.getDelivery() != nullptr;
            talp::setLogForwarder(keepLog);
            {
                zqInputListener listener;
                listener.insertText("a", 1);
            }
            zqSocket* socket = zqSocket::create(1, 2);
            socket->update(0);
            delete socket;
            talp::setLogForwarder(nullptr);
            const std::vector<std::string> missing = linesWith("no event delivery is installed");
            for (const std::string& line : missing)
                std::fprintf(stderr, "%s\n", line.c_str());
            std::_Exit(packsBack && missing.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << "a delivery the one call did not put back is named in the child's output above";
    GTEST_FLAG_SET(death_test_style, style);
}
