// tp.Camera's unprojection of a point through a viewport.
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/scene/Camera.h"

using namespace talp;

int sbind_talp_Camera_unproject(lua_State* L)
{
    auto* camera = luaSelf<Camera>(L, "tp.Camera");
    int argc = lua_gettop(L) - 1;
    if (argc != 3) return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.Camera", "unproject", argc, 3);
    Size viewport;
    Vec3 src, dst;
    if (!lua_to_size(L, 2, &viewport) || !lua_to_vec3(L, 3, &src) || !lua_to_vec3(L, 4, &dst) || !camera) return 0;
    camera->unproject(viewport, &src, &dst);
    vec3_to_lua(L, dst);
    return 1;
}
