// The pb Lua module's decoders over the input as a buffer, at positions and with numbers
// taken from its first bytes; the encoders with the same numbers.
#include "talp/scripting/lua_extensions/pb/pb.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Drives the pb module's functions in one Lua state kept across inputs. The first eight bytes
// become a double, the ninth a format and the rest the buffer. Arguments are pushed first, then
// call() runs the named function and empties the stack for the next.
lua_State* state()
{
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        lua_pushcfunction(s, luaopen_pb);
        lua_call(s, 0, 1);
        lua_setglobal(s, "pb");
        return s;
    }();
    return L;
}

// Calls pb.<name>(args...) protected; errors are what bad input should give.
void call(lua_State* L, const char* name, int pushed)
{
    lua_getglobal(L, "pb");
    lua_getfield(L, -1, name);
    lua_remove(L, -2);
    // The function must lie below its arguments for lua_pcall: with pushed = 2 it moves to index
    // -3, under both.
    lua_insert(L, -1 - pushed);
    lua_pcall(L, pushed, LUA_MULTRET, 0);
    lua_settop(L, 0);
}

int sink(lua_State*)
{
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Nine bytes are enough: the buffer is then empty.
    if (size < 9) return 0;
    lua_State* L = state();
    double number = 0;
    std::memcpy(&number, data, sizeof(number));
    const int format = data[8];
    const char* buffer = reinterpret_cast<const char*>(data + 9);
    const size_t length = size - 9;
    // The start, an offset from 0 to 7, an arbitrary double that may be negative, fractional or
    // NaN, and the offset just past the last byte.
    const double positions[] = {0, double(format % 8), number, double(length)};
    for (double at : positions) {
        for (const char* decoder : {"varint_decoder", "signed_varint_decoder", "read_tag"}) {
            lua_pushlstring(L, buffer, length);
            lua_pushnumber(L, at);
            call(L, decoder, 2);
        }
        lua_pushinteger(L, format);
        lua_pushlstring(L, buffer, length);
        lua_pushnumber(L, at);
        call(L, "struct_unpack", 3);
    }
    for (const char* encoder : {"varint_encoder", "signed_varint_encoder"}) {
        lua_pushcfunction(L, sink);
        lua_pushnumber(L, number);
        call(L, encoder, 2);
    }
    lua_pushcfunction(L, sink);
    lua_pushinteger(L, format);
    lua_pushnumber(L, number);
    call(L, "struct_pack", 3);
    for (const char* zigzag : {"zig_zag_encode32", "zig_zag_decode32", "zig_zag_encode64", "zig_zag_decode64"}) {
        lua_pushnumber(L, number);
        call(L, zigzag, 1);
    }
    return 0;
}
