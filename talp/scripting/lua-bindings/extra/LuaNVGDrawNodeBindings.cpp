// Script classes "tp.NVGNode" and "tp.NVGDrawNode". Their methods return no
// results (unlike the generated style, which returns self), and the four methods
// that take point arrays fail silently.
#include "talp/extra/nvg/NVGDrawNode.h"
#include "talp/scripting/lua-bindings/extra/LuaExtraModules.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

using talp::Color4F;
using talp::Rect;
using talp::Vec2;
using talp::extension::NVGDrawNode;

namespace {

// Serves as the usertype name, as the registry key under which registerNVGNodeBindings finds the
// class table, and as the class name in count errors, so these uses must keep the same spelling.
const char* const kType = "tp.NVGDrawNode";

std::string bindingName(const char* method)
{
    return std::string("lua_talp_extension_nanovg_NVGDrawNode_") + method;
}

// Slot 1 holds self. The untyped pointer is taken as a Ref first and only then cast down, so that
// the compiler applies whatever pointer offset lies between the two classes.
NVGDrawNode* selfOf(lua_State* L)
{
    return static_cast<NVGDrawNode*>(static_cast<talp::Ref*>(sbind_to_object(L, 1, nullptr)));
}

int invalidArguments(lua_State* L, const char* method)
{
    return luaInvalidArgumentsError(L, bindingName(method).c_str());
}

// Both counts leave out self: argc is lua_gettop minus 1, and expected must be given on the same
// basis.
int wrongCount(lua_State* L, const char* method, int argc, int expected)
{
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, kType, method, argc, expected);
}

// Every argument of a one-form method is read; a failure of any is reported once.
#define NVG_METHOD_BEGIN(method, expected)                                                                             \
    NVGDrawNode* cobj = selfOf(L);                                                                                     \
    if (!cobj) return luaInvalidSelfError(L, bindingName(method).c_str());                                             \
    const int argc = lua_gettop(L) - 1;                                                                                \
    if (argc != (expected)) return wrongCount(L, method, argc, expected);                                              \
    bool ok = true;

// Relies on the L and ok of the enclosing function, so it has to follow NVG_METHOD_BEGIN and all
// the reads, and come before the node is touched. A bad argument then leaves the node unchanged.
#define NVG_METHOD_CHECK(method)                                                                                       \
    if (!ok) return invalidArguments(L, method);

// Six arguments after self occupy slots 2 to 7. The reads are joined with &=, which does not
// short-circuit, so the later slots are still read after a failure and a single error covers them
// all.
int drawArc(lua_State* L)
{
    NVG_METHOD_BEGIN("drawArc", 6)
    Vec2 center;
    // Lua numbers are read as double, the type lua_to_number fills, and narrowed to float only in
    // the draw call.
    double radius = 0, start = 0, end = 0;
    int direction = 0;
    Color4F color;
    ok &= lua_to_vec2(L, 2, &center);
    ok &= lua_to_number(L, 3, &radius);
    ok &= lua_to_number(L, 4, &start);
    ok &= lua_to_number(L, 5, &end);
    ok &= lua_to_int32(L, 6, &direction);
    ok &= lua_to_color4f(L, 7, &color);
    NVG_METHOD_CHECK("drawArc")
    cobj->drawArc(center, float(radius), float(start), float(end), direction, color);
    return 0;
}

int drawLine(lua_State* L)
{
    NVG_METHOD_BEGIN("drawLine", 3)
    Vec2 from, to;
    Color4F color;
    ok &= lua_to_vec2(L, 2, &from);
    ok &= lua_to_vec2(L, 3, &to);
    ok &= lua_to_color4f(L, 4, &color);
    NVG_METHOD_CHECK("drawLine")
    cobj->drawLine(from, to, color);
    return 0;
}

