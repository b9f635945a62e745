// Stateful script sequences over physics, read from the input: nodes with bodies, shapes and
// joints are made into slots on a scene with physics, then changed in any order with frames
// drawn between the steps. Contact listeners and world queries read further steps from the
// input themselves, so bodies, shapes and joints are added and removed, bodies handed between
// nodes and made static, and the world's own scene let go, from inside the world's step. Each
// step is a byte and its operands:
//   0 make a node carrying a body of kind k in slot s   8 a new scene with physics, the old one
//   1 hand slot b's body to slot n's node                 held (or let go) by the script
//   2 make a joint of kind k between two bodies with     9 step a held scene's world by hand,
//     numbers from the input, added to the world           or change the running world's settings
//     (or not)                                          10 move, turn or scale a node (numbers
//   3 remove, disable, enable or re-add a joint            from the input)
//   4 remove a body from its world, a node from its     11 a joint's setter with a number
//     parent, or a node's components                     12 collect garbage
//   5 a body's switches: dynamic, rotation, mass,        13 draw a frame
//     moment, velocity, enabled, offsets                 14 empty a slot or copy one to another
//   6 add a shape to a body or remove shapes             15 a world query whose handler takes steps
//   7 a contact listener whose handlers take steps
// Every step is protected: a script's mistake may be refused with a Lua error or a log line,
// but must not crash, abort in the physics library, leak or touch freed memory.
#include "FuzzScriptSteps.h"

