// Composite actions built and driven by a script, read from the input: leaf actions (grid
// effects of any range among them) and containers over them (sequences, spawns, repeats,
// speeds, eases with any rate or period, targeted and reversed actions, clones, reverses, one
// inner action in several containers) run on node grids, stopped, stepped and updated by the
// script itself (after their end too), their inner actions set while they run, and the action
// manager stepped from a CallFunc. A CallFunc carries steps of its own (a length byte and that
// many bytes, taken when it is made), so the engine is called back into from inside its own
// walk. Each step is a byte and its operands:
//   0 make a leaf action of kind k into slot s     6 set a running container's inner action,
//   1 make a container of kind k over slot a(, b)     or a targeted action's node
//   2 clone or reverse slot a into slot s          7 add a node to the scene, remove it, or
//   3 run slot a on a node (held to the end)          empty its slot
//   4 stop: a node's actions, one action, or the   8 step the director's action manager, pause
//     action's own stop                               or resume a node's actions
//   5 the action's own step, update, start on a    9 collect garbage
//     node, or set its target                     10 draw a frame
// Every step is protected: a script's mistake may be refused with a Lua error or a log line,
// but must not crash, leak or touch freed memory.
#include "FuzzScriptSteps.h"

namespace {

const char kScript[] = R"(
local director = tp.Director:getInstance()
local nodes, actions = {}, {}
-- Actions run are held by the script to the input's end, as a game keeps the action it steps later.
local held = {}
local kNodes, kActions, kSteps = 4, 6, 160
local seq = fuzzSequence(kSteps)
local byte, callbackSteps = seq.byte, seq.callbackSteps
local scene

local function anyNode() return nodes[byte() % kNodes] end
local function anyAction() return actions[byte() % kActions] end
-- Rates and periods of any sign, 0 included.
local function signed() return (byte() - 128) / 32 end
local grid = {width = 2, height = 2}
local counts = {0, 1, 5, -3, 1073741823, 1073741824, 2147483647, -2147483648}
local function anyCount() return counts[byte() % #counts + 1] end

local leaves = {
    function(d) return tp.MoveBy:create(d, {x = 5, y = -5}) end,
    function(d) return tp.ScaleTo:create(d, 2) end,
    function(d) return tp.TintBy:create(d, -10, 20, 30) end,
    function(d) return tp.FadeTo:create(d, 0) end,
    function(d) return tp.RotateBy:create(d, 30) end,
    function(d) return tp.DelayTime:create(d) end,
    function()
        local run = callbackSteps()
        return tp.CallFunc:create(function() run() end)
    end,
    function(d) return tp.BezierBy:create(d, {{x = 0, y = 10}, {x = 10, y = 10}, {x = 10, y = 0}}) end,
    function(d) return tp.CatmullRomTo:create(d, {{x = 0, y = 0}, {x = 10, y = 0}, {x = 10, y = 10}}) end,
    function(d) return tp.JumpBy:create(d, {x = 4, y = 0}, 3, 2) end,
    -- Grid effects (the nodes are node grids) with ranges and counts out to the int range's ends.
    function(d) return tp.Shaky3D:create(d, grid, anyCount(), byte() % 2 == 0) end,
    function(d) return tp.ShakyTiles3D:create(d, grid, anyCount(), byte() % 2 == 0) end,
    function(d) return tp.ShatteredTiles3D:create(d, grid, anyCount(), byte() % 2 == 0) end,
    function(d) return tp.Waves3D:create(d, grid, byte(), 5):reverse() end,
    function() return tp.ReuseGrid:create(anyCount()) end,
    function(d) return tp.ActionTween:create(d, 'x', 0, 1) end,
}
local containers = {
    function(a, b) return tp.Sequence:create(a, b) end,
    function(a, b) return tp.Spawn:create(a, b) end,
    function(a) return tp.Repeat:create(a, byte() % 4) end,
    function(a) return tp.RepeatForever:create(a) end,
    function(a) return tp.Speed:create(a, signed()) end,
    function(a) return tp.EaseIn:create(a, signed()) end,
    function(a) return tp.EaseElasticIn:create(a, signed()) end,
    function(a) return tp.EaseBackInOut:create(a) end,
    function(a) return tp.EaseBounceOut:create(a) end,
    function(a) return tp.TargetedAction:create(anyNode(), a) end,
    function(a) return tp.ReverseTime:create(a) end,
    function(a) return tp.EaseBezierAction:create(a) end,
}

local ops = {
    [0] = function()
        local s, kind = byte() % kActions, byte() % #leaves + 1
        actions[s] = leaves[kind]((byte() % 4) * 0.1)
    end,
    function()
        local s, kind, a, b = byte() % kActions, byte() % #containers + 1, anyAction(), anyAction()
        if a then actions[s] = containers[kind](a, b or a) end
    end,
    function()
        local s, a = byte() % kActions, anyAction()
        if not a then return end
        if byte() % 2 == 0 then actions[s] = a:clone() else actions[s] = a:reverse() end
    end,
    function()
        local n, a = anyNode(), anyAction()
        if n and a then
            n:runAction(a)
            a:retain()
            held[#held + 1] = a
        end
    end,
    function()
        local n, how, a = anyNode(), byte() % 3, anyAction()
        if how == 0 and n then n:stopAllActions()
        elseif how == 1 and n and a then n:stopAction(a)
        elseif a then a:stop() end
    end,
    function()
        local a, how, n = anyAction(), byte() % 4, anyNode()
        if not a then return end
        if how == 0 then a:step(byte() / 256)
        elseif how == 1 then a:update(signed())
        elseif how == 2 and n then a:startWithTarget(n)
        elseif n then a:setTarget(n) end
    end,
    function()
        local c, a = anyAction(), anyAction()
        if not (c and a) then return end
        if c.setInnerAction then c:setInnerAction(a)
        elseif c.setForcedTarget then c:setForcedTarget(anyNode()) end
    end,
    function()
        local s, how = byte() % kNodes, byte() % 3
        if how == 0 then
            nodes[s] = tp.NodeGrid:create()
            scene:addChild(nodes[s])
        elseif how == 1 and nodes[s] then
            nodes[s]:removeFromParent()
        else
            nodes[s] = nil
        end
    end,
    function()
        local how, n = byte() % 3, anyNode()
        if how == 0 then director:getActionManager():update(byte() / 256)
        elseif how == 1 and n then n:pause()
        elseif n then n:resume() end
    end,
    function() collectgarbage() end,
    function() end, -- a frame: the caller returns to draw it
}
seq.setOps(ops, 10) -- 10 draws a frame

function fuzzBegin(input)
    seq.begin(input)
    actions = {}
    scene = tp.Scene:create()
    director:replaceScene(scene)
    nodes = {}
    for i = 0, kNodes - 1 do
        nodes[i] = tp.NodeGrid:create()
        scene:addChild(nodes[i])
    end
end

fuzzSteps = seq.steps

function fuzzEnd()
    seq.finish()
    for _, a in ipairs(held) do a:release() end
    nodes, actions, held = {}, {}, {}
    director:replaceScene(tp.Scene:create())
end
)";

} // namespace

TALP_FUZZ_SCRIPT_TARGET(kScript, 0)
