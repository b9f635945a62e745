// A game's frame loop over thousands of nodes, sprites and labels: each object answers a base
// class's methods as itself, every frame, while new actions are made and run on each from the
// script and end; an object of the wrong class is refused with the binding's text, whether it
// was used as self before or not, and an object that ended says so when a script uses it.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"

using namespace shell_test;

namespace object_checks {

const char* const kSteps = R"lua(
local objects = {}
local makers = {
  function() return tp.Node:create() end,
  function() return tp.Sprite:create() end,
  function() return tp.Label:create() end,
}
steps[1] = function()
  for i = 1, 3000 do
    local o = makers[i % 3 + 1]()
    o:setTag(i)
    scene:addChild(o)
    objects[i] = o
  end
end
local wrong, gone = 0, nil
local function refusal(f)
  local ok, message = pcall(f)
  return ok and 'taken' or message
end
local function frameLoop()
  for i, o in ipairs(objects) do
    o:setRotation(i % 360)
    if o:getRotation() ~= i % 360 or o:getTag() ~= i then wrong = wrong + 1 end
    o:runAction(tp.MoveBy:create(0.001, {x = 1, y = 0}))
  end
end
for f = 2, 6 do steps[f] = frameLoop end
steps[9] = function()
  local moved = 0
  for _, o in ipairs(objects) do
    if math.floor(o:getPositionX() + 0.5) == 5 and o:getNumberOfRunningActions() == 0 then moved = moved + 1 end
  end
  release_print('checked in turn: ' .. wrong .. ' wrong, ' .. moved .. ' moved')
  local n, s = objects[3], objects[1]
  release_print('fresh: ' .. refusal(function() tp.Node:create():runAction(tp.Sprite:create()) end))
  release_print('used before: ' .. refusal(function() n:runAction(s) end))
  release_print('taken: ' .. refusal(function() n:addChild(tp.Label:create()) end))
  gone = objects[2]
  gone:removeFromParent()
  objects[2] = nil
end
steps[11] = function()
  release_print('ended: ' .. refusal(function() return gone:getTag() end))
end
)lua";

TEST(ObjectChecks, ThousandsOfObjectsCheckedInTurnAnswerAsThemselves)
{
    expectEveryStepMade(writeBundle("object_checks", frameSteps(kSteps, 3, false)),
                        {"checked in turn: 0 wrong, 3000 moved",
                         "fresh: invalid arguments in function 'lua_talp_Node_runAction'",
                         "used before: invalid arguments in function 'lua_talp_Node_runAction'", "taken: taken",
                         "ended: tp.Label:getTag: the node was destroyed (removed and collected)"});
}

} // namespace object_checks
