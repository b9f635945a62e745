// Actions a game's script gets wrong or drives from its own callbacks, under the program: one
// action inside containers run on two nodes, an action's own stop, step and update, a CallFunc
// that steps its manager again, an update handler that lets its own node go, eases whose output
// is infinite, a spline of no points. Each gives a log line or a Lua error, and the frames go on,
// collecting garbage, to the script's end.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ProgramRun.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace callback_lifetimes_actions {

// Actions are made inside steps: made at the top they go with the first frame's pool.
const char* const kOnStage = R"lua(local function onStage()
  local n = tp.Node:create()
  scene:addChild(n)
  return n
end
)lua";

struct ActionCase
{
    const char* name;
    const char* steps;
    std::vector<const char*> said; // lines the run must print
};

void PrintTo(const ActionCase& c, std::ostream* os)
{
    *os << c.name;
}

const ActionCase kCases[] = {
    // The second sequence would start the move on its node; once that node is freed the
    // first sequence goes on writing it. The second runs a copy; the move itself is refused.
    {"one_move_in_two_sequences_on_two_nodes",
     R"lua(
local n1, n2 = onStage(), onStage()
steps[1] = function()
  local move = tp.MoveBy:create(0.5, {x = 100, y = 0})
  n1:runAction(tp.Sequence:create(move, tp.DelayTime:create(0.1)))
  n2:runAction(tp.Sequence:create(tp.DelayTime:create(0.01), move))
  n2:runAction(tp.RepeatForever:create(tp.Sequence:create(tp.DelayTime:create(0.01), move)))
  n2:runAction(move)
end
steps[4] = function()
  release_print('second moves: ' .. tostring(n2:getPositionX() > 0))
  n2:removeFromParent()
  n2 = nil
end
steps[30] = function() release_print('first moved: ' .. tostring(n1:getPositionX() > 0)) end
)lua",
     {"ActionManager::addAction: the action already runs on a node", "second moves: true", "first moved: true"}},
    {"an_inner_action_set_on_a_running_repeat",
     R"lua(
local n1, n2 = onStage(), onStage()
local scale, spin
steps[1] = function()
  scale = tp.ScaleTo:create(1, 2)
  spin = tp.RepeatForever:create(tp.RotateBy:create(0.1, 10))
  n1:runAction(scale)
  n2:runAction(spin)
end
steps[3] = function()
  spin:setInnerAction(scale)
  release_print('holds a copy: ' .. tostring(spin:getInnerAction() ~= scale))
  spin:setInnerAction(tp.EaseIn:create(spin, 2))
end
steps[5] = function()
  n2:removeFromParent()
  n2 = nil
end
)lua",
     {"holds a copy: true", "RepeatForever::setInnerAction: an action cannot hold itself"}},
    // A spawn of one move twice, forty deep, would step the move a trillion times a frame, and
    // its clone would hold as many: it is refused where it would run or be copied, and ten
    // deep it runs.
    {"one_move_twice_forty_deep",
     R"lua(
local n = onStage()
steps[1] = function()
  local deep, shallow = tp.MoveBy:create(1, {x = 10, y = 0}), tp.MoveBy:create(1, {x = 10, y = 0})
  for i = 1, 40 do deep = tp.Spawn:create(deep, deep) end
  for i = 1, 10 do shallow = tp.Spawn:create(shallow, shallow) end
  n:runAction(deep)
  release_print('deep copies: ' .. tostring(deep:clone() ~= nil) .. ' ' .. tostring(deep:reverse() ~= nil))
  n:runAction(shallow)
end
steps[4] = function() release_print('running: ' .. n:getNumberOfRunningActions()) end
)lua",
     {"ActionManager::addAction: the action would run more than 65536 actions",
      "Action::clone: the copy would hold more than 65536 actions", "deep copies: false false", "running: 1"}},
    // Its own stop clears the target the manager's next step goes on with.
    {"own_stop_step_and_update",
     R"lua(
local n = onStage()
local inner, forever
steps[1] = function()
  inner = tp.ScaleTo:create(0.05, 2)
  forever = tp.RepeatForever:create(inner)
  n:runAction(forever)
end
steps[3] = function()
  forever:stop()
  inner:stop()
  forever:step(0.1)
  inner:update(0.5)
end
steps[4] = function()
  tp.Repeat:create(tp.BezierBy:create(1, {{x = 0, y = 0}, {x = 1, y = 1}, {x = 2, y = 2}}), 2):update(0.5)
  tp.RepeatForever:create(tp.ScaleTo:create(1, 2)):step(0.1)
end
steps[8] = function() release_print('still running: ' .. n:getNumberOfRunningActions()) end
)lua",
     {"tp.Action:stop: the action runs in an action manager", "tp.Action:step: the action runs in an action manager",
      "tp.Action:update: the action runs in an action manager", "tp.Action:update: the action has no target",
      "tp.Action:step: the action has no target", "still running: 1"}},
    {"call_func_steps_its_manager_again",
     R"lua(
local n = onStage()
local other = onStage()
steps[1] = function()
  other:runAction(tp.MoveBy:create(1, {x = 50, y = 0}))
  n:runAction(tp.Sequence:create(tp.DelayTime:create(0.01), tp.CallFunc:create(function()
    director:getActionManager():update(0.1)
    n:removeFromParent()
    n = nil
  end)))
end
steps[20] = function() release_print('other moved: ' .. tostring(other:getPositionX() > 0)) end
)lua",
     {"ActionManager::update: called from an action this manager is stepping", "other moved: true"}},
    // The handler takes its own node out of the scene, its last owner, and goes on with it: the
    // node lives to the end of the call's frame and is gone after it.
    {"a_handler_lets_its_own_node_go",
     R"lua(
local n = onStage()
local said
steps[1] = function()
  n:setTag(7)
  n:scheduleUpdateWithPriorityLua(function()
    n:unscheduleUpdate()
    n:removeFromParent()
    said = n:getTag()
  end, 0)
end
steps[6] = function()
  release_print('in the call: ' .. tostring(said))
  release_print('after its frame: ' .. tostring((pcall(n.getTag, n))))
end
)lua",
     {"in the call: 7", "after its frame: false"}},
    // 0 to a negative power and a period of 0 make the eased time infinite or NaN.
    {"eases_whose_output_is_not_finite",
     R"lua(
local n = onStage()
local m = onStage()
steps[1] = function()
  n:runAction(tp.EaseIn:create(tp.TintBy:create(0.1, -10, 20, 30), -1))
  n:runAction(tp.EaseIn:create(tp.FadeTo:create(0.1, 0), -1))
  m:runAction(tp.EaseElasticIn:create(tp.CatmullRomTo:create(0.1, {{x = 0, y = 0}, {x = 10, y = 10}}), 0))
end
steps[12] = function() release_print('eased: ' .. n:getNumberOfRunningActions() .. ' ' .. m:getNumberOfRunningActions()) end
)lua",
     {"eased: 0 0"}},
    {"spline_of_no_points",
     R"lua(
steps[1] = function()
  local ok, message = pcall(tp.CatmullRomTo.create, tp.CatmullRomTo, 1, {})
  release_print('spline: ' .. tostring(ok) .. ' ' .. tostring(message))
end
)lua",
     {"spline: false tp.CatmullRomTo:create: the point list is empty"}},
};

class CallbackLifetimesActions : public testing::TestWithParam<ActionCase>
{
};

TEST_P(CallbackLifetimesActions, TheMistakeIsToldAndTheFramesGoOn)
{
    const ActionCase& c = GetParam();
    expectEveryStepMade(writeBundle(std::string("callback_actions_") + c.name, frameSteps(c.steps, 10, true, kOnStage)),
                        c.said);
}

INSTANTIATE_TEST_SUITE_P(, CallbackLifetimesActions, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

} // namespace callback_lifetimes_actions
