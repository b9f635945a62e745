// The preloaded native modules fed from Lua, the module chosen by the first byte: 0 the
// zero packing of sproto.core, 1 the pack module's string.unpack (a format text, a zero
// byte, then the data), 2 a database file read through lsqlite3 (every table's rows), 3 an
// unqlite file read and written through unqlite (keys taken from the input).
#include "FuzzSupport.h"
#include "talp/scripting/lua_extensions/LuaExtensions.h"

#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// In mode 0 the first unpack runs under pcall because raw input may be malformed, but packing the
// raw bytes and unpacking them again must succeed. The expected text is padded with zeros to a
// multiple of eight: 5 bytes gain (8 - 5) % 8 = 3, while 8 bytes gain none. In mode 1 the loop
// ends once the position stops advancing, and the row, table and key limits bound the work in
// modes 2 and 3.
const char kScript[] = R"(
local mode, data, path = ...
if mode == 0 then
    local core = require 'sproto.core'
    local ok, unpacked = pcall(core.unpack, data)
    if ok then pcall(core.pack, unpacked) end
    local packed = core.pack(data)
    assert(core.unpack(packed) == data .. string.rep('\0', (8 - #data % 8) % 8), 'pack round trip')
elseif mode == 1 then
    require 'pack'
    local format, bytes = data:match('^([^%z]*)%z?(.*)$')
    local at = 1
    for _ = 1, 4 do
        local ok, next = pcall(string.unpack, bytes, format, at)
        if not ok or type(next) ~= 'number' or next <= at then break end
        at = next
    end
    pcall(string.pack, format, 1, 2.5, 'x')
elseif mode == 2 then
    local sqlite = require 'lsqlite3'
    local db = sqlite.open(path)
    if not db then return end
    local tables = {}
    pcall(function()
        for row in db:nrows("SELECT name FROM sqlite_master WHERE type = 'table' LIMIT 8") do
            tables[#tables + 1] = row.name
        end
    end)
    for _, name in ipairs(tables) do
        pcall(function()
            local stmt = db:prepare('SELECT * FROM "' .. tostring(name):gsub('"', '""') .. '" LIMIT 64')
            if not stmt then return end
            local names = stmt:get_names()
            for values in stmt:rows() do
                local _ = #values, names
            end
            stmt:reset()
            for row in stmt:nrows() do
                for k, v in pairs(row) do local _ = tostring(k) .. tostring(v) end
            end
            stmt:finalize()
        end)
    end
    db:close()
elseif mode == 3 then
    local unqlite = require 'unqlite'
    local keys = {}
    for key in data:sub(1, 256):gmatch('[^%z]+') do
        if #keys < 8 then keys[#keys + 1] = key end
    end
    local rc, db = unqlite.open(path, 0x00000001) -- read only
    if rc == 0 and db then
        for _, key in ipairs(keys) do unqlite.fetch(db, key) end
        unqlite.close(db)
    end
    rc, db = unqlite.open(':mem:', 0x00000004) -- create, in memory
    if rc == 0 and db then
        for i, key in ipairs(keys) do unqlite.store(db, key, data:sub(i, i + 64)) end
        for _, key in ipairs(keys) do unqlite.fetch(db, key); unqlite.delete(db, key) end
        unqlite.close(db)
    end
end
)";

// One Lua state serves all inputs, so modules loaded by require stay loaded from one input to the
// next.
lua_State* state()
{
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        registerPreloadedModules(s);
        return s;
    }();
    return L;
}

} // namespace

// Byte 0 picks the mode and the rest is the payload, passed to the script as a string and, for
// modes 2 and 3, also as a file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    // A first byte of 6 gives 6 % 4 = 2, the database mode.
    const int mode = data[0] % 4;
    std::string path;
    if (mode >= 2) {
        path = fuzz::writeInput(data + 1, size - 1, mode == 2 ? ".sqlite" : ".unqlite");
        if (path.empty()) return 0;
    }
    lua_State* L = state();
    if (luaL_loadbuffer(L, kScript, sizeof(kScript) - 1, "=fuzz") != 0) __builtin_trap();
    lua_pushinteger(L, mode);
    // The explicit length keeps zero bytes inside the payload; a one-byte input gives an empty
    // string.
    lua_pushlstring(L, reinterpret_cast<const char*>(data + 1), size - 1);
    lua_pushstring(L, path.c_str());
    // Errors are what bad input gives; a failed round trip of the packing is a fault.
    if (lua_pcall(L, 3, 0, 0) != 0) {
        const char* error = lua_tostring(L, -1);
        // The searched text must stay the same as the assert message in kScript, or a failed round
        // trip would pass as an ordinary error.
        if (error && std::string(error).find("pack round trip") != std::string::npos) __builtin_trap();
    }
    lua_settop(L, 0);
    // A full collection finalizes handles the script left open after an error, before their file
    // is removed below.
    lua_gc(L, LUA_GCCOLLECT, 0);
    if (!path.empty()) {
        std::remove(path.c_str());
        // SQLite keeps its rollback journal beside the database under this suffix; if there is
        // none, the failed removal is ignored.
        std::remove((path + "-journal").c_str());
    }
    return 0;
}
