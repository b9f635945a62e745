/*
 * Converts physics values between Lua and C++: materials in both directions, masks into C++,
 * contact data and ray hits into tables. Readers take a stack slot, return false on bad input and
 * write their output only on success. Writers leave one new value on top of the stack.
 */
#include "talp/scripting/lua-bindings/core/LuaPhysicsConversions.h"

#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"

#include <cmath>
#include <cstdint>

using namespace talp;

namespace {

// A missing field counts as 0, not as the material's default. The type test is strict, so the
// string "1" is refused.
bool fieldNumber(lua_State* L, int table, const char* key, float* out)
{
    lua_getfield(L, table, key);
    bool ok = true;
    if (lua_isnil(L, -1))
        *out = 0.0f;
    else if (lua_type(L, -1) == LUA_TNUMBER)
        *out = float(lua_tonumber(L, -1));
    else
        ok = false;
    lua_pop(L, 1);
    return ok;
}

} // namespace

bool lua_to_physics_material(lua_State* L, int lo, PhysicsMaterial* out, const char*)
{
    if (!out || lo > lua_gettop(L) || !lua_istable(L, lo)) return false;
    if (lo < 0) lo = lua_gettop(L) + lo + 1;
    // Fields are gathered in a local, so a bad friction leaves the caller's material untouched.
    PhysicsMaterial m;
    if (!fieldNumber(L, lo, "density", &m.density) || !fieldNumber(L, lo, "restitution", &m.restitution) ||
        !fieldNumber(L, lo, "friction", &m.friction))
        return false;
    *out = m;
    return true;
}

void physics_material_to_lua(lua_State* L, const PhysicsMaterial& material)
{
    lua_createtable(L, 0, 3);
    lua_pushnumber(L, material.density);
    lua_setfield(L, -2, "density");
    lua_pushnumber(L, material.restitution);
    lua_setfield(L, -2, "restitution");
    lua_pushnumber(L, material.friction);
    lua_setfield(L, -2, "friction");
}

bool lua_to_physics_bitmask(lua_State* L, int lo, int* out, const char* funcName)
{
    double v = 0.0;
    if (!out || !lua_to_number(L, lo, &v, funcName) || !std::isfinite(v)) return false;
    // Wrapping in double first keeps the integer conversion in range: 4294967295 and -1 both end
    // as all bits set, and 4294967296 gives 0.
    double wrapped = std::fmod(std::trunc(v), 4294967296.0);
    if (wrapped < 0) wrapped += 4294967296.0;
    *out = int(uint32_t(wrapped));
    return true;
}

void physics_contactdata_to_lua(lua_State* L, const PhysicsContactData* data)
{
    if (!data) {
        lua_pushnil(L);
        return;
    }
    // Clamped to the size of the points array, so a bad count cannot read outside it.
    int count = data->count < 0
                    ? 0
                    : (data->count > PhysicsContactData::POINT_MAX ? PhysicsContactData::POINT_MAX : data->count);
    lua_createtable(L, 0, 3);
    vec2_array_to_lua(L, data->points, count);
    lua_setfield(L, -2, "points");
    vec2_to_lua(L, data->normal);
    lua_setfield(L, -2, "normal");
    lua_pushnumber(L, PhysicsContactData::POINT_MAX);
    lua_setfield(L, -2, "POINT_MAX");
}

void physics_raycastinfo_to_lua(lua_State* L, const PhysicsRayCastInfo& info)
{
    lua_createtable(L, 0, 6);
    pushRefObject(L, "tp.PhysicsShape", info.shape);
    lua_setfield(L, -2, "shape");
    vec2_to_lua(L, info.start);
    lua_setfield(L, -2, "start");
    vec2_to_lua(L, info.end);
    // The key is not end, which is a Lua keyword and could not be written as info.end.
    lua_setfield(L, -2, "ended");
    vec2_to_lua(L, info.contact);
    lua_setfield(L, -2, "contact");
    vec2_to_lua(L, info.normal);
    lua_setfield(L, -2, "normal");
    lua_pushnumber(L, info.fraction);
    lua_setfield(L, -2, "fraction");
}
