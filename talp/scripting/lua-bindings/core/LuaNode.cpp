// The hand-written tp.Node methods: event and update handlers, the two-result getPosition,
// the point and size getters that can fill a table of the script's,
// the two-number setters, child enumeration with a script function and the additional
// transform.
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/foundation/AffineTransform.h"
#include "talp/scene/Node.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"

using namespace talp;
using HT = ScriptHandlerMgr::HandlerType;

namespace {

// Gives Lua scripts a node's handlers, position, size, anchor points, child search and extra
// transform. The bindings take self through handlerNode and count arguments as the stack top less
// one. The table-filling getters meet in valueIntoTable and the setters in twoNumbersOrTable, with
// a small lambda supplying the actual node call. Self may come back null, so it is tested before
// the node is touched, after the argument count has been checked.
Node* handlerNode(lua_State* L)
{
    return luaSelf<Node>(L, "tp.Node");
}

} // namespace

int sbind_talp_Node_registerScriptHandler(lua_State* L)
{
    Node* node = handlerNode(L);
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaManualCountError(L, "tp.Node", "registerScriptHandler", argc, 1);
    // The Lua function is turned into an integer handler, which the manager files under this node
    // and the NODE kind. Unregistering names the same pair, so it needs no handler number.
    int handler = sbindfix_store_function(L, 2);
    if (node) ScriptHandlerMgr::getInstance()->registerScriptHandler(node, handler, HT::NODE);
    return 0;
}

int sbind_talp_Node_unregisterScriptHandler(lua_State* L)
{
    Node* node = handlerNode(L);
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaManualCountError(L, "tp.Node", "unregisterScriptHandler", argc, 0);
    if (node) ScriptHandlerMgr::getInstance()->unregisterScriptHandler(node, HT::NODE);
    return 0;
}

int sbind_talp_Node_scheduleUpdateWithPriorityLua(lua_State* L, const char* fn)
{
    Node* node = handlerNode(L);
    int argc = lua_gettop(L) - 1;
    if (argc != 2) return luaManualCountError(L, "tp.Node", "scheduleUpdateWithPriorityLua", argc, 2);
    int handler = sbindfix_store_function(L, 2);
    int priority = 0;
    // A priority that cannot be read as a number ends the call here, before anything is scheduled
    // on the node.
    if (!luaToldArgument(L, lua_isnumber(L, 3) && lua_to_int32(L, 3, &priority), fn, 2, 3, "number")) return 0;
    if (node) node->scheduleUpdateWithPriorityLua(handler, priority);
    return 0;
}

int sbind_talp_Node_unscheduleUpdate(lua_State* L)
{
    Node* node = handlerNode(L);
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaManualCountError(L, "tp.Node", "unscheduleUpdate", argc, 0);
    if (node) node->unscheduleUpdate();
    return 0;
}

// The arguments only seed the two results; the node's position overwrites them.
int sbind_talp_Node_getPosition(lua_State* L, const char* fn)
{
    Node* node = handlerNode(L);
    int argc = lua_gettop(L) - 1;
    if (argc > 2)
        return luaL_error(L, "%s function in Node has wrong number of arguments: %d, was expecting %d", fn, argc, 0);
    // A slot past the top is not a number, so a call without arguments seeds both values with 0.
    float x = float(lua_isnumber(L, 2) ? lua_tonumber(L, 2) : 0);
    float y = float(lua_isnumber(L, 3) ? lua_tonumber(L, 3) : 0);
    if (!node) return luaInvalidSelfError(L, "sbind_talp_Node_getPosition");
    node->getPosition(&x, &y);
    // Lua receives results in the order they were pushed, so x has to go first for a script's "x,
    // y = node:getPosition()".
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    return 2;
}

