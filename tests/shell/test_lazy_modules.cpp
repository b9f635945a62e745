// The web engine, the video decoder and the voice media are shared modules that the program
// opens only when a bundle makes a web view, a video player or a voice device: a bundle that
// makes none runs without them (nor WebKitGTK, GTK, GStreamer or libnice) in its memory map,
// and a module that cannot be found is reported by name with the loader's error while the run
// goes on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include <ostream>
#include <string>

#include "ProgramRun.h"

using namespace shell_test;

namespace {

// Prints which of the watched files the program's own memory map holds once a frame has
// drawn the bundle's widgets (a web view makes its page when it is first drawn).
const std::string kReportMaps = mapsReporter({"talp_webkit.so", "libwebkit2gtk-4.1", "libgtk-3", "talp_gst_video.so",
                                              "libgstapp-1.0", "talp_gst_voice.so", "libgstreamer-1.0", "libnice"}) +
                                R"(
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames == 1 then report('after a frame') end
end, 0)
)";

// Makes the voice chat's device; nothing connects before a login.
const char* const kInitVoice = "LuaObjcBridge.callStaticMethod('MediasoupBridge', 'initSDK', "
                               "{signalingUrl = 'ws://127.0.0.1:9'})\n";

struct ModuleCase
{
    const char* name;
    // Makes the bundle's widgets in `scene`.
    std::string widgets;
    // TALP_MODULE_DIR for the run: empty keeps the usual search, else a folder without modules.
    bool missingModules;
    bool webKitLoaded;
    bool videoLoaded;
    bool voiceLoaded;
};

void PrintTo(const ModuleCase& c, std::ostream* os)
{
    *os << c.name;
}

const ModuleCase kModuleCases[] = {
    {"no_web_view_or_video",
     "local box = tpui.EditBox:create({width = 100, height = 30}, tpui.Scale9Sprite:create())\n"
     "scene:addChild(box)\n"
     // The Linux edit box is installed before main: the box edits.
     "box:setText('abc') release_print('box text ' .. box:getText())\n"
     "scene:addChild(tp.Label:createWithSystemFont('text', 'DejaVu Sans', 20))\n"
     // Voice calls that make no device or recording.
     "LuaObjcBridge.callStaticMethod('voice', 'call', {type = 'getVolume:'})\n",
     false, false, false, false},
    {"web_view", "scene:addChild(tpexp.WebView:create())\n", false, true, false, false},
    {"video_player", "scene:addChild(tpexp.VideoPlayer:create())\n", false, false, true, false},
    {"voice_device", kInitVoice, false, false, false, true},
    {"modules_missing",
     "scene:addChild(tpexp.WebView:create())\n"
     "scene:addChild(tpexp.VideoPlayer:create())\n" +
         std::string(kInitVoice),
     true, false, false, false},
};

class LazyModulesTest : public testing::TestWithParam<ModuleCase>
{
};

std::string mapsLine(const ModuleCase& c)
{
    auto state = [](bool loaded) { return loaded ? "loaded" : "absent"; };
    const char* w = state(c.webKitLoaded);
    // WebKit plays media through GStreamer too.
    const char* app = state(c.webKitLoaded || c.videoLoaded);
    const char* gst = state(c.webKitLoaded || c.videoLoaded || c.voiceLoaded);
    return std::string("talp_webkit.so=") + w + " libwebkit2gtk-4.1=" + w + " libgtk-3=" + w +
           " talp_gst_video.so=" + state(c.videoLoaded) + " libgstapp-1.0=" + app +
           " talp_gst_voice.so=" + state(c.voiceLoaded) + " libgstreamer-1.0=" + gst +
           " libnice=" + state(c.voiceLoaded);
}

