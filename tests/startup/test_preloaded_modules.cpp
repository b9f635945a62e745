// The preloaded native modules, entered by the program's own start-up: every name resolves
// through package.preload, and the stand-ins written here behave as scripts expect.
#include "talp/scripting/lua_extensions/LuaExtensions.h"
#include "tests/support/ScriptStack.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Native modules are loaded with require in a Lua state made by the program's own start-up and
// then put to work. The fixture borrows the state from ScriptStack, and expectScript runs a chunk
// that asserts the details itself and returns true at the end. The first cases compare the preload
// table and the module list with names written out by hand; the later ones cover round trips, the
// edges of number ranges and the refusal of bad input. Paths made in C++ reach the scripts as
// global variables.
class PreloadedModules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L = stack.state();
        ASSERT_NE(L, nullptr);
    }

    // Runs a chunk that must return true; fails with the script's error text.
    void expectScript(const char* code)
    {
        int rc = luaL_loadstring(L, code);
        if (rc == 0) rc = lua_pcall(L, 0, 1, 0);
        // Load error, run error and normal return all leave one value on the stack, so index -1 is
        // either the message or the result. The pop below keeps the stack level when a test runs
        // several chunks.
        ASSERT_EQ(rc, 0) << lua_tostring(L, -1);
        EXPECT_TRUE(lua_toboolean(L, -1)) << code;
        lua_pop(L, 1);
    }

    talp::test::ScriptStack stack;
    lua_State* L = nullptr;
};

TEST_F(PreloadedModules, EveryModuleIsInThePreloadTableAndLoadsOnce)
{
    // The names are written out here, not taken from the list, so a module the list lacks fails.
    for (const char* name : {"cjson", "zlib", "pack", "lfs", "lsqlite3", "unqlite", "pb", "lpeg", "sproto.core"}) {
        // The preload entry is checked before require runs. Two calls must then give the same
        // value, which shows that the module was kept after the first load and not opened again.
        std::string code = std::string("local n = '") + name +
                           "'\n"
                           "assert(type(package.preload[n]) == 'function', 'no preload for '..n)\n"
                           "local a = require(n); local b = require(n)\n"
                           "return a ~= nil and a == b";
        expectScript(code.c_str());
    }
}

TEST_F(PreloadedModules, ListHasEveryModuleInOrder)
{
    std::string names;
    // The list has no count; an entry with a null name ends it.
    for (const talp::PreloadedModule* m = talp::preloadedModuleList(); m->name; ++m) {
        EXPECT_NE(m->open, nullptr) << m->name;
        names += std::string(m->name) + " ";
    }
    // Each name is followed by a space, so the expected text ends with one as well. A module
    // added, removed or moved in the list has to be changed here too.
    EXPECT_EQ(names, "cjson zlib pack lfs lsqlite3 unqlite pb lpeg sproto.core ");
}

TEST_F(PreloadedModules, UnqliteStoresAndFetchesThroughRequire)
{
    // The process id keeps test processes that run at the same time from sharing a store. Ids are
    // reused, so a file left by an earlier run is removed before the script opens it.
    const std::string file = std::string(::testing::TempDir()) + "preload_kv_" + std::to_string(::getpid()) + ".db";
    std::remove(file.c_str());
    // Passing the path as a global avoids quoting it inside the Lua source.
    lua_pushstring(L, file.c_str());
    lua_setglobal(L, "DBFILE");
    // Mode 4 creates the store; 0 is the kit's success code.
    expectScript(R"(
        local kv = require 'unqlite'
        assert(kv == unqlite and package.loaded.unqlite == kv)
        local rc, db = kv.open(DBFILE, 4)
        assert(rc == 0, 'open gave ' .. tostring(rc))
        assert(kv.store(db, 'k', 'v1') == 0)
        local frc, value = kv.fetch(db, 'k')
        assert(frc == 0 and value == 'v1', tostring(frc) .. ' ' .. tostring(value))
        return kv.close(db) == 0
    )");
    std::remove(file.c_str());
}

