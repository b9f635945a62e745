#include "talp/scripting/lua-bindings/manual/LuaArgumentLines.h"

#include "talp/foundation/Log.h"

#include <cmath>
#include <cstring>
#include <string>

void luaLogWrongArgument(lua_State* L, const char* function, int argument, int slot, const char* expected)
{
    int top = lua_gettop(L);
    const char* given = slot <= top ? sbind_type_name_at(L, slot) : "nothing";
    std::string kind = given ? given : "?";
    lua_settop(L, top);
    talp::logError("%s: argument %d is %s, expected %s", function ? function : "?", argument, kind.c_str(),
                   expected ? expected : "?");
}

namespace {

// The name the class of the value at slot 1 (or one of its bases) holds the running function
// under: the stack's name is the call site's, which a tail call or pcall does not give.
std::string boundName(lua_State* L, lua_Debug* ar)
{
    const int top = lua_gettop(L);
    std::string name;
    if (top >= 1 && lua_getinfo(L, "f", ar) && lua_iscfunction(L, -1)) {
        const int function = lua_gettop(L);
        // A userdata's metatable is its class's; a class table's too. Bases are the metatables'
        // metatables; the depth is bounded in case a script made a loop of them.
        bool level = lua_getmetatable(L, 1) != 0;
        for (int depth = 0; level && name.empty() && depth < 64; ++depth) {
            const int mt = lua_gettop(L);
            lua_pushnil(L);
            while (lua_next(L, mt)) {
                if (lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, function)) {
                    name = lua_tostring(L, -2);
                    lua_pop(L, 2);
                    break;
                }
                lua_pop(L, 1);
            }
            level = name.empty() && lua_getmetatable(L, mt) != 0;
        }
    }
    lua_settop(L, top);
    return name;
}

} // namespace

std::string luaCalledFunctionName(lua_State* L)
{
    lua_Debug ar;
    if (!lua_getstack(L, 0, &ar)) return "?";
    std::string name = boundName(L, &ar);
    if (name.empty()) name = lua_getinfo(L, "n", &ar) && ar.name ? ar.name : "?";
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

std::string luaScriptPlace(lua_State* L)
{
    lua_Debug ar;
    for (int level = 1; lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "Sl", &ar) || ar.currentline <= 0) continue;
        // Modules are named by their path without Lua's "@" (which would otherwise read
        // [string "src/main.lua"]).
        const char* source = ar.source ? ar.source : "";
        std::string file;
        if (source[0] == '@' || source[0] == '=')
            file = source + 1;
        else if (source[0] && !std::strchr(source, '\n') && std::strlen(source) < 256)
            file = source;
        else
            file = ar.short_src;
        return file + ":" + std::to_string(ar.currentline);
    }
    return std::string();
}

std::string luaDestroyedUseText(lua_State* L, int lo)
{
    const int top = lua_gettop(L);
    if (lo < 0) lo = top + lo + 1;
    const char* given = lo >= 1 && lo <= top ? sbind_type_name_at(L, lo) : nullptr;
    std::string type = given ? given : "";
    lua_settop(L, top);
    const bool node = lo >= 1 && lo <= top && sbind_is_kind_of(L, lo, "tp.Node");
    lua_settop(L, top);
    // The method is the running function as self's class binds it; a metamethod (an index into
    // the object) has none.
    std::string function = luaCalledFunctionName(L);
    const std::string why = node ? " (removed and collected)" : " (released and collected)";
    std::string text;
    if (lo == 1) {
        const size_t colon = function.rfind(':');
        const std::string method = colon == std::string::npos ? function : function.substr(colon + 1);
        text = type + (method.empty() || method == "?" ? std::string() : ":" + method) + ": the " +
               (node ? "node" : "object") + " was destroyed" + why;
    } else {
        text = function + ": argument " + std::to_string(lo - 1) + " is a destroyed " + type + why;
    }
    const std::string place = luaScriptPlace(L);
    if (!place.empty()) text += " \xE2\x80\x94 at " + place;
    return text;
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
        return talp::refuse("%s: argument %d is %s, expected a finite number", function ? function : "?", argument,
                            std::isnan(d) ? "nan" : (d < 0 ? "-inf" : "inf"));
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
