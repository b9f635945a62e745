/*
 * Turns script arguments into C++ values by first checking that the slot exists and holds the
 * wanted kind, so a bad argument becomes an absent value, and adds arrays of integer constants to
 * a module.
 */
#include "talp/scripting/lua-bindings/extra/LuaExtraSupport.h"

#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"

std::optional<std::string> luaTextArg(lua_State* L, int lo)
{
    if (lo > lua_gettop(L) || !lua_isstring(L, lo)) return std::nullopt;
    size_t len = 0;
    const char* s = lua_tolstring(L, lo, &len);
    // Built with the length, so text with embedded zeros stays whole.
    return std::string(s, len);
}

std::string luaTextOr(lua_State* L, int lo)
{
    return luaTextArg(L, lo).value_or(std::string());
}

int luaFunctionArg(lua_State* L, int lo)
{
    if (lo > lua_gettop(L) || !lua_isfunction(L, lo)) return 0;
    return sbindfix_store_function(L, lo);
}

void luaAddIntConstants(lua_State* L, const LuaIntConstant* constants, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        sbind_add_constant(L, constants[i].name, constants[i].value);
}