// Three forms chosen by the count; a reading failure in the chosen one is a count error.
int drawRect(lua_State* L)
{
    NVGDrawNode* cobj = selfOf(L);
    if (!cobj) return luaInvalidSelfError(L, bindingName("drawRect").c_str());
    const int argc = lua_gettop(L) - 1;
    Color4F color;
    // Four corners and a colour in slots 2 to 6. The && chain stops at the first failed read, and
    // the node is called only when all five succeed.
    if (argc == 5) {
        Vec2 p1, p2, p3, p4;
        if (lua_to_vec2(L, 2, &p1) && lua_to_vec2(L, 3, &p2) && lua_to_vec2(L, 4, &p3) && lua_to_vec2(L, 5, &p4) &&
            lua_to_color4f(L, 6, &color)) {
            cobj->drawRect(p1, p2, p3, p4, color);
            return 0;
        }
    } else if (argc == 3) {
        Vec2 origin, destination;
        if (lua_to_vec2(L, 2, &origin) && lua_to_vec2(L, 3, &destination) && lua_to_color4f(L, 4, &color)) {
            cobj->drawRect(origin, destination, color);
            return 0;
        }
    } else if (argc == 2) {
        Rect rect;
        if (lua_to_rect(L, 2, &rect) && lua_to_color4f(L, 3, &color)) {
            cobj->drawRect(rect, color);
            return 0;
        }
    }
    // Reached by an unsupported count and by a failed read alike. The expected count is given as 5
    // whichever form was tried: a call with two arguments whose rectangle cannot be read reports 2
    // given, 5 expected.
    return wrongCount(L, "drawRect", argc, 5);
}

// The setter is a template argument, so each instance is bound to one member at compile time, and
// the parameter type picks the overload taking a Color4F. The method text serves only the error
// messages, which is why two script names can share one setter and still report their own name.
template <void (NVGDrawNode::*Setter)(const Color4F&)> int colourSetter(lua_State* L, const char* method)
{
    NVG_METHOD_BEGIN(method, 1)
    Color4F color;
    ok &= lua_to_color4f(L, 2, &color);
    NVG_METHOD_CHECK(method)
    (cobj->*Setter)(color);
    return 0;
}

// The counterpart of colourSetter for members that take one float; the value passes through a
// double on its way from Lua.
template <void (NVGDrawNode::*Setter)(float)> int floatSetter(lua_State* L, const char* method)
{
    NVG_METHOD_BEGIN(method, 1)
    double value = 0;
    ok &= lua_to_number(L, 2, &value);
    NVG_METHOD_CHECK(method)
    (cobj->*Setter)(float(value));
    return 0;
}

int setLineColor(lua_State* L)
{
    return colourSetter<&NVGDrawNode::setLineColor>(L, "setLineColor");
}
int setColor(lua_State* L)
{
    // Scripts' setColor is the line colour; the node's own setColor(Color3B) is Node's.
    return colourSetter<&NVGDrawNode::setLineColor>(L, "setColor");
}
int setFillColor(lua_State* L)
{
    return colourSetter<&NVGDrawNode::setFillColor>(L, "setFillColor");
}
int setLineWidth(lua_State* L)
{
    return floatSetter<&NVGDrawNode::setLineWidth>(L, "setLineWidth");
}
int setOpacityf(lua_State* L)
{
    return floatSetter<&NVGDrawNode::setOpacityf>(L, "setOpacityf");
}
int setRadius(lua_State* L)
{
    return floatSetter<&NVGDrawNode::setRadius>(L, "setRadius");
}

// Shared body for shapes given by centre, radius and colour. Only members with exactly this
// signature fit the template argument, so drawCircle, which scripts can call in two forms, has its
// own binding.
template <void (NVGDrawNode::*Draw)(const Vec2&, float, const Color4F&)>
int circleLike(lua_State* L, const char* method)
{
    NVG_METHOD_BEGIN(method, 3)
    Vec2 center;
    double radius = 0;
    Color4F color;
    ok &= lua_to_vec2(L, 2, &center);
    ok &= lua_to_number(L, 3, &radius);
    ok &= lua_to_color4f(L, 4, &color);
    NVG_METHOD_CHECK(method)
    (cobj->*Draw)(center, float(radius), color);
    return 0;
}

int drawSolidCircle(lua_State* L)
{
    return circleLike<&NVGDrawNode::drawSolidCircle>(L, "drawSolidCircle");
}
int drawDot(lua_State* L)
{
    return circleLike<&NVGDrawNode::drawDot>(L, "drawDot");
}

int addPoint(lua_State* L)
{
    NVG_METHOD_BEGIN("addPoint", 1)
    Vec2 p;
    ok &= lua_to_vec2(L, 2, &p);
    NVG_METHOD_CHECK("addPoint")
    cobj->addPoint(p);
    return 0;
}

