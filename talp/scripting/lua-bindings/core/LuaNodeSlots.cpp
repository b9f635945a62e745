// The tp.Node bindings whose shape the generator does not make.
#include "talp/actions/Action.h"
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
