#include "game/Classes/lua/lua_zqFunction.h"

#include "game/Classes/zqFunction.h"
#include "talp/render/Texture2D.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <cstdlib>
#include <string>

namespace {

bool countIs(lua_State* L, const char* name, int expected)
{
    int argc = lua_gettop(L) - 1;
    if (argc == expected) return true;
    luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d\n", name, argc, expected);
    return false;
}

const char* textOrEmpty(lua_State* L, int lo)
{
    const char* s = lua_type(L, lo) == LUA_TSTRING ? lua_tostring(L, lo) : nullptr;
    return s ? s : "";
}

int fn_mkdir(lua_State* L)
{
    if (!countIs(L, "zqFunction:mkdir", 1)) return 0;
    zqFunction::mkdir(textOrEmpty(L, 2));
    return 0;
}

int fn_createTextTex(lua_State* L)
{
    if (lua_gettop(L) - 1 != 3)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d\n", "zqFunction:createTextTex",
                          lua_gettop(L), 4);
    const char* text = textOrEmpty(L, 2);
    const char* fontName = textOrEmpty(L, 3);
    const float fontSize = lua_type(L, 4) == LUA_TNUMBER ? float(lua_tonumber(L, 4)) : 0.0f;
    pushRefObject(L, "tp.Texture2D", zqFunction::createTextTex(text, fontName, fontSize));
    return 1;
}

int fn_unzip(lua_State* L)
{
    if (!countIs(L, "zqFunction:unzip", 3)) return 0;
    const char* archive = luaL_checkstring(L, 2);
    const char* folder = luaL_checkstring(L, 3);
    zqFunction::unzip(archive, folder, lua_toboolean(L, 4) != 0);
    return 0;
}

int fn_unzipWithFilename(lua_State* L)
{
    if (!countIs(L, "zqFunction:unzipWithFilename", 4)) return 0;
    const char* archive = luaL_checkstring(L, 2);
    const char* entry = luaL_checkstring(L, 3);
    const char* dest = luaL_checkstring(L, 4);
    zqFunction::unzipWithFilename(archive, entry, dest, lua_toboolean(L, 5) != 0);
    return 0;
}

int fn_getFileData(lua_State* L)
{
    if (!countIs(L, "zqFunction:getFileData", 2)) return 0;
    const char* path = luaL_checkstring(L, 2);
    bool withDigest = lua_toboolean(L, 3) != 0;
    zqFunction::FileData r = zqFunction::getFileData(path, withDigest);
    if (!r.data) {
        lua_pushnil(L);
        if (!withDigest) return 1;
        lua_pushnil(L);
        return 2;
    }
    lua_pushlstring(L, reinterpret_cast<const char*>(r.data), size_t(r.size));
    std::free(r.data);
    if (!withDigest) return 1;
    lua_pushlstring(L, r.digest.data(), r.digest.size());
    return 2;
}

template <int64_t (*Op)(int64_t, int64_t)> int bitOp(lua_State* L, const char* name, const char* binding)
{
    if (!countIs(L, name, 2)) return 0;
    long a = 0, b = 0;
    if (!lua_to_long(L, 2, &a) || !lua_to_long(L, 3, &b)) {
        luaInvalidArgumentsError(L, binding);
        return 0;
    }
    lua_pushnumber(L, double(Op(a, b)));
    return 1;
}
int fn_band(lua_State* L)
{
    return bitOp<zqFunction::band>(L, "zqFunction:band", "lua_kest_zqFunction_band");
}
int fn_bor(lua_State* L)
{
    return bitOp<zqFunction::bor>(L, "zqFunction:bor", "lua_kest_zqFunction_bor");
}
int fn_bxor(lua_State* L)
{
    return bitOp<zqFunction::bxor>(L, "zqFunction:bxor", "lua_kest_zqFunction_bxor");
}
int fn_lshift(lua_State* L)
{
    return bitOp<zqFunction::lshift>(L, "zqFunction:lshift", "lua_kest_zqFunction_lshift");
}
int fn_rshift(lua_State* L)
{
    return bitOp<zqFunction::rshift>(L, "zqFunction:rshift", "lua_kest_zqFunction_rshift");
}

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
    lua_pushstring(L, out.c_str());
    return 1;
}
int fn_a2u(lua_State* L)
{
    return convert<zqFunction::a2u>(L, "zqFunction:a2u", "lua_kest_zqFunction_a2u");
}
int fn_u2a(lua_State* L)
{
    return convert<zqFunction::u2a>(L, "zqFunction:u2a", "lua_kest_zqFunction_u2a");
}

int fn_getStringLenWithAscii(lua_State* L)
{
    if (!countIs(L, "zqFunction:getStringLenWithAscii", 1)) return 0;
    std::string text;
    if (!lua_to_std_string(L, 2, &text)) {
        luaInvalidArgumentsError(L, "lua_kest_zqFunction_getStringLenWithAscii");
        return 0;
    }
    lua_pushnumber(L, double(zqFunction::getStringLenWithAscii(text.c_str())));
    return 1;
}

} // namespace

int lua_register_kest_zqFunction(lua_State* L)
{
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) {
        sbind_open_runtime(L);
        sbind_declare_usertype(L, "zqFunction");
        sbind_declare_class(L, "zqFunction", "zqFunction", "", nullptr);
        sbind_enter_module(L, "zqFunction");
        static const luaL_Reg functions[] = {
            {"mkdir", fn_mkdir},
            {"createTextTex", fn_createTextTex},
            {"unzip", fn_unzip},
            {"getFileData", fn_getFileData},
            {"band", fn_band},
            {"lshift", fn_lshift},
            {"rshift", fn_rshift},
            {"a2u", fn_a2u},
            {"u2a", fn_u2a},
            {"bor", fn_bor},
            {"bxor", fn_bxor},
            {"unzipWithFilename", fn_unzipWithFilename},
            {"getStringLenWithAscii", fn_getStringLenWithAscii},
        };
        for (const luaL_Reg& f : functions)
            sbind_add_function(L, f.name, f.func);
        sbind_leave_module(L);
    }
    lua_pop(L, 1);
    return 0;
}
