// string.pack and string.unpack with formats and numbers from the input: the format text up to
// the first zero byte, then values, each a kind byte and its bytes (0 a raw double, so NaNs,
// infinities and huge numbers too; 1 a 16-bit integer; 2 an edge of the integer widths from a
// table; 3 a short string). A format of integer and floating letters only is checked against
// a model: packing succeeds exactly when every integer's whole part fits its width as a signed
// or an unsigned number, and unpacking gives back those whole parts (or the same bits read in
// the format's own range).
#include "talp/scripting/lua_extensions/LuaExtensions.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kScript[] = R"(
local format, values, rest = ...
require 'pack'
local n = values.n
local ok, packed = pcall(string.pack, format, unpack(values, 1, n))

-- The model, for formats of number letters, orders, spaces and counts only.
-- What a width takes (signed or unsigned) and the format's own range, which reads back as is.
local widths = {c = {8, true}, b = {8, false}, h = {16, true}, H = {16, false},
    i = {32, true}, I = {32, false}, l = {64, true}, L = {64, false}}
local function own(w, whole)
    local bits, signed = w[1], w[2]
    if signed then return whole >= -2 ^ (bits - 1) and whole < 2 ^ (bits - 1) end
    return whole >= 0 and whole < 2 ^ bits
end
local letters = {}
local modelled = not format:find('[^cbhHiIlLfdn<>= %d]')
if modelled then
    for letter, count in format:gmatch('([cbhHiIlLfdn])(%d*)') do
        local times = count == '' and 1 or tonumber(count)
        if times > 64 or #letters + times > 64 then modelled = false break end
        for _ = 1, times do letters[#letters + 1] = letter end
    end
    -- digits before the first letter or after an order mark leave the model
    if format:find('^%d') or format:find('[<>= ]%d') then modelled = false end
end
if modelled and #letters <= n then
    local fits = true
    for k, letter in ipairs(letters) do
        local v = values[k]
        if type(v) ~= 'number' then modelled = false break end
        local w = widths[letter]
        if w then
            local whole = v >= 0 and math.floor(v) or math.ceil(v)
            if not (whole >= -2 ^ (w[1] - 1) and whole < 2 ^ w[1]) then fits = false break end
        end
    end
    assert(not modelled or ok == fits, 'pack model: accepted ' .. tostring(ok) .. ': ' .. tostring(packed))
    if modelled and ok then
        local back = {string.unpack(packed, format)}
        assert(back[1] == #packed + 1, 'pack model: position')
        for k, letter in ipairs(letters) do
            local v, got = values[k], back[k + 1]
            local w = widths[letter]
            local whole = w and (v >= 0 and math.floor(v) or math.ceil(v))
            if w and not own(w, whole) then
                -- outside its own range the same bits read back one width away
                assert(got == whole + (whole < 0 and 2 ^ w[1] or -2 ^ w[1]),
                       'pack model: ' .. letter .. ' ' .. tostring(v) .. ' came back ' .. tostring(got))
            elseif w then
                assert(got == whole, 'pack model: ' .. letter .. ' ' .. tostring(v) .. ' came back ' .. tostring(got))
            elseif letter ~= 'f' then
                assert(got == v or (v ~= v and got ~= got), 'pack model: ' .. letter .. ' came back')
            else
                assert(type(got) == 'number', 'pack model: f came back')
            end
        end
    end
elseif ok then
    -- anything packed unpacks again, from any start
    local at = 1
    for _ = 1, 4 do
        local read, next = pcall(string.unpack, packed, format, at)
        if not read or type(next) ~= 'number' or next <= at then break end
        at = next
    end
end
-- and the rest of the input read with the same format
pcall(string.unpack, rest, format)
pcall(string.unpack, rest, format, -1)
pcall(string.unpack, rest, format, #rest + 2)
)";

const double kEdges[] = {0,
                         -0.0,
                         0.5,
                         -0.5,
                         127,
                         128,
                         -128,
                         -129,
                         255,
                         256,
                         -1,
                         32767,
                         32768,
                         -32768,
                         -32769,
                         65535,
                         65536,
                         2147483647.0,
                         2147483648.0,
                         -2147483648.0,
                         -2147483649.0,
                         4294967295.0,
                         4294967296.0,
                         9223372036854774784.0,
                         9223372036854775808.0,
                         -9223372036854775808.0,
                         -9223372036854777856.0,
                         18446744073709549568.0,
                         18446744073709551616.0,
                         1e300,
                         -1e300,
                         __builtin_inf(),
                         -__builtin_inf(),
                         __builtin_nan(""),
                         -__builtin_nan("")};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* end = data + size;
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const uint8_t* p = zero ? zero + 1 : end;
    const std::string format(reinterpret_cast<const char*>(data), static_cast<size_t>((zero ? zero : end) - data));
    if (format.size() > 256) return 0;

    // The packing keeps no state between calls: one state and one compiled script serve all.
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        registerPreloadedModules(s);
        if (luaL_loadbuffer(s, kScript, sizeof(kScript) - 1, "=fuzz") != 0) __builtin_trap();
        lua_setfield(s, LUA_REGISTRYINDEX, "fuzz.script");
        return s;
    }();
    lua_getfield(L, LUA_REGISTRYINDEX, "fuzz.script");
    lua_pushlstring(L, format.data(), format.size());
    lua_newtable(L);
    int n = 0;
    // Values until the input ends or a kind byte of 0xff, whose bytes after are the rest.
    while (p < end && *p != 0xff && n < 64) {
        const uint8_t kind = *p++ % 4;
        if (kind == 0 && end - p >= 8) {
            double v;
            std::memcpy(&v, p, 8);
            p += 8;
            lua_pushnumber(L, v);
        } else if (kind == 1 && end - p >= 2) {
            lua_pushnumber(L, static_cast<int16_t>(p[0] | p[1] << 8));
            p += 2;
        } else if (kind == 2 && p < end) {
            lua_pushnumber(L, kEdges[*p++ % (sizeof(kEdges) / sizeof(kEdges[0]))]);
        } else if (kind == 3 && p < end) {
            const size_t want = *p++ % 16;
            const size_t len = std::min<size_t>(want, static_cast<size_t>(end - p));
            lua_pushlstring(L, reinterpret_cast<const char*>(p), len);
            p += len;
        } else {
            break;
        }
        lua_rawseti(L, -2, ++n);
    }
    lua_pushinteger(L, n);
    lua_setfield(L, -2, "n");
    if (p < end && *p == 0xff) ++p;
    lua_pushlstring(L, reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
    // Refusals are caught inside the script: any error out of it is a model that disagrees or
    // an unpack of what pack made that failed.
    if (lua_pcall(L, 3, 0, 0) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        __builtin_trap();
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
