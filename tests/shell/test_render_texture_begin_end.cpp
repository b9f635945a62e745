// A game's render textures begun and ended in every order across frames, under the program: an
// end without a begin, a second begin, two textures ended out of order and a begin left open over
// a frame are told in an error line naming the method; a texture let go before its commands are
// drawn lives until they are; a begin left open does not take the next frame's scene into it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ProgramRun.h"
#include "talp/platform/Image.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace render_texture_begin_end {

const char* const kNotBegun = "RenderTexture::end: the texture was not begun";
const char* const kBegunAlready = "RenderTexture::begin: the texture is begun already; end it first";
const char* const kLeftOpen = "RenderTexture::begin: the texture was not ended before the frame was drawn; ended there";
const char* const kNotInnermost = "RenderTexture::end: a render texture begun after this one is not ended yet";

// texture() is a render texture the script holds to the end; green is a layer to draw into it.
const char* const kPrelude = R"lua(local held = {}
local function texture()
  local t = tp.RenderTexture:create(32, 32)
  t:retain()
  held[#held + 1] = t
  return t
end
local green
local function draw()
  if not green then
    green = tp.LayerColor:create({r = 0, g = 255, b = 0, a = 255}, 32, 32)
    green:retain()
  end
  green:visit()
end
)lua";

struct BeginEndCase
{
    const char* name;
    const char* steps;
    std::vector<const char*> said;
};

void PrintTo(const BeginEndCase& c, std::ostream* os)
{
    *os << c.name;
}

const BeginEndCase kCases[] = {
    // One begin, then two ends and the texture let go a frame later: the second end queued the
    // texture's end command on the main queue and nothing held the texture.
    {"begin_a_frame_then_two_ends_and_release",
     R"lua(
local rt
steps[1] = function()
  rt = tp.RenderTexture:create(32, 32)
  rt:retain()
  rt:begin()
end
steps[3] = function()
  rt:endToLua()
  rt:endToLua()
  rt:release()
  rt = nil
end
)lua",
     {kLeftOpen, kNotBegun}},
    // Each string is one texture's calls, frame by frame: b begins, e ends, v draws into it.
    {"every_order_across_frames",
     R"lua(
local orders = {'e', 'b|e', 'bve|e', 'b|b|e', 'bb|ee', 'eb|ve', 'b||', 'bv|bv|ev', 'be|be|e', 'ebe|beb|e'}
local textures = {}
for i, order in ipairs(orders) do
  local frame = 0
  for calls in (order .. '|'):gmatch('([^|]*)|') do
    frame = frame + 1
    local previous = steps[frame]
    steps[frame] = function()
      if previous then previous() end
      textures[i] = textures[i] or texture()
      for c in calls:gmatch('.') do
        if c == 'b' then textures[i]:begin() elseif c == 'e' then textures[i]:endToLua() else draw() end
      end
    end
  end
end
steps[6] = function()
  for i, t in ipairs(textures) do
    t:begin()
    draw()
    t:endToLua()
  end
  release_print('each begun and ended again')
end
)lua",
     {kLeftOpen, kNotBegun, kBegunAlready, "each begun and ended again"}},
    {"two_textures_ended_out_of_order",
     R"lua(
steps[1] = function()
  local a, b = texture(), texture()
  a:begin()
  b:begin()
  a:endToLua()
  draw()
  b:endToLua()
  a:endToLua()
  a:beginWithClear(1, 0, 0, 1)
  a:clear(0, 0, 1, 1)
  a:clearDepth(1)
  a:beginWithClear(0, 0, 1, 1)
  a:endToLua()
  a:endToLua()
  b:begin()
end
)lua",
     {kNotInnermost, "RenderTexture::clear: the texture is begun already; end it first",
      "RenderTexture::clearDepth: the texture is begun already; end it first",
      "RenderTexture::beginWithClear: the texture is begun already; end it first", kNotBegun, kLeftOpen}},
    // Made a frame before (so only the script holds them) and let go in the step that drew into
    // one and asked the other for saves: drawn and saved all the same, and a save asked from a
    // save's callback runs too.
    {"released_before_its_commands_are_drawn",
     R"lua(
local a, b
steps[1] = function()
  a = tp.RenderTexture:create(16, 16)
  a:retain()
  b = tp.RenderTexture:create(16, 16)
  b:retain()
end
steps[2] = function()
  a:begin()
  draw()
  a:endToLua()
  a:release()
  b:saveToFile('rt_first.png', true, function(t, path)
    release_print('first saved')
    t:saveToFile('rt_again.png', true, function() release_print('saved again from the callback') end)
  end)
  b:saveToFile('rt_second.png', true, function() release_print('second saved') end)
  b:release()
  a, b = nil, nil
end
)lua",
     {"first saved", "second saved", "saved again from the callback"}},
};

class RenderTextureBeginEnd : public testing::TestWithParam<BeginEndCase>
{
};

TEST_P(RenderTextureBeginEnd, IsToldAndTheFramesGoOn)
{
    const BeginEndCase& c = GetParam();
    // The textures the script holds are let go in the frame after its last step.
    const std::string body = std::string(c.steps) + R"lua(
local lastStep = 0
for frame in pairs(steps) do lastStep = math.max(lastStep, frame) end
steps[lastStep + 1] = function()
  for _, t in ipairs(held) do t:release() end
  held = {}
  if green then green:release() end
  green = nil
end
)lua";
    const std::string writable = folderOf(std::string("rt_begin_end_") + c.name);
    RemovedAtEnd removed{writable};
    expectEveryStepMade(writeBundle(std::string("rt_begin_end_") + c.name, frameSteps(body, 6, true, kPrelude)), c.said,
                        writable);
}

INSTANTIATE_TEST_SUITE_P(, RenderTextureBeginEnd, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BeginEndCase>& info) { return std::string(info.param.name); });

// The scene is green over the whole view; a texture begun in an update and never ended would
// take the frame's scene into its picture, and the screen would show none of it.
TEST(RenderTextureLeftOpen, TheFramesSceneStillReachesTheScreen)
{
    const std::string capture = std::string(TALP_TEST_BINARY_DIR) + "/rt_left_open_screen.png";
    unlink(capture.c_str());
    const std::string bundle = writeBundle("rt_left_open_screen", "local captureFile = '" + capture + "'\n" + R"lua(
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
scene:addChild(tp.LayerColor:create({r = 0, g = 255, b = 0, a = 255}))
director:runWithScene(scene)
local rt
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames == 3 then
    rt = tp.RenderTexture:create(64, 64)
    rt:retain()
    rt:begin()
    tp.utils:captureScreen(function(ok) release_print('captured: ' .. tostring(ok)) end, captureFile)
  elseif frames == 6 then
    rt:release()
    rt = nil
    director:endToLua()
  end
end, 0)
)lua");
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless", "--frames", "1000"}, {"DISPLAY="});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    ASSERT_NE(run.output().find("captured: true"), std::string::npos) << run.output();
    EXPECT_NE(run.output().find(kLeftOpen), std::string::npos) << run.output();
    talp::Image* image = new talp::Image();
    ASSERT_TRUE(image->initWithImageFile(capture)) << run.output();
    const ssize_t bpp = image->getDataLen() / (image->getWidth() * image->getHeight());
    const unsigned char* centre =
        image->getData() + (size_t(image->getHeight() / 2) * image->getWidth() + image->getWidth() / 2) * bpp;
    EXPECT_EQ(centre[0], 0);
    EXPECT_EQ(centre[1], 255);
    EXPECT_EQ(centre[2], 0);
    image->release();
    unlink(capture.c_str());
}

} // namespace render_texture_begin_end
