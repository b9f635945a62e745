/*
 * Lets scripts supply a node's drawing and call the engine's immediate drawing primitives. A
 * script creates the node and registers a function, which is stored under a handler id and filed
 * for that node under GL_NODE_DRAW; when the renderer runs the queued command, callDrawHandler
 * looks the id up again and calls the function. The primitives keep no state here: each binding
 * checks its whole argument list against a string of kinds, converts the values with the small
 * helpers and makes one drawing call. The registration function at the end must run before scripts
 * can reach either part.
 */
#include "talp/scripting/lua-bindings/modules/GLNode.h"
#include "talp/scripting/lua-bindings/modules/LuaOpenGLModule.h"

#include "talp/render/GLProgram.h"
#include "talp/render/Renderer.h"
#include "talp/scene/DrawingPrimitives.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/scripting/lua-bindings/manual/sbind_aliases.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

using talp::ScriptHandlerMgr;
using talp::Vec2;

// The command is a member because the renderer is given its address and runs it after this method
// has returned. For the same reason the callback owns a copy of the matrix instead of the caller's
// reference. It holds a plain this, so the node has to be alive when the command runs.
void GLNode::draw(talp::Renderer* renderer, const talp::Mat4& transform, uint32_t flags)
{
    drawCommand.init(getGlobalZOrder());
    const talp::Mat4 copy = transform;
    drawCommand.callback = [this, copy, flags] { callDrawHandler(copy, flags); };
    renderer->addCommand(&drawCommand);
}

// Looks the handler up when the command runs, not when it is queued, so a handler removed in
// between means that nothing is called. A missing engine, stack or Lua state also ends the call
// quietly, before anything is pushed.
void GLNode::callDrawHandler(const talp::Mat4& transform, uint32_t flags)
{
    int handler = ScriptHandlerMgr::getInstance()->findObjectHandler(this, ScriptHandlerMgr::HandlerType::GL_NODE_DRAW);
    if (!handler) return;
    talp::LuaEngine* engine = talp::LuaEngine::getInstance();
    talp::LuaStack* stack = engine ? engine->getLuaStack() : nullptr;
    lua_State* L = stack ? stack->getLuaState() : nullptr;
    if (!L) return;
    lua_newtable(L);
    // Lua arrays start at 1, so m[0] lands at index 1 and m[15] at index 16. After each push the
    // table is at -2, which is where lua_rawseti expects it before it pops the value.
    for (int i = 0; i < 16; ++i) {
        stack->pushFloat(transform.m[i]);
        lua_rawseti(L, -2, i + 1);
    }
    stack->pushInt(int(flags));
    // The 2 counts the matrix table and the flags, in the order they were pushed; a value added
    // for the handler must raise this count too.
    stack->executeFunctionByHandler(handler, 2, this);
    stack->clean();
}

namespace {

const char* kGLNodeType = "tp.GLNode";

// Puts the binding's name into the message and passes on what the failed check left in err. The
// result is 0 so that a binding can return it directly as its number of Lua results.
int raiseGLNode(lua_State* L, const char* name, SbindCheckError* err)
{
    std::string text = std::string("#ferror in function '") + name + "'.";
    sbind_raise_error(L, text.c_str(), err);
    return 0;
}

// Expects the class table at index 1 and nothing after it. A failed allocation gives the script no
// result at all. The push leaves a nil on the stack even when it refuses the object, so returning
// 1 matches the stack.
int glnode_create(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_class_table(L, 1, kGLNodeType, 0, &err) || !sbind_check_noarg(L, 2, &err))
        return raiseGLNode(L, "create", &err);
    auto* node = new (std::nothrow) GLNode();
    if (!node) return 0;
    node->autorelease();
    sbindfix_push_ref_object(L, int(node->id), &node->scriptId, node, kGLNodeType);
    return 1;
}

int glnode_setShaderProgram(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_usertype(L, 1, kGLNodeType, 0, &err) || !sbind_check_usertype(L, 2, "tp.GLProgram", 0, &err) ||
        !sbind_check_noarg(L, 3, &err))
        return raiseGLNode(L, "setShaderProgram", &err);
    // The node was pushed as a talp::Ref*, so the untyped pointer goes back to Ref first and is
    // then cast down. A direct cast from void* to the class would be wrong wherever the Ref part
    // does not start at the object's own address.
    auto* node = static_cast<GLNode*>(static_cast<talp::Ref*>(sbind_to_object(L, 1, nullptr)));
    auto* program = static_cast<talp::GLProgram*>(static_cast<talp::Ref*>(sbind_to_object(L, 2, nullptr)));
    if (!node) {
        sbind_raise_error(L, "invalid 'self' in function 'setShaderProgram'", nullptr);
        return 0;
    }
    node->setGLProgram(program);
    return 0;
}

