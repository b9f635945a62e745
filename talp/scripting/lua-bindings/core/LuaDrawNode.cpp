// The draw node's point-list drawing. None returns a value.

#include "talp/actions/ActionCatmullRom.h"
#include "talp/scene/DrawNode.h"
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include <vector>

using namespace talp;

namespace {

// The result is passed straight back as the binding's own return value, so callers write return
// countError(...). lineEndOnly picks the HandWritten message style over the Method one.
int countError(lua_State* L, const char* method, int argc, int expected, bool lineEndOnly)
{
    return luaWrongArgCountError(L, lineEndOnly ? LuaArgCountStyle::HandWritten : LuaArgCountStyle::Method,
                                 "tp.DrawNode", method, argc, expected);
}

// Elements 1..n of the table at slot 2, each a table {x, y}. False (nothing read) when an
// element is missing or is not a table: a count past the table's end reads nothing, so
// the count never sizes an allocation beyond what the script gave.
bool readCountedPoints(lua_State* L, unsigned int n, std::vector<Vec2>* points)
{
    // The table test comes first because lua_objlen also accepts values that are not tables, such
    // as strings.
    if (!lua_istable(L, 2) || n > lua_objlen(L, 2)) return false;
    points->resize(n);
    // Lua tables count from 1: with n = 3, i runs 0 to 2 and reads elements 1 to 3.
    for (unsigned int i = 0; i < n; ++i) {
        lua_rawgeti(L, 2, int(i + 1));
        // The element is popped before ok is tested, so the stack is level again on the failing
        // path too.
        bool ok = lua_istable(L, -1) && lua_to_vec2(L, -1, &(*points)[i]);
        lua_pop(L, 1);
        if (!ok) return false;
    }
    return true;
}

// Reads the point count at slot 3; 0 stands for no usable count. Without truncate, n starts at 0
// and lua_to_uint32's own result is not looked at.
unsigned int countAt(lua_State* L, bool truncate)
{
    unsigned int n = 0;
    if (truncate) {
        double d = lua_isnumber(L, 3) ? lua_tonumber(L, 3) : 0;
        // The range test keeps the cast defined: 2.7 gives 2 and 0.5 gives 0, while -3, NaN and
        // 4294967296 fail the test and give 0 as well.
        return d > 0 && d < 4294967296.0 ? unsigned(d) : 0;
    }
    lua_to_uint32(L, 3, &n);
    return n;
}

// Shared frame of the counted calls: self at slot 1, the point table at 2, the count at 3. Slots
// from 4 on belong to draw, which converts them itself and may decide to draw nothing. expected
// leaves self out, as argc does.
template <class Draw>
int countedPoints(lua_State* L, const char* method, int expected, bool lineEndOnly, bool truncate, Draw draw)
{
    auto* node = luaSelf<DrawNode>(L, "tp.DrawNode");
    int argc = lua_gettop(L) - 1;
    if (argc != expected) return countError(L, method, argc, expected, lineEndOnly);
    unsigned int n = countAt(L, truncate);
    // A zero count takes the same error path as a wrong number of arguments. A missing self or an
    // unreadable point, tested below, ends the call without a message.
    if (n == 0) return countError(L, method, argc, expected, lineEndOnly);
    std::vector<Vec2> points;
    if (!node || !readCountedPoints(L, n, &points)) return 0;
    // draw gets pointers into this local vector, so they hold only until it returns.
    draw(node, points);
    return 0;
}

// The spline counterpart of countedPoints: no count argument, so slots from 3 on are draw's, and
// the points travel as a PointArray instead of a plain array.
template <class Draw> int splinePoints(lua_State* L, const char* method, int expected, Draw draw)
{
    auto* node = luaSelf<DrawNode>(L, "tp.DrawNode");
    int argc = lua_gettop(L) - 1;
    if (argc != expected) return countError(L, method, argc, expected, false);
    Vec2* raw = nullptr;
    int count = 0;
    if (!lua_to_vec2_array(L, 2, &raw, &count)) {
        luaLogWrongArgument(L, (std::string("tp.DrawNode:") + method).c_str(), 1, 2, "table {{x, y}, ...}");
        return 0;
    }
    // Copied into a vector and freed at once, so the early returns that follow have no raw array
    // left to release.
    std::vector<Vec2> points(raw, raw + count);
    delete[] raw;
    // The curve needs at least one point to start from.
    if (!node || points.empty()) return 0;
    PointArray* list = PointArray::create(ssize_t(points.size()));
    if (!list) return 0;
    for (const Vec2& p : points)
        list->appendPoint(p);
    draw(node, list);
    return 0;
}

} // namespace

