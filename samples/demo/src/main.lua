-- The demo bundle's entry script, run by the start-up through require 'main'.
-- It reports what the runtime offers, then builds and runs its scene.

-- print is silent in this build; release_print reaches the log.
local say = release_print or print

local function check(name)
    local ok, mod = pcall(require, name)
    return ok and type(mod) == "table", mod
end

say("demo: main.lua started")
say("demo: engine " .. tostring(TALP_ENGINE_VERSION) .. ", version " .. tostring(getVersionName and getVersionName()))
say("demo: 64-bit " .. tostring(USE_ARM64) .. ", writable folder " .. tostring(WRITABLEPATH))

local names = { "cjson", "zlib", "pack", "lfs", "lsqlite3", "unqlite", "pb", "lpeg", "sproto.core" }
local loaded, missing = {}, {}
for _, name in ipairs(names) do
    if check(name) then
        loaded[#loaded + 1] = name
    else
        missing[#missing + 1] = name
    end
end
say("demo: modules " .. table.concat(loaded, " "))
if #missing > 0 then
    say("demo: modules missing " .. table.concat(missing, " "))
end

local cjson = require "cjson"
local settings = cjson.decode('{"title":"demo","size":[960,640]}')
say("demo: " .. settings.title .. " " .. settings.size[1] .. "x" .. settings.size[2])

say("demo: handler manager " .. type(ScriptHandlerMgr) .. ", platform bridge " .. type(LuaObjcBridge))
-- The scene: a gradient sky and a row of tiles that step up towards the right.
local director = tp.Director:getInstance()
local size = director:getWinSize()
local scene = tp.Scene:create()
scene:setName("demo")
scene:addChild(tp.LayerGradient:create({ r = 24, g = 32, b = 72, a = 255 }, { r = 120, g = 40, b = 90, a = 255 },
    { x = 0, y = 1 }))

local count = 8
local gap = size.width / (count + 1)
for i = 1, count do
    local shade = (i - 1) / (count - 1)
    local tile = tp.LayerColor:create({ r = 255, g = math.floor(80 + 150 * shade), b = math.floor(40 + 60 * (1 - shade)), a = 255 },
        gap * 0.7, gap * 0.7)
    tile:setPosition(gap * i - gap * 0.35, size.height * 0.25 + (i - 1) * gap * 0.3)
    scene:addChild(tile, 1, i)
end
say("demo: scene of " .. scene:getChildrenCount() .. " children, window " .. size.width .. "x" .. size.height)

if director:getRunningScene() then
    director:replaceScene(scene)
else
    director:runWithScene(scene)
end
say("demo: main.lua done")