namespace {

// (x, y) numbers or one table; a failed read changes nothing and returns nothing.
template <class V, class Setter>
int twoNumbersOrTable(lua_State* L, const char* method, bool (*readTable)(lua_State*, int, V*, const char*), Setter set)
{
    Node* node = handlerNode(L);
    int argc = lua_gettop(L) - 1;
    V value;
    if (argc == 2) {
        double a = 0, b = 0;
        const std::string function = std::string("tp.Node:") + method;
        // The || stops at the first failure: if both values are bad, only the first is told, as
        // argument 1 in slot 2, and the node keeps its old value.
        if (!luaToldArgument(L, lua_to_number(L, 2, &a), function.c_str(), 1, 2, "number") ||
            !luaToldArgument(L, lua_to_number(L, 3, &b), function.c_str(), 2, 3, "number"))
            return 0;
        value = V(float(a), float(b));
    } else if (argc == 1) {
        // The table test runs first, so the reader is only handed a table. Either failure is
        // logged under the full name, for example tp.Node:setContentSize, since the reader itself
        // gets an empty name.
        if (!lua_istable(L, 2) || !readTable(L, 2, &value, "")) {
            luaLogWrongArgument(L, (std::string("tp.Node:") + method).c_str(), 1, 2, "table");
            return 0;
        }
    } else {
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.Node", method, argc, 1);
    }
    // Self is tested last, so a wrong count or an unreadable value is reported ahead of a missing
    // node.
    if (!node) return luaInvalidSelfError(L, method);
    set(node, value);
    return luaReturnSelf(L, node, "tp.Node");
}

} // namespace

namespace {

// Without an argument a new table, as every value getter gives, which the script may keep.
// Given a table of its own, the script gets the two values written into it and that table
// back: a getter called every frame then makes no garbage.
template <class V>
int valueIntoTable(lua_State* L, const char* method, const char* self, void (*push)(lua_State*, const V&),
                   const char* first, const char* second, float V::*a, float V::*b, V (*get)(const Node*))
{
    Node* node = handlerNode(L);
    const int argc = lua_gettop(L) - 1;
    // One argument is accepted only if it is a table: getContentSize(5) ends in the count error
    // although its argc is 1.
    if (argc != 0 && !(argc == 1 && lua_istable(L, 2)))
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.Node", method, argc, 0);
    if (!node) return luaInvalidSelfError(L, self);
    // The value is copied once, so both numbers come from the same reading of the node.
    const V value = get(node);
    if (argc == 0) {
        push(L, value);
        return 1;
    }
    // lua_setfield pops the number it stores, so slot 2 stays the script's table throughout. A
    // size of 100 by 50 leaves width 100 and height 50 in it, and its other fields are not
    // written.
    lua_pushnumber(L, value.*a);
    lua_setfield(L, 2, first);
    lua_pushnumber(L, value.*b);
    lua_setfield(L, 2, second);
    // The result is whatever lies on top, so the stack has to end at the script's table in slot 2.
    lua_settop(L, 2);
    return 1;
}

// Fixes the field names and member pointers for Vec2, so that a point getter supplies only its
// names and the call that reads the node.
int pointIntoTable(lua_State* L, const char* method, const char* self, Vec2 (*get)(const Node*))
{
    return valueIntoTable<Vec2>(L, method, self, vec2_to_lua, "x", "y", &Vec2::x, &Vec2::y, get);
}

} // namespace

int sbind_talp_Node_getAnchorPoint(lua_State* L)
{
    // The lambda must stay free of captures, because only then does it convert to the plain
    // function pointer the helper takes.
    return pointIntoTable(L, "getAnchorPoint", "sbind_talp_Node_getAnchorPoint",
                          [](const Node* n) { return n->getAnchorPoint(); });
}

int sbind_talp_Node_getAnchorPointInPoints(lua_State* L)
{
    return pointIntoTable(L, "getAnchorPointInPoints", "sbind_talp_Node_getAnchorPointInPoints",
                          [](const Node* n) { return n->getAnchorPointInPoints(); });
}

int sbind_talp_Node_getNormalizedPosition(lua_State* L)
{
    return pointIntoTable(L, "getNormalizedPosition", "sbind_talp_Node_getNormalizedPosition",
                          [](const Node* n) { return n->getNormalizedPosition(); });
}

