// Physics values between Lua and the engine: materials, bitmasks, contact points and
// ray-cast hits.
#pragma once

#include "talp/effects/physics/PhysicsContact.h"
#include "talp/effects/physics/PhysicsShape.h"
#include "talp/effects/physics/PhysicsWorld.h"

#include <lua.hpp>

namespace talp {
// A collision bitmask: the engine keeps it in an int, scripts see all 32 bits.
using PhysicsBitmask = int;
} // namespace talp

// {density, restitution, friction}; a missing key reads as 0.
bool lua_to_physics_material(lua_State* L, int lo, talp::PhysicsMaterial* out, const char* funcName = "");
void physics_material_to_lua(lua_State* L, const talp::PhysicsMaterial& material);
// A number taken modulo 2^32, so 0xFFFFFFFF and -1 both set every bit.
bool lua_to_physics_bitmask(lua_State* L, int lo, int* out, const char* funcName = "");
// {points = {...}, normal = {x, y}, POINT_MAX = 4}; nil for null.
void physics_contactdata_to_lua(lua_State* L, const talp::PhysicsContactData* data);
// {shape, start, ended, contact, normal, fraction}.
void physics_raycastinfo_to_lua(lua_State* L, const talp::PhysicsRayCastInfo& info);
