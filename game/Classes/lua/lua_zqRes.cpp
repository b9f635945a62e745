#include "game/Classes/lua/lua_zqRes.h"

#include "game/Classes/lua/ResLoadEndDelivery.h"
#include "game/Classes/zqRes.h"
#include "game/Classes/zqResAsync.h"
#include "talp/platform/Image.h"
#include "talp/render/Texture2D.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <cmath>
#include <memory>
#include <string>
#include <typeinfo>

namespace {

const char* const kExpectString = "Invalid argument type for '%s'. Expected a string.";

// The object must really be a zqRes: any other userdata would be used as one.
zqRes* resAt(lua_State* L, int lo)
{
    if (!sbind_is_kind_of(L, lo, "zqRes")) return nullptr;
    return static_cast<zqRes*>(sbind_to_object(L, lo, nullptr));
}

zqRes* resSelf(lua_State* L, const char* binding)
{
    zqRes* res = resAt(L, 1);
    if (!res) luaL_error(L, "Invalid 'zqRes' object in function '%s'", binding);
    return res;
}

int truncatedInt(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return int(-2147483647 - 1);
    return int(std::trunc(v));
}

bool stringArg(lua_State* L, int lo, std::string* out)
{
    return lua_isstring(L, lo) && lua_to_std_string(L, lo, out);
}

int lua_kest_zqRes_create(lua_State* L)
{
    if (lua_gettop(L) - 1 != 4) return 0;
    int mode = truncatedInt(sbind_to_number(L, 2, 0));
    const char* key = lua_isstring(L, 3) ? lua_tostring(L, 3) : "";
    const char* pack = lua_isstring(L, 4) ? lua_tostring(L, 4) : "";
    auto* res = new zqRes(mode, key ? key : "", pack ? pack : "");
    auto it = g_scriptTypeByNativeType.find(typeid(*res).name());
    sbind_push_object(L, res, it != g_scriptTypeByNativeType.end() ? it->second.c_str() : "zqRes");
    return 1;
}

int lua_kest_zqRes_getTex(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 2) return luaL_error(L, "zqRes:getTex expects 2 arguments, got %d", argc);
    zqRes* res = resAt(L, 1);
    if (!res) return luaL_error(L, "Invalid 'zqRes' object");
    for (int lo = 2; lo <= 3; ++lo)
        if (!lua_isnumber(L, lo)) return luaL_error(L, "Argument %d is not a number", lo);
    int16_t info[4] = {0, 0, 0, 0};
    talp::Texture2D* texture = res->getTex(truncatedInt(lua_tonumber(L, 2)), truncatedInt(lua_tonumber(L, 3)), &info[0],
                                           &info[1], &info[2], &info[3]);
    if (texture)
        pushRefObject(L, "Texture2D", texture);
    else
        lua_pushnil(L);
    for (int16_t v : info)
        lua_pushnumber(L, v);
    return 5;
}

int lua_kest_zqRes_getTexWithFilename(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(L, "zqRes:getTexWithFilename has wrong number of arguments: %d, was expecting %d", argc, 1);
    zqRes* res = resSelf(L, "lua_kest_zqRes_getTexWithFilename");
    std::string name;
    if (!stringArg(L, 2, &name)) return luaL_error(L, kExpectString, "zqRes:getTexWithFilename");
    talp::Texture2D* texture = res->getTexWithFilename(name);
    if (texture)
        pushRefObject(L, "tp.Texture2D", texture);
    else
        lua_pushnil(L);
    return 1;
}

int lua_kest_zqRes_makeImage(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 2) return luaL_error(L, "zqRes:makeImage has wrong number of arguments: %d, was expecting %d", argc, 2);
    zqRes* res = resSelf(L, "lua_kest_zqRes_makeImage");
    talp::Image* image = res->makeImage(truncatedInt(sbind_to_number(L, 2, 0)), lua_toboolean(L, 3) != 0);
    if (image)
        pushRefObject(L, "tp.Image", image);
    else
        lua_pushnil(L);
    return 1;
}

int lua_kest_zqRes_makeImageWithFilename(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(L, "zqRes:makeImageWithFilename has wrong number of arguments: %d, was expecting %d", argc,
                          1);
    zqRes* res = resSelf(L, "lua_kest_zqRes_makeImageWithFilename");
    std::string name;
    if (!stringArg(L, 2, &name)) return luaL_error(L, kExpectString, "zqRes:makeImageWithFilename");
    talp::Image* image = res->makeImageWithFilename(name);
    if (image)
        pushRefObject(L, "tp.Image", image);
    else
        lua_pushnil(L);
    return 1;
}

int lua_kest_zqRes_getFileData(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(L, "zqRes:getFileData has wrong number of arguments: %d, was expecting %d", argc, 1);
    zqRes* res = resSelf(L, "lua_kest_zqRes_getFileData");
    std::string name;
    if (!stringArg(L, 2, &name)) return luaL_error(L, kExpectString, "zqRes:getFileData");
    int32_t length = 0;
    std::unique_ptr<unsigned char[]> bytes(res->getFileData(name, &length));
    lua_pushlstring(L, bytes ? reinterpret_cast<const char*>(bytes.get()) : "", bytes ? size_t(length) : 0);
    return 1;
}

int lua_kest_zqRes_release(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaL_error(L, "zqRes:release has wrong number of arguments: %d, was expecting %d", argc, 1);
    zqRes* res = resAt(L, 2);
    if (!res) return luaL_error(L, "Invalid 'zqRes' object in function '%s'", "lua_kest_zqRes_release");
    res->release();
    lua_pushinteger(L, 0);
    return 1;
}

int lua_kest_zqRes_addFiles2NewPack(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 3)
        return luaL_error(L, "zqRes:addFiles2NewPack has wrong number of arguments: %d, was expecting %d", argc, 3);
    zqRes* res = resSelf(L, "lua_kest_zqRes_addFiles2NewPack");
    std::string dir, packPath, version;
    if (!stringArg(L, 2, &dir) || !stringArg(L, 3, &packPath) || !stringArg(L, 4, &version))
        return luaL_error(L, kExpectString, "zqRes:addFiles2NewPack");
    lua_pushinteger(L, res->addFiles2NewPack(dir, packPath, version));
    return 1;
}

} // namespace

int lua_register_kest_zqRes(lua_State* L)
{
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) {
        sbind_open_runtime(L);
        sbind_declare_usertype(L, "zqRes");
        sbind_declare_class(L, "zqRes", "zqRes", "", nullptr);
        sbind_enter_module(L, "zqRes");
        sbind_add_function(L, "create", lua_kest_zqRes_create);
        sbind_add_function(L, "getTex", lua_kest_zqRes_getTex);
        sbind_add_function(L, "getTexWithFilename", lua_kest_zqRes_getTexWithFilename);
        sbind_add_function(L, "makeImage", lua_kest_zqRes_makeImage);
        sbind_add_function(L, "makeImageWithFilename", lua_kest_zqRes_makeImageWithFilename);
        sbind_add_function(L, "release", lua_kest_zqRes_release);
        sbind_add_function(L, "addFiles2NewPack", lua_kest_zqRes_addFiles2NewPack);
        sbind_add_function(L, "getFileData", lua_kest_zqRes_getFileData);
        sbind_leave_module(L);
    }
    lua_pop(L, 1);
    return 0;
}

void installZqResScriptDelivery()
{
    zqResAsync::setDefaultDelivery(ResLoadEndDelivery::getInstance());
}
