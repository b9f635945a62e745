// The bodies of pathFinder's functions (registered from tables/pathfinder.toml).

#include "game/Classes/kestmap.h"
#include "game/Classes/pathFinder.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <cmath>
#include <vector>

namespace {

// luaL_error jumps out and does not return, so callers get a non-null pointer without testing it.
// The kind is checked first because static_cast checks nothing at run time.
pathFinder* finderSelf(lua_State* L)
{
    if (!sbind_is_kind_of(L, 1, "pathFinder")) luaL_error(L, "Invalid pathFinder instance");
    auto* self = static_cast<pathFinder*>(sbind_to_object(L, 1, nullptr));
    if (!self) luaL_error(L, "Invalid pathFinder instance");
    return self;
}

// Drops the fraction: 2.9 gives 2 and -2.9 gives -2. NaN gives 0, and values past either end stop
// at the int limits, since a plain cast of them is undefined in C++.
int truncatedInt(lua_State* L, int lo)
{
    double v = sbind_to_number(L, lo, 0);
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return int(-2147483647 - 1);
    return int(std::trunc(v));
}

// Saturates to int first, then keeps the low 16 bits, so a coordinate beyond the int16_t range
// wraps: 70000 becomes 4464.
pathFinder::Point cellOf(const talp::Vec2& v)
{
    auto toInt = [](float f) -> int {
        if (!(f == f)) return 0;
        if (f >= 2147483647.0f) return 2147483647;
        if (f <= -2147483648.0f) return int(-2147483647 - 1);
        return int(f);
    };
    return {int16_t(uint16_t(toInt(v.x))), int16_t(uint16_t(toInt(v.y)))};
}

} // namespace

int lua_kest_pathFinder_create(lua_State* L)
{
    sbind_push_object(L, new pathFinder(), "pathFinder");
    return 1;
}

int lua_kest_pathFinder_release(lua_State* L)
{
    // Releasing nil or nothing does nothing, but a value of another kind still raises an error.
    if (lua_isnoneornil(L, 1)) return 0;
    delete finderSelf(L);
    return 0;
}

int lua_kest_pathFinder_find(lua_State* L, const char* fn)
{
    pathFinder* self = finderSelf(L);
    std::vector<talp::Vec2> obstacles;
    talp::Vec2* points = nullptr;
    int count = 0;
    // The converter hands over a new[] array, which is copied into the vector and deleted here. A
    // table it cannot convert leaves the obstacles empty, with no log from this function.
    if (lua_istable(L, 2) && lua_to_vec2_array(L, 2, &points, &count) && points) {
        obstacles.assign(points, points + count);
        delete[] points;
    } else if (!lua_istable(L, 2) && !lua_isnil(L, 2)) {
        luaLogWrongArgument(L, fn, 1, 2, "table {{x, y}, ...}");
    }
    // A value that is not a map is treated like a missing map.
    kestmap* map = sbind_is_kind_of(L, 3, "kestmap") ? static_cast<kestmap*>(sbind_to_object(L, 3, nullptr)) : nullptr;
    if (!map && !lua_isnil(L, 3)) luaLogWrongArgument(L, fn, 2, 3, "kestmap");
    talp::Vec2 start, target;
    if (!lua_istable(L, 4) || !lua_to_vec2(L, 4, &start)) {
        if (!lua_isnil(L, 4)) luaLogWrongArgument(L, fn, 3, 4, "table {x, y}");
        start = talp::Vec2(0, 0);
    }
    if (!lua_istable(L, 5) || !lua_to_vec2(L, 5, &target)) {
        if (!lua_isnil(L, 5)) luaLogWrongArgument(L, fn, 4, 5, "table {x, y}");
        target = talp::Vec2(0, 0);
    }
    // An explicit nil passes quietly, but lua_isnil is false for an argument left out, so that one
    // is logged. The logged number skips self, hence slot - 1.
    for (int slot = 6; slot <= 7; ++slot)
        if (!lua_isnumber(L, slot) && !lua_isnil(L, slot)) luaLogWrongArgument(L, fn, slot - 1, slot, "number");
    bool found = self->find(obstacles, map, cellOf(start), cellOf(target), truncatedInt(L, 6), truncatedInt(L, 7));
    lua_pushboolean(L, found);
    return 1;
}

int lua_kest_pathFinder_getCurrentPath(lua_State* L)
{
    pathFinder* self = finderSelf(L);
    std::vector<talp::Vec2> route = self->getCurrentPath();
    vec2_array_to_lua(L, route.data(), int(route.size()));
    return 1;
}