// The argument count picks the form: 8 for the one with angle, segments and scales, 3 for centre,
// radius and colour. As in drawRect, a failed read falls through to the count error.
int drawCircle(lua_State* L)
{
    NVGDrawNode* cobj = selfOf(L);
    if (!cobj) return luaInvalidSelfError(L, bindingName("drawCircle").c_str());
    const int argc = lua_gettop(L) - 1;
    Vec2 center;
    double radius = 0;
    Color4F color;
    if (argc == 8) {
        double angle = 0, scaleX = 0, scaleY = 0;
        unsigned int segments = 0;
        bool toCenter = false;
        // The slot order is centre, radius, angle, segments, toCenter, scaleX, scaleY, colour, in
        // slots 2 to 9. It must match the order of the native call below, as the neighbouring
        // floats would be swapped without a compile error.
        if (lua_to_vec2(L, 2, &center) && lua_to_number(L, 3, &radius) && lua_to_number(L, 4, &angle) &&
            lua_to_uint32(L, 5, &segments) && lua_to_boolean(L, 6, &toCenter) && lua_to_number(L, 7, &scaleX) &&
            lua_to_number(L, 8, &scaleY) && lua_to_color4f(L, 9, &color)) {
            cobj->drawCircle(center, float(radius), float(angle), segments, toCenter, float(scaleX), float(scaleY),
                             color);
            return 0;
        }
    } else if (argc == 3) {
        if (lua_to_vec2(L, 2, &center) && lua_to_number(L, 3, &radius) && lua_to_color4f(L, 4, &color)) {
            cobj->drawCircle(center, float(radius), color);
            return 0;
        }
    }
    // The count reported as expected is 8 even when the call used the form with three arguments.
    return wrongCount(L, "drawCircle", argc, 8);
}

int drawQuadBezier(lua_State* L)
{
    // Slots 2 to 4 hold the start, control and end points in drawing order, and slot 5 the colour.
    NVG_METHOD_BEGIN("drawQuadBezier", 4)
    Vec2 from, control, to;
    Color4F color;
    ok &= lua_to_vec2(L, 2, &from);
    ok &= lua_to_vec2(L, 3, &control);
    ok &= lua_to_vec2(L, 4, &to);
    ok &= lua_to_color4f(L, 5, &color);
    NVG_METHOD_CHECK("drawQuadBezier")
    cobj->drawQuadBezier(from, control, to, color);
    return 0;
}

int drawCubicBezier(lua_State* L)
{
    // As for the quadratic curve, but with two control points between the ends, which moves the
    // colour to slot 6.
    NVG_METHOD_BEGIN("drawCubicBezier", 5)
    Vec2 from, c1, c2, to;
    Color4F color;
    ok &= lua_to_vec2(L, 2, &from);
    ok &= lua_to_vec2(L, 3, &c1);
    ok &= lua_to_vec2(L, 4, &c2);
    ok &= lua_to_vec2(L, 5, &to);
    ok &= lua_to_color4f(L, 6, &color);
    NVG_METHOD_CHECK("drawCubicBezier")
    cobj->drawCubicBezier(from, c1, c2, to, color);
    return 0;
}

int clear(lua_State* L)
{
    // There is nothing to read, so ok stays true and NVG_METHOD_CHECK is left out; the cast to
    // void keeps the compiler from warning about the unused variable.
    NVG_METHOD_BEGIN("clear", 0)
    (void)ok;
    cobj->clear();
    return 0;
}

int drawSolidRect(lua_State* L)
{
    NVG_METHOD_BEGIN("drawSolidRect", 3)
    Vec2 origin, destination;
    Color4F color;
    ok &= lua_to_vec2(L, 2, &origin);
    ok &= lua_to_vec2(L, 3, &destination);
    ok &= lua_to_color4f(L, 4, &color);
    NVG_METHOD_CHECK("drawSolidRect")
    cobj->drawSolidRect(origin, destination, color);
    return 0;
}

int drawPoint(lua_State* L)
{
    NVG_METHOD_BEGIN("drawPoint", 2)
    Vec2 p;
    Color4F color;
    ok &= lua_to_vec2(L, 2, &p);
    ok &= lua_to_color4f(L, 3, &color);
    NVG_METHOD_CHECK("drawPoint")
    cobj->drawPoint(p, color);
    return 0;
}

int setFill(lua_State* L)
{
    // Only a value that lua_to_boolean accepts changes the fill mode; otherwise the call ends in
    // an error and the mode stays as it was.
    NVG_METHOD_BEGIN("setFill", 1)
    bool fill = false;
    ok &= lua_to_boolean(L, 2, &fill);
    NVG_METHOD_CHECK("setFill")
    cobj->setFill(fill);
    return 0;
}

