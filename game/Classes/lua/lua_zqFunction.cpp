// The bodies of zqFunction's helpers that no table row expresses (tables/function.toml).

#include "game/Classes/zqFunction.h"
#include "talp/render/Texture2D.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <cstdlib>
#include <string>

namespace {

// Callers either get true or lose control here, as luaL_error does not return. The count leaves
// out slot 1.
bool countIs(lua_State* L, const char* name, int expected)
{
    int argc = lua_gettop(L) - 1;
    if (argc == expected) return true;
    luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d", name, argc, expected);
    return false;
}

// Stricter than lua_isstring, which also accepts numbers: 12 yields the empty text, not "12". The
// result is never null, and a script string stays valid while its value remains on the Lua stack.
const char* textOrEmpty(lua_State* L, int lo)
{
    const char* s = lua_type(L, lo) == LUA_TSTRING ? lua_tostring(L, lo) : nullptr;
    return s ? s : "";
}

// Both text conversions share this body and differ in the function given as Convert. A wrong count
// is reported under name, a wrong type under binding.
template <std::string (*Convert)(const char*, int32_t)> int convert(lua_State* L, const char* name, const char* binding)
{
    if (!countIs(L, name, 2)) return 0;
    std::string text;
    int n = 0;
    if (!lua_to_std_string(L, 2, &text) || !lua_to_int32(L, 3, &n)) {
        luaInvalidArgumentsError(L, binding);
        return 0;
    }
    // The count cannot reach beyond the script's own string.
    if (n > int(text.size())) n = int(text.size());
    std::string out = Convert(text.data(), n);
    // lua_pushstring copies up to the first zero byte, so the script's result ends there.
    lua_pushstring(L, out.c_str());
    return 1;
}
} // namespace

int lua_kest_zqFunction_createTextTex(lua_State* L, const char* fn)
{
    // This message counts slot 1 too, unlike countIs: two arguments after it read as 3 where 4 are
    // expected.
    if (lua_gettop(L) - 1 != 3)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d", fn, lua_gettop(L), 4);
    // The old reads stand (a text of another kind is empty, a size of another kind 0); the
    // script is told which argument they were.
    for (int slot = 2; slot <= 3; ++slot)
        if (lua_type(L, slot) != LUA_TSTRING) luaLogWrongArgument(L, fn, slot - 1, slot, "string");
    if (lua_type(L, 4) != LUA_TNUMBER) luaLogWrongArgument(L, fn, 3, 4, "number");
    const char* text = textOrEmpty(L, 2);
    const char* fontName = textOrEmpty(L, 3);
    const float fontSize = lua_type(L, 4) == LUA_TNUMBER ? float(lua_tonumber(L, 4)) : 0.0f;
    pushRefObject(L, "tp.Texture2D", zqFunction::createTextTex(text, fontName, fontSize));
    return 1;
}

int lua_kest_zqFunction_getFileData(lua_State* L, const char* fn)
{
    if (!countIs(L, fn, 2)) return 0;
    const char* path = luaL_checkstring(L, 2);
    // Lua truth applies: only nil and false mean no digest, while 0 and the empty string ask for
    // one.
    bool withDigest = lua_toboolean(L, 3) != 0;
    zqFunction::FileData r = zqFunction::getFileData(path, withDigest);
    // A failure returns as many values as a success, one or two depending on withDigest, all of
    // them nil.
    if (!r.data) {
        lua_pushnil(L);
        if (!withDigest) return 1;
        lua_pushnil(L);
        return 2;
    }
    // Lua copies the bytes, so the buffer, which this function has to free, can go right after.
    lua_pushlstring(L, reinterpret_cast<const char*>(r.data), size_t(r.size));
    std::free(r.data);
    if (!withDigest) return 1;
    lua_pushlstring(L, r.digest.data(), r.digest.size());
    return 2;
}

int lua_kest_zqFunction_a2u(lua_State* L, const char* fn)
{
    return convert<zqFunction::a2u>(L, fn, "lua_kest_zqFunction_a2u");
}
int lua_kest_zqFunction_u2a(lua_State* L, const char* fn)
{
    return convert<zqFunction::u2a>(L, fn, "lua_kest_zqFunction_u2a");
}
