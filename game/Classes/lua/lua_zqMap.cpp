#include "game/Classes/lua/lua_zqMap.h"

#include "game/Classes/zqMap.h"
#include "talp/render/Renderer.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <new>
#include <typeinfo>

using talp::Node;

namespace {

zqMap* mapSelf(lua_State* L)
{
    if (!sbind_is_kind_of(L, 1, "zqMap")) return nullptr;
    return static_cast<zqMap*>(sbind_to_object(L, 1, nullptr));
}

int lua_kest_zqMap_new(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaL_error(L, "zqMap:zqMap() has wrong number of arguments: %d, was expecting %d", argc, 0);
    zqMap* map = new (std::nothrow) zqMap();
    if (!map || !map->init()) {
        delete map;
        lua_pushnil(L);
        return 1;
    }
    map->autorelease();
    // Through the object bridge, so the userdata is retired when the pool frees the node.
    pushRefObject(L, "zqMap", map);
    return 1;
}

int lua_kest_zqMap_create(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaL_error(L, "zqMap:create() has wrong number of arguments: %d, was expecting %d", argc, 0);
    pushRefObject(L, "zqMap", zqMap::create());
    return 1;
}

int lua_kest_zqMap_setTopRender(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(L, "zqMap:setTopRender() has wrong number of arguments: %d, was expecting %d", argc, 1);
    zqMap* map = mapSelf(L);
    if (!map) return luaL_error(L, "invalid 'self' in function 'zqMap:setTopRender'");
    if (!lua_isboolean(L, 2)) return luaL_error(L, "invalid argument in function 'zqMap:setTopRender'");
    map->setTopRender(lua_toboolean(L, 2) != 0);
    return 0;
}

int lua_kest_zqMap_visit(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 3) return luaL_error(L, "zqMap:visit() has wrong number of arguments: %d, was expecting %d", argc, 3);
    zqMap* map = mapSelf(L);
    if (!map) return luaL_error(L, "invalid 'self' in function 'zqMap:visit'");
    talp::Renderer* renderer = nullptr;
    if (sbind_is_kind_of(L, 2, "tp.Renderer")) renderer = static_cast<talp::Renderer*>(sbind_to_object(L, 2, nullptr));
    if (!renderer) return luaL_error(L, "invalid argument #2 in function 'zqMap:visit'");
    talp::Mat4 transform;
    if (!lua_to_mat4(L, 3, &transform)) return luaL_error(L, "invalid argument #3 in function 'zqMap:visit'");
    unsigned int flags = 0;
    if (!lua_to_uint32(L, 4, &flags)) return luaL_error(L, "invalid argument #4 in function 'zqMap:visit'");
    map->visit(renderer, transform, flags);
    return 0;
}

// The node argument of the two list functions.
Node* nodeArg(lua_State* L)
{
    Node* node = nullptr;
    if (!readRefObject(L, 2, "tp.Node", &node)) return nullptr;
    return node;
}

int lua_kest_zqMap_addTopRenderNode(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(L, "zqMap:addTopRenderNode() has wrong number of arguments: %d, was expecting %d", argc, 1);
    zqMap* map = mapSelf(L);
    if (!map) return luaL_error(L, "invalid 'self' in function 'zqMap:addTopRenderNode'");
    Node* node = nodeArg(L);
    if (!node) return luaL_error(L, "invalid argument in function 'zqMap:addTopRenderNode'");
    lua_pushinteger(L, map->addTopRenderNode(node));
    return 1;
}

int lua_kest_zqMap_removeTopRenderNode(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(L, "zqMap:removeTopRenderNode() has wrong number of arguments: %d, was expecting %d", argc,
                          1);
    zqMap* map = mapSelf(L);
    if (!map) return luaL_error(L, "invalid 'self' in function 'zqMap:removeTopRenderNode'");
    Node* node = nodeArg(L);
    if (!node) return luaL_error(L, "invalid argument in function 'zqMap:removeTopRenderNode'");
    lua_pushinteger(L, map->removeTopRenderNode(node));
    return 1;
}

} // namespace

int lua_register_kest_zqMap(lua_State* L)
{
    sbind_open_runtime(L);
    sbind_declare_usertype(L, "zqMap");
    sbind_declare_class(L, "zqMap", "zqMap", "tp.Node", nullptr);
    sbind_enter_module(L, "zqMap");
    sbind_add_function(L, "new", lua_kest_zqMap_new);
    sbind_add_function(L, "create", lua_kest_zqMap_create);
    sbind_add_function(L, "setTopRender", lua_kest_zqMap_setTopRender);
    sbind_add_function(L, "visit", lua_kest_zqMap_visit);
    sbind_add_function(L, "addTopRenderNode", lua_kest_zqMap_addTopRenderNode);
    sbind_add_function(L, "removeTopRenderNode", lua_kest_zqMap_removeTopRenderNode);
    sbind_leave_module(L);
    g_scriptTypeByNativeType[typeid(zqMap).name()] = "zqMap";
    g_scriptTypeByClassName["zqMap"] = "zqMap";
    return 0;
}
