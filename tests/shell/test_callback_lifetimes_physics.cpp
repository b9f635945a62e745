// Physics a game's script gets wrong, under the program: a body re-used on one node after
// another, joints of numbers the physics library cannot take or between two bodies that never
// move, a rotary spring set up turned either way, a joint kept after its world deleted it, and
// bodies, joints and the world itself changed from contact handlers. Each gives a log line or a
// Lua error, and the frames go on, collecting garbage, to the script's end.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ProgramRun.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace callback_lifetimes_physics {

// main.lua of a game on a scene with physics that makes its calls frame by frame, as
// frameSteps does for a plain scene.
std::string physicsSteps(const std::string& body, int tail)
{
    return R"lua(
local director = tp.Director:getInstance()
local scene = tp.Scene:createWithPhysics()
director:runWithScene(scene)
local world = scene:getPhysicsWorld()
local steps = {}
local function onStage(x, y)
  local n = tp.Node:create()
  n:setPosition(x, y)
  scene:addChild(n)
  return n
end
-- A node carrying a box body (static when asked), and one carrying an edge box.
local function box(x, y, static)
  local n = onStage(x, y)
  local b = tp.PhysicsBody:createBox({width = 20, height = 20})
  if static then b:setDynamic(false) end
  n:setPhysicsBody(b)
  return b, n
end
local function edge(x, y)
  local b = tp.PhysicsBody:createEdgeBox({width = 40, height = 40})
  onStage(x, y):setPhysicsBody(b)
  return b
end
-- Every joint kind from two bodies, its numbers given as one value.
local kinds = {
  {'Fixed', function(a, b, v) return tp.PhysicsJointFixed:construct(a, b, {x = v, y = 0}) end},
  {'Pin', function(a, b, v) return tp.PhysicsJointPin:construct(a, b, {x = v, y = 0}) end},
  {'Pin2', function(a, b, v) return tp.PhysicsJointPin:construct(a, b, {x = 0, y = 0}, {x = 0, y = v}) end},
  {'Limit', function(a, b, v) return tp.PhysicsJointLimit:construct(a, b, {x = v, y = 0}, {x = 0, y = 0}) end},
  {'Limit6', function(a, b, v) return tp.PhysicsJointLimit:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0}, 0, v) end},
  {'Distance', function(a, b, v) return tp.PhysicsJointDistance:construct(a, b, {x = 0, y = 0}, {x = v, y = 1}) end},
  {'Spring', function(a, b, v) return tp.PhysicsJointSpring:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0}, v, 1) end},
  {'Groove', function(a, b, v) return tp.PhysicsJointGroove:construct(a, b, {x = -10, y = 0}, {x = v, y = 0}, {x = 0, y = 0}) end},
  {'RotarySpring', function(a, b, v) return tp.PhysicsJointRotarySpring:construct(a, b, v, 1) end},
  {'RotaryLimit', function(a, b, v) return tp.PhysicsJointRotaryLimit:construct(a, b, -v, v) end},
  {'Ratchet', function(a, b, v) return tp.PhysicsJointRatchet:construct(a, b, 0, v) end},
  {'Gear', function(a, b, v) return tp.PhysicsJointGear:construct(a, b, 0, v) end},
  {'Motor', function(a, b, v) return tp.PhysicsJointMotor:construct(a, b, v) end},
}
)lua" + body +
           R"lua(
local last = 0
for frame in pairs(steps) do last = math.max(last, frame) end
local frame = 0
director:getScheduler():scheduleScriptFunc(function()
  frame = frame + 1
  if steps[frame] then
    local ok, message = pcall(steps[frame])
    if not ok then release_print('step ' .. frame .. ' raised ' .. tostring(message)) end
  end
  collectgarbage()
  if frame == last + )lua" +
           std::to_string(tail) + R"lua( then
    release_print('every step made')
    director:endToLua()
  end
end, 0, false)
)lua";
}

struct PhysicsCase
{
    const char* name;
    const char* steps;
    std::vector<const char*> said; // lines the run must print
};

void PrintTo(const PhysicsCase& c, std::ostream* os)
{
    *os << c.name;
}

