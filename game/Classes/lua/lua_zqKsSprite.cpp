#include "game/Classes/lua/lua_zqKsSprite.h"

#include "game/Classes/zqKsSprite.h"
#include "talp/render/Texture2D.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <new>
#include <typeinfo>

using talp::Texture2D;

namespace {

const char* const kWrongCount = "%s has wrong number of arguments: %d, was expecting %d\n";

zqKsSprite* spriteSelf(lua_State* L)
{
    if (!sbind_is_kind_of(L, 1, "zqKsSprite")) return nullptr;
    return static_cast<zqKsSprite*>(sbind_to_object(L, 1, nullptr));
}

int lua_kest_zqKsSprite_new(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", "zqKsSprite:zqKsSprite", argc,
                          0);
    auto* sprite = new zqKsSprite();
    sprite->autorelease();
    pushRefObject(L, "zqKsSprite", sprite);
    return 1;
}

int lua_kest_zqKsSprite_create(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 3) return luaL_error(L, kWrongCount, "zqKsSprite:create", argc, 3);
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

// The two texture setters share their checks.
int setTexture(lua_State* L, const char* method, const char* binding, bool autoRect)
{
    int argc = lua_gettop(L) - 1;
    zqKsSprite* sprite = spriteSelf(L);
    if (!sprite || argc != 1) return luaL_error(L, kWrongCount, method, argc, 1);
    Texture2D* texture = nullptr;
    if (!readRefObject(L, 2, "tp.Texture2D", &texture)) {
        luaInvalidArgumentsError(L, binding);
        return 0;
    }
    if (autoRect)
        sprite->setTextureAutoSetRect(texture);
    else
        sprite->setTextureOnly(texture);
    return 0;
}

int lua_kest_zqKsSprite_setTextureAutoSetRect(lua_State* L)
{
    return setTexture(L, "zqKsSprite:setTextureAutoSetRect", "lua_kest_zqKsSprite_setTextureAutoSetRect", true);
}

int lua_kest_zqKsSprite_setTextureOnly(lua_State* L)
{
    return setTexture(L, "zqKsSprite:setTextureOnly", "lua_kest_zqKsSprite_setTextureOnly", false);
}

int lua_kest_zqKsSprite_setCenterOffset(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    zqKsSprite* sprite = spriteSelf(L);
    if (!sprite || argc != 2) return luaL_error(L, kWrongCount, "zqKsSprite:setCenterOffset", argc, 2);
    int x = 0, y = 0;
    bool ok = lua_to_int32(L, 2, &x);
    ok = lua_to_int32(L, 3, &y) && ok;
    if (!ok) {
        luaInvalidArgumentsError(L, "lua_kest_zqKsSprite_setCenterOffset");
        return 0;
    }
    sprite->setCenterOffset(x, y);
    return 0;
}

int lua_kest_zqKsSprite_getIsInsideBounds(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    zqKsSprite* sprite = spriteSelf(L);
    if (!sprite || argc != 0) return luaL_error(L, kWrongCount, "zqKsSprite:getIsInsideBounds", argc, 0);
    lua_pushnumber(L, sprite->getIsInsideBounds() ? 1 : 0);
    return 1;
}

// The filtered-sprite class when the filter bindings registered it; plain sprites otherwise,
// so that the sprite still counts as a node for the other bindings.
const char* baseClass(lua_State* L)
{
    luaL_getmetatable(L, "tp.FilteredSpriteWithOne");
    bool filtered = lua_istable(L, -1);
    lua_pop(L, 1);
    return filtered ? "tp.FilteredSpriteWithOne" : "tp.Sprite";
}

} // namespace

int lua_register_kest_zqKsSprite(lua_State* L)
{
    sbind_open_runtime(L);
    sbind_declare_usertype(L, "zqKsSprite");
    sbind_declare_class(L, "zqKsSprite", "zqKsSprite", baseClass(L), nullptr);
    sbind_enter_module(L, "zqKsSprite");
    sbind_add_function(L, "new", lua_kest_zqKsSprite_new);
    sbind_add_function(L, "create", lua_kest_zqKsSprite_create);
    sbind_add_function(L, "setTextureAutoSetRect", lua_kest_zqKsSprite_setTextureAutoSetRect);
    sbind_add_function(L, "setTextureOnly", lua_kest_zqKsSprite_setTextureOnly);
    sbind_add_function(L, "setCenterOffset", lua_kest_zqKsSprite_setCenterOffset);
    sbind_add_function(L, "getIsInsideBounds", lua_kest_zqKsSprite_getIsInsideBounds);
    sbind_leave_module(L);
    g_scriptTypeByNativeType[typeid(zqKsSprite).name()] = "zqKsSprite";
    g_scriptTypeByClassName["zqKsSprite"] = "zqKsSprite";
    return 0;
}