int sbind_talp_Node_getContentSize(lua_State* L)
{
    // Size is named explicitly because a lambda cannot be matched to a function pointer parameter
    // while V is still being deduced.
    return valueIntoTable<Size>(L, "getContentSize", "sbind_talp_Node_getContentSize", size_to_lua, "width", "height",
                                &Size::width, &Size::height, [](const Node* n) { return n->getContentSize(); });
}

int sbind_talp_Node_setContentSize(lua_State* L)
{
    // Here the lambda's own type is deduced as Setter, so only the value type is spelled out. A
    // script may pass (100, 50) or one table that lua_to_size can read.
    return twoNumbersOrTable<Size>(L, "setContentSize", lua_to_size,
                                   [](Node* n, const Size& s) { n->setContentSize(s); });
}

int sbind_talp_Node_setAnchorPoint(lua_State* L)
{
    return twoNumbersOrTable<Vec2>(L, "setAnchorPoint", lua_to_vec2,
                                   [](Node* n, const Vec2& v) { n->setAnchorPoint(v); });
}

// Stores the script function for the length of one search, runs it on each child the node reports,
// then drops it and returns self.
int sbind_talp_Node_enumerateChildren(lua_State* L)
{
    Node* node = handlerNode(L);
    int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d", "enumerateChildren", argc, 2);
    // lua_isstring also accepts numbers, so 12 searches for "12"; a value of another kind is
    // searched as empty text instead of raising an error.
    std::string name = lua_isstring(L, 2) ? lua_tostring(L, 2) : "";
    int handler = sbindfix_store_function(L, 3);
    LuaEngine* engine = LuaEngine::getInstance();
    if (node && engine) {
        LuaStack* stack = engine->getLuaStack();
        // The child is the handler's single argument and also the owner of the call. A nonzero
        // handler result goes back to the search as true, zero as false.
        node->enumerateChildren(name, [L, stack, handler](Node* child) {
            pushRefObject(L, "tp.Node", child);
            return stack->executeFunctionByHandler(handler, 1, child) != 0;
        });
    }
    // The search has finished by now, so the stored function can be released; this also happens
    // when self was null and no search ran.
    if (engine) engine->removeScriptHandler(handler);
    // The handler calls empty this call's stack; the node is pushed again.
    lua_settop(L, 0);
    pushRefObject(L, "tp.Node", node);
    return 1;
}

// Takes one table in either of two shapes, trying the six named affine fields before the list of
// 16 numbers. A table that fits neither falls through to the count error at the end, even though
// argc is 1.
int sbind_talp_Node_setAdditionalTransform(lua_State* L)
{
    Node* node = handlerNode(L);
    int argc = lua_gettop(L) - 1;
    if (argc == 1 && lua_istable(L, 2)) {
        // The affine form needs all six fields; anything else must be 16 numbers.
        bool affine = true;
        for (const char* key : {"a", "b", "c", "d", "tx", "ty"}) {
            lua_getfield(L, 2, key);
            // One missing field settles it for the whole table: with a to d present but tx absent,
            // affine stays false and the matrix form is tried.
            affine = affine && !lua_isnil(L, -1);
            // Popping each value keeps the stack level, so the next lua_getfield result is again
            // at -1.
            lua_pop(L, 1);
        }
        AffineTransform t;
        Mat4 m;
        if (affine && lua_to_affine_transform(L, 2, &t)) {
            if (!node) return luaInvalidSelfError(L, "sbind_talp_Node_setAdditionalTransform");
            node->setAdditionalTransform(t);
            return luaReturnSelf(L, node, "tp.Node");
        }
        // The length is compared first, so a list of 15 numbers is turned down without any attempt
        // to convert it.
        if (lua_objlen(L, 2) == 16 && lua_to_mat4(L, 2, &m)) {
            if (!node) return luaInvalidSelfError(L, "sbind_talp_Node_setAdditionalTransform");
            node->setAdditionalTransform(&m);
            return luaReturnSelf(L, node, "tp.Node");
        }
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.Node", "setAdditionalTransform", argc, 1);
}
