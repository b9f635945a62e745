/*
 * Adds touch control to the script class tp.Node, along with a bounding box query and a
 * global-module function that loads chunk archives. The touch state lives in a LuaEventNode proxy
 * rather than in the node: each method resolves self to a Node and asks the LuaNodeManager
 * registry for the matching proxy. Queries do not create a proxy and answer with a default when
 * there is none, while setters may create one. The methods are installed only if the tp.Node class
 * table is already in the Lua registry.
 */
#include "talp/scripting/lua-bindings/manual/LuaNodeTouchFunctions.h"

#include "talp/foundation/Utils.h"
#include "talp/scene/Node.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaNodeManager.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <cmath>
#include <limits>

using namespace talp;

namespace {

// The node self stands for, or null for nil, numbers and objects of other classes;
// a destroyed node raises the registration layer's error.
Node* selfNode(lua_State* L)
{
    // Other value types are turned away before sbind is asked to convert them.
    if (lua_type(L, 1) != LUA_TUSERDATA && lua_type(L, 1) != LUA_TTABLE) return nullptr;
    void* p = sbind_to_object(L, 1, nullptr);
    if (!p || !sbind_is_kind_of(L, 1, "tp.Node")) return nullptr;
    // The pointer is taken as a Ref first and then cast down, so that the compiler applies any
    // offset between Ref and Node.
    return static_cast<Node*>(static_cast<Ref*>(p));
}

LuaEventNode* proxyOf(Node* node, bool create)
{
    if (!node) return nullptr;
    LuaNodeManager* registry = LuaNodeManager::getInstance();
    return registry ? registry->getLuaEventNode(node, create) : nullptr;
}

int lua_Node_isTouchEnabled(lua_State* L)
{
    LuaEventNode* proxy = proxyOf(selfNode(L), false);
    lua_pushboolean(L, proxy && proxy->isTouchEnabled());
    return 1;
}

int lua_Node_setTouchEnabled(lua_State* L)
{
    Node* node = selfNode(L);
    bool on = lua_toboolean(L, 2) != 0;
    // The flag also decides creation: enabling makes a proxy if needed, while disabling a node
    // that has none does nothing.
    if (LuaEventNode* proxy = proxyOf(node, on)) proxy->setTouchEnabled(on);
    return 0;
}

int lua_Node_isTouchSwallowEnabled(lua_State* L)
{
    LuaEventNode* proxy = proxyOf(selfNode(L), false);
    lua_pushboolean(L, proxy && proxy->isTouchSwallowEnabled());
    return 1;
}

int lua_Node_setTouchSwallowEnabled(lua_State* L)
{
    Node* node = selfNode(L);
    bool on = lua_toboolean(L, 2) != 0;
    // Creates the proxy even when the flag is false, so the setting is kept before touch is
    // enabled.
    if (LuaEventNode* proxy = proxyOf(node, true)) proxy->setTouchSwallowEnabled(on);
    return 0;
}

int lua_Node_isTouchCaptureEnabled(lua_State* L)
{
    LuaEventNode* proxy = proxyOf(selfNode(L), false);
    lua_pushboolean(L, proxy && proxy->isTouchCaptureEnabled());
    return 1;
}

int lua_Node_setTouchCaptureEnabled(lua_State* L)
{
    Node* node = selfNode(L);
    bool on = lua_toboolean(L, 2) != 0;
    if (LuaEventNode* proxy = proxyOf(node, true)) proxy->setTouchCaptureEnabled(on);
    return 0;
}

int lua_Node_setTouchMode(lua_State* L)
{
    Node* node = selfNode(L);
    // Only real numbers count; a string such as "2" gives 0. Truncation goes towards zero, so 2.9
    // becomes 2 and -2.9 becomes -2.
    double d = lua_type(L, 2) == LUA_TNUMBER ? std::trunc(lua_tonumber(L, 2)) : 0.0;
    int mode = 0;
    // Converting a double outside the range of int is undefined in C++, so the limits are handled
    // first: 1e10 gives the largest int. NaN matches no branch and leaves the mode at 0.
    if (d >= double(std::numeric_limits<int>::max()))
        mode = std::numeric_limits<int>::max();
    else if (d <= double(std::numeric_limits<int>::min()))
        mode = std::numeric_limits<int>::min();
    else if (!std::isnan(d))
        mode = int(d);
    if (LuaEventNode* proxy = proxyOf(node, true)) proxy->setTouchMode(mode);
    return 0;
}

int lua_Node_getTouchMode(lua_State* L)
{
    LuaEventNode* proxy = proxyOf(selfNode(L), false);
    lua_pushnumber(L, proxy ? proxy->getTouchMode() : kLuaTouchModeOneByOne);
    return 1;
}

int lua_Node_removeTouchEvent(lua_State* L)
{
    // The static call is used because dropping the last proxy also deletes the registry.
    if (Node* node = selfNode(L)) LuaNodeManager::removeNodeEventProxy(node);
    // Cuts the stack back to self, which is returned so that script calls can be chained.
    lua_settop(L, 1);
    return 1;
}

int lua_Node_getCascadeBoundingBox(lua_State* L)
{
    // Exactly self is accepted; with extra arguments or an unusable self the script receives no
    // value.
    if (lua_gettop(L) != 1) return 0;
    Node* node = selfNode(L);
    if (!node) return 0;
    rect_to_lua(L, utils::getCascadeBoundingBox(node));
    return 1;
}

int lua_LuaLoadChunksFromZIP(lua_State* L)
{
    LuaEngine* engine = LuaEngine::getInstance();
    LuaStack* stack = engine ? engine->getLuaStack() : nullptr;
    if (!stack) return 0;
    // The loader's return value is passed on to Lua as the number of results.
    return stack->loadChunkArchiveFromStack(L);
}

} // namespace

int registerNodeTouchFunctions(lua_State* L)
{
    if (!L) return 0;
    // The module calls work on the table at the top, so the globals are pushed first and popped
    // once tp has been left.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    sbind_open_module(L, "tp", 0);
    sbind_enter_module(L, "tp");
    sbind_add_function(L, "LuaLoadChunksFromZIP", lua_LuaLoadChunksFromZIP);
    sbind_leave_module(L);
    lua_pop(L, 1);

    // The class table is found under its type name, so tp.Node must be registered before this
    // runs; otherwise the methods are skipped without an error.
    lua_pushstring(L, "tp.Node");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        static const luaL_Reg methods[] = {
            {"isTouchEnabled", lua_Node_isTouchEnabled},
            {"setTouchEnabled", lua_Node_setTouchEnabled},
            {"isTouchSwallowEnabled", lua_Node_isTouchSwallowEnabled},
            {"setTouchSwallowEnabled", lua_Node_setTouchSwallowEnabled},
            {"isTouchCaptureEnabled", lua_Node_isTouchCaptureEnabled},
            {"setTouchCaptureEnabled", lua_Node_setTouchCaptureEnabled},
            {"setTouchMode", lua_Node_setTouchMode},
            {"getTouchMode", lua_Node_getTouchMode},
            {"removeTouchEvent", lua_Node_removeTouchEvent},
            {"getCascadeBoundingBox", lua_Node_getCascadeBoundingBox},
        };
        for (const auto& m : methods) {
            lua_pushstring(L, m.name);
            lua_pushcfunction(L, m.func);
            // A raw set replaces an existing method of the same name.
            lua_rawset(L, -3);
        }
    }
    // Removes the class table or the nil found in its place, leaving the stack balanced in both
    // cases.
    lua_pop(L, 1);
    return 0;
}
