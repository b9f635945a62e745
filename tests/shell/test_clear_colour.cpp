// A game that gives itself a plain background through gl.clearColor keeps it while a render
// texture is drawn every frame (whatever clears inside it) and after a new design resolution:
// the program run headless with a screenshot.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "ProgramRun.h"
#include "talp/platform/Image.h"

using namespace shell_test;

namespace {

constexpr int kShotWidth = 960, kShotHeight = 640;

// The render texture's 64 x 64 square is centred on its position, (132, 132) in points from
// the bottom left; inside it a draw handler clears the target green with a colour of its own.
const char* kClearColourLua = R"LUA(
gl.clearColor(0.2, 0.4, 0.6, 1)
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
local rt = tp.RenderTexture:create(64, 64)
rt:setPosition(132, 132)
scene:addChild(rt)
local inside = tp.GLNode:create()
inside:retain()
inside:registerScriptDrawHandler(function()
  gl.clearColor(0, 1, 0, 1)
  gl.clear(0x4000)
end)
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames == 2 then
    director:getOpenGLView():setDesignResolutionSize(960, 640, 2)
    release_print('design resolution set')
  end
  rt:begin()
  inside:visit()
  rt:endToLua()
end, 0)
director:runWithScene(scene)
)LUA";

uint32_t shotPixel(talp::Image* image, int x, int yUp)
{
    const ssize_t bpp = image->getDataLen() / (kShotWidth * kShotHeight);
    const unsigned char* p = image->getData() + ((kShotHeight - 1 - yUp) * kShotWidth + x) * bpp;
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

// Runs the bundle headless for five frames and reads its screenshot back; null (with the
// failure recorded) when the run or the image is not right.
talp::Image* screenshotOf(const std::string& bundle, std::string* output = nullptr)
{
    const std::string shot = bundle + "/shot.png";
    unlink(shot.c_str());
    ProgramRun run({bundle, "--headless", "--frames", "5", "--screenshot", shot});
    if (!run.started()) {
        ADD_FAILURE() << "the program did not start";
        return nullptr;
    }
    const int status = run.waitForExit(std::chrono::seconds(120));
    if (output) *output = run.output();
    if (status != 0) {
        ADD_FAILURE() << "exit " << status << "\n" << run.output();
        return nullptr;
    }
    auto* image = new talp::Image();
    if (!image->initWithImageFile(shot) || image->getWidth() != kShotWidth || image->getHeight() != kShotHeight ||
        image->getDataLen() / (kShotWidth * kShotHeight) < 3) {
        ADD_FAILURE() << "no " << kShotWidth << "x" << kShotHeight << " screenshot at " << shot << "\n" << run.output();
        image->release();
        return nullptr;
    }
    return image;
}

} // namespace

TEST(ClearColour, TheScriptsBackgroundOutlivesARenderTextureAndANewDesignResolution)
{
    const std::string bundle = writeBundle("clear_colour", kClearColourLua);
    ASSERT_FALSE(bundle.empty());
    std::string output;
    talp::Image* image = screenshotOf(bundle, &output);
    ASSERT_NE(image, nullptr);
    EXPECT_NE(output.find("design resolution set"), std::string::npos) << output;
    // 0.2, 0.4, 0.6 of 255.
    const uint32_t background = 0x336699;
    for (const auto& [x, y] : {std::pair{10, 10}, {480, 320}, {900, 600}, {200, 150}})
        EXPECT_EQ(shotPixel(image, x, y), background) << "at " << x << ", " << y;
    EXPECT_EQ(shotPixel(image, 132, 132), 0x00ff00u) << "the render texture's own clear";
    image->release();
}

namespace {

// Two half-transparent squares of 100 points, at x 390..490 and 450..550; when `blend` is set, every update
// (between the engine's draws of the last frame and this one) sets another blend function.
std::string blendBundle(bool blend)
{
    return std::string("local scripted = ") + (blend ? "true" : "false") + R"LUA(
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
for i, colour in ipairs({ { r = 255, g = 0, b = 0 }, { r = 0, g = 0, b = 255 } }) do
  local s = tp.Sprite:create()
  s:setTextureRect({ x = 0, y = 0, width = 100, height = 100 })
  s:setColor(colour)
  s:setOpacity(128)
  s:setPosition(380 + 60 * i, 320)
  scene:addChild(s)
end
scene:scheduleUpdateWithPriorityLua(function()
  if scripted then gl.blendFunc(1, 1) end
end, 0)
director:runWithScene(scene)
)LUA";
}

} // namespace

TEST(ClearColour, AScriptsBlendFunctionLeavesTheEnginesDrawsAlone)
{
    uint32_t pixels[2][3] = {};
    for (int scripted = 0; scripted < 2; ++scripted) {
        const std::string bundle = writeBundle(scripted ? "blend_scripted" : "blend_plain", blendBundle(scripted));
        ASSERT_FALSE(bundle.empty());
        talp::Image* image = screenshotOf(bundle);
        ASSERT_NE(image, nullptr);
        const int xs[] = {420, 470, 520};
        for (int i = 0; i < 3; ++i)
            pixels[scripted][i] = shotPixel(image, xs[i], 320);
        image->release();
    }
    EXPECT_NE(pixels[0][1], 0u) << "the squares are drawn";
    EXPECT_NE(pixels[0][1], pixels[0][0]) << "and overlap";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pixels[1][i], pixels[0][i]) << "pixel " << i;
}