// An explicit nil is refused on its own before the function test. The function is stored only once
// the node is known to be non-null, so no id is left behind without an owner. The handler type has
// to match the one callDrawHandler searches for.
int glnode_registerScriptDrawHandler(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_usertype(L, 1, kGLNodeType, 0, &err) || sbind_check_explicit_nil(L, 2, &err) ||
        !sbindfix_check_function(L, 2, "LUA_FUNCTION", 0, &err) || !sbind_check_noarg(L, 3, &err))
        return raiseGLNode(L, "registerScriptDrawHandler", &err);
    auto* node = static_cast<GLNode*>(static_cast<talp::Ref*>(sbind_to_object(L, 1, nullptr)));
    if (!node) return 0;
    int handler = sbindfix_store_function(L, 2);
    ScriptHandlerMgr::getInstance()->registerScriptHandler(node, handler, ScriptHandlerMgr::HandlerType::GL_NODE_DRAW);
    return 0;
}

// Takes away the entry that registerScriptDrawHandler made, using the same node and handler type
// as the key; a null node is passed over without an error.
int glnode_unregisterScriptDrawHandler(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_usertype(L, 1, kGLNodeType, 0, &err) || !sbind_check_noarg(L, 2, &err))
        return raiseGLNode(L, "unregisterScriptDrawHandler", &err);
    auto* node = static_cast<GLNode*>(static_cast<talp::Ref*>(sbind_to_object(L, 1, nullptr)));
    if (node)
        ScriptHandlerMgr::getInstance()->unregisterScriptHandler(node, ScriptHandlerMgr::HandlerType::GL_NODE_DRAW);
    return 0;
}

// Given to sbind_declare_class as the class's collector. It takes the same route through Ref as
// the other methods, and a null object is skipped.
int glnode_collect(lua_State* L)
{
    if (auto* ref = static_cast<talp::Ref*>(sbind_to_object(L, 1, nullptr))) delete static_cast<GLNode*>(ref);
    return 0;
}

// ---- DrawPrimitives: each argument tested in order, then nothing more ----

// Kinds: t table, n number, b boolean, o optional number.
bool checkGLNodeArgs(lua_State* L, const char* kinds, const char* name)
{
    SbindCheckError err;
    int i = 1;
    // The position in the string is the argument's index, so "tn" wants a table at 1 and a number
    // at 2. A letter other than t, n or o is tested as a boolean, so a new kind needs its own
    // branch here.
    for (const char* k = kinds; *k; ++k, ++i) {
        bool ok = *k == 't'   ? sbind_check_table(L, i, 0, &err) != 0
                  : *k == 'n' ? sbind_check_number(L, i, 0, &err) != 0
                  : *k == 'o' ? sbind_check_number(L, i, 1, &err) != 0
                              : sbind_check_boolean(L, i, 0, &err) != 0;
        if (!ok) return raiseGLNode(L, name, &err), false;
    }
    // The loop leaves i one past the last kind: after "tn" it is 3, and an argument there is
    // refused as surplus.
    if (!sbind_check_noarg(L, i, &err)) return raiseGLNode(L, name, &err), false;
    return true;
}

// The callers have already made sure that the index holds a table. It may be relative to the top,
// as the list readers use -1.
Vec2 point(lua_State* L, int lo)
{
    Vec2 p;
    lua_to_vec2(L, lo, &p);
    return p;
}

talp::Color4F color(lua_State* L, int lo)
{
    talp::Color4F c;
    lua_to_color4f(L, lo, &c);
    return c;
}

float f(lua_State* L, int lo)
{
    return float(lua_tonumber(L, lo));
}

// Converting a double outside the unsigned range is undefined in C++, so the value is cut toward
// zero and clamped first: 2.9 gives 2, -3.7 gives 0 and 5e9 gives 4294967295. NaN fails the v > 0
// test and gives 0.
unsigned u(lua_State* L, int lo)
{
    double v = std::trunc(lua_tonumber(L, lo));
    return v > 0 ? (v >= 4294967295.0 ? 0xFFFFFFFFu : unsigned(v)) : 0u;
}

