// A headless run finishes each frame's drawing inside the frame: a long run of a big scene
// holds no more memory than a short one, as nothing queues up in the GL driver.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"

using namespace shell_test;

namespace {

// A bunnymark: 10,000 sprites of one texture that move every frame; prints the peak
// resident size (VmHWM, kB) at frames 30 and 150.
const char* const kBunnymark = R"(
local director = tp.Director:getInstance()
local size = director:getWinSize()
local scene = tp.Scene:create()
director:runWithScene(scene)
local texture = ')" TALP_SOURCE_DIR R"(/samples/demo/res/demo_sheet.png'
local bunnies = {}
for i = 1, 10000 do
  local s = tp.Sprite:create(texture)
  -- Small on screen: the software driver's shading of 10,000 full-size sprites took most of
  -- a second a frame, and the memory under test does not depend on it.
  s:setScale(0.125)
  s:setPosition(math.random() * size.width, math.random() * size.height)
  scene:addChild(s)
  bunnies[i] = { sprite = s, x = math.random() * size.width, y = math.random() * size.height,
                 dx = math.random() * 4 - 2, dy = math.random() * 4 - 2 }
end
local function peak()
  local f = io.open('/proc/self/status')
  local status = f:read('*a')
  f:close()
  return status:match('VmHWM:%s*(%d+)')
end
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  for _, b in ipairs(bunnies) do
    b.x = (b.x + b.dx) % size.width
    b.y = (b.y + b.dy) % size.height
    b.sprite:setPosition(b.x, b.y)
  end
  if frames == 30 or frames == 150 then release_print('peak at ' .. frames .. ': ' .. peak()) end
  if frames == 150 then director:endToLua() end
end, 0)
)";

long peakAt(const std::string& out, int frame)
{
    const std::string key = "peak at " + std::to_string(frame) + ": ";
    const size_t at = out.find(key);
    return at == std::string::npos ? -1 : std::stol(out.substr(at + key.size()));
}

TEST(HeadlessFrames, PeakMemoryStaysFlatOverALongRun)
{
    const std::string bundle = writeBundle("headless_bunnymark", kBunnymark);
    ASSERT_FALSE(bundle.empty());
    // No frame count: that would bound the run's time, and frames of 10,000 sprites on a
    // software driver take their time. The script ends the run.
    ProgramRun run({bundle, "--headless"});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.waitForExit(std::chrono::seconds(580)), 0) << run.output();
    const std::string out = run.output();
    const long early = peakAt(out, 30), late = peakAt(out, 150);
    ASSERT_GT(early, 0) << out;
    ASSERT_GT(late, 0) << out;
    EXPECT_LE(late, early * 1.1) << "peak RSS " << early << " kB after 30 frames, " << late << " kB after 150";
}

} // namespace
