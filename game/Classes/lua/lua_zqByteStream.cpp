// The hand-written functions of zqByteStream (the others come from tables/bytestream.toml):
// those that take a text with its length, and endWrite with its own texts.

#include "game/Classes/zqByteStream.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <exception>
#include <string>

namespace {

// Slot 1 of a script call is left out of the argument count and never read; the functions here all
// get their stream from this call instead.
zqByteStream* stream()
{
    return zqByteStream::getInstance(1024);
}

// position, text, length: the three text writers.
template <void (zqByteStream::*Write)(int32_t, const char*, size_t, int32_t)>
int writeText(lua_State* L, const char* name)
{
    // A colon call puts the table in slot 1, so it is subtracted. With a dot call the same three
    // values count as 2 and raise an error.
    int argc = lua_gettop(L) - 1;
    if (argc != 3)
        return luaL_error(L, "zqByteStream:%s has wrong number of arguments: %d, was expecting 3", name, argc);
    int p = 0, n = 0;
    if (!lua_isnumber(L, 2) || !lua_to_int32(L, 2, &p) || !lua_isstring(L, 3) || !lua_isnumber(L, 4) ||
        !lua_to_int32(L, 4, &n))
        return luaL_error(L, "invalid arguments in function 'zqByteStream:%s'", name);
    // length is what Lua knows of the text, zero bytes included, while n is the script's own
    // figure. Both are passed on: writeChars(10, "abc", 8) hands over 3 and 8.
    size_t length = 0;
    const char* text = lua_tolstring(L, 3, &length);
    (stream()->*Write)(p, text, length, n);
    return 0;
}

} // namespace

int lua_kest_zqByteStream_startRead(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return luaL_error(L, "zqByteStream:startRead has wrong number of arguments: %d, was expecting 2", argc);
    int n = 0;
    if (!lua_isstring(L, 2) || !lua_isnumber(L, 3) || !lua_to_int32(L, 3, &n))
        return luaL_error(L, "invalid arguments in function 'zqByteStream:startRead'");
    size_t length = 0;
    const char* bytes = lua_tolstring(L, 2, &length);
    // A length above the int32_t maximum is cut to it, as the plain cast could turn it negative.
    stream()->startRead(bytes, n, length > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(length));
    return 0;
}

int lua_kest_zqByteStream_endWrite(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaL_error(L, "zqByteStream:endWrite expects 1 argument, got %d", argc);
    int n = 0;
    if (!lua_isnumber(L, 2) || !lua_to_int32(L, 2, &n))
        return luaL_error(L, "Invalid argument to 'zqByteStream:endWrite'");
    std::string bytes;
    // An exception derived from std::exception reaches the script as a Lua error carrying its
    // text.
    try {
        bytes = stream()->endWrite(n);
    } catch (const std::exception& e) {
        return luaL_error(L, "zqByteStream:endWrite error: %s", e.what());
    }
    // The explicit size keeps zero bytes in the message; lua_pushstring would stop at the first
    // one.
    lua_pushlstring(L, bytes.data(), bytes.size());
    return 1;
}

int lua_kest_zqByteStream_writeChars(lua_State* L)
{
    return writeText<&zqByteStream::writeChars>(L, "writeChars");
}

int lua_kest_zqByteStream_writeString(lua_State* L)
{
    return writeText<&zqByteStream::writeString>(L, "writeString");
}

int lua_kest_zqByteStream_writeCString(lua_State* L)
{
    return writeText<&zqByteStream::writeCString>(L, "writeCString");
}
