// Many actions on one node, as a game's script makes them: tens of thousands that end in one
// frame, three times over, and a sequence of ten thousand instant ones. Each action's end once
// walked every other of its node, so such frames took seconds each and the run's own time limit
// ended the program; they now take a few milliseconds.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"

using namespace shell_test;

namespace many_actions {

const char* const kSteps = R"lua(
local n = tp.Node:create()
scene:addChild(n)
local ends = 0
local function many()
  for i = 1, 30000 do n:runAction(tp.MoveBy:create(0.001, {x = 1, y = 0})) end
end
steps[1] = many
steps[4] = function()
  release_print('after the first: ' .. n:getNumberOfRunningActions() .. ' ' .. math.floor(n:getPositionX() + 0.5))
  many()
end
steps[7] = many
steps[10] = function()
  release_print('after three: ' .. n:getNumberOfRunningActions() .. ' ' .. math.floor(n:getPositionX() + 0.5))
  local list = {}
  for i = 1, 10000 do list[i] = tp.CallFunc:create(function() ends = ends + 1 end) end
  n:runAction(tp.Sequence:create(list))
end
steps[14] = function() release_print('instant ones: ' .. ends .. ' ' .. n:getNumberOfRunningActions()) end
)lua";

// The run's time limit is what a game meets: ten seconds of processor time to start, and two
// frames' time a frame.
TEST(ManyActions, ThousandsEndingOnOneNodeInOneFrameLeaveTheFramesGoing)
{
    const std::string bundle = writeBundle("many_actions", frameSteps(kSteps, 10, true));
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless", "--frames", "60"}, {"DISPLAY="});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(300)), 0) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find("every step made"), std::string::npos) << out;
    EXPECT_EQ(out.find(" raised "), std::string::npos) << out;
    EXPECT_NE(out.find("after the first: 0 30000"), std::string::npos) << out;
    EXPECT_NE(out.find("after three: 0 90000"), std::string::npos) << out;
    EXPECT_NE(out.find("instant ones: 10000 0"), std::string::npos) << out;
}

} // namespace many_actions