const PhysicsCase kCases[] = {
    // A body re-used for a respawned sprite: each node that takes it takes it from the one
    // before, which is left without a body; the scene's walk meets it on its newest node only.
    {"a_body_moved_through_three_nodes",
     R"lua(
local a, b, c, x, y
steps[1] = function()
  a, b, c = onStage(0, 100), onStage(100, 100), onStage(200, 100)
  x = tp.PhysicsBody:createBox({width = 10, height = 10})
  y = tp.PhysicsBody:createBox({width = 10, height = 10})
  b:setPhysicsBody(x)
  a:setPhysicsBody(x)
  c:setPhysicsBody(x)
  a:setPhysicsBody(y)
  release_print('moved: b ' .. tostring(b:getPhysicsBody()) .. ', a y ' .. tostring(a:getPhysicsBody() == y) ..
    ', c x ' .. tostring(c:getPhysicsBody() == x))
end
steps[3] = function()
  release_print('bodies in the world: ' .. #world:getAllBodies() .. ', x under c: ' ..
    tostring(math.abs(x:getPosition().x - 200) < 1))
  b:setPhysicsBody(x)
  c:removeFromParent()
  c = nil
end
steps[8] = function()
  release_print('back on b: ' .. tostring(b:getPhysicsBody() == x) .. ', a still y: ' .. tostring(a:getPhysicsBody() == y))
end
)lua",
     {"moved: b nil, a y true, c x true", "bodies in the world: 2, x under c: true",
      "back on b: true, a still y: true"}},
    // Numbers that are not finite, and those that leave the library nothing to solve (a groove
    // whose ends meet, a ratchet or gear ratio of 0, a node turned by math.huge), are refused
    // where they are given; whatever was made goes into the world, which steps on.
    {"joints_of_numbers_the_library_cannot_take",
     R"lua(
local a, b
steps[1] = function()
  a, b = box(0, 200), box(60, 200)
end
steps[2] = function()
  local refused, asked = 0, 0
  for _, kind in ipairs(kinds) do
    for _, v in ipairs({math.huge, -math.huge}) do
      asked = asked + 1
      local ok, joint = pcall(kind[2], a, b, v)
      if not ok or joint == nil then refused = refused + 1 else world:addJoint(joint) end
    end
    -- NaN is no number to the argument readers: an error, or a point read without it.
    local ok, joint = pcall(kind[2], a, b, 0 / 0)
    if ok and joint then world:addJoint(joint) end
  end
  release_print('refused ' .. refused .. ' of ' .. asked)
  local degenerate = {tp.PhysicsJointGroove:construct(a, b, {x = 5, y = 5}, {x = 5, y = 5}, {x = 0, y = 0}),
    tp.PhysicsJointRatchet:construct(a, b, 0, 0), tp.PhysicsJointGear:construct(a, b, 0, 0)}
  release_print('degenerate made: ' .. #degenerate)
  local turned = onStage(300, 200)
  turned:setRotation(math.huge)
  turned:setPhysicsBody(tp.PhysicsBody:createBox({width = 20, height = 20}))
end
local limit, spring, groove
steps[3] = function()
  limit = tp.PhysicsJointLimit:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0}, 0, 80)
  spring = tp.PhysicsJointSpring:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0}, 10, 1)
  groove = tp.PhysicsJointGroove:construct(a, b, {x = -10, y = 0}, {x = 10, y = 0}, {x = 0, y = 0})
  world:addJoint(limit)
  world:addJoint(spring)
  world:addJoint(groove)
end
steps[5] = function()
  limit:setMax(math.huge)
  spring:setStiffness(-math.huge)
  groove:setGrooveA({x = 10, y = 0})
  release_print('kept: ' .. limit:getMax() .. ' ' .. groove:getGrooveA().x)
end
steps[40] = function()
  release_print('a finite: ' .. tostring(a:getPosition().y == a:getPosition().y and math.abs(a:getPosition().y) < 1e30))
