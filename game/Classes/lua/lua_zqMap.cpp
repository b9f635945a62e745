// The bodies of zqMap's "new" and "visit" (the others come from tables/mapnode.toml).

#include "game/Classes/zqMap.h"
#include "talp/render/Renderer.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <new>

namespace {

// Gives null for another kind instead of casting it, since static_cast would accept any object;
// visit turns the null into an error.
zqMap* mapSelf(lua_State* L)
{
    if (!sbind_is_kind_of(L, 1, "zqMap")) return nullptr;
    return static_cast<zqMap*>(sbind_to_object(L, 1, nullptr));
}

} // namespace

int lua_kest_zqMap_new(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaL_error(L, "zqMap:zqMap() has wrong number of arguments: %d, was expecting %d", argc, 0);
    // With nothrow a failed allocation gives null, which the next test handles together with a
    // failed init.
    zqMap* map = new (std::nothrow) zqMap();
    if (!map || !map->init()) {
        // Deleting is right only because autorelease has not run yet; afterwards the pool would
        // still refer to the freed node. For a null map the delete does nothing.
        delete map;
        lua_pushnil(L);
        return 1;
    }
    map->autorelease();
    // Through the object bridge, so the userdata is retired when the pool frees the node.
    pushRefObject(L, "zqMap", map);
    return 1;
}

int lua_kest_zqMap_visit(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 3) return luaL_error(L, "zqMap:visit() has wrong number of arguments: %d, was expecting %d", argc, 3);
    zqMap* map = mapSelf(L);
    if (!map) return luaL_error(L, "invalid 'self' in function 'zqMap:visit'");
    talp::Renderer* renderer = nullptr;
    if (sbind_is_kind_of(L, 2, "tp.Renderer")) renderer = static_cast<talp::Renderer*>(sbind_to_object(L, 2, nullptr));
    // The errors number stack slots with self as 1, so the renderer is #2, the transform #3 and
    // the flags #4.
    if (!renderer) return luaL_error(L, "invalid argument #2 in function 'zqMap:visit'");
    talp::Mat4 transform;
    if (!lua_to_mat4(L, 3, &transform)) return luaL_error(L, "invalid argument #3 in function 'zqMap:visit'");
    unsigned int flags = 0;
    if (!lua_to_uint32(L, 4, &flags)) return luaL_error(L, "invalid argument #4 in function 'zqMap:visit'");
    map->visit(renderer, transform, flags);
    return 0;
}