// n points of the table at 1; false (after raising) when an element is no table.
bool pointList(lua_State* L, unsigned n, const char* name, std::vector<Vec2>* out)
{
    // A count past the table's end stops at its first missing point, so the table bounds what
    // is reserved, not the count.
    out->reserve(std::min<size_t>(n, lua_objlen(L, 1)));
    for (unsigned i = 1; i <= n; ++i) {
        lua_pushnumber(L, i);
        // This read honours an __index metamethod, unlike the raw read in curvePoints.
        lua_gettable(L, 1);
        SbindCheckError err;
        if (!sbind_check_table(L, lua_gettop(L), 0, &err)) {
            lua_pop(L, 1);
            raiseGLNode(L, name, &err);
            return false;
        }
        // The point is converted while its table is still on top; the pop after it keeps the stack
        // level however long the list is.
        out->push_back(point(L, -1));
        lua_pop(L, 1);
    }
    return true;
}

// Every element must be a table; an empty list has nothing to draw through.
bool curvePoints(lua_State* L, std::vector<Vec2>* out)
{
    // The length comes from the table itself, as the curve bindings take no count. A wrong element
    // makes them draw nothing and raise nothing, whereas pointList raises an error.
    const int n = int(lua_objlen(L, 1));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, 1, i);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        out->push_back(point(L, -1));
        lua_pop(L, 1);
    }
    return !out->empty();
}

namespace DP = talp::DrawPrimitives;

int dp_drawPoint(lua_State* L)
{
    if (checkGLNodeArgs(L, "t", "drawPoint")) DP::drawPoint(point(L, 1));
    return 0;
}

// A count of 0 returns before the table is read. When pointList succeeds it has added exactly n
// points, so the pointer and the count passed on agree.
int dp_drawPoints(lua_State* L)
{
    if (!checkGLNodeArgs(L, "tn", "drawPoints")) return 0;
    const unsigned n = u(L, 2);
    std::vector<Vec2> points;
    if (n == 0 || !pointList(L, n, "drawPoints", &points)) return 0;
    DP::drawPoints(points.data(), n);
    return 0;
}

int dp_drawLine(lua_State* L)
{
    if (checkGLNodeArgs(L, "tt", "drawLine")) DP::drawLine(point(L, 1), point(L, 2));
    return 0;
}

int dp_drawRect(lua_State* L)
{
    if (checkGLNodeArgs(L, "tt", "drawRect")) DP::drawRect(point(L, 1), point(L, 2));
    return 0;
}

int dp_drawSolidRect(lua_State* L)
{
    if (checkGLNodeArgs(L, "ttt", "drawSolidRect")) DP::drawSolidRect(point(L, 1), point(L, 2), color(L, 3));
    return 0;
}

// Errors from this binding carry the name tpDrawPoly, though scripts call it as drawPoly.
int dp_drawPoly(lua_State* L)
{
    if (!checkGLNodeArgs(L, "tnb", "tpDrawPoly")) return 0;
    const unsigned n = u(L, 2);
    std::vector<Vec2> points;
    if (n == 0 || !pointList(L, n, "tpDrawPoly", &points)) return 0;
    DP::drawPoly(points.data(), n, lua_toboolean(L, 3) != 0);
    return 0;
}

int dp_drawSolidPoly(lua_State* L)
{
    if (!checkGLNodeArgs(L, "tnt", "drawSolidPoly")) return 0;
    const unsigned n = u(L, 2);
    std::vector<Vec2> points;
    if (n == 0 || !pointList(L, n, "drawSolidPoly", &points)) return 0;
    DP::drawSolidPoly(points.data(), n, color(L, 3));
    return 0;
}

// The last two arguments may be left out or nil, and each then becomes 1 on its own. They sit at 6
// and 7 because the boolean takes index 5.
int dp_drawCircle(lua_State* L)
{
    if (!checkGLNodeArgs(L, "tnnnboo", "drawCircle")) return 0;
    const float sx = lua_isnoneornil(L, 6) ? 1.0f : f(L, 6);
    const float sy = lua_isnoneornil(L, 7) ? 1.0f : f(L, 7);
    DP::drawCircle(point(L, 1), f(L, 2), f(L, 3), u(L, 4), lua_toboolean(L, 5) != 0, sx, sy);
    return 0;
}

// Has no boolean, so the optional pair moves up to 5 and 6 compared with drawCircle.
int dp_drawSolidCircle(lua_State* L)
{
    if (!checkGLNodeArgs(L, "tnnnoo", "drawSolidCircle")) return 0;
    const float sx = lua_isnoneornil(L, 5) ? 1.0f : f(L, 5);
    const float sy = lua_isnoneornil(L, 6) ? 1.0f : f(L, 6);
    DP::drawSolidCircle(point(L, 1), f(L, 2), f(L, 3), u(L, 4), sx, sy);
    return 0;
}

