// A game's camera that looks at a point, under the program: from every side of the point, at
// a yaw of 90 degrees either way too, and from straight above, the point is in the middle of
// the camera's view, as the view matrix the script reads back says.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"

using namespace shell_test;

TEST(CameraLookAt, TheTargetIsInTheMiddleOfTheViewFromEveryEye)
{
    const std::string bundle = writeBundle("camera_look_at", R"lua(
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
local camera = tp.Camera:createPerspective(60, 960 / 640, 1, 2000)
camera:setCameraFlag(2)
scene:addChild(camera)
director:runWithScene(scene)
local eyes = {
  {'yaw 0', {x = 0, y = 120, z = 320}}, {'yaw 90', {x = 320, y = 120, z = 0}},
  {'yaw -90', {x = -320, y = 120, z = 0}}, {'yaw 180', {x = 0, y = 120, z = -320}},
  {'yaw 270', {x = -320, y = -120, z = 0}}, {'straight above', {x = 0, y = 500, z = 0}},
}
local function round(v) return math.floor(v * 100 + 0.5) / 100 end
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  local eye = eyes[frames]
  if eye then
    camera:setPosition3D(eye[2])
    camera:lookAt({x = 0, y = 0, z = 0}, {x = 0, y = 1, z = 0})
    -- The target in the camera's own space: the view matrix's translation column.
    local m = camera:getViewMatrix()
    local distance = math.sqrt(eye[2].x ^ 2 + eye[2].y ^ 2 + eye[2].z ^ 2)
    release_print('looked from ' .. eye[1] .. ': ' .. round(m[13]) .. ' ' .. round(m[14]) .. ' ' ..
      round(m[15] + distance))
  elseif frames == #eyes + 3 then
    director:endToLua()
  end
end, 0)
)lua");
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless", "--frames", "100"}, {"DISPLAY="});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    for (const char* eye : {"yaw 0", "yaw 90", "yaw -90", "yaw 180", "yaw 270", "straight above"}) {
        const std::string line = std::string("looked from ") + eye + ": 0 0 0";
        EXPECT_NE(run.output().find(line), std::string::npos) << line << "\n" << run.output();
    }
}
