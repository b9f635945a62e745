// Running script text in a Lua state from a test: the error message, or the value as text.
#pragma once

#include <lua.hpp>

#include <string>

namespace talp {
namespace test {

// Runs code; "" on success, else the error message.
inline std::string runLua(lua_State* L, const std::string& code)
{
    if (luaL_loadstring(L, code.c_str()) || lua_pcall(L, 0, 0, 0)) {
        std::string msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return msg;
    }
    return "";
}

// The value of an expression as text ("error: ..." when it fails).
inline std::string evalLua(lua_State* L, const std::string& expr)
{
    std::string code = "return tostring(" + expr + ")";
    if (luaL_loadstring(L, code.c_str()) || lua_pcall(L, 0, 1, 0)) {
        std::string msg = std::string("error: ") + lua_tostring(L, -1);
        lua_pop(L, 1);
        return msg;
    }
    std::string s = lua_tostring(L, -1);
    lua_pop(L, 1);
    return s;
}

} // namespace test
} // namespace talp