int sbind_talp_DrawNode_drawPolygon(lua_State* L)
{
    // Slots: 4 fill, 5 border width, 6 border colour. This is the one caller that asks for
    // truncation of the count and for the HandWritten message style.
    return countedPoints(L, "drawPolygon", 5, true, true, [L](DrawNode* node, const std::vector<Vec2>& points) {
        Color4F fill, border;
        // Both colours must convert before anything is drawn. The width is more lenient: a value
        // that is not a number becomes 0 and the polygon is still drawn.
        if (!lua_to_color4f(L, 4, &fill) || !lua_to_color4f(L, 6, &border)) return;
        float width = float(lua_isnumber(L, 5) ? lua_tonumber(L, 5) : 0);
        node->drawPolygon(points.data(), int(points.size()), fill, width, border);
    });
}

int sbind_talp_DrawNode_drawSolidPoly(lua_State* L)
{
    // Three arguments after self: points, count, and the colour at slot 4.
    return countedPoints(L, "drawSolidPoly", 3, false, false, [L](DrawNode* node, const std::vector<Vec2>& points) {
        Color4F color;
        if (lua_to_color4f(L, 4, &color)) node->drawSolidPoly(points.data(), unsigned(points.size()), color);
    });
}

int sbind_talp_DrawNode_drawPoly(lua_State* L)
{
    // The closed flag sits at slot 4, which moves the colour to slot 5 and the expected count to
    // 4.
    return countedPoints(L, "drawPoly", 4, false, false, [L](DrawNode* node, const std::vector<Vec2>& points) {
        bool closed = false;
        Color4F color;
        if (lua_to_boolean(L, 4, &closed) && lua_to_color4f(L, 5, &color))
            node->drawPoly(points.data(), unsigned(points.size()), closed, color);
    });
}

int sbind_talp_DrawNode_drawPoints(lua_State* L)
{
    // Same slots as drawSolidPoly; only the node method called differs.
    return countedPoints(L, "drawPoints", 3, false, false, [L](DrawNode* node, const std::vector<Vec2>& points) {
        Color4F color;
        if (lua_to_color4f(L, 4, &color)) node->drawPoints(points.data(), unsigned(points.size()), color);
    });
}

int sbind_talp_DrawNode_drawCardinalSpline(lua_State* L)
{
    // Slots: 3 tension, 4 segments, 5 colour. The conversions are chained, so the first that fails
    // leaves the spline undrawn.
    return splinePoints(L, "drawCardinalSpline", 4, [L](DrawNode* node, PointArray* list) {
        double tension = 0;
        unsigned int segments = 0;
        Color4F color;
        if (lua_to_number(L, 3, &tension) && lua_to_uint32(L, 4, &segments) && lua_to_color4f(L, 5, &color))
            node->drawCardinalSpline(list, float(tension), segments, color);
    });
}

int sbind_talp_DrawNode_drawCatmullRom(lua_State* L)
{
    // There is no tension here, so segments and colour move down one slot, to 3 and 4.
    return splinePoints(L, "drawCatmullRom", 3, [L](DrawNode* node, PointArray* list) {
        unsigned int segments = 0;
        Color4F color;
        if (lua_to_uint32(L, 3, &segments) && lua_to_color4f(L, 4, &color)) node->drawCatmullRom(list, segments, color);
    });
}
