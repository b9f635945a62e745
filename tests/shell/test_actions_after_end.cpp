// A game's script that steps and updates its actions by hand after they ran to their end, under
// the program: every container kind a script can make, over inner trees of every kind, grid
// effects of any range among them. Each call is refused with a line or changes nothing, and
// the frames go on to the script's end.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace actions_after_end {

// Lua body for frameSteps, which supplies `steps` and `scene`. Frame 1 runs each container over
// each inner tree, every pair on two nodes of its own, so one row cannot disturb another's state.
// retain() keeps each action usable after its run ends, until frame 40 has driven it and calls
// release(). The wait must outlast the longest finite tree: repeat over repeat is 2 x 2 x 0.1 =
// 0.4 s, while 39 frames at 60 a second are 0.65 s. Only the first drive is compared with the node
// state before it; the byHand and unstarted trees may move the nodes, since that row is already
// judged.
const char* const kTrees = R"lua(
local function twoMoves()
  return tp.Sequence:create(tp.MoveBy:create(0.05, {x = 10, y = 0}), tp.MoveBy:create(0.05, {x = 0, y = 10}))
end
local grid = {width = 2, height = 2}
local inners = {
  {'move', function() return tp.MoveBy:create(0.1, {x = 10, y = 0}) end},
  {'sequence', twoMoves},
  {'spawn', function() return tp.Spawn:create(tp.MoveBy:create(0.05, {x = 5, y = 0}), tp.RotateBy:create(0.1, 30)) end},
  {'repeat', function() return tp.Repeat:create(twoMoves(), 2) end},
  {'repeat_forever', function() return tp.RepeatForever:create(twoMoves()) end},
  {'targeted', function(other) return tp.TargetedAction:create(other, twoMoves()) end},
  {'ease', function() return tp.EaseIn:create(twoMoves(), 2) end},
  {'bezier_ease', function() return tp.EaseBezierAction:create(twoMoves()) end},
  {'shaky_grid', function() return tp.Shaky3D:create(0.1, grid, 2147483647, true) end},
  {'reversed_grid', function() return tp.Waves3D:create(0.1, grid, 2, 5):reverse() end},
  {'shaky_tiles', function() return tp.ShakyTiles3D:create(0.1, grid, 2147483647, true) end},
  {'tween', function() return tp.ActionTween:create(0.1, 'x', 0, 1) end},
  {'call_then_move', function()
    return tp.Sequence:create(tp.CallFunc:create(function() end), tp.MoveBy:create(0.05, {x = 4, y = 0}))
  end},
}
local containers = {
  {'sequence', function(a) return tp.Sequence:create(a, tp.DelayTime:create(0.02)) end},
  {'sequence_second', function(a) return tp.Sequence:create(tp.DelayTime:create(0.02), a) end},
  {'spawn', function(a) return tp.Spawn:create(a, tp.DelayTime:create(0.15)) end},
  {'repeat', function(a) return tp.Repeat:create(a, 2) end},
  {'repeat_forever', function(a) return tp.RepeatForever:create(a) end},
  {'speed', function(a) return tp.Speed:create(a, 2) end},
  {'targeted', function(a, other) return tp.TargetedAction:create(other, a) end},
  {'reversed', function(a) return a:reverse() end},
  {'ease_in', function(a) return tp.EaseIn:create(a, 2) end},
  {'ease_bounce', function(a) return tp.EaseBounceOut:create(a) end},
  {'ease_elastic', function(a) return tp.EaseElasticInOut:create(a, 0.3) end},
  {'ease_bezier', function(a) return tp.EaseBezierAction:create(a) end},
}
local function stateOf(n) return n:getPositionX() .. ',' .. n:getPositionY() .. ',' .. n:getRotation() end
local function driveByHand(a)
  for _, t in ipairs({0.25, 0.75, 0, 1, 0.5, -1, 2}) do
    a:update(t)
    a:step(0.1)
  end
end
local runs = {}
steps[1] = function()
  for _, c in ipairs(containers) do
    for _, i in ipairs(inners) do
      local node, other = tp.NodeGrid:create(), tp.NodeGrid:create()
      scene:addChild(node)
      scene:addChild(other)
      -- Drawn in the first row only: each grid drawn is a picture of the screen a frame.
      node:setVisible(c == containers[1])
      other:setVisible(c == containers[1])
      local a = c[2](i[2](other), other)
      a:retain()
      node:runAction(a)
      runs[#runs + 1] = {name = c[1] .. ' over ' .. i[1], node = node, other = other, action = a, make = function()
        return c[2](i[2](other), other)
      end}
    end
  end
end
steps[40] = function()
  local moved, takenOff = 0, 0
  for _, r in ipairs(runs) do
    -- One that never ends is taken off and stopped as the manager stops one at its end.
    if r.node:getNumberOfRunningActions() > 0 then
      takenOff = takenOff + 1
      r.node:stopAction(r.action)
      r.action:stop()
    end
    local before = stateOf(r.node) .. ' ' .. stateOf(r.other)
    driveByHand(r.action)
    if stateOf(r.node) .. ' ' .. stateOf(r.other) ~= before then
      moved = moved + 1
      release_print('moved after its end: ' .. r.name)
    end
    r.action:release()
    -- Started by hand, then given a target only: driven, neither reaches a node that is not there.
    local byHand = r.make()
    byHand:startWithTarget(r.node)
    driveByHand(byHand)
    byHand:stop()
    driveByHand(byHand)
    local unstarted = r.make()
    unstarted:setTarget(r.node)
    driveByHand(unstarted)
  end
  release_print('trees driven after their end: ' .. #runs .. ', moved: ' .. moved .. ', never ending: ' .. takenOff)
end
)lua";

// Works through the printed record: the script counts rows whose position or rotation changed and
// names each one, so a failure shows the container and inner tree at fault. A call that raises a
// Lua error fails the case too, because frameSteps prints it as raised; a refusal has to be a
// logged line.
TEST(ActionsAfterEnd, EveryContainerOverEveryTreeIsRefusedOrChangesNothing)
{
    // The tail of 5 ends the run at frame 45, five frames after the last step, so damage left by
    // the hand-driven calls can still surface; collecting garbage every frame helps expose an
    // action kept only by a script reference. The counts follow the Lua tables: 12 containers x 13
    // inner trees = 156. Of the 15 still running at frame 40, the repeat_forever container
    // accounts for 13, one per inner tree, and two come from other containers. Adding a row to
    // either table changes these numbers. The two refusal texts need to appear just once anywhere
    // in the output.
    expectEveryStepMade(writeBundle("actions_after_end", frameSteps(kTrees, 5, true)),
                        {"trees driven after their end: 156, moved: 0, never ending: 15",
                         "tp.Action:update: the action has no target; start it on a node first",
                         "tp.Action:step: the action has no target; start it on a node first"});
}

} // namespace actions_after_end