TEST_F(PreloadedModules, PreloadWinsOverAScriptFileOfTheSameName)
{
    // A cjson.lua on the search path must never be consulted.
    expectScript("package.path = '/nonexistent/?.lua;' .. package.path\n"
                 "package.loaders[2] = function(n) error('searched the file system for '..n) end\n"
                 "local cj = require('cjson'); return cj.encode({1,2}) == '[1,2]'");
    // The module must be recorded under the name given to require, with its dot, and not under the
    // underscore form that C open functions use.
    expectScript(
        "require('sproto.core') return package.loaded['sproto.core'] ~= nil and package.loaded['sproto_core'] == nil");
}

TEST_F(PreloadedModules, DebianModulesWork)
{
    expectScript("local cj = require 'cjson'; local t = cj.decode('{\"a\":[1,2,3]}'); return t.a[3] == 3");
    // The 'finish' argument ends the stream within the same call, so c holds all the compressed
    // data and one inflate call can give back the 300 bytes.
    expectScript("local z = require 'zlib'; local s = string.rep('abc', 100)\n"
                 "local c = z.deflate()(s, 'finish'); return z.inflate()(c) == s");
    expectScript("local lfs = require 'lfs'; return lfs.attributes('.', 'mode') == 'directory'");
    // Without lpeg.C the match would answer the position after the digits, 4, instead of the text
    // '123'.
    expectScript("local lpeg = require 'lpeg'; return lpeg.match(lpeg.C(lpeg.R('09')^1), '123x') == '123'");
}

