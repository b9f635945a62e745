-- The demo bundle's entry script, run by the start-up through require 'main'.
-- Scripts cannot build scenes yet, so the program keeps showing its built-in scene.

-- print is silent in this build; release_print reaches the log.
local say = release_print or print

local function check(name)
    local ok, mod = pcall(require, name)
    return ok and type(mod) == "table", mod
end

say("demo: main.lua started")
say("demo: engine " .. tostring(TALP_ENGINE_VERSION) .. ", version " .. tostring(getVersionName and getVersionName()))
say("demo: 64-bit " .. tostring(USE_ARM64) .. ", writable folder " .. tostring(WRITABLEPATH))

local names = { "cjson", "zlib", "pack", "lfs", "lsqlite3", "pb", "lpeg", "sproto.core" }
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
say("demo: main.lua done")
