// Calls from scripts into the engine's and the game's classes with arguments of any kind and
// count, read from the input: the generated bindings, the hand-written ones and the game's
// own. Each step is a byte and its operands:
//   0 call function f of class c with up to six arguments (constants, objects made earlier
//     or class tables), as a method of a slot's object or of the class; a userdata it returns
//     goes to a slot
//   1 call method m of the object in slot s, of its own class and bases, the same way
//   2 empty slot s        3 collect garbage
// Every call is protected: a binding may refuse anything with a Lua error, but must not
// crash, hang, leak or read freed memory. Classes and functions that leave the process
// (files written or removed, sockets, the end of the program, sounds) are not called.
#include "FuzzStartup.h"

#include "talp/foundation/ReleasePool.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

const char kSetup[] = R"(
local skipClass = {}
for _, name in ipairs({'FileUtils', 'UserDefault', 'Application', 'Console', 'HTTPRequest', 'XMLHttpRequest',
    'WebSocket', 'Downloader', 'AssetsManager', 'AssetsManagerEx', 'EventListenerAssetsManagerEx', 'zqSocket',
    'zqFunction', 'zqRes', 'AudioEngine', 'SimpleAudioEngine', 'AudioProfile', 'WebView', 'VideoPlayer', 'Store',
    'UIEditBox', 'EditBox', 'Device', 'Scheduler', 'ActionManager', 'EventDispatcher', 'ScriptHandlerMgr',
    'Director', 'GLView', 'GLViewImpl', 'Controller', 'Stats', 'Configuration'}) do
    skipClass[name] = true
end
-- Names that write or remove files, end the program or block.
local function skipped(name)
    return name:find('^__') or name:find('[Ww]rite') or name:find('[Rr]emove[A-Z]*[Ff]ile') or
        name:find('[Dd]irectory') or name:find('[Ss]ave') or name:find('[Cc]apture') or name:find('^end') or
        name:find('[Ee]xit') or name:find('[Rr]estart') or name:find('[Ss]leep') or name:find('[Ll]oop') or
        name:find('[Dd]ownload') or name:find('[Uu]nzip') or name:find('[Ss]hell') or name:find('[Rr]ename') or
        name == 'purgeCachedData' or name == 'destroyInstance' or name == 'release' or name == 'delete'
end

local modules = {'tp', 'tpui', 'tpexp', 'tps', 'sp', 'tp3d', 'tpext', 'tpfilters', 'tpbuilder', 'tpcsloader',
    'tpassets', 'physics'}