end
)lua",
     {"refused 26 of 26", "degenerate made: 0", "PhysicsJointPin::construct: every number must be finite",
      "PhysicsJointGroove::construct: the groove's two ends must differ",
      "PhysicsJointRatchet::construct: the ratchet must not be 0",
      "PhysicsJointGear::construct: the ratio must not be 0",
      "PhysicsBody::setRotationOffset: the rotation must be finite",
      "PhysicsJointLimit::setMax: every number must be finite",
      "PhysicsJointSpring::setStiffness: every number must be finite",
      "PhysicsJointGroove::setGrooveA: the groove's two ends must differ", "kept: 80 -10", "a finite: true"}},
    // Two bodies of infinite mass cannot be solved: every kind between two edge boxes is refused
    // when added; a jointed body made static leaves its joints out until it moves again.
    {"joints_between_two_static_bodies",
     R"lua(
local e1, e2, wall, ball
steps[1] = function()
  e1, e2 = edge(0, 0), edge(100, 0)
  wall, ball = box(200, 300, true), box(260, 300)
end
steps[2] = function()
  for _, kind in ipairs(kinds) do world:addJoint(kind[2](e1, e2, 20)) end
  for _, kind in ipairs(kinds) do world:addJoint(kind[2](wall, ball, 20)) end
end
steps[5] = function()
  ball:setDynamic(false)
  release_print('joints kept: ' .. #ball:getJoints())
end
steps[15] = function() ball:setDynamic(true) end
steps[30] = function()
  release_print('moves again: ' .. tostring(ball:isDynamic()) .. ' ' .. #ball:getJoints())
end
)lua",
     {"PhysicsWorld::addJoint: a joint between two static bodies cannot be solved",
      "PhysicsBody::setDynamic: both bodies of a joint are static now", "joints kept: 13", "moves again: true 13"}},
    // A rotary spring holds the angle the pair had when it was set up, turned either way: A at
    // 30 or -30 degrees, B at 0, in zero gravity, stay where they are; so does a rotary limit
    // made from the two bodies alone.
    {"rotary_joints_hold_their_set_up_angles",
     R"lua(
local pairs_ = {}
steps[1] = function()
  world:setGravity({x = 0, y = 0})
  for i, angle in ipairs({30, -30, 30, -30}) do
    local a, an = box(100 * i, 100)
    local b, bn = box(100 * i, 200)
    an:setRotation(angle)
    pairs_[i] = {a, an, b, bn}
  end
end
steps[3] = function()
  for i, p in ipairs(pairs_) do
    if i <= 2 then
      world:addJoint(tp.PhysicsJointRotarySpring:construct(p[1], p[3], 1000, 10))
    else
      world:addJoint(tp.PhysicsJointRotaryLimit:construct(p[1], p[3]))
    end
  end
end
steps[60] = function()
  for i, p in ipairs(pairs_) do
    release_print('pair ' .. i .. ': ' .. math.floor(p[2]:getRotation() + 0.5) .. ' ' .. math.floor(p[4]:getRotation() + 0.5))
  end
end
)lua",
     {"pair 1: 30 0", "pair 2: -30 0", "pair 3: 30 0", "pair 4: -30 0"}},
    // A world deletes the joints of a body it lets go; the script's value of one then raises an
    // error instead of reaching freed memory.
    {"a_joint_kept_after_its_world_deleted_it",
     R"lua(
local a, b, joint
steps[1] = function()
  a, b = box(0, 200), box(60, 200)
  joint = tp.PhysicsJointDistance:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0})
  world:addJoint(joint)
end
steps[3] = function()
  world:removeBody(b)
  local ok, message = pcall(joint.getBodyA, joint)
  release_print('stale joint: ' .. tostring(ok) .. ' ' .. tostring(message))
  pcall(joint.setMaxForce, joint, 10)
  pcall(world.addJoint, world, joint)
