// A game that never calls collectgarbage, whose script heap is large and steady while it makes
// and drops objects holding native memory every frame (bullets drawn for a while, then gone),
// gets those objects collected: the collector's own pace, which sees only the script heap,
// waits until that heap has doubled, thousands of frames here, while the dead bullets' native
// memory grows by a fifth of a megabyte a frame. Six hundred frames: however the native
// objects' sizes change, several cycles come within them (among dozens of other programs, the
// first came later once in thirty runs: within twice as many).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "ProgramRun.h"

using namespace shell_test;

namespace script_collector_pace {

// Runs a game that ends itself after its "pace: " line, within `wait`, into `out`.
void runToItsPaceLine(const std::string& bundle, std::chrono::minutes wait, std::string* out)
{
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless", "--size", "160x120", "--frames", "100000"});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForLine("pace: ", wait)) << run.output();
    EXPECT_EQ(run.waitForExit(std::chrono::minutes(1)), 0) << run.output();
    *out = run.output();
}

TEST(ScriptCollectorPace, DeadObjectsHoldingNativeMemoryGoWithoutACollectCall)
{
    const std::string sheet = std::string(TALP_SOURCE_DIR) + "/samples/demo/res/demo_sheet.png";
    const std::string bundle = writeBundle("script_collector_pace", "local sheet = '" + sheet + "'\n" + R"lua(
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
director:runWithScene(scene)
local size = director:getWinSize()
-- The game's live data: its collector waits until the script heap has doubled.
keep = {}
for i = 1, 100000 do keep[i] = { i } end
local dead = setmetatable({}, { __mode = 'k' })
local batch = tp.SpriteBatchNode:create(sheet, 3000)
scene:addChild(batch)
local frames, made, bullets = 0, 0, {}
local function add()
  local s = tp.Sprite:createWithTexture(batch:getTexture())
  s:setPosition(math.random() * size.width, math.random() * size.height)
  batch:addChild(s)
  bullets[#bullets + 1] = { s = s, vx = math.random() * 4 - 2, vy = math.random() * 4 - 2 }
  made = made + 1
end
for i = 1, 3000 do add() end
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  -- Bullets fly, drawn where they are; fifty of the oldest go and fifty new come each frame.
  for _, b in ipairs(bullets) do
    local x, y = b.s:getPosition()
    b.s:setPosition(x + b.vx, y + b.vy)
  end
  if frames <= 600 or (frames > 640 and frames <= 1240) then
    for k = 1, 50 do
      local old = table.remove(bullets, 1)
      old.s:removeFromParent()
      dead[old.s] = true
      add()
    end
  end
  if frames == 640 or frames == 1280 then
    local left = 0
    for _ in pairs(dead) do left = left + 1 end
    -- Among many other programs the first cycles can come late: the game then goes on for as
    -- long again, and they must have come by its end.
    if frames == 1280 or left < (made - #bullets) / 2 then
      release_print(string.format('pace: %d of %d dropped objects left', left, made - #bullets))
      director:endToLua()
    end
  end
end, 0)
)lua");
    std::string out;
    ASSERT_NO_FATAL_FAILURE(runToItsPaceLine(bundle, std::chrono::minutes(4), &out));
    int left = -1, dropped = -1;
    const size_t at = out.find("pace: ");
    ASSERT_EQ(std::sscanf(out.c_str() + at, "pace: %d of %d", &left, &dropped), 2) << out;
    EXPECT_TRUE(dropped == 30000 || dropped == 60000) << out;
    // Most are gone: only those dropped since the last cycle may be left.
    EXPECT_LT(left, dropped / 2) << out;
}

// A game whose script heap is small and steady makes, draws into and drops a 256x256 render
// texture every frame: its userdata are a few bytes of garbage each, which the collector's own
// pace would leave for thousands of frames, while each pins freed blocks of the texture's in
// the C heap. The collector runs by what they hold, so few of them are ever left uncollected.
// Counted in frames and objects, not time.
TEST(ScriptCollectorPace, DroppedRenderTexturesAreCollectedByWhatTheyHold)
{
    const std::string bundle = writeBundle("script_collector_pace_native", R"lua(
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
director:runWithScene(scene)
local dead = setmetatable({}, { __mode = 'k' })
local function resident()
  local f = io.open('/proc/self/statm')
  local text = f:read('*a')
  f:close()
  return tonumber(text:match('%d+ (%d+)')) * 4096
end
local frames, most, from = 0, 0, 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames <= 1200 then
    local target = tp.RenderTexture:create(256, 256)
    target:beginWithClear(1, 0, 0, 1)
    target:endToLua()
    dead[target] = true
  end
  if frames == 300 then from = resident() end
  if frames > 200 and frames % 50 == 0 then
    local left = 0
    for _ in pairs(dead) do left = left + 1 end
    if left > most then most = left end
  end
  if frames == 1200 then
    release_print(string.format('pace: at most %d dropped render textures left, resident grew %d KiB',
      most, math.floor((resident() - from) / 1024)))
    director:endToLua()
  end
end, 0)
)lua");
    std::string out;
    ASSERT_NO_FATAL_FAILURE(runToItsPaceLine(bundle, std::chrono::minutes(6), &out));
    int most = -1;
    long grownKiB = -1;
    const size_t at = out.find("pace: ");
    ASSERT_EQ(std::sscanf(out.c_str() + at, "pace: at most %d dropped render textures left, resident grew %ld KiB",
                          &most, &grownKiB),
              2)
        << out;
    // A cycle comes every few textures and takes some frames: far below the thousand made.
    EXPECT_LT(most, 150) << out;
    EXPECT_LT(grownKiB, 24 * 1024) << out;
}

} // namespace script_collector_pace