int create(lua_State* L)
{
    // A static method called with a colon: slot 1 holds the class table instead of an object, so
    // it is subtracted from the count just like self, and no self is looked up.
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaWrongArgCountError(L, LuaArgCountStyle::StaticSingle, kType, "create", argc, 0);
    pushRefObject(L, kType, NVGDrawNode::create());
    return 1;
}

#undef NVG_METHOD_BEGIN
#undef NVG_METHOD_CHECK

// --- The point-array methods: exact counts, silent failures. ---

// The count as a number truncated toward zero; negative values and non-numbers give 0.
unsigned int truncatedCount(lua_State* L, int lo)
{
    // lua_isnumber also accepts strings that convert to a number, so "5" counts as 5.
    if (!lua_isnumber(L, lo)) return 0;
    const double d = std::trunc(lua_tonumber(L, lo));
    // Both bounds are tested before the cast because converting a double outside the range of
    // unsigned is undefined. For example 3.9 gives 3, 0.5 and -2 give 0, and 4294967296 gives 0.
    // NaN fails the first comparison and gives 0 too.
    return d > 0 && d < 4294967296.0 ? unsigned(d) : 0u;
}

// Elements 1 … count of the array at lo; false when one is missing or not a point.
bool readPoints(lua_State* L, int lo, unsigned int count, std::vector<Vec2>& out)
{
    // lo has to be a positive index, since the loop pushes values and a negative one would then
    // point elsewhere.
    if (!lua_istable(L, lo)) return false;
    // Sized before the loop so that each element is written in place. After a failure out holds
    // only part of the points, and the callers drop it.
    out.assign(count, Vec2());
    for (unsigned int i = 0; i < count; ++i) {
        // Lua arrays start at 1, so out[0] comes from element 1. The raw read does not run an
        // __index metamethod, so a proxy table counts as having missing elements.
        lua_rawgeti(L, lo, int(i + 1));
        // The table test comes first, so a nil or a number in the array ends the read without
        // reaching the point conversion.
        const bool ok = lua_istable(L, -1) && lua_to_vec2(L, -1, &out[i]);
        // Popped before ok is tested, so the stack is level on the failing path as well.
        lua_pop(L, 1);
        if (!ok) return false;
    }
    return true;
}

int drawPoints(lua_State* L)
{
    NVGDrawNode* cobj = selfOf(L);
    // Four slots: self, the point array, the count and the colour. A surplus argument makes the
    // call do nothing, just like a missing one.
    if (!cobj || lua_gettop(L) != 4) return 0;
    unsigned int count = 0;
    // The count goes through lua_to_uint32 here, not through truncatedCount as in drawSolidPolygon
    // and setPoints, so that conversion decides which numbers pass.
    if (!lua_to_uint32(L, 3, &count) || count == 0) return 0;
    std::vector<Vec2> pts;
    if (!readPoints(L, 2, count, pts)) return 0;
    Color4F color;
    if (!lua_to_color4f(L, 4, &color)) return 0;
    // The vector ends with this function, so the pointer handed over is good only during the call.
    cobj->drawPoints(pts.data(), count, color);
    return 0;
}

int drawPolygon(lua_State* L)
{
    NVGDrawNode* cobj = selfOf(L);
    // One slot more than drawPoints: the closing flag sits at 4, between the count and the colour
    // at 5.
    if (!cobj || lua_gettop(L) != 5) return 0;
    unsigned int count = 0;
    if (!lua_to_uint32(L, 3, &count) || count == 0) return 0;
    std::vector<Vec2> pts;
    if (!readPoints(L, 2, count, pts)) return 0;
    bool closePolygon = false;
    Color4F color;
    // Both values are read before the node is called, so a bad flag or colour draws nothing.
    if (!lua_to_boolean(L, 4, &closePolygon) || !lua_to_color4f(L, 5, &color)) return 0;
    cobj->drawPolygon(pts.data(), int(count), closePolygon, color);
    return 0;
}

int drawSolidPolygon(lua_State* L)
{
    NVGDrawNode* cobj = selfOf(L);
    if (!cobj || lua_gettop(L) != 4) return 0;
    // A fractional count is cut down: 3.7 uses the first three points, and the array may hold more
    // than that.
    const unsigned int count = truncatedCount(L, 3);
    if (count == 0) return 0;
    std::vector<Vec2> pts;
    if (!readPoints(L, 2, count, pts)) return 0;
    Color4F color;
    if (!lua_to_color4f(L, 4, &color)) return 0;
    cobj->drawSolidPolygon(pts.data(), int(count), color);
    return 0;
}

