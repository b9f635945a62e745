// tp.Camera's unprojection of a point through a viewport.
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/scene/Camera.h"

using namespace talp;

// Converts the viewport, source and destination from stack indices 2 to 4, and returns nothing
// when one fails or the camera is null.
int sbind_talp_Camera_unproject(lua_State* L, const char* fn)
{
    auto* camera = luaSelf<Camera>(L, "tp.Camera");
    int argc = lua_gettop(L) - 1;
    if (argc != 3) return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.Camera", "unproject", argc, 3);
    Size viewport;
    Vec3 src, dst;
    if (!luaToldArgument(L, lua_to_size(L, 2, &viewport), fn, 1, 2, "table {width, height}") ||
        !luaToldArgument(L, lua_to_vec3(L, 3, &src), fn, 2, 3, "table {x, y, z}") ||
        !luaToldArgument(L, lua_to_vec3(L, 4, &dst), fn, 3, 4, "table {x, y, z}") || !camera)
        return 0;
    // The result lands in the local dst and goes back as the return value; the script's own table
    // at index 4 is not written here.
    camera->unproject(viewport, &src, &dst);
    vec3_to_lua(L, dst);
    return 1;
}