namespace {

const char kScript[] = R"(
local director = tp.Director:getInstance()

local kSlots, kSteps = 8, 200
local seq = fuzzSequence(kSteps)
local byte, callback, callbackSteps = seq.byte, seq.callback, seq.callbackSteps
local nodes, bodies, joints, held, listeners = {}, {}, {}, {}, {}
local scene, world

-- Numbers the input picks: ordinary ones and those the library cannot take.
local numbers = {0, 1, -1, 0.5, 10, -30, 90, 1000, 1e30, -1e30, math.huge, -math.huge, 0 / 0, 1e-30}
local function number()
    local b = byte()
    if b < 128 then return b - 64 end
    return numbers[b % #numbers + 1]
end
local function point() return {x = number(), y = number()} end
local function near() return {x = byte() % 200, y = byte() % 200} end
local function body() return bodies[byte() % kSlots] end
local function node() return nodes[byte() % kSlots] end
local function joint() return joints[byte() % kSlots] end
local function size() return {width = byte() % 40, height = byte() % 40} end

local bodyMakers = {
    function() return tp.PhysicsBody:createBox(size()) end,
    function() return tp.PhysicsBody:createCircle(byte() % 20) end,
    function() return tp.PhysicsBody:createEdgeBox(size()) end,
    function() return tp.PhysicsBody:createEdgeSegment(near(), near()) end,
    function() return tp.PhysicsBody:createPolygon({near(), near(), near()}) end,
    function() return tp.PhysicsBody:create() end,
}

local jointMakers = {
    function(a, b) return tp.PhysicsJointFixed:construct(a, b, point()) end,
    function(a, b) return tp.PhysicsJointPin:construct(a, b, point()) end,
    function(a, b) return tp.PhysicsJointPin:construct(a, b, point(), point()) end,
    function(a, b) return tp.PhysicsJointLimit:construct(a, b, point(), point()) end,
    function(a, b) return tp.PhysicsJointLimit:construct(a, b, point(), point(), number(), number()) end,
    function(a, b) return tp.PhysicsJointDistance:construct(a, b, point(), point()) end,
    function(a, b) return tp.PhysicsJointSpring:construct(a, b, point(), point(), number(), number()) end,
    function(a, b) return tp.PhysicsJointGroove:construct(a, b, point(), point(), point()) end,
    function(a, b) return tp.PhysicsJointRotarySpring:construct(a, b, number(), number()) end,
    function(a, b) return tp.PhysicsJointRotaryLimit:construct(a, b, number(), number()) end,
    function(a, b) return tp.PhysicsJointRatchet:construct(a, b, number(), number()) end,
    function(a, b) return tp.PhysicsJointGear:construct(a, b, number(), number()) end,
    function(a, b) return tp.PhysicsJointMotor:construct(a, b, number()) end,
}

local jointSetters = {'setMin', 'setMax', 'setDistance', 'setRestLength', 'setStiffness', 'setDamping',
    'setRestAngle', 'setAngle', 'setPhase', 'setRatchet', 'setRatio', 'setRate', 'setMaxForce'}
local jointPointSetters = {'setAnchr1', 'setAnchr2', 'setGrooveA', 'setGrooveB'}

-- A scene with physics, made the running one; the one before is held when asked.
local function newScene(hold)
    if hold and scene then
        scene:retain()
        held[#held + 1] = scene
    end
    scene = tp.Scene:createWithPhysics()
    world = scene:getPhysicsWorld()
    director:replaceScene(scene)
end

local function letGo(i)
    local s = table.remove(held, i)
    if s then s:release() end
end

local ops = {
    [0] = function()
        local s, kind = byte() % kSlots, byte() % #bodyMakers + 1
        local n = tp.Node:create()
        n:setPosition(near())
        n:setContentSize(size())
        local b = bodyMakers[kind]()
        if b then
            b:setContactTestBitmask(byte() % 2 == 0 and -1 or 0)
            n:setPhysicsBody(b)
        end
        scene:addChild(n)
        nodes[s], bodies[s] = n, b
    end,
    function()
        local b, n = body(), node()
        if b and n then n:setPhysicsBody(b) end
    end,
    function()
        local a, b, kind = body(), body(), byte() % #jointMakers + 1
        if not a or not b then return end
        local j = jointMakers[kind](a, b)
        if j then
            joints[byte() % kSlots] = j
            if byte() % 4 ~= 0 then world:addJoint(j) end
        end
    end,
    function()
        local j, how = joint(), byte() % 5
        if not j then return end
        if how == 0 then
            local w = j:getWorld()
            if w then w:removeJoint(j, byte() % 2 == 0) end
        elseif how == 1 then j:removeFormWorld()
        elseif how == 2 then j:setEnable(byte() % 2 == 0)
        elseif how == 3 then world:addJoint(j)
        else j:setCollisionEnable(byte() % 2 == 0) end
    end,
    function()
        local how = byte() % 4
        if how == 0 then local b = body() if b then world:removeBody(b) end
        elseif how == 1 then local n = node() if n then n:removeFromParent() end
        elseif how == 2 then local n = node() if n then n:removeAllComponents() end
        else local n, p = node(), node() if n and p and n ~= p then n:removeFromParent() p:addChild(n) end end
    end,
    function()
        local b, how = body(), byte() % 8
        if not b then return end
        if how == 0 then b:setDynamic(byte() % 2 == 0)
        elseif how == 1 then b:setRotationEnable(byte() % 2 == 0)
        elseif how == 2 then b:setMass(number())
        elseif how == 3 then b:setMoment(number())
        elseif how == 4 then b:setVelocity(point()) b:setAngularVelocity(number())
        elseif how == 5 then b:setEnabled(byte() % 2 == 0)
        elseif how == 6 then b:setPositionOffset(point()) b:setRotationOffset(number())
        else b:applyImpulse(point()) b:applyTorque(number()) end
    end,
    function()
        local b, how = body(), byte() % 4
        if not b then return end
        if how == 0 then b:addShape(tp.PhysicsShapeCircle:create(number()))
        elseif how == 1 then b:addShape(tp.PhysicsShapeBox:create(size()))
        elseif how == 2 then b:removeShape(b:getFirstShape())
        else b:removeAllShapes() end
    end,
    function()
        local listener = tp.EventListenerPhysicsContact:create()
        for kind = 53, 56 do
            local steps = callbackSteps()
            listener:registerScriptHandler(function() steps() return byte() % 4 ~= 0 end, kind)
        end
        director:getEventDispatcher():addEventListenerWithFixedPriority(listener, byte() % 3 + 1)
        listeners[#listeners + 1] = listener
    end,
    function()
        local how = byte() % 3
        if how == 0 then newScene(true)
        elseif how == 1 then newScene(false)
        else letGo(byte() % 4 + 1) end
    end,
    function()
        local how = byte() % 5
        local s = held[byte() % 4 + 1]
        if how == 0 and s then
            local w = s:getPhysicsWorld()
            w:setAutoStep(false)
            for _ = 1, byte() % 4 + 1 do w:step(1 / 60) end
        elseif how == 1 then world:setGravity(point())
        elseif how == 2 then world:setSpeed(number())
        elseif how == 3 then world:setSubsteps(byte() % 4) world:setUpdateRate(byte() % 3)
        else world:setFixedUpdateRate(byte() % 3 * 30) end
    end,
    function()
        local n, how = node(), byte() % 4
        if not n then return end
        if how == 0 then n:setPosition(point())
        elseif how == 1 then n:setRotation(number())
        elseif how == 2 then n:setScale(number())
        else n:setAnchorPoint({x = byte() % 3 * 0.5, y = 0}) end
    end,
    function()
        local j = joint()
        if not j then return end
        local name = jointSetters[byte() % #jointSetters + 1]
        if byte() % 2 == 0 then name = jointPointSetters[byte() % #jointPointSetters + 1] end
        local f = j[name]
        if f then
            if name:find('Anchr') or name:find('Groove') then f(j, point()) else f(j, number()) end
        end
    end,
    function() collectgarbage() end,
    function() end, -- a frame: the caller returns to draw it
    function()
        local s, t = byte() % kSlots, byte()
        local from = t % kSlots
        if t >= 128 then
            nodes[from], bodies[from], joints[from] = nodes[s], bodies[s], joints[s]
        else
            nodes[s], bodies[s], joints[s] = nil, nil, nil
        end
    end,
    function()
        local steps, how = callbackSteps(), byte() % 3
        local function handler() steps() return byte() % 2 == 0 end
        if how == 0 then world:queryPoint(handler, near())
        elseif how == 1 then world:queryRect(handler, {x = 0, y = 0, width = byte(), height = byte()})
        else world:rayCast(handler, near(), near()) end
    end,
}
seq.setOps(ops, 13) -- 13 draws a frame

function fuzzBegin(input)
    seq.begin(input)
    nodes, bodies, joints = {}, {}, {}
    newScene(false)
end

fuzzSteps = seq.steps

-- Lets go of everything the input made.
function fuzzEnd()
    seq.finish()
    nodes, bodies, joints = {}, {}, {}
    while #held > 0 do letGo(1) end
    for _, listener in ipairs(listeners) do director:getEventDispatcher():removeEventListener(listener) end
    listeners = {}
    director:replaceScene(tp.Scene:create())
    scene, world = nil, nil
end
)";

} // namespace

TALP_FUZZ_SCRIPT_TARGET(kScript, 0)
