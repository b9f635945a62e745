// Script mistakes that once left the engine working on freed memory, made by a game under the
// program: a parent set by hand on a fresh node, a running scene made the child of a scene that
// then goes, a timer node cleaned up while only its action held it, one action run on two
// nodes, and sizes no texture or grid can have. Each gives a log line or a Lua error and the
// frames go on to the script's own end. And a z-order set on a batch's child reaches the screen.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ProgramRun.h"
#include "talp/platform/Image.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace scene_lifetimes {

struct LifetimeCase
{
    const char* name;
    const char* steps;
    std::vector<const char*> said; // lines the run must print
};

void PrintTo(const LifetimeCase& c, std::ostream* os)
{
    *os << c.name;
}

const LifetimeCase kCases[] = {
    {"set_parent_to_a_fresh_node",
     R"lua(
local a = tp.Node:create()
scene:addChild(a)
local b
steps[1] = function()
  b = tp.Node:create()
  b:retain()
  a:setParent(tp.Node:create())
  b:setParent(tp.Node:create())
end
steps[4] = function()
  release_print('parents: ' .. tostring(a:getParent() == scene) .. ' ' .. tostring(b:getParent()))
  b:release()
end
)lua",
     {"tp.Node:setParent: a node's parent is the node it was added to", "parents: true nil"}},
    {"running_scene_under_a_scene_that_goes",
     R"lua(
local s0 = scene
steps[1] = function()
  local s1 = tp.Scene:create()
  s0:addChild(s1)
  s0:removeAllChildren()
  s1:addChild(s0)
end
steps[3] = function() director:replaceScene(tp.Scene:create()) end
steps[5] = function() release_print('replaced: ' .. tostring(director:getRunningScene() ~= s0)) end
)lua",
     {"replaced: true"}},
    {"cleanup_of_a_node_held_by_its_action",
     R"lua(
local timer = tp.Node:create()
timer:runAction(tp.RepeatForever:create(tp.RotateBy:create(1, 10)))
-- The same from a call of the node's own action: a detached node stepped as a timer.
local own = tp.Node:create()
own:runAction(tp.RepeatForever:create(tp.Sequence:create(tp.DelayTime:create(0.01),
  tp.CallFunc:create(function() own:cleanup() release_print('cleaned up from its action') end))))
own:resume()
steps[2] = function() timer:cleanup() release_print('cleaned up') end
)lua",
     {"cleaned up", "cleaned up from its action"}},
    {"one_action_on_two_nodes",
     R"lua(
local n1 = tp.Node:create()
scene:addChild(n1)
steps[1] = function()
  local fade = tp.FadeTo:create(1, 0)
  local hidden = tp.Scene:create()
  local n2 = tp.Node:create()
  hidden:addChild(n2)
  n1:runAction(fade)
  n2:runAction(fade)
  n2:stopAllActions()
end
steps[4] = function()
  release_print('first fades: ' .. n1:getNumberOfRunningActions() .. ' ' .. tostring(n1:getOpacity() < 255))
end
)lua",
     {"ActionManager::addAction: the action already runs on a node", "first fades: 1 true"}},
    {"sizes_past_any_texture_or_grid",
     R"lua(
steps[1] = function()
  release_print('render texture: ' .. tostring(tp.RenderTexture:create(2147483647, 4)))
  local grid = tp.NodeGrid:create()
  scene:addChild(grid)
  local split = tp.SplitRows:create(1, 4294967295)
  release_print('split rows: ' .. tostring(split))
  if split then grid:runAction(split) end
  release_print('waves: ' .. tostring(tp.Waves3D:create(1, {width = 1e10, height = 2}, 1, 1)))
end
)lua",
     {"RenderTexture: a 2147483647 x 4 target is bigger than the largest texture", "render texture: nil",
      "GridAction: a grid of 1 x 4.29497e+09 tiles is more than a grid can hold", "split rows: nil", "waves: nil"}},
};

class SceneLifetimes : public testing::TestWithParam<LifetimeCase>
{
};

TEST_P(SceneLifetimes, TheMistakeIsToldAndTheFramesGoOn)
{
    const LifetimeCase& c = GetParam();
    expectEveryStepMade(writeBundle(std::string("lifetime_") + c.name, frameSteps(c.steps, 2, false)), c.said);
}

INSTANTIATE_TEST_SUITE_P(Mistakes, SceneLifetimes, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LifetimeCase>& info) { return std::string(info.param.name); });

// A 1 x 1 white PNG.
std::string whitePng()
{
    static const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
        0x00, 0x00, 0x0B, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0x0F, 0x04, 0x00, 0x09, 0xFB, 0x03,
        0xFD, 0xFB, 0x5E, 0x6B, 0x2B, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

// The colour at the centre of a captured view, 0xRRGGBB; -1 when it cannot be read.
long centreOf(const std::string& file)
{
    talp::Image* image = new talp::Image();
    long rgb = -1;
    if (image->initWithImageFile(file) && image->getWidth() > 0 && image->getHeight() > 0) {
        const ssize_t bpp = image->getDataLen() / (image->getWidth() * image->getHeight());
        const unsigned char* p =
            image->getData() + (size_t(image->getHeight() / 2) * image->getWidth() + image->getWidth() / 2) * bpp;
        rgb = (long(p[0]) << 16) | (long(p[1]) << 8) | p[2];
    }
    image->release();
    return rgb;
}

// Two squares of one batch over each other: the later one on top, until the first is given a
// higher z-order.
TEST(BatchZOrder, ALocalZOrderSetOnABatchChildReachesTheScreen)
{
    const std::string dir = std::string(TALP_TEST_BINARY_DIR) + "/bundles/";
    const std::string before = dir + "batch_z_before.png", after = dir + "batch_z_after.png";
    unlink(before.c_str());
    unlink(after.c_str());
    const std::string bundle =
        writeBundle("batch_z_order", frameSteps("local before, after = '" + before + "', '" + after + "'\n" + R"lua(
local batch = tp.SpriteBatchNode:create('res/white.png')
scene:addChild(batch)
local function square(colour)
  local s = tp.Sprite:createWithTexture(batch:getTexture())
  s:setScale(200)
  s:setPosition(480, 320)
  s:setColor(colour)
  batch:addChild(s)
  return s
end
local red = square({r = 255, g = 0, b = 0})
square({r = 0, g = 255, b = 0})
local function capture(file)
  tp.utils:captureScreen(function(ok) release_print('captured: ' .. tostring(ok)) end, file)
end
steps[4] = function() capture(before) end
steps[6] = function() red:setLocalZOrder(1) end
steps[8] = function() capture(after) end
)lua",
                                                2, false));
    ASSERT_FALSE(bundle.empty());
    ASSERT_TRUE(writeFile(bundle + "/res/white.png", whitePng()));
    ProgramRun run({bundle, "--headless", "--frames", "100000"}, {"DISPLAY="});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(120)), 0) << run.output();
    EXPECT_NE(run.output().find("every step made"), std::string::npos) << run.output();
    EXPECT_EQ(centreOf(before), 0x00FF00) << run.output();
    EXPECT_EQ(centreOf(after), 0xFF0000) << run.output();
}

} // namespace scene_lifetimes