int setPoints(lua_State* L)
{
    NVGDrawNode* cobj = selfOf(L);
    if (!cobj || lua_gettop(L) != 3) return 0;
    const unsigned int count = truncatedCount(L, 3);
    // A count of 0 returns before the node is reached, so this call cannot be used to empty the
    // point list.
    if (count == 0) return 0;
    std::vector<Vec2> pts;
    if (!readPoints(L, 2, count, pts)) return 0;
    cobj->setPoints(pts.data(), int(count));
    return 0;
}

// Fills both global lookups, from the typeid name and from the plain class name to the script
// type. An existing entry under the same key is overwritten.
void mapTypes(const char* nativeName, const char* className, const char* scriptType)
{
    g_scriptTypeByNativeType[nativeName] = scriptType;
    g_scriptTypeByClassName[className] = scriptType;
}

} // namespace

// The class registration; the global table is on top of the stack.
int registerNVGDrawNodeBindings(lua_State* L)
{
    sbind_open_runtime(L);
    sbind_open_module(L, "tp", 0);
    // Each enter must be matched by a leave, since the declarations that follow go into the module
    // entered last.
    sbind_enter_module(L, "tp");

    sbind_declare_usertype(L, "tp.NVGNode");
    // Declared before NVGDrawNode, which names tp.NVGNode as its base.
    sbind_declare_class(L, "NVGNode", "tp.NVGNode", "tp.Node", nullptr);
    // Entered and left at once: the class adds no functions of its own and serves as the link
    // between tp.Node and tp.NVGDrawNode.
    sbind_enter_module(L, "NVGNode");
    sbind_leave_module(L);
    mapTypes(typeid(talp::extension::NVGNode).name(), "NVGNode", "tp.NVGNode");

    sbind_declare_usertype(L, kType);
    sbind_declare_class(L, "NVGDrawNode", kType, "tp.NVGNode", nullptr);
    sbind_enter_module(L, "NVGDrawNode");
    // The point-array methods are missing from this list on purpose of order:
    // registerNVGNodeBindings adds them to the finished class.
    static const luaL_Reg methods[] = {
        {"drawArc", drawArc},
        {"drawLine", drawLine},
        {"drawRect", drawRect},
        {"setLineColor", setLineColor},
        {"drawSolidCircle", drawSolidCircle},
        {"setLineWidth", setLineWidth},
        {"drawDot", drawDot},
        {"setOpacityf", setOpacityf},
        {"addPoint", addPoint},
        {"setFillColor", setFillColor},
        {"drawCircle", drawCircle},
        {"drawQuadBezier", drawQuadBezier},
        {"setColor", setColor},
        {"clear", clear},
        {"drawSolidRect", drawSolidRect},
        {"drawPoint", drawPoint},
        {"drawCubicBezier", drawCubicBezier},
        {"setRadius", setRadius},
        {"setFill", setFill},
        {"create", create},
    };
    // Runs while NVGDrawNode is the entered module, so the functions land in the class and not in
    // tp.
    for (const auto& m : methods)
        sbind_add_function(L, m.name, m.func);
    sbind_leave_module(L);
    mapTypes(typeid(NVGDrawNode).name(), "NVGDrawNode", kType);

    sbind_leave_module(L);
    return 0;
}

// The point-array methods, stored straight into the class table.
int registerNVGNodeBindings(lua_State* L)
{
    if (!L) return 0;
    // The class table is looked up in the registry by its type name, so
    // registerNVGDrawNodeBindings has to run first. Otherwise the lookup gives nil and the methods
    // are left out without any message.
    lua_pushstring(L, kType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        static const luaL_Reg extras[] = {
            {"drawPoints", drawPoints},
            {"drawPolygon", drawPolygon},
            {"drawSolidPolygon", drawSolidPolygon},
            {"setPoints", setPoints},
        };
        for (const auto& m : extras) {
            lua_pushstring(L, m.name);
            lua_pushcfunction(L, m.func);
            // With key and function pushed, the class table sits at -3. The raw store pops both
            // and runs no __newindex metamethod, which leaves the table on top for the next round.
            lua_rawset(L, -3);
        }
    }
    // Removes the lookup result, be it the table or nil, so the caller's stack is unchanged.
    lua_pop(L, 1);
    return 0;
}