end
)lua",
     {"stale joint: false"}},
    // Contact handlers that add and remove bodies, shapes and joints, hand a body to another
    // node and make bodies static while the world steps.
    {"contact_handlers_change_the_world_that_steps",
     R"lua(
local CONTACT_BEGIN = 53 -- the handler kind of a contact's begin
local floor, ball, other, spare, holder
local begins = 0
steps[1] = function()
  floor = edge(200, 0)
  floor:setContactTestBitmask(0xFFFFFFFF)
  ball = box(200, 35)
  ball:setContactTestBitmask(0xFFFFFFFF)
  other = box(260, 35)
  holder = onStage(0, 0)
  world:addJoint(tp.PhysicsJointPin:construct(ball, other, {x = 230, y = 35}))
  local listener = tp.EventListenerPhysicsContact:create()
  listener:registerScriptHandler(function(contact)
    begins = begins + 1
    if begins == 1 then
      holder:setPhysicsBody(ball)
      world:addJoint(tp.PhysicsJointGear:construct(ball, floor, 0, 1))
      ball:addShape(tp.PhysicsShapeCircle:create(5))
      spare = tp.PhysicsBody:createCircle(5)
      onStage(300, 35):setPhysicsBody(spare)
      other:setDynamic(false)
      ball:setDynamic(false)
    elseif begins == 2 then
      world:removeBody(other)
      ball:removeAllShapes()
      onStage(200, 35):setPhysicsBody(ball)
    end
    return true
  end, CONTACT_BEGIN)
  director:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
end
steps[30] = function() ball:setDynamic(true) end
steps[60] = function()
  release_print('contacts began: ' .. tostring(begins > 0) .. ', ball handed on: ' ..
    tostring(holder:getPhysicsBody() == ball or begins > 1))
end
)lua",
     {"contacts began: true, ball handed on: true"}},
    // Moving a body that rests on the floor ends its contact at once, and the separation's
    // handler moves bodies too: the body taken, a sibling handed on, a node emptied.
    {"a_separation_run_by_a_move_moves_bodies",
     R"lua(
local CONTACT_SEPARATE = 56 -- the handler kind of a contact's end
local floor, ball, spare, a, b, c
local separations = 0
steps[1] = function()
  floor = edge(200, 0)
  floor:setContactTestBitmask(0xFFFFFFFF)
  ball, a = box(200, 30)
  ball:setContactTestBitmask(0xFFFFFFFF)
  spare = box(300, 300)
  b, c = onStage(0, 300), onStage(100, 300)
  local listener = tp.EventListenerPhysicsContact:create()
  listener:registerScriptHandler(function()
    separations = separations + 1
    if separations == 1 then
      c:setPhysicsBody(ball)
      a:removeAllComponents()
      b:setPhysicsBody(spare)
    end
  end, CONTACT_SEPARATE)
  director:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
end
steps[30] = function() b:setPhysicsBody(ball) end
steps[40] = function()
  release_print('separated: ' .. tostring(separations > 0) .. ', ball on one node: ' ..
    tostring((a:getPhysicsBody() == ball and 1 or 0) + (b:getPhysicsBody() == ball and 1 or 0) +
      (c:getPhysicsBody() == ball and 1 or 0) == 1))
end
)lua",
     {"separated: true, ball on one node: true"}},
    // A pre-solve handler takes the ball's shape from its body, its last owner, and a later
    // listener of the same contact reads both shapes: they stay until that dispatch ends,
    // the pair is solved no more, and its separation is still told.
    {"a_presolve_handler_takes_a_shape_a_later_listener_reads",
     R"lua(
local CONTACT_PRESOLVE, CONTACT_POSTSOLVE, CONTACT_SEPARATE = 54, 55, 56
local ball
local taken, readAfter, solvedAfter, separations, unshaped = false, 0, 0, 0, 0
steps[1] = function()
  local floor = edge(200, 0)
  floor:setContactTestBitmask(0xFFFFFFFF)
  ball = box(200, 30)
  ball:setContactTestBitmask(0xFFFFFFFF)
  local first = tp.EventListenerPhysicsContact:create()
  first:registerScriptHandler(function(contact)
    if taken then solvedAfter = solvedAfter + 1 return true end
    for _, shape in ipairs({contact:getShapeA(), contact:getShapeB()}) do
      if shape:getBody() == ball then ball:removeShape(shape) end
    end
    taken = true
    collectgarbage()
    return true
  end, CONTACT_PRESOLVE)
  first:registerScriptHandler(function(contact)
    separations = separations + 1
    release_print('separated with one shape gone: ' ..
      tostring((contact:getShapeA() == nil) ~= (contact:getShapeB() == nil)))
  end, CONTACT_SEPARATE)
  local later = tp.EventListenerPhysicsContact:create()
  later:registerScriptHandler(function(contact)
    local a, b = contact:getShapeA(), contact:getShapeB()
    if taken and a and b then
      readAfter = readAfter + 1
      release_print('read after: ' .. tostring(a:getBody() == nil or b:getBody() == nil) .. ' ' ..
        tostring(a:getArea() > 0 or b:getArea() > 0))
    end
    return true
  end, CONTACT_PRESOLVE)
  later:registerScriptHandler(function(contact)
    if not contact:getShapeA() or not contact:getShapeB() then unshaped = unshaped + 1 end
  end, CONTACT_POSTSOLVE)
  director:getEventDispatcher():addEventListenerWithFixedPriority(first, 1)
  director:getEventDispatcher():addEventListenerWithFixedPriority(later, 2)
end
steps[40] = function()
  release_print('taken: ' .. tostring(taken) .. ', read by the later one: ' .. readAfter .. ', solved after: ' ..
    solvedAfter .. ', separations: ' .. separations .. ', shapes left: ' .. #ball:getShapes() ..
    ', solved without shapes: ' .. unshaped)
end
)lua",
     {"read after: true true", "separated with one shape gone: true",
      "taken: true, read by the later one: 1, solved after: 0, separations: 1, shapes left: 0, solved without "
      "shapes: 0"}},
    // A world stepped by the script whose contact handler lets the world's scene go: the
    // world is held until its step ends, and then goes with its scene.
    {"a_contact_handler_lets_the_world_go_while_it_steps",
     R"lua(
local CONTACT_BEGIN = 53
local off, offWorld
local heard = 0
steps[1] = function()
  off = tp.Scene:createWithPhysics()
  off:retain() -- never run: the script alone holds it
  offWorld = off:getPhysicsWorld()
  offWorld:setAutoStep(false)
  local floor = tp.PhysicsBody:createEdgeBox({width = 400, height = 10})
  floor:setContactTestBitmask(0xFFFFFFFF)
  local fn = tp.Node:create()
  off:addChild(fn)
  fn:setPhysicsBody(floor)
  for i = 1, 3 do
    local drop = tp.PhysicsBody:createBox({width = 10, height = 10})
    drop:setContactTestBitmask(0xFFFFFFFF)
    local dn = tp.Node:create()
    dn:setPosition(20 * i, 12)
    off:addChild(dn)
    dn:setPhysicsBody(drop)
  end
  local listener = tp.EventListenerPhysicsContact:create()
  listener:registerScriptHandler(function()
    heard = heard + 1
    if not off then return true end
    off:removeAllChildren()
    off:release()
    off = nil
    collectgarbage()
    return true
  end, CONTACT_BEGIN)
  director:getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)
end
steps[2] = function()
  for i = 1, 60 do
    if not off then break end
    offWorld:step(1 / 60)
  end
  -- Gone with its scene: the value kept raises an error.
  local ok, message = pcall(offWorld.step, offWorld, 1 / 60)
  release_print('the stepped world let go: ' .. tostring(off == nil) .. ', heard: ' .. tostring(heard > 0) ..
    ', kept value: ' .. tostring(ok) .. ' ' .. tostring(message))
end
)lua",
     {"the stepped world let go: true, heard: true, kept value: false"}},
};

class CallbackLifetimesPhysics : public testing::TestWithParam<PhysicsCase>
{
};

TEST_P(CallbackLifetimesPhysics, TheMistakeIsToldAndTheFramesGoOn)
{
    const PhysicsCase& c = GetParam();
    expectEveryStepMade(writeBundle(std::string("callback_physics_") + c.name, physicsSteps(c.steps, 10)), c.said);
}

INSTANTIATE_TEST_SUITE_P(, CallbackLifetimesPhysics, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PhysicsCase>& info) { return std::string(info.param.name); });

} // namespace callback_lifetimes_physics