TEST_P(LazyModulesTest, ModulesLoadWithTheirFirstWidget)
{
    const ModuleCase& c = GetParam();
    const std::string script = std::string("local scene = tp.Scene:create()\n"
                                           "tp.Director:getInstance():runWithScene(scene)\n") +
                               c.widgets + kReportMaps;
    const std::string bundle = writeBundle(std::string("modules_") + c.name, script);
    ASSERT_FALSE(bundle.empty());
    // No display: the web engine, once loaded, has nothing to start on, as on a server.
    std::vector<std::string> env{"DISPLAY="};
    if (c.missingModules) {
        const std::string empty = std::string(TALP_TEST_BINARY_DIR) + "/no-modules";
        mkdir(empty.c_str(), 0777);
        env.push_back("TALP_MODULE_DIR=" + empty);
    }
    ProgramRun run({bundle, "--headless", "--frames", "3"}, env);
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    const std::string out = run.output();
    const std::string expected = mapsLine(c);
    EXPECT_NE(out.find("maps after a frame: " + expected), std::string::npos) << out;
    EXPECT_NE(out.find("3 frames drawn"), std::string::npos) << out;
    if (std::string(c.name) == "no_web_view_or_video") {
        EXPECT_NE(out.find("box text abc"), std::string::npos) << out;
    }
    if (c.voiceLoaded) {
        EXPECT_EQ(out.find("initSDK failed"), std::string::npos) << out;
    }
    if (c.missingModules) {
        // Each module by name, with what the loader said about it.
        for (const char* module : {"talp_webkit.so", "talp_gst_video.so", "talp_gst_voice.so"}) {
            const std::string line = std::string("ModuleLoader: cannot load the module ") + module + " (";
            EXPECT_NE(out.find(line), std::string::npos) << out;
        }
        EXPECT_NE(out.find("cannot open shared object file"), std::string::npos) << out;
        EXPECT_NE(out.find("WebView: no web engine"), std::string::npos) << out;
        EXPECT_NE(out.find("VideoPlayer: no video decoder"), std::string::npos) << out;
        EXPECT_NE(out.find("[sfu] GStreamer unavailable: no voice module"), std::string::npos) << out;
        EXPECT_NE(out.find("initSDK failed"), std::string::npos) << out;
    } else {
        EXPECT_EQ(out.find("ModuleLoader:"), std::string::npos) << out;
    }
    EXPECT_EQ(out.find("terminate called"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

TEST(InstalledProgram, LooksForModulesOnlyInItsOwnFolders)
{
    // A copy outside the build tree: what later appears in <build>/modules must not run in it.
    char made[] = "/tmp/corvane-installed-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string root = made;
    const std::string bin = root + "/bin";
    const std::string copy = bin + "/corvane_halder";
    ASSERT_EQ(std::system(("mkdir -p '" + bin + "' && cp '" TALP_PROGRAM "' '" + copy + "'").c_str()), 0);
    const std::string bundle = writeBundle("modules_installed", "local scene = tp.Scene:create()\n"
                                                                "tp.Director:getInstance():runWithScene(scene)\n"
                                                                "scene:addChild(tpexp.VideoPlayer:create())\n");
    ASSERT_FALSE(bundle.empty());
    std::string out;
    int status = -1;
    {
        ProgramRun run({bundle, "--headless", "--frames", "2"}, {"DISPLAY=", "TALP_MODULE_DIR"}, copy);
        ASSERT_TRUE(run.started());
        status = run.waitForExit(std::chrono::seconds(60));
        out = run.output();
    }
    std::system(("rm -rf '" + root + "'").c_str());
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("cannot load the module talp_gst_video.so ("), std::string::npos) << out;
    EXPECT_NE(out.find("; looked in " + bin + ", " + bin + "/../lib/corvane_halder)"), std::string::npos) << out;
    EXPECT_EQ(out.find(TALP_BUILD_MODULES_DIR), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Bundles, LazyModulesTest, testing::ValuesIn(kModuleCases),
                         [](const testing::TestParamInfo<ModuleCase>& info) { return std::string(info.param.name); });

} // namespace
