// Sequences of calls on the handles of the preloaded C modules, read from the input: databases
// and statements of lsqlite3, pb's byte strings, lfs's directory walks and locks, files, zlib's
// streams and unqlite's stores. Each operation is a byte and its operands:
//   0 make a handle of kind b into slot s     1 call method m of slot s with up to three
//   2 collect garbage (every unreachable          arguments (constants or other slots); what it
//     handle's __gc runs)                          returns goes to the slots
//   3 empty slot s                             4 copy slot s to slot t
// Methods include the metamethods, so __gc, __close or __tostring run by hand, and calls after
// close, finalize or collection are what the sequences reach. Every call is protected: the
// module may refuse anything with a Lua error, but must not crash, leak or touch freed memory.
#include "FuzzSupport.h"
#include "talp/scripting/lua_extensions/LuaExtensions.h"

#include <lua.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

const char kScript[] = R"(
local data, dir = ...
local sqlite = require 'lsqlite3'
local pb = require 'pb'
local lfs = require 'lfs'
local zlib = require 'zlib'
local kv = require 'unqlite'

local pos = 0
local function byte()
    pos = pos + 1
    return data:byte(pos) or 0
end

local slots, stores = {}, {}
local sql = {'CREATE TABLE IF NOT EXISTS t(a, b)', 'INSERT INTO t VALUES(?, :b)', 'SELECT * FROM t',
    'SELECT ?1, ?2, ?3', 'BEGIN', 'COMMIT', 'DELETE FROM t', 'SELECT a FROM t WHERE b = :b', 'not sql'}
local function anyDb()
    for i = 0, 7 do
        local h = slots[i]
        if type(h) == 'userdata' and pcall(function() return h.prepare end) and h.prepare then return h end
    end
    return sqlite.open_memory()
end
local makers = {
    function() return sqlite.open_memory() end,
    function() return anyDb():prepare(sql[byte() % #sql + 1]) end,
    function() return pb.new_iostring() end,
    function() local _, walk = lfs.dir(dir) return walk end,
    function() return lfs.lock_dir(dir) end,
    function() return io.open(dir .. '/file', 'a+') end,
    function() return byte() % 2 == 0 and zlib.deflate(byte() % 10) or zlib.inflate() end,
    function()
        local rc, db = kv.open(':mem:', 4)
        if db then stores[#stores + 1] = db end
        return db
    end,
}
local constants = {nil, 0, 1, -1, 2 ^ 31, 2 ^ 53, 0 / 0, 1 / 0, '', 'x', string.rep('ab', 50), 'r', 'w',
    'finish', 'sync', ':b', 'SELECT 1', true, false, {1, 'two'}, {b = 3}, function() return 0 end}
local function argument()
    local b = byte()
    if b >= 224 then return slots[b % 8] end
    return constants[b % 22 + 1]
end

-- The callable names of a handle, sorted so an input always means the same calls.
local function methods(h)
    local names, seen = {}, {}
    local function add(t)
        if type(t) ~= 'table' then return end
        for k, v in pairs(t) do
            if type(k) == 'string' and type(v) == 'function' and not seen[k] then
                seen[k] = true
                names[#names + 1] = k
            end
        end
    end
    local mt = getmetatable(h)
    if type(mt) == 'table' then
        add(mt)
        add(rawget(mt, '__index'))
    end
    table.sort(names)
    return names, mt
end

-- Files move their offset freely, but a seek far out and a write there would make a huge file.
local skipped = {seek = true, setvbuf = false}

local function call(h)
    local a, b, c = argument(), argument(), argument()
    local t = type(h)
    if t == 'function' then return h(a, b, c) end
    -- unqlite's stores are plain pointers; any other handle passed as one must be refused
    if (t == 'userdata' and getmetatable(h) == nil) or byte() % 16 == 15 then
        local names = {'begin', 'close', 'commit', 'delete', 'fetch', 'rollback', 'store'}
        return kv[names[byte() % #names + 1]](h, a, b)
    end
    if t ~= 'userdata' then return end
    local names, mt = methods(h)
    if #names == 0 then return end
    local name = names[byte() % #names + 1]
    if skipped[name] then return end
    local f = rawget(mt, name)
    if type(f) ~= 'function' then f = rawget(mt, '__index')[name] end
    if io.type(h) and (name == 'lock' or name == 'unlock') then return lfs[name](h, a) end
    if byte() % 8 == 7 and io.type(h) then return lfs[({'lock', 'unlock', 'setmode'})[byte() % 3 + 1]](h, 'w') end
    -- now and then another slot's handle as the object: a method must check what it is given
    local self = h
    if byte() % 4 == 3 then self = slots[byte() % 8] end
    return f(self, a, b, c)
end

local steps = 0
while pos < #data and steps < 96 do
    steps = steps + 1
    local op, s = byte() % 5, byte() % 8
    if op == 0 then
        local ok, h = pcall(makers[byte() % #makers + 1])
        slots[s] = ok and h or nil
    elseif op == 1 then
        local results = {pcall(call, slots[s])}
        for i = 2, 3 do
            local r = results[i]
            if type(r) == 'userdata' or type(r) == 'function' then slots[byte() % 8] = r end
        end
    elseif op == 2 then
        collectgarbage()
    elseif op == 3 then
        slots[s] = nil
    else
        slots[byte() % 8] = slots[s]
    end
end
-- The stores are plain pointers the collector never frees.
for _, db in ipairs(stores) do kv.close(db) end
)";

// A folder of this process's own for the walks, locks and files.
std::string folder()
{
    static const std::string path = [] {
        const char* tmp = getenv("TMPDIR");
        std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/talp-fuzz-handles-" + std::to_string(getpid());
        mkdir(p.c_str(), 0700);
        return p;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    const std::string dir = folder();
    // A state of its own per input: closing it runs every remaining handle's __gc, and the
    // next input starts from nothing (the collector's own heap is no root the leak checker
    // scans, so handles kept alive across inputs would read as leaks).
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    registerPreloadedModules(L);
    if (luaL_loadbuffer(L, kScript, sizeof(kScript) - 1, "=fuzz") != 0) __builtin_trap();
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    lua_pushstring(L, dir.c_str());
    // Every call on a handle is protected, so an error out of the script is its own fault.
    if (lua_pcall(L, 2, 0, 0) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        __builtin_trap();
    }
    lua_close(L);
    std::remove((dir + "/file").c_str());
    std::remove((dir + "/lockfile.lfs").c_str());
    return 0;
}
