#include "game/Classes/lua/lua_zqByteStream.h"

#include "game/Classes/zqByteStream.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <exception>
#include <string>

namespace {

zqByteStream* stream()
{
    return zqByteStream::getInstance(1024);
}

// The count check and the integer arguments shared by every function.
bool readInts(lua_State* L, const char* name, int expected, int count, int32_t* out)
{
    int argc = lua_gettop(L) - 1;
    if (argc != expected) {
        luaL_error(L, "zqByteStream:%s has wrong number of arguments: %d, was expecting %d", name, argc, expected);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        int v = 0;
        if (!lua_isnumber(L, 2 + i) || !lua_to_int32(L, 2 + i, &v)) {
            luaL_error(L, "invalid arguments in function 'zqByteStream:%s'", name);
            return false;
        }
        out[i] = v;
    }
    return true;
}

const char* readText(lua_State* L, int lo, const char* name, size_t* length)
{
    if (!lua_isstring(L, lo)) {
        luaL_error(L, "invalid arguments in function 'zqByteStream:%s'", name);
        return nullptr;
    }
    return lua_tolstring(L, lo, length);
}

int startWrite(lua_State* L)
{
    int32_t a[1];
    if (readInts(L, "startWrite", 1, 1, a)) stream()->startWrite(a[0]);
    return 0;
}

int startRead(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return luaL_error(L, "zqByteStream:startRead has wrong number of arguments: %d, was expecting 2", argc);
    size_t length = 0;
    const char* bytes = readText(L, 2, "startRead", &length);
    int n = 0;
    if (!lua_isnumber(L, 3) || !lua_to_int32(L, 3, &n))
        return luaL_error(L, "invalid arguments in function 'zqByteStream:startRead'");
    stream()->startRead(bytes, n, length > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(length));
    return 0;
}

int endWrite(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaL_error(L, "zqByteStream:endWrite expects 1 argument, got %d", argc);
    int n = 0;
    if (!lua_isnumber(L, 2) || !lua_to_int32(L, 2, &n))
        return luaL_error(L, "Invalid argument to 'zqByteStream:endWrite'");
    std::string bytes;
    try {
        bytes = stream()->endWrite(n);
    } catch (const std::exception& e) {
        return luaL_error(L, "zqByteStream:endWrite error: %s", e.what());
    }
    lua_pushlstring(L, bytes.data(), bytes.size());
    return 1;
}

#define TALP_BS_READ(fn, push)                                                                                         \
    int fn(lua_State* L)                                                                                               \
    {                                                                                                                  \
        int32_t a[1];                                                                                                  \
        if (!readInts(L, #fn, 1, 1, a)) return 0;                                                                      \
        push(L, stream()->fn(a[0]));                                                                                   \
        return 1;                                                                                                      \
    }
void pushInt(lua_State* L, double v)
{
    lua_pushnumber(L, v);
}
TALP_BS_READ(readByte, pushInt)
TALP_BS_READ(readShort, pushInt)
TALP_BS_READ(readInt, pushInt)
TALP_BS_READ(readUInt, pushInt)
TALP_BS_READ(readDouble, pushInt)
#undef TALP_BS_READ

int writeByte(lua_State* L)
{
    int32_t a[1];
    if (!readInts(L, "writeByte", 2, 1, a)) return 0;
    unsigned int v = 0;
    if (!lua_isnumber(L, 3) || !lua_to_uint32(L, 3, &v))
        return luaL_error(L, "invalid arguments in function 'zqByteStream:writeByte'");
    stream()->writeByte(a[0], v & 0xFFFF);
    return 0;
}

int writeShort(lua_State* L)
{
    int32_t a[2];
    if (readInts(L, "writeShort", 2, 2, a)) stream()->writeShort(a[0], a[1]);
    return 0;
}

int writeInt(lua_State* L)
{
    int32_t a[2];
    if (readInts(L, "writeInt", 2, 2, a)) stream()->writeInt(a[0], a[1]);
    return 0;
}

int writeUInt(lua_State* L)
{
    int32_t a[1];
    if (!readInts(L, "writeUInt", 2, 1, a)) return 0;
    unsigned int v = 0;
    if (!lua_isnumber(L, 3) || !lua_to_uint32(L, 3, &v))
        return luaL_error(L, "invalid arguments in function 'zqByteStream:writeUInt'");
    stream()->writeUInt(a[0], v);
    return 0;
}

int writeDouble(lua_State* L)
{
    int32_t a[1];
    if (!readInts(L, "writeDouble", 2, 1, a)) return 0;
    if (!lua_isnumber(L, 3)) return luaL_error(L, "invalid arguments in function 'zqByteStream:writeDouble'");
    stream()->writeDouble(a[0], lua_tonumber(L, 3));
    return 0;
}

// position, text, length: the three text writers.
template <void (zqByteStream::*Write)(int32_t, const char*, size_t, int32_t)>
int writeText(lua_State* L, const char* name)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 3)
        return luaL_error(L, "zqByteStream:%s has wrong number of arguments: %d, was expecting 3", name, argc);
    int p = 0, n = 0;
    if (!lua_isnumber(L, 2) || !lua_to_int32(L, 2, &p) || !lua_isstring(L, 3) || !lua_isnumber(L, 4) ||
        !lua_to_int32(L, 4, &n))
        return luaL_error(L, "invalid arguments in function 'zqByteStream:%s'", name);
    size_t length = 0;
    const char* text = lua_tolstring(L, 3, &length);
    (stream()->*Write)(p, text, length, n);
    return 0;
}
int writeChars(lua_State* L)
{
    return writeText<&zqByteStream::writeChars>(L, "writeChars");
}
int writeString(lua_State* L)
{
    return writeText<&zqByteStream::writeString>(L, "writeString");
}
int writeCString(lua_State* L)
{
    return writeText<&zqByteStream::writeCString>(L, "writeCString");
}

int readChars(lua_State* L)
{
    int32_t a[2];
    if (!readInts(L, "readChars", 2, 2, a)) return 0;
    std::string text = stream()->readChars(a[0], a[1]);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int readString(lua_State* L)
{
    int32_t a[2];
    if (!readInts(L, "readString", 2, 2, a)) return 0;
    std::string text = stream()->readString(a[0], a[1]);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

} // namespace

int lua_register_kest_zqByteStream(lua_State* L)
{
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) {
        sbind_open_runtime(L);
        sbind_declare_usertype(L, "zqByteStream");
        sbind_declare_class(L, "zqByteStream", "zqByteStream", "", nullptr);
        sbind_enter_module(L, "zqByteStream");
        static const luaL_Reg functions[] = {
            {"startWrite", startWrite}, {"startRead", startRead},     {"writeShort", writeShort},
            {"readInt", readInt},       {"writeDouble", writeDouble}, {"readByte", readByte},
            {"readShort", readShort},   {"writeByte", writeByte},     {"writeUInt", writeUInt},
            {"writeInt", writeInt},     {"readDouble", readDouble},   {"readUInt", readUInt},
            {"writeChars", writeChars}, {"writeString", writeString}, {"writeCString", writeCString},
            {"endWrite", endWrite},     {"readChars", readChars},     {"readString", readString},
        };
        for (const luaL_Reg& f : functions)
            sbind_add_function(L, f.name, f.func);
        sbind_leave_module(L);
    }
    lua_pop(L, 1);
    return 0;
}
