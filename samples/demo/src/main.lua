-- A small game to copy: squares from a sprite sheet drift about, a click (or touch) on one
-- scores a point with a sound, the arrow keys move your square, Escape quits.
--
-- Make your own: copy this folder (src/main.lua, res/, config/) and run
--     build/game/linux/corvane_halder your_folder
-- The start-up runs `require 'main'`, that is this file, once the engine is ready.
-- docs/api in the build tree (build/docs/api/README.md) lists every class and method.

-- Logging. `print` is silent in this engine by design: games ship with their print calls
-- left in. `release_print` writes to the engine log (standard output) as "[LUA-print] ...".
local log = release_print

-- Errors. An error raised in a callback (update, touch, key, action) ends that callback
-- only; without this function the engine logs it once with its traceback and a headless
-- run ends with status 3. A game defines it to report errors its own way; whatever it
-- does, it must not raise itself.
function __G__TRACKBACK__(message)
    log("demo: error: " .. tostring(message) .. "\n" .. debug.traceback("", 2))
    return message
end

-- Handler kinds: native callbacks reach scripts through registerScriptHandler(function,
-- kind), and kinds are plain numbers. The ones used here:
local KIND = {
    KEY_PRESSED = 38,
    TOUCH_BEGAN = 40,
}

-- Key codes as the engine passes them to keyboard listeners.
local KEY = {
    -- Escape, which is also the layer keypad handler's "backClicked".
    ESCAPE = 7,
    LEFT = 159,
    RIGHT = 160,
    UP = 161,
    DOWN = 162,
}

local director = tp.Director:getInstance()
local size = director:getWinSize()

-- Paths are relative to the bundle folder.
local sheetFile = "res/demo_sheet.plist"
local soundFile = "res/blip.wav"
tp.SpriteFrameCache:getInstance():addSpriteFrames(sheetFile)
local audio = tp.SimpleAudioEngine:getInstance()
audio:preloadEffect(soundFile)

local scene = tp.Scene:create()
-- A gradient from the bottom colour up to the top one; colours are {r=, g=, b=, a=}
-- tables, points {x=, y=}, sizes {width=, height=}.
scene:addChild(tp.LayerGradient:create({ r = 24, g = 32, b = 72, a = 255 }, { r = 120, g = 40, b = 90, a = 255 },
    { x = 0, y = 1 }))

local score = 0
local label = tp.Label:createWithSystemFont("Score 0", "DejaVu Sans", 32)
label:setPosition(size.width / 2, size.height - 40)
scene:addChild(label, 2)

-- Objects made by create are autoreleased: they live while something holds them (a
-- parent node, a running action) and are freed at the end of the frame otherwise. An
-- object kept in a Lua variable for later frames needs retain now and release when done.
local pop = tp.Sequence:create(tp.ScaleTo:create(0.08, 2.8), tp.ScaleTo:create(0.12, 2.0))
pop:retain()

-- The drifting squares: each runs an action that repeats for ever.
local frames = { "demo_red.png", "demo_green.png", "demo_blue.png" }
local targets = {}
for i = 1, 6 do
    local sprite = tp.Sprite:createWithSpriteFrameName(frames[(i - 1) % #frames + 1])
    sprite:setScale(2.0)
    sprite:setPosition(size.width * i / 7, size.height * (0.3 + 0.08 * (i % 3)))
    local drift = tp.MoveBy:create(1.0 + 0.2 * i, { x = 0, y = 120 })
    -- Sequence takes any number of actions; reverse gives the way back.
    sprite:runAction(tp.RepeatForever:create(tp.Sequence:create(tp.EaseSineInOut:create(drift),
        tp.EaseSineInOut:create(drift:reverse()))))
    scene:addChild(sprite, 1)
    targets[#targets + 1] = sprite
end

-- Your square, moved by the arrow keys.
local player = tp.Sprite:createWithSpriteFrameName("demo_yellow.png")
player:setScale(2.0)
player:setPosition(size.width / 2, size.height * 0.15)
scene:addChild(player, 1)

local function contains(rect, point)
    return point.x >= rect.x and point.x <= rect.x + rect.width and point.y >= rect.y and point.y <= rect.y + rect.height
end

local function hit(sprite)
    score = score + 1
    label:setString("Score " .. score)
    sprite:runAction(pop:clone())
    audio:playEffect(soundFile)
end

-- A touch, or a click of the mouse: kind 40 is the touch began; returning true claims it.
local touches = tp.EventListenerTouchOneByOne:create()
touches:registerScriptHandler(function(touch, event)
    local at = touch:getLocation()
    for _, sprite in ipairs(targets) do
        if contains(sprite:getBoundingBox(), at) then
            hit(sprite)
            return true
        end
    end
    player:runAction(tp.MoveTo:create(0.3, at))
    return true
end, KIND.TOUCH_BEGAN)
scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(touches, scene)

-- Keys: the arrows step your square, Escape ends the program.
local steps = {
    [KEY.LEFT] = { x = -40, y = 0 },
    [KEY.RIGHT] = { x = 40, y = 0 },
    [KEY.UP] = { x = 0, y = 40 },
    [KEY.DOWN] = { x = 0, y = -40 },
}
local keys = tp.EventListenerKeyboard:create()
keys:registerScriptHandler(function(code, event)
    if code == KEY.ESCAPE then
        log("demo: bye")
        -- The director's end is "endToLua" in scripts: end is a Lua keyword.
        director:endToLua()
    elseif steps[code] then
        player:runAction(tp.MoveBy:create(0.1, steps[code]))
    end
end, KIND.KEY_PRESSED)
scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(keys, scene)

-- A per-frame update: the player wraps around the edges of the view.
scene:scheduleUpdateWithPriorityLua(function(dt)
    local x, y = player:getPosition()
    if x < 0 then player:setPositionX(size.width) elseif x > size.width then player:setPositionX(0) end
    if y < 0 then player:setPositionY(size.height) elseif y > size.height then player:setPositionY(0) end
end, 0)

-- Node events come as a name; "cleanup" is the last one, when the scene goes away.
scene:registerScriptHandler(function(event)
    if event == "cleanup" then pop:release() end
end)

director:runWithScene(scene)
log("demo: ready - click the squares, arrow keys move yours, Escape quits")
