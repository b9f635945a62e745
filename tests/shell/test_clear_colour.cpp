// A game that gives itself a plain background through gl.clearColor keeps it while a render
// texture is drawn every frame (whatever clears inside it) and after a new design resolution:
// the program run headless with a screenshot.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

namespace {

// A background of 40, 60, 200 under a red square of 40 points at the centre, painted one way
// or another by the case the environment names.
const char* kBackgroundLua = R"LUA(
local case = os.getenv('BACKGROUND_CASE')
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
local colour = { r = 40, g = 60, b = 200, a = 255 }
local function layer(z)
  local l = tp.LayerColor:create(colour)
  scene:addChild(l, z or -1)
  return l
end
if case == 'clear colour' then
  gl.clearColor(40 / 255, 60 / 255, 200 / 255, 1)
elseif case == 'layer' then
  layer()
elseif case == 'turned layer' then
  layer():setRotation(10)
elseif case == 'translucent layer' then
  colour.a = 128
  layer()
elseif case == 'layer over a sprite' then
  local below = tp.Sprite:create()
  below:setTextureRect({ x = 0, y = 0, width = 20, height = 20 })
  below:setColor({ r = 0, g = 255, b = 0 })
  below:setPosition(100, 100)
  scene:addChild(below, -2)
  layer()
elseif case == 'half layer' then
  layer():setContentSize({ width = 480, height = 640 })
elseif case == 'layer in a render texture' then
  local rt = tp.RenderTexture:create(64, 64)
  rt:setPosition(132, 132)
  scene:addChild(rt, -1)
  -- Kept by the render texture, which draws its children only when asked to (autoDraw is off).
  local inside = tp.LayerColor:create(colour)
  rt:addChild(inside)
  scene:scheduleUpdateWithPriorityLua(function()
    rt:begin()
    inside:visit()
    rt:endToLua()
  end, 0)
end
local square = tp.Sprite:create()
square:setTextureRect({ x = 0, y = 0, width = 40, height = 40 })
square:setColor({ r = 255, g = 0, b = 0 })
square:setPosition(480, 320)
scene:addChild(square)
director:runWithScene(scene)
)LUA";

} // namespace

// A game that paints its background with a full-screen opaque layer gets the pixels of the
// same colour given through gl.clearColor; layers that do not cover the screen as one opaque
// colour first, draw as they are.
TEST(ClearColour, AFullScreenLayerPaintsTheClearColoursPixelsAndOtherLayersDrawAsTheyAre)
{
    const std::string bundle = writeBundle("background_layer", kBackgroundLua);
    ASSERT_FALSE(bundle.empty());
    const auto shotOf = [&](const std::string& name) {
        const std::string shot = bundle + "/shot.png";
        unlink(shot.c_str());
        ProgramRun run({bundle, "--headless", "--frames", "5", "--screenshot", shot}, {"BACKGROUND_CASE=" + name});
        talp::Image* image = nullptr;
        if (!run.started() || run.waitForExit(std::chrono::seconds(120)) != 0) {
            ADD_FAILURE() << name << ": the run failed\n" << run.output();
            return image;
        }
        image = new talp::Image();
        if (!image->initWithImageFile(shot) || image->getWidth() != kShotWidth) {
            ADD_FAILURE() << name << ": no screenshot\n" << run.output();
            image->release();
            image = nullptr;
        }
        return image;
    };
    talp::Image* cleared = shotOf("clear colour");
    talp::Image* layered = shotOf("layer");
    ASSERT_NE(cleared, nullptr);
    ASSERT_NE(layered, nullptr);
    for (int y = 0; y < kShotHeight; y += 7)
        for (int x = 0; x < kShotWidth; x += 7)
            ASSERT_EQ(shotPixel(layered, x, y), shotPixel(cleared, x, y)) << "at " << x << ", " << y;
    EXPECT_EQ(shotPixel(cleared, 0, 0), 0x283cc8u);
    EXPECT_EQ(shotPixel(cleared, 480, 320), 0xff0000u);
    layered->release();

    struct Expected
    {
        int x, y;
        uint32_t rgb;
    };
    const uint32_t background = 0x283cc8, black = 0;
    const std::pair<const char*, std::vector<Expected>> cases[] = {
        {"turned layer", {{959, 0, black}, {480, 320, 0xff0000}, {480, 100, background}}},
        {"translucent layer", {{100, 100, 0x141e64}, {480, 320, 0xff0000}}},
        {"layer over a sprite", {{100, 100, background}, {0, 0, background}, {480, 320, 0xff0000}}},
        {"half layer", {{479, 10, background}, {481, 10, black}, {700, 320, black}}},
        {"layer in a render texture", {{0, 0, black}, {700, 320, black}, {132, 132, background}}},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        talp::Image* image = shotOf(name);
        if (!image) continue;
        for (const Expected& e : expected)
            EXPECT_EQ(shotPixel(image, e.x, e.y), e.rgb) << std::hex << "at " << std::dec << e.x << ", " << e.y;
        image->release();
    }
    cleared->release();
}
