// Pictures of a frame the program takes: the headless --screenshot of a frame inside a scene
// transition (which turns the event dispatcher off while it runs), and a script's
// tp.utils:captureScreen in a game whose user camera draws before the default camera's 2D HUD.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <unistd.h>

#include "ProgramRun.h"
#include "talp/platform/Image.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace frame_captures {

constexpr int kViewWidth = 960, kViewHeight = 640;

struct Rgb
{
    int r = -1, g = -1, b = -1;
};

// The pixel at (x, y), y from the top; -1s when the picture cannot be read.
Rgb pixelAt(const std::string& file, int x, int y)
{
    Rgb rgb;
    talp::Image* image = new talp::Image();
    if (image->initWithImageFile(file) && image->getWidth() == kViewWidth && image->getHeight() == kViewHeight) {
        const ssize_t bpp = image->getDataLen() / (kViewWidth * kViewHeight);
        const unsigned char* p = image->getData() + (size_t(y) * kViewWidth + x) * bpp;
        rgb = {p[0], p[1], p[2]};
    }
    image->release();
    return rgb;
}

struct FadeCase
{
    const char* name;
    const char* seconds;
    const char* frames;
    // Whether the last frame is surely inside the fade, so that its picture is neither scene's.
    bool surelyInside;
};

void PrintTo(const FadeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScreenshotInAFadeTest : public testing::TestWithParam<FadeCase>
{
};

TEST_P(ScreenshotInAFadeTest, IsWritten)
{
    const FadeCase& c = GetParam();
    const std::string bundle = writeBundle(std::string("shot_in_fade_") + c.name, std::string(R"lua(
local director = tp.Director:getInstance()
local function coloured(r, g, b)
  local scene = tp.Scene:create()
  scene:addChild(tp.LayerColor:create({r = r, g = g, b = b, a = 255}))
  return scene
end
local red = coloured(255, 0, 0)
director:runWithScene(red)
local frames = 0
red:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames == 10 then director:replaceScene(tp.TransitionFade:create()lua") + c.seconds +
                                                                                      R"lua(, coloured(0, 0, 255))) end
end, 0)
)lua");
    ASSERT_FALSE(bundle.empty());
    const std::string shot = bundle + "/shot.png";
    unlink(shot.c_str());
    ProgramRun run({bundle, "--headless", "--frames", c.frames, "--screenshot", shot}, {"DISPLAY="});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(90)), 0) << run.output();
    EXPECT_NE(run.output().find("corvane_halder: screenshot written to " + shot), std::string::npos) << run.output();
    const Rgb centre = pixelAt(shot, kViewWidth / 2, kViewHeight / 2);
    ASSERT_GE(centre.r, 0) << "no readable picture of the view\n" << run.output();
    if (c.surelyInside) {
        // The red scene on its way to black: neither scene's colour.
        EXPECT_LT(centre.r, 255) << run.output();
        EXPECT_EQ(centre.g, 0);
        EXPECT_EQ(centre.b, 0);
    }
}

const FadeCase kFadeCases[] = {
    {"two_seconds", "2", "30", false},
    {"two_seconds_60_frames", "2", "60", false},
    // A minute's fade is surely still running 20 frames after it began.
    {"a_minute", "60", "30", true},
};

INSTANTIATE_TEST_SUITE_P(Fades, ScreenshotInAFadeTest, testing::ValuesIn(kFadeCases),
                         [](const testing::TestParamInfo<FadeCase>& info) { return std::string(info.param.name); });

TEST(ScriptCapture, HoldsTheHudOverAUserCamerasView)
{
    const std::string capture = std::string(TALP_TEST_BINARY_DIR) + "/capture_user_camera_hud.png";
    unlink(capture.c_str());
    const std::string bundle = writeBundle("capture_user_camera_hud", "local captureFile = '" + capture + "'\n" + R"lua(
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
-- The user camera sees the world: green over the whole view, drawn only by it.
local world = tp.LayerColor:create({r = 0, g = 255, b = 0, a = 255})
world:setCameraMask(2)
scene:addChild(world)
local camera = tp.Camera:createPerspective(60, 960 / 640, 1, 2000)
camera:setCameraFlag(2)
camera:setPosition3D({x = 480, y = 320, z = 554})
camera:lookAt({x = 480, y = 320, z = 0}, {x = 0, y = 1, z = 0})
scene:addChild(camera)
-- The default camera draws the HUD: a white square in the top left corner.
local hud = tp.LayerColor:create({r = 255, g = 255, b = 255, a = 255}, 100, 100)
hud:setPosition(0, 540)
scene:addChild(hud)
director:runWithScene(scene)
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames == 5 then
    tp.utils:captureScreen(function(ok, file) release_print('captured: ' .. tostring(ok)) end,
                           captureFile)
  end
end, 0)
)lua");
    ASSERT_FALSE(bundle.empty());
    const std::string shot = bundle + "/shot.png";
    ProgramRun run({bundle, "--headless", "--frames", "10", "--screenshot", shot}, {"DISPLAY="});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    ASSERT_NE(run.output().find("captured: true"), std::string::npos) << run.output();
    // Both cameras' drawing is in the script's capture, as in the program's screenshot.
    for (const std::string& file : {capture, shot}) {
        SCOPED_TRACE(file);
        const Rgb hud = pixelAt(file, 50, 50);
        const Rgb world = pixelAt(file, 480, 400);
        EXPECT_EQ(hud.r, 255) << run.output();
        EXPECT_EQ(hud.g, 255);
        EXPECT_EQ(hud.b, 255);
        EXPECT_EQ(world.r, 0);
        EXPECT_EQ(world.g, 255);
        EXPECT_EQ(world.b, 0);
    }
}

} // namespace frame_captures
