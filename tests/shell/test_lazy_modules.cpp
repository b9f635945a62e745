// The web engine and the video decoder are shared modules that the program opens only when
// a bundle makes a web view or a video player: a bundle that makes neither runs without
// them (nor WebKitGTK, GTK or GStreamer's video libraries) in its memory map, and a module
// that cannot be found is reported by name with the loader's error while the run goes on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>
#include <string>

#include "ProgramRun.h"

using namespace shell_test;

namespace {

// Prints which of the watched files the program's own memory map holds once a frame has
// drawn the bundle's widgets (a web view makes its page when it is first drawn).
const char* const kReportMaps = R"(
local watched = { 'talp_webkit.so', 'libwebkit2gtk-4.1', 'libgtk-3', 'talp_gst_video.so', 'libgstapp-1.0' }
local function report(when)
  local f = io.open('/proc/self/maps')
  local maps = f:read('*a')
  f:close()
  local parts = {}
  for _, name in ipairs(watched) do
    parts[#parts + 1] = name .. '=' .. (maps:find(name, 1, true) and 'loaded' or 'absent')
  end
  release_print('maps ' .. when .. ': ' .. table.concat(parts, ' '))
end
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames == 1 then report('after a frame') end
end, 0)
)";

struct ModuleCase
{
    const char* name;
    // Makes the bundle's widgets in `scene`.
    const char* widgets;
    // TALP_MODULE_DIR for the run: empty keeps the usual search, else a folder without modules.
    bool missingModules;
    bool webKitLoaded;
    bool videoLoaded;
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
     "scene:addChild(tp.Label:createWithSystemFont('text', 'DejaVu Sans', 20))\n",
     false, false, false},
    {"web_view", "scene:addChild(tpexp.WebView:create())\n", false, true, false},
    {"video_player", "scene:addChild(tpexp.VideoPlayer:create())\n", false, false, true},
    {"modules_missing",
     "scene:addChild(tpexp.WebView:create())\n"
     "scene:addChild(tpexp.VideoPlayer:create())\n",
     true, false, false},
};

class LazyModulesTest : public testing::TestWithParam<ModuleCase>
{
};

std::string mapsLine(bool webKit, bool video)
{
    const char* w = webKit ? "loaded" : "absent";
    const char* v = video ? "loaded" : "absent";
    // WebKit plays media through GStreamer too.
    const char* gst = webKit || video ? "loaded" : "absent";
    return std::string("talp_webkit.so=") + w + " libwebkit2gtk-4.1=" + w + " libgtk-3=" + w +
           " talp_gst_video.so=" + v + " libgstapp-1.0=" + gst;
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
    const std::string expected = mapsLine(c.webKitLoaded, c.videoLoaded);
    EXPECT_NE(out.find("maps after a frame: " + expected), std::string::npos) << out;
    EXPECT_NE(out.find("3 frames drawn"), std::string::npos) << out;
    if (std::string(c.name) == "no_web_view_or_video") {
        EXPECT_NE(out.find("box text abc"), std::string::npos) << out;
    }
    if (c.missingModules) {
        // Each module by name, with what the loader said about it.
        for (const char* module : {"talp_webkit.so", "talp_gst_video.so"}) {
            const std::string line = std::string("ModuleLoader: cannot load the module ") + module + " (";
            EXPECT_NE(out.find(line), std::string::npos) << out;
        }
        EXPECT_NE(out.find("cannot open shared object file"), std::string::npos) << out;
        EXPECT_NE(out.find("WebView: no web engine"), std::string::npos) << out;
        EXPECT_NE(out.find("VideoPlayer: no video decoder"), std::string::npos) << out;
    } else {
        EXPECT_EQ(out.find("ModuleLoader:"), std::string::npos) << out;
    }
    EXPECT_EQ(out.find("terminate called"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Bundles, LazyModulesTest, testing::ValuesIn(kModuleCases),
                         [](const testing::TestParamInfo<ModuleCase>& info) { return std::string(info.param.name); });

} // namespace
