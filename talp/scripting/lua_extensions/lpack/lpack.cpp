// string.pack / string.unpack: fixed-layout binary records for scripts.
// unpack answers the position after the last byte read first, then the values.
#include "talp/scripting/lua_extensions/lpack/lpack.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace {

// Turns Lua values into byte strings and back by walking a format string one character at a time.
// pack and unpack read it alike: a character, then an optional decimal count from readCount, with
// < > = switching the byte order for what follows. Fixed-width values pass through orderCopy in
// both directions. unpack moves a single 0-based pos through the input, and its helpers check the
// bytes left before moving it, so pos stays within len. luaopen_pack installs both functions in
// the global string table.
enum Order
{
    ORDER_NATIVE,
    ORDER_LITTLE,
    ORDER_BIG
};

bool nativeLittle()
{
    const uint16_t one = 1;
    return *reinterpret_cast<const uint8_t*>(&one) == 1;
}

// Copies n bytes, reversing them when the requested order is not the machine's.
void orderCopy(void* dst, const void* src, size_t n, Order order)
{
    // ORDER_NATIVE matches neither half, so it copies straight through. On a little-endian machine
    // only ORDER_BIG swaps: the uint16_t 0x0102 lies in memory as 02 01 and is written as 01 02.
    // Reversing is its own inverse, so packing and unpacking can share this function.
    bool swap = (order == ORDER_LITTLE && !nativeLittle()) || (order == ORDER_BIG && nativeLittle());
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    for (size_t i = 0; i < n; ++i)
        d[i] = swap ? s[n - 1 - i] : s[i];
}

// Reads the decimal digits at f and moves f past the ones it took. given tells a missing count
// from a written 0, because callers put their own default in place of a missing one.
size_t readCount(const char*& f, bool& given)
{
    given = false;
    size_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(*f))) {
        given = true;
        n = n * 10 + static_cast<size_t>(*f++ - '0');
        if (n > (1u << 30)) break;
    }
    return n;
}

template <typename T> void appendOrdered(std::string& out, T v, Order order)
{
    char buf[sizeof(T)];
    orderCopy(buf, &v, sizeof(T), order);
    out.append(buf, sizeof(T));
}

template <typename T> void packNumber(lua_State* L, std::string& out, int arg, Order order)
{
    appendOrdered(out, static_cast<T>(luaL_checknumber(L, arg)), order);
}

// Ids and counts from servers pass through here: a fraction is cut toward zero, and a whole
// part that fits the format's width as either a signed or an unsigned number is stored in that
// width (so -1 packs as all ones with an unsigned format and 200 as 0xC8 with "c", as scripts
// have always had it). NaN, an infinity or a number past both ranges has no defined conversion,
// so it is refused instead of packing whatever bytes a cast leaves.
template <typename T> void packInteger(lua_State* L, std::string& out, int arg, char format, Order order)
{
    using Bits = std::make_unsigned_t<T>;
    // The width comes from the unsigned twin of T, so it is 8 for both int8_t and uint8_t. The
    // signed and unsigned formats of one width therefore accept the same range and write the same
    // bytes.
    constexpr int width = std::numeric_limits<Bits>::digits;
    const lua_Number n = luaL_checknumber(L, arg);
    const double whole = std::trunc(n);
    // For an 8-bit format the range runs from -128 up to, but not including, 256. The upper bound
    // is exclusive because 2^64 is exact as a double while 2^64 - 1 is not.
    const double lowest = -std::ldexp(1.0, width - 1);
    const double pastHighest = std::ldexp(1.0, width);
    // Written as a negated test so that NaN, which fails both comparisons, is refused too. The
    // check sees the cut value, so 255.9 passes for an 8-bit format and is stored as 255.
    if (!(whole >= lowest && whole < pastHighest)) {
        luaL_error(L, "string.pack: value %f out of range for format '%c' (argument #%d)", n, format, arg);
        return;
    }
    // Both conversions are exact here; unsigned arithmetic wraps a negative part to its bits.
    const Bits bits = whole < 0 ? static_cast<Bits>(0u - static_cast<Bits>(-whole)) : static_cast<Bits>(whole);
    appendOrdered(out, bits, order);
}