local classes = {}
local function addClass(name, t)
    if type(t) ~= 'table' or skipClass[name:match('[^.]+$')] then return end
    local names, seen = {}, {}
    local at, depth = t, 0
    while type(at) == 'table' and depth < 16 do
        for k, v in pairs(at) do
            if type(k) == 'string' and type(v) == 'function' and not seen[k] and not skipped(k) then
                seen[k] = true
                names[#names + 1] = k
            end
        end
        local mt = getmetatable(at)
        at = type(mt) == 'table' and rawget(mt, '__index') or nil
        depth = depth + 1
    end
    if #names == 0 then return end
    table.sort(names)
    classes[#classes + 1] = {name = name, t = t, names = names}
end
for _, m in ipairs(modules) do
    local t = rawget(_G, m)
    if type(t) == 'table' then
        local keys = {}
        for k, v in pairs(t) do
            if type(k) == 'string' and type(v) == 'table' then keys[#keys + 1] = k end
        end
        table.sort(keys)
        for _, k in ipairs(keys) do addClass(m .. '.' .. k, t[k]) end
    end
end
for _, name in ipairs({'zqByteStream', 'zqInputListener', 'kestmap', 'kestmaptile', 'zqMap', 'pathFinder',
    'zqKsSprite'}) do
    addClass(name, rawget(_G, name))
end
table.sort(classes, function(a, b) return a.name < b.name end)
fuzzClasses = classes
fuzzSkipped = skipped
-- Objects of the classes left out, by their metatables, so a method call on one is passed over.
fuzzSkippedType = {}
for name in pairs(skipClass) do
    for _, m in ipairs(modules) do
        local mt = debug.getregistry()[m .. '.' .. name]
        if type(mt) == 'table' then fuzzSkippedType[mt] = true end
    end
end
)";

const char kScript[] = R"(
local data = ...
local classes = fuzzClasses
local pos = 0
local function byte()
    pos = pos + 1
    return data:byte(pos) or 0
end

local slots = {}
local constants = {nil, 0, 1, -1, 2, 7, 0.5, -0.5, 2 ^ 31, 2 ^ 32, 2 ^ 40, 2 ^ 63, -2 ^ 63, 0 / 0, 1 / 0, -1 / 0,
    '', 'x', 'res/none.png', string.rep('ab', 40), '0', '1e999', true, false, {}, {x = 1, y = 2},
    {width = 4, height = 4}, {x = 1, y = 2, width = 3, height = 4}, {r = 1, g = 2, b = 3, a = 4}, {1, 2, 3, 4},
    {{x = 1, y = 1}, {x = 2, y = 3}}, {1, 2 ^ 40, 0 / 0}, function() return true end, function() error('x') end}
local function argument()
    local b = byte()
    if b >= 240 then return slots[b % 8] end
    if b >= 232 then
        local c = classes[byte() % #classes + 1]
        return c and c.t
    end
    return constants[b % #constants + 1]
end

local function call()
    local c = classes[byte() % #classes + 1]
    if not c then return end
    local f = c.t[c.names[byte() % #c.names + 1]]
    if type(f) ~= 'function' then return end
    local how = byte()
    local count = how % 7
    local args = {}
    for i = 1, count do args[i] = argument() end
    local self
    if how >= 128 then self = slots[byte() % 8] else self = c.t end
    local ok, result = pcall(f, self, unpack(args, 1, count))
    if ok and type(result) == 'userdata' then slots[byte() % 8] = result end
end

-- The callable names of an object's class and its bases, sorted, by metatable.
local namesOf = setmetatable({}, {__mode = 'k'})
local function methodsOf(mt)
    local names = namesOf[mt]
    if names then return names end
    names = {}
    local seen, at, depth = {}, mt, 0
    while type(at) == 'table' and depth < 16 do
        for k, v in pairs(at) do
            if type(k) == 'string' and type(v) == 'function' and not seen[k] and not fuzzSkipped(k) then
                seen[k] = true
                names[#names + 1] = k
            end
        end
        local up = getmetatable(at)
        at = type(up) == 'table' and (rawget(up, '__index') or up) or nil
        if at == mt then break end
        depth = depth + 1
    end
    table.sort(names)
    namesOf[mt] = names
    return names
end

local function callMethod()
    local self = slots[byte() % 8]
    local mt = type(self) == 'userdata' and getmetatable(self)
    if type(mt) ~= 'table' or fuzzSkippedType[mt] then return end
    local names = methodsOf(mt)
    if #names == 0 then return end
    local f = self[names[byte() % #names + 1]]
    if type(f) ~= 'function' then return end
    local count = byte() % 7
    local args = {}
    for i = 1, count do args[i] = argument() end
    local ok, result = pcall(f, self, unpack(args, 1, count))
    if ok and type(result) == 'userdata' then slots[byte() % 8] = result end
end

local steps = 0
while pos < #data and steps < 48 do
    steps = steps + 1
    local op = byte() % 8
    if op <= 2 then
        call()
    elseif op <= 5 then
        callMethod()
    elseif op == 6 then
        slots[byte() % 8] = nil
    else
        collectgarbage()
    end
end
)";

lua_State* g_state = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startEngine();
    talp::LuaEngine* engine = talp::LuaEngine::getInstance();
    g_state = engine->getLuaStack()->getLuaState();
    if (luaL_loadbuffer(g_state, kSetup, sizeof(kSetup) - 1, "=fuzz setup") != 0 || lua_pcall(g_state, 0, 0, 0) != 0) {
        std::fprintf(stderr, "fuzz setup: %s\n", lua_tostring(g_state, -1));
        __builtin_trap();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    lua_State* L = g_state;
    if (luaL_loadbuffer(L, kScript, sizeof(kScript) - 1, "=fuzz") != 0) __builtin_trap();
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    lua_pcall(L, 1, 0, 0);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    // What the calls made and nothing holds goes, as at the end of a frame.
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
