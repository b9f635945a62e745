// Stateful script sequences over render textures, screen captures and scene transitions, read
// from the input, with frames drawn between the steps: textures begun and ended in any order and
// across frames, drawn into, saved and let go; captures asked for from captures' completions;
// transitions of every kind run, replaced, pushed over, popped, finished and nested. Save
// callbacks, capture completions and scene event handlers carry steps of their own (a length
// byte and that many bytes). Each step is a byte and its operands:
//   0 make a render texture into slot s              8 make a transition of kind k from slot t
//   1 begin slot s: plain, with a clear, a clear,       to scene slot s into slot t
//     a depth clear                                  9 replace, push or pop to a scene or
//   2 end slot s                                        transition slot, or pop to the root
//   3 draw a layer or the running scene into the    10 finish or hide-out-show-in a transition
//     open textures                                 11 add a texture to the running scene, or
//   4 save slot s, with a callback or without          remove it
//   5 let go of slot s                              12 auto draw on a texture, with a child
//   6 capture the screen, with a completion        13 collect garbage
//   7 make a scene into scene slot s               14 draw a frame
// Every step is protected: a script's mistake may be refused with a Lua error or a log line,
// but must not crash, leak or touch freed memory.
#include "FuzzScriptSteps.h"

namespace {

const char kScript[] = R"(
local director = tp.Director:getInstance()

local pushed = 0
local textures, scenes = {}, {}
local kTextures, kScenes, kSteps = 4, 4, 160
local seq = fuzzSequence(kSteps)
local byte, callbackSteps = seq.byte, seq.callbackSteps

local transitions = {
    'TransitionScene', 'TransitionRotoZoom', 'TransitionJumpZoom', 'TransitionMoveInL', 'TransitionMoveInR',
    'TransitionMoveInT', 'TransitionMoveInB', 'TransitionSlideInL', 'TransitionSlideInR', 'TransitionSlideInB',
    'TransitionSlideInT', 'TransitionShrinkGrow', 'TransitionFlipX', 'TransitionFlipY', 'TransitionFlipAngular',
    'TransitionZoomFlipX', 'TransitionZoomFlipY', 'TransitionZoomFlipAngular', 'TransitionFade',
    'TransitionCrossFade', 'TransitionTurnOffTiles', 'TransitionSplitCols', 'TransitionSplitRows',
    'TransitionFadeTR', 'TransitionFadeBL', 'TransitionFadeUp', 'TransitionFadeDown', 'TransitionProgress',
    'TransitionProgressRadialCCW', 'TransitionProgressRadialCW', 'TransitionProgressHorizontal',
    'TransitionProgressVertical', 'TransitionProgressInOut', 'TransitionProgressOutIn',
}
local layer

-- The textures are the script's own (retained) until it lets them go; scenes live while the
-- director or a transition holds them.
local function texture() return textures[byte() % kTextures] end
local function scene() return scenes[byte() % kScenes] end
local function letGo(s)
    if textures[s] then textures[s]:release() end
    textures[s] = nil
end

local ops = {
    [0] = function()
        local s, size = byte() % kTextures, byte() % 64 + 1
        letGo(s)
        local t = tp.RenderTexture:create(size, size)
        t:retain()
        textures[s] = t
    end,
    function()
        local t, how = texture(), byte() % 4
        if not t then return end
        if how == 0 then t:begin()
        elseif how == 1 then t:beginWithClear(1, 0, 0, 1)
        elseif how == 2 then t:clear(0, 1, 0, 1)
        else t:clearDepth(1) end
    end,
    function()
        local t = texture()
        if t then t:endToLua() end
    end,
    function()
        if byte() % 2 == 0 then
            if not layer then
                layer = tp.LayerColor:create({r = 0, g = 0, b = 255, a = 255}, 16, 16)
                layer:retain()
            end
            layer:visit()
        else
            director:getRunningScene():visit()
        end
    end,
    function()
        local t, with = texture(), byte() % 2 == 0
        if not t then return end
        if with then t:saveToFile('fuzz-rt.png', true, callbackSteps()) else t:saveToFile('fuzz-rt.jpg') end
    end,
    function() letGo(byte() % kTextures) end,
    function()
        local steps = byte() % 2 == 0 and callbackSteps() or nil
        tp.utils:captureScreen(function() if steps then steps() end end, 'fuzz-capture.png')
    end,
    function()
        local s = byte() % kScenes
        local made = tp.Scene:create()
        made:addChild(tp.LayerColor:create({r = 255, g = 0, b = 0, a = 255}, 8, 8))
        if byte() % 2 == 0 then made:registerScriptHandler(callbackSteps()) end
        scenes[s] = made
    end,
    function()
        local k, s, into = byte() % #transitions + 1, scene(), byte() % kScenes
        if s then scenes[into] = tp[transitions[k]]:create((byte() % 4) * 0.1, s) end
    end,
    function()
        local how, s = byte() % 4, scene()
        if how == 0 and s then
            director:pushScene(s)
            pushed = pushed + 1
        elseif how == 1 and s then
            director:replaceScene(s)
        elseif how == 2 and pushed > 0 then
            -- Never the last scene: that ends the program.
            director:popScene()
            pushed = pushed - 1
        elseif how == 3 then
            director:popToRootScene()
            pushed = 0
        end
    end,
    function()
        local s = scene()
        if not s or not s.finish then return end
        if byte() % 2 == 0 then s:finish() else s:hideOutShowIn() end
    end,
    function()
        local t = texture()
        if not t then return end
        if byte() % 2 == 0 then director:getRunningScene():addChild(t) else t:removeFromParent() end
    end,
    function()
        local t = texture()
        if not t then return end
        t:setAutoDraw(byte() % 2 == 0)
        t:addChild(tp.LayerColor:create({r = 0, g = 255, b = 0, a = 255}, 4, 4))
    end,
    function() collectgarbage() end,
    function() end, -- a frame: the caller returns to draw it
}
seq.setOps(ops, 14) -- 14 draws a frame

function fuzzBegin(input)
    seq.begin(input)
    pushed = 0
    scenes = {}
    local first = tp.Scene:create()
    director:replaceScene(first)
    scenes[0] = first
end

fuzzSteps = seq.steps

-- Lets go of everything the input made: its textures, the scenes it pushed and its slots.
function fuzzEnd()
    seq.finish()
    for s = 0, kTextures - 1 do
        if textures[s] then pcall(function() textures[s]:removeFromParent() end) end
        letGo(s)
    end
    scenes = {}
    if layer then layer:release() end
    layer = nil
    pcall(function() director:popToRootScene() end)
    director:replaceScene(tp.Scene:create())
end
)";

} // namespace

TALP_FUZZ_SCRIPT_TARGET(kScript, 6)