// Reads one T at pos, or returns false with pos and the Lua stack untouched when too few bytes
// remain. The subtraction relies on pos <= len, which unpack sets up and each successful read
// keeps.
template <typename T> bool unpackNumber(lua_State* L, const char* s, size_t len, size_t& pos, Order order)
{
    if (len - pos < sizeof(T)) return false;
    T v;
    orderCopy(&v, s + pos, sizeof(T), order);
    pos += sizeof(T);
    lua_pushnumber(L, static_cast<lua_Number>(v));
    return true;
}

template <typename T> void packLengthPrefixed(lua_State* L, std::string& out, int arg, Order order)
{
    size_t len = 0;
    const char* s = luaL_checklstring(L, arg, &len);
    // ~T(0) is widened to int for the small types, so the inner cast brings it back to the largest
    // T: 255 for 'p', 65535 for 'P'. A longer string raises an error instead of being cut.
    if (len > static_cast<size_t>(static_cast<T>(~T(0)))) luaL_error(L, "string too long for its length prefix");
    T n = static_cast<T>(len);
    char buf[sizeof(T)];
    orderCopy(buf, &n, sizeof(T), order);
    out.append(buf, sizeof(T));
    out.append(s, len);
}

template <typename T> bool unpackLengthPrefixed(lua_State* L, const char* s, size_t len, size_t& pos, Order order)
{
    if (len - pos < sizeof(T)) return false;
    T n;
    orderCopy(&n, s + pos, sizeof(T), order);
    // Compared by subtraction rather than by adding n to pos, since a large n read from the data
    // could wrap the sum. pos has not moved yet, so a string cut short leaves it at the prefix.
    if (len - pos - sizeof(T) < static_cast<size_t>(n)) return false;
    pos += sizeof(T);
    lua_pushlstring(L, s + pos, static_cast<size_t>(n));
    pos += static_cast<size_t>(n);
    return true;
}

