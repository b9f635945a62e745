// tp.Texture2D's texture parameters as four numbers.
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/render/Texture2D.h"

using namespace talp;

int sbind_talp_Texture2D_setTexParameters(lua_State* L)
{
    auto* texture = luaSelf<Texture2D>(L, "tp.Texture2D");
    int argc = lua_gettop(L) - 1;
    if (argc != 4)
        return luaL_error(
            L, "'setTexParameters' function of Texture2D wrong number of arguments: %d, was expecting %d\n", argc, 4);
    Texture2D::TexParameters p{GLuint(lua_tonumber(L, 2)), GLuint(lua_tonumber(L, 3)), GLuint(lua_tonumber(L, 4)),
                               GLuint(lua_tonumber(L, 5))};
    if (texture) texture->setTexParameters(p);
    return 0;
}
