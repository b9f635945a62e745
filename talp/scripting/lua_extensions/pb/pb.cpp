// Protocol-buffer wire helpers called by generated Lua message code. Buffer positions
// are 0-based byte offsets, as the generated decoders pass them.
#include "talp/scripting/lua_extensions/pb/pb.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "talp/foundation/NumberCast.h"

namespace {

using talp::toIntegerChecked;

// Encodes and decodes single protobuf wire values for Lua code and keeps a growable byte buffer
// for it. The varint and struct encoders turn a number into raw bytes and hand them to a Lua write
// function given as argument 1. The decoders take a string and an offset; those for varints and
// tags also return the offset after what they read, ready for the next call. Integer values and
// offsets from scripts go through checkBits or checkPos, which raise an error for what does not
// fit.
const char* kIOStringMeta = "pb.iostring";

int callWrite(lua_State* L, int writeIdx, const char* bytes, size_t len)
{
    lua_pushvalue(L, writeIdx);
    lua_pushlstring(L, bytes, len);
    lua_call(L, 1, 0);
    return 0;
}

// Writes seven bits per byte, lowest first, with the top bit set on all but the last: 300 becomes
// AC 02. A 64-bit value needs at most ten bytes, and the buffer passed in must have room for them.
size_t encodeVarint(uint64_t v, char* out)
{
    size_t n = 0;
    while (v >= 0x80) {
        out[n++] = static_cast<char>((v & 0x7f) | 0x80);
        v >>= 7;
    }
    out[n++] = static_cast<char>(v);
    return n;
}

// A varint read: false on a truncated or over-long (more than 10 bytes) value.
bool decodeVarint(const char* s, size_t len, size_t& pos, uint64_t& v)
{
    v = 0;
    // Shift 63 is the last one used, which makes ten bytes. AC 02 gives 0x2C = 44, then 2 << 7 =
    // 256, together 300. In the tenth byte only the lowest bit still fits, and the shift drops the
    // others.
    for (int shift = 0; shift < 70 && pos < len; shift += 7) {
        uint8_t b = static_cast<uint8_t>(s[pos++]);
        v |= static_cast<uint64_t>(b & 0x7f) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

// The argument as a bits-wide pattern: an integer from the signed minimum to the unsigned
// maximum of that width, negative ones in two's complement; any other number is refused.
uint64_t checkBits(lua_State* L, int idx, int bits)
{
    const lua_Number n = luaL_checknumber(L, idx);
    // 64 is set apart because shifting a 64-bit value by 64 is undefined.
    const uint64_t mask = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
    int64_t negative = 0;
    uint64_t positive = 0;
    const int64_t lowest = bits == 64 ? std::numeric_limits<int64_t>::min() : -(int64_t(1) << (bits - 1));
    // With 32 bits, -1 and 4294967295 both give FFFFFFFF, -2147483648 is the lowest number
    // accepted and 4294967296 is refused. NaN fails both comparisons with 0 and falls through to
    // the error.
    if (n < 0 && toIntegerChecked(n, negative) && negative >= lowest) return static_cast<uint64_t>(negative) & mask;
    if (n >= 0 && toIntegerChecked(n, positive) && (positive & ~mask) == 0) return positive;
    luaL_argerror(L, idx, bits == 64 ? "not a 64-bit integer" : "not a 32-bit integer");
    return 0;
}

// Negative numbers pass as their two's complement, so -1 becomes 2^64 - 1.
uint64_t checkUnsigned(lua_State* L, int idx)
{
    return checkBits(L, idx, 64);
}

int varintEncoder(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    char buf[10];
    return callWrite(L, 1, buf, encodeVarint(checkUnsigned(L, 2), buf));
}

int signedVarintEncoder(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    // Negative values take the full ten bytes, as the wire format requires.
    char buf[10];
    return callWrite(L, 1, buf, encodeVarint(checkBits(L, 2, 64), buf));
}

// A position equal to len is accepted, since that is where a decoder stands after the last byte.
// The result does not exceed len, which the later len - pos test in readLittle relies on.
size_t checkPos(lua_State* L, int idx, size_t len)
{
    const lua_Number p = luaL_checknumber(L, idx);
    size_t pos = 0;
    if (!toIntegerChecked(p, pos) || pos > len) luaL_error(L, "pb: position %f outside the buffer", p);
    return pos;
}

int varintDecoder(lua_State* L)
{
    size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    size_t pos = checkPos(L, 2, len);
    uint64_t v = 0;
    if (!decodeVarint(s, len, pos, v)) return luaL_error(L, "pb: truncated varint");
    lua_pushnumber(L, static_cast<lua_Number>(v));
    lua_pushinteger(L, static_cast<lua_Integer>(pos));
    return 2;
}

int signedVarintDecoder(lua_State* L)
{
    size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    size_t pos = checkPos(L, 2, len);
    uint64_t v = 0;
    if (!decodeVarint(s, len, pos, v)) return luaL_error(L, "pb: truncated varint");
    // The same bits seen as signed: a varint holding 64 ones gives -1 here, where varint_decoder
    // gives about 1.8e19.
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<int64_t>(v)));
    lua_pushinteger(L, static_cast<lua_Integer>(pos));
    return 2;
}

// The tag as the raw varint bytes (the generated decoders compare them as text).
int readTag(lua_State* L)
{
    size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    size_t pos = checkPos(L, 2, len);
    size_t start = pos;
    uint64_t v = 0;
    // Decoding serves only to find where the tag ends; the value itself is not used.
    if (!decodeVarint(s, len, pos, v)) return luaL_error(L, "pb: truncated tag");
    lua_pushlstring(L, s + start, pos - start);
    lua_pushinteger(L, static_cast<lua_Integer>(pos));
    return 2;
}

// A format may come as a string, of which the first character counts, or as a character code: "i"
// and 105 choose the same case.
int formatOf(lua_State* L, int idx)
{
    if (lua_type(L, idx) == LUA_TSTRING) return static_cast<unsigned char>(lua_tostring(L, idx)[0]);
    return luaL_checkint(L, idx);
}

template <typename T> void writeLittle(char* out, T v)
{
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<char>(raw[i]); // x86 and ARM both run little-endian
}

int structPack(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    int format = formatOf(L, 2);
    char buf[8];
    switch (format) {
    case 'i':
    case 'I':
        // The cast sets the width, since writeLittle copies sizeof(T) bytes and this field has
        // four. 'i' and 'I' share a branch because checkBits gives both the same pattern.
        writeLittle(buf, static_cast<uint32_t>(checkBits(L, 3, 32)));
        return callWrite(L, 1, buf, 4);
    case 'q':
    case 'Q':
        writeLittle(buf, checkBits(L, 3, 64));
        return callWrite(L, 1, buf, 8);
    }
    // Read as a plain number only after the integer formats have returned: those refuse fractions,
    // while 'f' and 'd' take them.
    const lua_Number n = luaL_checknumber(L, 3);
    switch (format) {
    case 'f':
        writeLittle(buf, static_cast<float>(n));
        return callWrite(L, 1, buf, 4);
    case 'd':
        writeLittle(buf, static_cast<double>(n));
        return callWrite(L, 1, buf, 8);
    default:
        return luaL_error(L, "pb: unknown struct format %d", format);
    }
}

// memcpy is used because s + pos need not be aligned for T. The bytes are taken in machine order,
// as writeLittle puts them.
template <typename T> lua_Number readLittle(lua_State* L, const char* s, size_t len, size_t pos)
{
    if (len - pos < sizeof(T)) luaL_error(L, "pb: truncated fixed-width value");
    T v;
    std::memcpy(&v, s + pos, sizeof(T));
    return static_cast<lua_Number>(v);
}

// Returns the value without a new offset, since the format alone fixes the width at 4 or 8 bytes.
int structUnpack(lua_State* L)
{
    int format = formatOf(L, 1);
    size_t len = 0;
    const char* s = luaL_checklstring(L, 2, &len);
    size_t pos = checkPos(L, 3, len);
    lua_Number v = 0;
    switch (format) {
    case 'i':
        v = readLittle<int32_t>(L, s, len, pos);
        break;
    case 'I':
        v = readLittle<uint32_t>(L, s, len, pos);
        break;
    case 'q':
        v = readLittle<int64_t>(L, s, len, pos);
        break;
    case 'Q':
        v = readLittle<uint64_t>(L, s, len, pos);
        break;
    case 'f':
        v = readLittle<float>(L, s, len, pos);
        break;
    case 'd':
        v = readLittle<double>(L, s, len, pos);
        break;
    default:
        return luaL_error(L, "pb: unknown struct format %d", format);
    }
    lua_pushnumber(L, v);
    return 1;
}

int zigZagEncode32(lua_State* L)
{
    const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(checkBits(L, 1, 32)));
    // Maps 0, -1, 1, -2 to 0, 1, 2, 3, so small negatives stay short as varints. n >> 31 is all
    // ones for a negative n and 0 otherwise: for -1 this is FFFFFFFE ^ FFFFFFFF = 1.
    lua_pushnumber(L, static_cast<uint32_t>((static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31)));
    return 1;
}

