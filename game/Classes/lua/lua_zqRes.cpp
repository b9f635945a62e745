// The bodies of zqRes's functions that no table row expresses (tables/res.toml), and the
// delivery of decoded pack images.
#include "game/Classes/lua/lua_zqRes.h"

#include "game/Classes/lua/ResLoadEndDelivery.h"
#include "game/Classes/zqRes.h"
#include "game/Classes/zqResAsync.h"
#include "talp/platform/Image.h"
#include "talp/render/Texture2D.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <cmath>
#include <memory>
#include <string>
#include <typeinfo>

namespace {

// A format for luaL_error; its %s takes the name of the called function.
const char* const kExpectString = "Invalid argument type for '%s'. Expected a string.";

// The object must really be a zqRes: any other userdata would be used as one.
zqRes* resAt(lua_State* L, int lo)
{
    if (!sbind_is_kind_of(L, lo, "zqRes")) return nullptr;
    return static_cast<zqRes*>(sbind_to_object(L, lo, nullptr));
}

// The result is never null, because luaL_error does not return. getTex and release call resAt
// instead and raise their own errors.
zqRes* resSelf(lua_State* L, const char* binding)
{
    zqRes* res = resAt(L, 1);
    if (!res) luaL_error(L, "Invalid 'zqRes' object in function '%s'", binding);
    return res;
}

// lua_isstring lets numbers through as well as strings; the converter then has the last word.
bool stringArg(lua_State* L, int lo, std::string* out)
{
    return lua_isstring(L, lo) && lua_to_std_string(L, lo, out);
}

// Rounds toward zero and saturates, so any script number gives a defined int: 7.8 gives 7, 1e12
// gives 2147483647 and NaN gives 0.
int truncatedInt(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return int(-2147483647 - 1);
    return int(std::trunc(v));
}

} // namespace

int lua_kest_zqRes_create(lua_State* L, const char* fn)
{
    // A wrong count raises nothing and returns no value, so a variable assigned from the call ends
    // up nil.
    if (lua_gettop(L) - 1 != 4) return 0;
    // The old reads stand (a mode of another kind is 0, a name of another kind empty); the
    // script is told which argument they were.
    if (!lua_isnumber(L, 2)) luaLogWrongArgument(L, fn, 1, 2, "number");
    for (int slot = 3; slot <= 4; ++slot)
        if (!lua_isstring(L, slot)) luaLogWrongArgument(L, fn, slot - 1, slot, "string");
    int mode = truncatedInt(sbind_to_number(L, 2, 0));
    // A number is accepted too: lua_tostring turns it into a string in its slot. The pointers stay
    // valid because both slots remain on the stack until the constructor has run.
    const char* key = lua_isstring(L, 3) ? lua_tostring(L, 3) : "";
    const char* pack = lua_isstring(L, 4) ? lua_tostring(L, 4) : "";
    auto* res = new zqRes(mode, key ? key : "", pack ? pack : "");
    // The object is pushed under the script name recorded for its C++ type, or under "zqRes" when
    // none is recorded.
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
    // Zeroed so that the four numbers are defined even if getTex leaves them untouched.
    int16_t info[4] = {0, 0, 0, 0};
    talp::Texture2D* texture = res->getTex(truncatedInt(lua_tonumber(L, 2)), truncatedInt(lua_tonumber(L, 3)), &info[0],
                                           &info[1], &info[2], &info[3]);
    if (texture)
        pushRefObject(L, "Texture2D", texture);
    else
        lua_pushnil(L);
    // Without an error the script gets five values: the texture or nil, then these four numbers,
    // so their positions do not depend on whether a texture was found.
    for (int16_t v : info)
        lua_pushnumber(L, v);
    return 5;
}

int lua_kest_zqRes_getFileData(lua_State* L, const char* fn)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(L, "zqRes:getFileData has wrong number of arguments: %d, was expecting %d", argc, 1);
    zqRes* res = resSelf(L, "lua_kest_zqRes_getFileData");
    std::string name;
    if (!stringArg(L, 2, &name)) return luaL_error(L, kExpectString, fn);
    int32_t length = 0;
    // The returned array belongs to this function; unique_ptr deletes it once Lua has copied the
    // bytes.
    std::unique_ptr<unsigned char[]> bytes(res->getFileData(name, &length));
    // A null result becomes an empty string, not nil, so the script cannot tell it from an empty
    // file.
    lua_pushlstring(L, bytes ? reinterpret_cast<const char*>(bytes.get()) : "", bytes ? size_t(length) : 0);
    return 1;
}

int lua_kest_zqRes_release(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaL_error(L, "zqRes:release has wrong number of arguments: %d, was expecting %d", argc, 1);
    // The object to release is the argument in slot 2; slot 1 is counted but not checked.
    zqRes* res = resAt(L, 2);
    if (!res) return luaL_error(L, "Invalid 'zqRes' object in function '%s'", "lua_kest_zqRes_release");
    res->release();
    lua_pushinteger(L, 0);
    return 1;
}

// This is the default for zqResAsync as a whole, so one call at start-up is enough.
void installZqResScriptDelivery()
{
    zqResAsync::setDefaultDelivery(ResLoadEndDelivery::getInstance());
}
