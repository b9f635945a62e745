// Stateful script sequences on a running scene, read from the input: objects are made into
// slots, then called on in any order, with frames drawn between the steps. The callbacks the
// steps install (action calls, per-frame updates, scheduled functions, event listeners, node
// event handlers) read further steps from the input themselves, so the engine is called back
// into from inside its own frames, steps and lifecycle walks. Each step is a byte and its
// operands:
//   0 make a node of kind k into slot s          10 schedule a script function, or unschedule one
//   1 add slot c to slot p with a z-order        11 add a custom listener to a node, or dispatch
//   2 remove a node from its parent (cleanup?)   12 register a node event handler
//   3 remove all children of a node (cleanup?)   13 push, replace or pop a scene, or take the
//   4 set a node's parent by hand                   running scene into a slot
//   5 make an action of kind k into action slot  14 collect garbage
//   6 run an action slot on a node (one action   15 draw a frame
//     on two nodes included)                     16 take a node's parent, scene or first child
//   7 stop a node's actions, one action or by       into a slot
//     tag                                        17 change a node's z-order, colour or
//   8 clean a node up                               visibility, or resume it by hand
//   9 schedule or unschedule a node's update     18 empty a slot or copy one to another
// Every step is protected: a script's mistake may be refused with a Lua error or a log line,
// but must not crash, leak or touch freed memory.
#include "FuzzScriptSteps.h"