int dp_drawQuadBezier(lua_State* L)
{
    if (checkGLNodeArgs(L, "tttn", "drawQuadBezier"))
        DP::drawQuadBezier(point(L, 1), point(L, 2), point(L, 3), u(L, 4));
    return 0;
}

int dp_drawCubicBezier(lua_State* L)
{
    if (checkGLNodeArgs(L, "ttttn", "drawCubicBezier"))
        DP::drawCubicBezier(point(L, 1), point(L, 2), point(L, 3), point(L, 4), u(L, 5));
    return 0;
}

// A Catmull-Rom curve is drawn as a cardinal spline with the tension fixed at 0.5, so it matches
// drawCardinalSpline called with 0.5 as its second argument.
int dp_drawCatmullRom(lua_State* L)
{
    if (!checkGLNodeArgs(L, "tn", "drawCatmullRom")) return 0;
    std::vector<Vec2> points;
    if (curvePoints(L, &points)) DP::drawCardinalSpline(points, 0.5f, u(L, 2));
    return 0;
}

int dp_drawCardinalSpline(lua_State* L)
{
    if (!checkGLNodeArgs(L, "tnn", "drawCardinalSpline")) return 0;
    std::vector<Vec2> points;
    if (curvePoints(L, &points)) DP::drawCardinalSpline(points, f(L, 2), u(L, 3));
    return 0;
}

// Each channel passes through u and then keeps its low eight bits: -5 becomes 0, 255 stays and 300
// becomes 44.
int dp_drawColor4B(lua_State* L)
{
    if (checkGLNodeArgs(L, "nnnn", "drawColor4B"))
        DP::drawColor4B(uint8_t(u(L, 1)), uint8_t(u(L, 2)), uint8_t(u(L, 3)), uint8_t(u(L, 4)));
    return 0;
}

// The channels go through as floats, with no clamping on this side.
int dp_drawColor4F(lua_State* L)
{
    if (checkGLNodeArgs(L, "nnnn", "drawColor4F")) DP::drawColor4F(f(L, 1), f(L, 2), f(L, 3), f(L, 4));
    return 0;
}

int dp_setPointSize(lua_State* L)
{
    if (checkGLNodeArgs(L, "n", "setPointSize")) DP::setPointSize(f(L, 1));
    return 0;
}

} // namespace

// Functions are added to whichever module is open, so the begin and end calls must stay paired.
int registerGLNodeClassAndPrimitives(lua_State* L)
{
    sbind_open(L);
    sbind_declare_usertype(L, kGLNodeType);
    sbind_declare_module(L, "tp");
    sbind_begin_module(L, "tp");
    sbind_declare_class(L, "GLNode", kGLNodeType, "tp.Node", glnode_collect);
    sbind_begin_module(L, "GLNode");
    sbind_add_function(L, "create", glnode_create);
    sbind_add_function(L, "setShaderProgram", glnode_setShaderProgram);
    sbind_add_function(L, "registerScriptDrawHandler", glnode_registerScriptDrawHandler);
    sbind_add_function(L, "unregisterScriptDrawHandler", glnode_unregisterScriptDrawHandler);
    // Closing GLNode makes tp the open module again, which puts DrawPrimitives beside the class
    // and not inside it.
    sbind_end_module(L);
    sbind_declare_module(L, "DrawPrimitives");
    sbind_begin_module(L, "DrawPrimitives");
    sbind_add_function(L, "drawPoint", dp_drawPoint);
    sbind_add_function(L, "drawPoints", dp_drawPoints);
    sbind_add_function(L, "drawLine", dp_drawLine);
    sbind_add_function(L, "drawRect", dp_drawRect);
    sbind_add_function(L, "drawSolidRect", dp_drawSolidRect);
    sbind_add_function(L, "drawPoly", dp_drawPoly);
    sbind_add_function(L, "drawSolidPoly", dp_drawSolidPoly);
    sbind_add_function(L, "drawCircle", dp_drawCircle);
    sbind_add_function(L, "drawSolidCircle", dp_drawSolidCircle);
    sbind_add_function(L, "drawQuadBezier", dp_drawQuadBezier);
    sbind_add_function(L, "drawCubicBezier", dp_drawCubicBezier);
    sbind_add_function(L, "drawCatmullRom", dp_drawCatmullRom);
    sbind_add_function(L, "drawCardinalSpline", dp_drawCardinalSpline);
    sbind_add_function(L, "drawColor4B", dp_drawColor4B);
    sbind_add_function(L, "drawColor4F", dp_drawColor4F);
    sbind_add_function(L, "setPointSize", dp_setPointSize);
    sbind_end_module(L);
    sbind_end_module(L);
    return 1;
}
