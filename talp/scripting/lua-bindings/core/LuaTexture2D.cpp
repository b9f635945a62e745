// tp.Texture2D's texture parameters as four numbers.
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/render/Texture2D.h"

using namespace talp;

// Takes exactly four numbers and passes them to the texture in the script's order.
int sbind_talp_Texture2D_setTexParameters(lua_State* L, const char* fn)
{
    auto* texture = luaSelf<Texture2D>(L, "tp.Texture2D");
    int argc = lua_gettop(L) - 1;
    if (argc != 4)
        return luaL_error(L, "'setTexParameters' function of Texture2D wrong number of arguments: %d, was expecting %d",
                          argc, 4);
    GLuint values[4] = {0, 0, 0, 0};
    // Argument i sits in stack slot 2 + i but is reported to the script as number 1 + i, since
    // slot 1 is the texture.
    for (int i = 0; i < 4; ++i)
        luaIntegerArgument(L, 2 + i, 1 + i, fn, &values[i]);
    Texture2D::TexParameters p{values[0], values[1], values[2], values[3]};
    // Without a texture the arguments have still been checked, but nothing is set.
    if (texture) texture->setTexParameters(p);
    return 0;
}