// Takes its values from argument 2 on, one for each repeat: "h2" uses two arguments, and a count
// of 0 uses none.
int pack(lua_State* L)
{
    const char* f = luaL_checkstring(L, 1);
    int arg = 2;
    Order order = ORDER_NATIVE;
    std::string out;
    while (*f) {
        char c = *f++;
        bool given = false;
        size_t n = readCount(f, given);
        if (!given) n = 1;
        if (c == '<' || c == '>' || c == '=') {
            order = c == '<' ? ORDER_LITTLE : (c == '>' ? ORDER_BIG : ORDER_NATIVE);
            continue;
        }
        if (c == ' ') continue;
        for (size_t i = 0; i < n; ++i, ++arg) {
            switch (c) {
            case 'z': {
                size_t len = 0;
                const char* s = luaL_checklstring(L, arg, &len);
                // Stops at the first zero byte inside the string, because unpack's 'z' ends there
                // too and would read whatever followed as the next field.
                out.append(s, strnlen(s, len));
                out.push_back('\0');
                break;
            }
            // Raw bytes with no length stored. A count here repeats over several arguments,
            // whereas unpack takes the count of 'A' as a length in bytes.
            case 'A': {
                size_t len = 0;
                const char* s = luaL_checklstring(L, arg, &len);
                out.append(s, len);
                break;
            }
            case 'p':
                packLengthPrefixed<uint8_t>(L, out, arg, order);
                break;
            case 'P':
                packLengthPrefixed<uint16_t>(L, out, arg, order);
                break;
            // The prefix has the width of size_t, and 'l' and 'L' below have that of long, so
            // these layouts depend on the platform the code is built for.
            case 'a':
                packLengthPrefixed<size_t>(L, out, arg, order);
                break;
            case 'f':
                packNumber<float>(L, out, arg, order);
                break;
            case 'd':
                packNumber<double>(L, out, arg, order);
                break;
            case 'n':
                packNumber<lua_Number>(L, out, arg, order);
                break;
            case 'c':
                packInteger<int8_t>(L, out, arg, c, order);
                break;
            case 'b':
                packInteger<uint8_t>(L, out, arg, c, order);
                break;
            case 'h':
                packInteger<int16_t>(L, out, arg, c, order);
                break;
            case 'H':
                packInteger<uint16_t>(L, out, arg, c, order);
                break;
            case 'i':
                packInteger<int32_t>(L, out, arg, c, order);
                break;
            case 'I':
                packInteger<uint32_t>(L, out, arg, c, order);
                break;
            case 'l':
                packInteger<long>(L, out, arg, c, order);
                break;
            case 'L':
                packInteger<unsigned long>(L, out, arg, c, order);
                break;
            default:
                return luaL_error(L, "bad format character '%c' in string.pack", c);
            }
        }
    }
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

// Pushes the values as it goes and slips the end position in front of them last. Short input is no
// error: the script gets fewer values and the position where reading stopped.
int unpack(lua_State* L)
{
    size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    const char* f = luaL_checkstring(L, 2);
    lua_Integer init = luaL_optinteger(L, 3, 1);
    // init is 1-based, as Lua string positions are. Zero and negative values start at the
    // beginning, and a start past the end is pulled back to len.
    size_t pos = init > 0 ? static_cast<size_t>(init - 1) : 0;
    if (pos > len) pos = len;
    Order order = ORDER_NATIVE;
    int results = 0;
    // Fixes the arguments at exactly three slots, padding with nil, so the first value lands in
    // slot 4 whatever the caller passed. The insert at the end counts on that.
    lua_settop(L, 3);
    while (*f) {
        char c = *f++;
        bool given = false;
        size_t n = readCount(f, given);
        if (c == '<' || c == '>' || c == '=') {
            order = c == '<' ? ORDER_LITTLE : (c == '>' ? ORDER_BIG : ORDER_NATIVE);
            continue;
        }
        if (c == ' ') continue;
        if (c == 'A') {
            // The count is the length here; without one the rest of the string is taken.
            size_t take = given ? n : len - pos;
            if (take > len - pos) break;
            luaL_checkstack(L, 1, "too many results");
            lua_pushlstring(L, s + pos, take);
            pos += take;
            ++results;
            continue;
        }
        if (!given) n = 1;
        bool ok = true;
        for (size_t i = 0; i < n && ok; ++i) {
            luaL_checkstack(L, 1, "too many results");
            switch (c) {
            case 'z': {
                const void* end = std::memchr(s + pos, '\0', len - pos);
                if (!end) {
                    ok = false;
                    break;
                }
                size_t l = static_cast<size_t>(static_cast<const char*>(end) - (s + pos));
                lua_pushlstring(L, s + pos, l);
                pos += l + 1;
                break;
            }
            case 'p':
                ok = unpackLengthPrefixed<uint8_t>(L, s, len, pos, order);
                break;
            case 'P':
                ok = unpackLengthPrefixed<uint16_t>(L, s, len, pos, order);
                break;
            case 'a':
                ok = unpackLengthPrefixed<size_t>(L, s, len, pos, order);
                break;
            case 'f':
                ok = unpackNumber<float>(L, s, len, pos, order);
                break;
            case 'd':
                ok = unpackNumber<double>(L, s, len, pos, order);
                break;
            case 'n':
                ok = unpackNumber<lua_Number>(L, s, len, pos, order);
                break;
            case 'c':
                ok = unpackNumber<int8_t>(L, s, len, pos, order);
                break;
            case 'b':
                ok = unpackNumber<uint8_t>(L, s, len, pos, order);
                break;
            case 'h':
                ok = unpackNumber<int16_t>(L, s, len, pos, order);
                break;
            case 'H':
                ok = unpackNumber<uint16_t>(L, s, len, pos, order);
                break;
            case 'i':
                ok = unpackNumber<int32_t>(L, s, len, pos, order);
                break;
            case 'I':
                ok = unpackNumber<uint32_t>(L, s, len, pos, order);
                break;
            case 'l':
                ok = unpackNumber<long>(L, s, len, pos, order);
                break;
            case 'L':
                ok = unpackNumber<unsigned long>(L, s, len, pos, order);
                break;
            default:
                return luaL_error(L, "bad format character '%c' in string.unpack", c);
            }
            if (ok) ++results;
        }
        if (!ok) break; // short input: answer what was read so far
    }
    // pos is the number of bytes before the next unread one, so pos + 1 is the 1-based place to
    // pass as init in a following call. Reading one "h" from the start consumes 2 bytes and
    // answers 3.
    lua_pushinteger(L, static_cast<lua_Integer>(pos + 1));
    lua_insert(L, 4);
    return results + 1;
}

} // namespace

extern "C" int luaopen_pack(lua_State* L)
{
    // Adds to the existing string table so that its other functions stay; a new global table is
    // made only when there is none.
    lua_getglobal(L, "string");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "string");
    }
    lua_pushcfunction(L, pack);
    lua_setfield(L, -2, "pack");
    lua_pushcfunction(L, unpack);
    lua_setfield(L, -2, "unpack");
    return 1;
}