int zigZagDecode32(lua_State* L)
{
    const uint32_t n = static_cast<uint32_t>(checkBits(L, 1, 32));
    // ~(n & 1) + 1 is 0 for an even n and all ones for an odd one. For 3 this is 1 ^ FFFFFFFF =
    // FFFFFFFE, which reads as -2.
    lua_pushnumber(L, static_cast<int32_t>((n >> 1) ^ (~(n & 1) + 1)));
    return 1;
}

int zigZagEncode64(lua_State* L)
{
    const int64_t n = static_cast<int64_t>(checkBits(L, 1, 64));
    // The 32-bit scheme with the sign spread by a shift of 63. The result leaves as a lua_Number,
    // which as a double holds each integer exactly only up to 2^53.
    lua_pushnumber(L, static_cast<lua_Number>((static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63)));
    return 1;
}

int zigZagDecode64(lua_State* L)
{
    uint64_t n = checkUnsigned(L, 1);
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<int64_t>((n >> 1) ^ (~(n & 1) + 1))));
    return 1;
}

// ---- iostring: a growable byte string that generated serialisers append to.

// A script may call __gc by hand; the methods then refuse the collected string.
std::string* checkIOString(lua_State* L, int idx, const char* method)
{
    std::string* s = *static_cast<std::string**>(luaL_checkudata(L, idx, kIOStringMeta));
    if (!s) luaL_error(L, "iostring:%s: attempt to use a collected byte string", method);
    return s;
}