TEST_F(PreloadedModules, Lsqlite3BindsValuesAndIteratesRows)
{
    // The insert is prepared once and run twice; SQLite wants a reset after a step before new
    // values can be bound. The ids 1 and 2 add up to 3 in the urows loop. The exec callback
    // returns 0 to ask for the next row, since any other value stops the query. The statement is
    // finalized before the database is closed, and after that even exec has to fail.
    expectScript(R"(
        local sqlite3 = require 'lsqlite3'
        local db = sqlite3.open_memory()
        assert(db:exec('CREATE TABLE t(id INTEGER, name TEXT, v REAL)') == sqlite3.OK)
        local st = db:prepare('INSERT INTO t VALUES(?, ?, ?)')
        -- a value that would break SQL text stays a value
        assert(st:bind_values(1, "x'); DROP TABLE t; --", 2.5) == sqlite3.OK)
        assert(st:step() == sqlite3.DONE)
        st:reset(); st:bind_values(2, 'b', nil); assert(st:step() == sqlite3.DONE)
        st:finalize()
        local names = {}
        for row in db:nrows('SELECT * FROM t ORDER BY id') do names[#names+1] = row.name end
        assert(#names == 2 and names[1] == "x'); DROP TABLE t; --")
        local count = 0
        for id, name in db:urows('SELECT id, name FROM t') do count = count + id end
        assert(count == 3)
        local seen = 0
        assert(db:exec('SELECT id FROM t', function(ud, n, vals, cols) seen = seen + 1; return 0 end) == sqlite3.OK)
        assert(seen == 2)
        local bad, err = db:prepare('SELECT FROM nowhere')
        assert(bad == nil and type(err) == 'string')
        assert(db:last_insert_rowid() == 2)
        db:close()
        return not db:isopen() and not pcall(db.exec, db, 'SELECT 1')
    )");
}

TEST_F(PreloadedModules, PackRoundTripsAndReportsThePosition)
{
    // The marks > and < set the byte order for the formats after them, so 0x1234 is written as 18,
    // 52. Unpack answers the next position first, counted from 1. In the short record the first
    // integer takes four of the five bytes; the second finds one byte left, so it reads as nil and
    // the position stays at 5. A double takes eight bytes, hence position 9.
    expectScript(R"(
        require 'pack'
        local s = string.pack('>Hi<Izp', 0x1234, -5, 7, 'ab', 'xyz')
        assert(s:sub(1, 2) == '\18\52')
        local pos, h, i, u, z, p = string.unpack(s, '>Hi<Izp')
        assert(pos == #s + 1)
        assert(h == 0x1234 and i == -5 and u == 7 and z == 'ab' and p == 'xyz')
        local pos2, a, b = string.unpack('\1\2\3', 'b3')
        assert(pos2 == 4 and a == 1 and b == 2)
        -- a short record answers what it could read
        local pos3, x, y = string.unpack('\1\0\0\0\2', '<ii')
        assert(pos3 == 5 and x == 1 and y == nil)
        local pos4, d = string.unpack(string.pack('d', 0.25), 'd')
        return d == 0.25 and pos4 == 9
    )");
}

TEST_F(PreloadedModules, PackRefusesNumbersTheIntegerFormatCannotHold)
{
    // A number is accepted when its width can hold it either as signed or as unsigned, and reads
    // back as the same bits: 200 packed with c returns as 200 - 256 = -56. Only past both ranges,
    // at -129 or 256 for one byte, is it refused. The 64-bit rows step by 1024 or 2048 because
    // doubles of that size cannot represent closer neighbours. In the last check 300 is the third
    // value but argument 4, since the format string is argument 1.
    expectScript(R"(
        require 'pack'
        local nan, inf = 0 / 0, 1 / 0
        -- format, its own lowest and highest, the nearest doubles past what its width holds as
        -- a signed or an unsigned number, and a number outside its own range with what it reads
        -- back as (the same bits)
        local formats = {
            {'c', -128, 127, -129, 256, 200, -56}, {'b', 0, 255, -129, 256, -1, 255},
            {'h', -32768, 32767, -32769, 65536, 65535, -1}, {'H', 0, 65535, -32769, 65536, -1, 65535},
            {'i', -2 ^ 31, 2 ^ 31 - 1, -2 ^ 31 - 1, 2 ^ 32, 2 ^ 32 - 1, -1},
            {'I', 0, 2 ^ 32 - 1, -2 ^ 31 - 1, 2 ^ 32, -1, 2 ^ 32 - 1},
            {'l', -2 ^ 63, 2 ^ 63 - 1024, -2 ^ 63 - 2048, 2 ^ 64, 2 ^ 64 - 2048, -2048},
            {'L', 0, 2 ^ 64 - 2048, -2 ^ 63 - 2048, 2 ^ 64, -2048, 2 ^ 64 - 2048},
        }
        for _, f in ipairs(formats) do
            local format = f[1]
            for _, order in ipairs({'<', '>', '='}) do
                for _, v in ipairs({f[2], f[3], 0, 1}) do
                    local pos, back = string.unpack(string.pack(order .. format, v), order .. format)
                    assert(back == v, format .. ' ' .. tostring(v) .. ' came back as ' .. tostring(back))
                end
                local pos, back = string.unpack(string.pack(order .. format, f[6]), order .. format)
                assert(back == f[7], format .. ' ' .. tostring(f[6]) .. ' came back as ' .. tostring(back))
            end
            for _, v in ipairs({f[4], f[5], nan, inf, -inf}) do
                local ok, err = pcall(string.pack, format, v)
                assert(not ok, format .. ' packed ' .. tostring(v))
                assert(err:find('string.pack', 1, true) and err:find("'" .. format .. "'", 1, true), err)
                assert(err:find(tostring(v), 1, true), err)
            end
        end
        -- the bytes of the edges, and fractions cut toward zero as before
        assert(string.pack('>i', -2 ^ 31) == '\128\0\0\0' and string.pack('<I', 2 ^ 32 - 1) == '\255\255\255\255')
        assert(string.pack('<L', 2 ^ 64 - 2048) == '\0\248\255\255\255\255\255\255')
        assert(string.pack('bcH', 255.9, -128.9, -0.5) == '\255\128\0\0')
        -- a repeated format names the argument that was refused
        local ok, err = pcall(string.pack, 'b3', 1, 2, 300)
        assert(not ok and err:find('#4', 1, true), err)
        return true
    )");
}

TEST_F(PreloadedModules, FileSystemObjectsRefuseMethodsCalledOnAnythingElse)
{
    // The folder starts out empty and must end that way, because rmdir does not remove a folder
    // with entries in it. The script therefore frees both locks it takes.
    const std::string folder = std::string(::testing::TempDir()) + "preload_lfs_" + std::to_string(::getpid());
    ::mkdir(folder.c_str(), 0700);
    lua_pushstring(L, folder.c_str());
    lua_setglobal(L, "FOLDER");
    // Functions are gathered from the metatable and from its __index table, so metamethods are
    // tried along with the named methods. Each gets plain values, a standard file handle and the
    // other lfs object, whose type differs although it comes from the same module; only objects
    // sharing the metatable are passed over. The error has to name the method. Walking the folder
    // and locking it again afterwards shows that the refused calls left the two real objects
    // usable.
    expectScript(R"(
        local lfs = require 'lfs'
        local iter, walk = lfs.dir(FOLDER)
        local lock = assert(lfs.lock_dir(FOLDER))
        local others = {false, 1, 'x', {}, io.stdout, walk, lock}
        for _, object in ipairs({walk, lock}) do
            local mt = getmetatable(object)
            local methods = {}
            for name, f in pairs(mt) do if type(f) == 'function' then methods[name] = f end end
            if type(mt.__index) == 'table' then
                for name, f in pairs(mt.__index) do methods[name] = f end
            end
            assert(next(methods), 'no methods')
            for name, f in pairs(methods) do
                for _, other in ipairs(others) do
                    if getmetatable(other) ~= mt then
                        local ok, err = pcall(f, other)
                        assert(not ok and err:find('lfs: ' .. name, 1, true), name .. ': ' .. tostring(err))
                    end
                end
                assert(not pcall(f), name .. ' without an object')
            end
        end
        assert(not pcall(iter, lock) and not pcall(iter))
        -- their own objects still work
        local seen = {}
        for entry in iter, walk do seen[entry] = true end
        assert(seen['.'] and seen['..'])
        walk:close()
        assert(lock:free() ~= false)
        local again = assert(lfs.lock_dir(FOLDER))
        again:free()
        return true
    )");
    ::rmdir(folder.c_str());
}

TEST_F(PreloadedModules, PbVarintsAndFixedWidthValues)
{
    // The encoders hand their bytes to the function w instead of returning them. 300 is split into
    // groups of seven bits: 44 with the continuation bit gives 172, then 2. The signed -1 fills 64
    // bits and takes ten bytes, and the float adds four, 16 in all. Decoder positions count from
    // 0, so the reads start at 0, 2 and 12. The bytes 255, 255 both announce another byte that
    // never comes, and 'abc' is too short for a double.
    expectScript(R"(
        local pb = require 'pb'
        local out = pb.new_iostring()
        local w = function(b) out:append(b) end
        pb.varint_encoder(w, 300)
        pb.signed_varint_encoder(w, -1)
        pb.struct_pack(w, string.byte('f'), 1.5)
        local s = tostring(out)
        assert(s:sub(1, 2) == '\172\2' and #s == 2 + 10 + 4 and #out == #s)
        local v, pos = pb.varint_decoder(s, 0); assert(v == 300 and pos == 2)
        local n, pos2 = pb.signed_varint_decoder(s, pos); assert(n == -1 and pos2 == 12)
        assert(pb.struct_unpack(string.byte('f'), s, pos2) == 1.5)
        assert(pb.zig_zag_encode32(-1) == 1 and pb.zig_zag_decode32(3) == -2)
        assert(pb.zig_zag_encode64(-2) == 3 and pb.zig_zag_decode64(4) == 2)
        assert(not pcall(pb.varint_decoder, '\255\255', 0))
        return not pcall(pb.struct_unpack, string.byte('d'), 'abc', 0)
    )");
}

TEST_F(PreloadedModules, PbRefusesNumbersNoIntegerOfTheFieldHolds)
{
    // A refused case is a function followed by its arguments, and unpack spreads it into pcall.
    // The values lie outside the field or are not finite, such as 2 ^ 32 for a 32-bit zigzag;
    // decoder start positions are held to the same rule and may not be negative either. At the
    // edges, zigzag maps -2 ^ 31 to 2 ^ 32 - 1, the highest 32-bit value, and decoding the even
    // number 2 ^ 63 halves it to 2 ^ 62.
    expectScript(R"(
        local pb = require 'pb'
        local w = function() end
        local huge, nan = 2 ^ 64, 0 / 0
        local refused = {
            {pb.varint_encoder, w, huge}, {pb.varint_encoder, w, nan}, {pb.varint_encoder, w, 1 / 0},
            {pb.signed_varint_encoder, w, -2 ^ 64}, {pb.zig_zag_encode64, huge}, {pb.zig_zag_decode64, huge},
            {pb.zig_zag_encode32, 2 ^ 32}, {pb.zig_zag_decode32, nan}, {pb.zig_zag_encode32, -2 ^ 31 - 1},
            {pb.struct_pack, w, string.byte('i'), 2 ^ 40}, {pb.struct_pack, w, string.byte('Q'), nan},
            {pb.varint_decoder, '\1', nan}, {pb.varint_decoder, '\1', huge}, {pb.varint_decoder, '\1', -1},
            {pb.struct_unpack, string.byte('i'), '\0\0\0\0', 1 / 0},
        }
        for i, case in ipairs(refused) do
            local ok, err = pcall(unpack(case))
            assert(not ok, 'case ' .. i .. ' was accepted')
        end
        -- the edges of each width still go through
        local out = pb.new_iostring()
        local a = function(b) out:append(b) end
        pb.struct_pack(a, string.byte('I'), 2 ^ 32 - 1)
        pb.struct_pack(a, string.byte('i'), -2 ^ 31)
        local s = tostring(out)
        assert(s == '\255\255\255\255\0\0\0\128')
        return pb.zig_zag_encode32(-2 ^ 31) == 2 ^ 32 - 1 and pb.zig_zag_decode64(2 ^ 63) == 2 ^ 62
    )");
}

TEST_F(PreloadedModules, PbByteStringCollectedByHandRefusesItsMethods)
{
    // Calling __gc by hand releases the byte string while the script still holds it, so a method
    // can be called on an object whose storage is gone. Every such call has to raise an error that
    // names the method; s:len() and #s both report as len. The repeated gc call matters because
    // Lua's own collector will run the finalizer once more when s becomes garbage.
    expectScript(R"(
        local pb = require 'pb'
        local s = pb.new_iostring()
        s:append('x')
        local gc = getmetatable(s).__gc
        gc(s)
        gc(s) -- a second collection does nothing
        local calls = {
            {'append', function() s:append('y') end}, {'clear', function() s:clear() end},
            {'len', function() return s:len() end}, {'len', function() return #s end},
            {'__tostring', function() return tostring(s) end},
        }
        for _, call in ipairs(calls) do
            local ok, err = pcall(call[2])
            assert(not ok, call[1] .. ' was accepted')
            assert(err:find('iostring:' .. call[1] .. ': attempt to use a collected byte string', 1, true), err)
        end
        return true
    )");
}

TEST_F(PreloadedModules, SprotoZeroPackingRoundTrips)
{
    // Data is packed in groups of eight bytes. The leading byte has one bit for each byte that is
    // not zero: positions 0, 4 and 6 give 1 + 16 + 64 = 81, and those three bytes follow. Groups
    // without zeros go raw behind 255 and their number less one, so 24 ones give 255, 2. The 26
    // bytes of full are padded to 32, which is why unpack returns six more zeros. The last input
    // announces four raw groups, 32 bytes, but carries two, and must be refused.
    expectScript(R"(
        local core = require 'sproto.core'
        -- bitmap form: 08 00 00 00 03 00 02 00 -> 51 08 03 02
        local p = core.pack('\8\0\0\0\3\0\2\0')
        assert(p == '\81\8\3\2')
        local full = string.rep('\1', 24) .. '\0\1'
        local packed = core.pack(full)
        assert(packed:byte(1) == 255 and packed:byte(2) == 2)
        assert(core.unpack(packed) == full .. string.rep('\0', 6))
        return not pcall(core.unpack, '\255\3ab')
    )");
}

} // namespace
