// The tp.Node bindings whose shape the generator does not make.
#include "talp/actions/Action.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/RefHold.h"
#include "talp/scene/Node.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"

using namespace talp;

namespace {

// Calls nothing; the stack is cut to self but no result is returned.
int noResult(lua_State* L, const char* method)
{
    int argc = lua_gettop(L) - 1;
    if (argc == 0) {
        lua_settop(L, 1);
        return 0;
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.Node", method, argc, 0);
}

} // namespace

int lua_talp_Node_printChildren(lua_State* L)
{
    return noResult(L, "printChildren");
}

int lua_talp_Node_enableDebugdraw(lua_State* L)
{
    return noResult(L, "enableDebugdraw");
}

// Self is tested first, and the text names the cleanup variant.
int lua_talp_Node_removeFromParent(lua_State* L)
{
    auto* cobj = luaSelf<Node>(L, "tp.Node");
    if (!cobj) return luaInvalidSelfError(L, "lua_talp_Node_removeFromParentAndCleanup");
    int argc = lua_gettop(L) - 1;
    if (argc == 0) {
        cobj->removeFromParent();
        lua_settop(L, 1);
        return 1;
    }
    bool cleanup = false;
    if (argc == 1 && lua_to_boolean(L, 2, &cleanup)) {
        cobj->removeFromParentAndCleanup(cleanup);
        lua_settop(L, 1);
        return 1;
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.Node", "removeFromParent", argc, 0);
}

// An action that is already gone has nothing left to stop: no error, no change.
int lua_talp_Node_stopAction(lua_State* L)
{
    auto* cobj = luaSelf<Node>(L, "tp.Node");
    int argc = lua_gettop(L) - 1;
    if (argc == 1) {
        if (lua_type(L, 2) == LUA_TUSERDATA && sbind_is_destroyed(L, 2)) {
            lua_settop(L, 1);
            return 1;
        }
        Action* action = nullptr;
        if (!readRefObject(L, 2, "tp.Action", &action)) return luaInvalidArgumentsError(L, "lua_talp_Node_stopAction");
        if (!cobj) return luaInvalidSelfError(L, "lua_talp_Node_stopAction");
        cobj->stopAction(action);
        lua_settop(L, 1);
        return 1;
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.Node", "stopAction", argc, 1);
}

// A node's parent is the node that holds it in its children: one set by hand is held by
// nothing, so the node would be left pointing at it once it is freed. Only the parent the node
// already has is taken; a loop is refused by the node itself, with its own line.
int lua_talp_Node_setParent(lua_State* L)
{
    auto* cobj = luaSelf<Node>(L, "tp.Node");
    int argc = lua_gettop(L) - 1;
    if (argc == 1) {
        Node* parent = nullptr;
        if (!readRefObject(L, 2, "tp.Node", &parent)) return luaInvalidArgumentsError(L, "lua_talp_Node_setParent");
        if (!cobj) return luaInvalidSelfError(L, "lua_talp_Node_setParent");
        bool loop = false;
        for (const Node* n = parent; n && !loop; n = n->getParent())
            loop = n == cobj;
        if (parent == cobj->getParent() || loop)
            cobj->setParent(parent);
        else
            logError("tp.Node:setParent: a node's parent is the node it was added to (addChild); the parent is left as "
                     "it is");
        lua_settop(L, 1);
        return 1;
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.Node", "setParent", argc, 1);
}

// A node its actions alone hold (a timer node the script keeps no reference to) loses its last
// reference while it cleans up: it is held to the end of the call, subclasses' parts included.
int lua_talp_Node_cleanup(lua_State* L)
{
    auto* cobj = luaSelf<Node>(L, "tp.Node");
    int argc = lua_gettop(L) - 1;
    if (argc == 0) {
        if (!cobj) return luaInvalidSelfError(L, "lua_talp_Node_cleanup");
        RefHold heldCobj(cobj);
        cobj->cleanup();
        lua_settop(L, 1);
        return 1;
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.Node", "cleanup", argc, 0);
}
