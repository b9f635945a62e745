#include "talp/scripting/lua-bindings/manual/LuaArgumentLines.h"

#include "talp/foundation/Log.h"

#include <cmath>

void luaLogWrongArgument(lua_State* L, const char* function, int argument, int slot, const char* expected)
{
    int top = lua_gettop(L);
    const char* given = slot <= top ? sbind_type_name_at(L, slot) : "nothing";
    std::string kind = given ? given : "?";
    lua_settop(L, top);
    talp::log("%s: argument %d is %s, expected %s", function ? function : "?", argument, kind.c_str(),
              expected ? expected : "?");
}

std::string luaCalledFunctionName(lua_State* L)
{
    lua_Debug ar;
    std::string name = lua_getstack(L, 0, &ar) && lua_getinfo(L, "n", &ar) && ar.name ? ar.name : "?";
    const int top = lua_gettop(L);
    std::string type;
    if (top >= 1 && (lua_type(L, 1) == LUA_TUSERDATA || lua_type(L, 1) == LUA_TTABLE)) {
        const char* given = sbind_type_name_at(L, 1);
        type = given ? given : "";
    }
    // A static call's class table: its metatable is the class's own, named in the registry.
    if (type == "table" && lua_getmetatable(L, 1)) {
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_type(L, -1) == LUA_TSTRING) type = lua_tostring(L, -1);
    }
    lua_settop(L, top);
    if (type.rfind("class ", 0) == 0) type.erase(0, 6);
    // A plain table or an unnamed userdata as self: the name alone.
    if (type.empty() || type == "table" || type == "userdata" || type[0] == '[') return name;
    return type + ":" + name;
}

void luaLogWrongArgumentHere(lua_State* L, int argument, int slot, const char* expected)
{
    luaLogWrongArgument(L, luaCalledFunctionName(L).c_str(), argument, slot, expected);
}

bool luaIntegerArgumentIn(lua_State* L, int slot, int argument, const char* function, double low, double high,
                          double* out)
{
    if (slot > lua_gettop(L) || lua_isnil(L, slot)) return false;
    if (!lua_isnumber(L, slot)) {
        luaLogWrongArgument(L, function, argument, slot, "number");
        return false;
    }
    double d = lua_tonumber(L, slot);
    if (!std::isfinite(d)) {
        talp::log("%s: argument %d is %s, expected a finite number", function ? function : "?", argument,
                  std::isnan(d) ? "nan" : (d < 0 ? "-inf" : "inf"));
        return false;
    }
    d = std::trunc(d);
    if (d < low || d > high) {
        double used = d < low ? low : high;
        talp::log("%s: argument %d is %.17g, beyond %.17g to %.17g; %.17g is used", function ? function : "?", argument,
                  d, low, high, used);
        d = used;
    }
    *out = d;
    return true;
}
