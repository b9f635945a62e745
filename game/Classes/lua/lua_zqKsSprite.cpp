// The body of zqKsSprite's "create" and the base its registration names (the other
// functions come from tables/sprite.toml).

#include "game/Classes/zqKsSprite.h"
#include "talp/render/Texture2D.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

using talp::Texture2D;

namespace {

const char* const kWrongCount = "%s has wrong number of arguments: %d, was expecting %d";

} // namespace

int lua_kest_zqKsSprite_create(lua_State* L, const char* fn)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 3) return luaL_error(L, kWrongCount, fn, argc, 3);
    Texture2D* texture = nullptr;
    if (!readRefObject(L, 2, "tp.Texture2D", &texture) || !texture)
        return luaL_error(L, "Invalid argument #2, expected 'tp.Texture2D'");
    if (!lua_isboolean(L, 3)) return luaL_error(L, "Invalid argument #3, expected 'boolean'");
    if (!lua_isboolean(L, 4)) return luaL_error(L, "Invalid argument #4, expected 'boolean'");
    zqKsSprite* sprite = zqKsSprite::create(texture, lua_toboolean(L, 3) != 0, lua_toboolean(L, 4) != 0);
    if (!sprite) return luaL_error(L, "Failed to create zqKsSprite");
    pushRefObject(L, "zqKsSprite", sprite);
    return 1;
}

// The filtered-sprite class when the filter bindings registered it; plain sprites otherwise,
// so that the sprite still counts as a node for the other bindings.
const char* kestSpriteBase(lua_State* L)
{
    luaL_getmetatable(L, "tp.FilteredSpriteWithOne");
    bool filtered = lua_istable(L, -1);
    lua_pop(L, 1);
    return filtered ? "tp.FilteredSpriteWithOne" : "tp.Sprite";
}