namespace {

const char kScript[] = R"(
local director = tp.Director:getInstance()
local scheduler = director:getScheduler()
local dispatcher = director:getEventDispatcher()

local pushed = 0
local nodes, actions, entries = {}, {}, {}
local kNodes, kActions, kSteps = 8, 4, 160
local seq = fuzzSequence(kSteps)
local byte, callback = seq.byte, seq.callback
local function anyNode() return nodes[byte() % kNodes] end

local nodeMakers = {
    function() return tp.Node:create() end,
    function() return tp.Scene:create() end,
    function() return tp.Layer:create() end,
    function() return tp.LayerColor:create({r = 255, g = 0, b = 0, a = 255}, 8, 8) end,
    function() return tp.NodeGrid:create() end,
    function() return tp.Camera:create() end,
    function() return tp.AmbientLight:create({r = 10, g = 20, b = 30}) end,
    function() return tp.Sprite:create() end,
}
local function callFunc() return tp.CallFunc:create(function() callback() end) end
local actionMakers = {
    function() return tp.RotateBy:create(0.2, 10) end,
    function() return tp.FadeTo:create(0.3, 0) end,
    function() return tp.RepeatForever:create(tp.RotateBy:create(0.1, 5)) end,
    function() return tp.Sequence:create(tp.DelayTime:create(0.1), callFunc()) end,
    function() return tp.RepeatForever:create(tp.Sequence:create(tp.DelayTime:create(0.1), callFunc())) end,
    function() return callFunc() end,
    function() return tp.Waves3D:create(0.3, {width = 2, height = 2}, 1, 2) end,
    function() return tp.Spawn:create(tp.MoveBy:create(0.2, {x = 1, y = 1}), callFunc()) end,
    function() return tp.Sequence:create(tp.TintTo:create(0.1, 1, 2, 3), tp.RemoveSelf:create()) end,
}

local ops = {
    [0] = function()
        local s, kind = byte() % kNodes, byte() % #nodeMakers + 1
        nodes[s] = nodeMakers[kind]()
    end,
    function()
        local parent, child, z = anyNode(), anyNode(), byte() % 5 - 2
        if parent and child then parent:addChild(child, z) end
    end,
    function()
        local n, cleanup = anyNode(), byte() % 2 == 0
        if n then n:removeFromParent(cleanup) end
    end,
    function()
        local n, cleanup = anyNode(), byte() % 2 == 0
        if n then n:removeAllChildren(cleanup) end
    end,
    function()
        local n, parent = anyNode(), anyNode()
        if n and parent then n:setParent(parent) end
    end,
    function()
        local s, kind = byte() % kActions, byte() % #actionMakers + 1
        actions[s] = actionMakers[kind]()
    end,
    function()
        local n, a = anyNode(), actions[byte() % kActions]
        if n and a then n:runAction(a) end
    end,
    function()
        local n, how, a = anyNode(), byte() % 3, actions[byte() % kActions]
        if not n then return end
        if how == 0 then n:stopAllActions() elseif how == 1 and a then n:stopAction(a) else n:stopActionByTag(-1) end
    end,
    function()
        local n = anyNode()
        if n then n:cleanup() end
    end,
    function()
        local n = anyNode()
        if not n then return end
        if byte() % 2 == 0 then n:scheduleUpdateWithPriorityLua(function() callback() end, 0) else n:unscheduleUpdate() end
    end,
    function()
        local i = byte() % 4
        if entries[i] then
            scheduler:unscheduleScriptEntry(entries[i])
            entries[i] = nil
        else
            entries[i] = scheduler:scheduleScriptFunc(function() callback() end, (byte() % 3) * 0.05, false)
        end
    end,
    function()
        local n = anyNode()
        if byte() % 2 == 0 and n then
            local l = tp.EventListenerCustom:create('fuzz', function() callback() end)
            dispatcher:addEventListenerWithSceneGraphPriority(l, n)
        else
            dispatcher:dispatchEvent(tp.EventCustom:new('fuzz'))
        end
    end,
    function()
        local n = anyNode()
        if n then n:registerScriptHandler(function() callback() end) end
    end,
    function()
        local how, s = byte() % 4, byte() % kNodes
        local scene = nodes[s]
        if how == 0 and scene then
            director:pushScene(scene)
            pushed = pushed + 1
        elseif how == 1 and scene then
            director:replaceScene(scene)
        elseif how == 2 and pushed > 0 then
            -- Never the last scene: that ends the program.
            director:popScene()
            pushed = pushed - 1
        else
            nodes[s] = director:getRunningScene()
        end
    end,
    function() collectgarbage() end,
    function() end, -- a frame: the caller returns to draw it
    function()
        local n, how, s = anyNode(), byte() % 3, byte() % kNodes
        if not n then return end
        if how == 0 then nodes[s] = n:getParent()
        elseif how == 1 then nodes[s] = n:getScene()
        else nodes[s] = n:getChildren()[1] end
    end,
    function()
        local n, how = anyNode(), byte() % 4
        if not n then return end
        if how == 0 then n:setLocalZOrder(byte() % 5 - 2)
        elseif how == 1 then n:setCascadeColorEnabled(true) n:setColor({r = byte(), g = 0, b = 0})
        elseif how == 2 then n:setVisible(byte() % 2 == 0)
        else n:resume() end
    end,
    function()
        local s, t = byte() % kNodes, byte()
        if t >= 128 then nodes[t % kNodes] = nodes[s] else nodes[s] = nil end
    end,
}
seq.setOps(ops, 15) -- 15 draws a frame

function fuzzBegin(input)
    seq.begin(input)
    pushed = 0
    nodes, actions, entries = {}, {}, {}
    local scene = tp.Scene:create()
    director:replaceScene(scene)
    nodes[0] = scene
end

fuzzSteps = seq.steps

-- Lets go of everything the input made: its timers, the scenes it pushed and its slots.
function fuzzEnd()
    for _, entry in pairs(entries) do pcall(function() scheduler:unscheduleScriptEntry(entry) end) end
    seq.finish()
    nodes, actions, entries = {}, {}, {}
    pcall(function() director:popToRootScene() end)
    director:replaceScene(tp.Scene:create())
    pcall(function() dispatcher:removeCustomEventListeners('fuzz') end)
end
)";

} // namespace

TALP_FUZZ_SCRIPT_TARGET(kScript, 0)