int newIOString(lua_State* L)
{
    // The userdata holds just a pointer, and the metatable goes on after that is set, so __gc does
    // not meet an unset one.
    std::string** p = static_cast<std::string**>(lua_newuserdata(L, sizeof(std::string*)));
    *p = new std::string();
    luaL_getmetatable(L, kIOStringMeta);
    lua_setmetatable(L, -2);
    return 1;
}

int ioAppend(lua_State* L)
{
    std::string* s = checkIOString(L, 1, "append");
    size_t len = 0;
    const char* add = luaL_checklstring(L, 2, &len);
    s->append(add, len);
    return 0;
}

int ioClear(lua_State* L)
{
    checkIOString(L, 1, "clear")->clear();
    return 0;
}

int ioToString(lua_State* L)
{
    std::string* s = checkIOString(L, 1, "__tostring");
    // Lua gets its own copy, so a later append or clear does not change a string already taken.
    lua_pushlstring(L, s->data(), s->size());
    return 1;
}

int ioLen(lua_State* L)
{
    lua_pushinteger(L, static_cast<lua_Integer>(checkIOString(L, 1, "len")->size()));
    return 1;
}

// Clearing the pointer makes a second call harmless, since deleting null does nothing, and lets
// checkIOString recognise the collected string.
int ioGc(lua_State* L)
{
    std::string** p = static_cast<std::string**>(luaL_checkudata(L, 1, kIOStringMeta));
    delete *p;
    *p = nullptr;
    return 0;
}

} // namespace

extern "C" int luaopen_pb(lua_State* L)
{
    // append, clear and len are reached through __index, while __tostring and __len serve
    // tostring() and the # operator.
    luaL_newmetatable(L, kIOStringMeta);
    lua_newtable(L);
    lua_pushcfunction(L, ioAppend);
    lua_setfield(L, -2, "append");
    lua_pushcfunction(L, ioClear);
    lua_setfield(L, -2, "clear");
    lua_pushcfunction(L, ioLen);
    lua_setfield(L, -2, "len");
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, ioToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, ioLen);
    lua_setfield(L, -2, "__len");
    lua_pushcfunction(L, ioGc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);

    static const luaL_Reg funcs[] = {{"varint_encoder", varintEncoder},
                                     {"signed_varint_encoder", signedVarintEncoder},
                                     {"varint_decoder", varintDecoder},
                                     {"signed_varint_decoder", signedVarintDecoder},
                                     {"read_tag", readTag},
                                     {"struct_pack", structPack},
                                     {"struct_unpack", structUnpack},
                                     {"zig_zag_encode32", zigZagEncode32},
                                     {"zig_zag_decode32", zigZagDecode32},
                                     {"zig_zag_encode64", zigZagEncode64},
                                     {"zig_zag_decode64", zigZagDecode64},
                                     {"new_iostring", newIOString},
                                     {nullptr, nullptr}};
    lua_newtable(L);
    for (const luaL_Reg* r = funcs; r->name; ++r) {
        lua_pushcfunction(L, r->func);
        lua_setfield(L, -2, r->name);
    }
    return 1;
}
