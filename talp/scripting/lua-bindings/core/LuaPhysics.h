// The hand-written physics bindings: the tp.Node and tp.Scene physics methods, named by
// their binding tables like the physics classes' own hand-written methods.
#pragma once

#include <lua.hpp>

int sbind_talp_Node_setPhysicsBody(lua_State* L);
int sbind_talp_Node_removeFromPhysicsWorld(lua_State* L);
int sbind_talp_Node_getPhysicsBody(lua_State* L);
int sbind_talp_Scene_getPhysicsWorld(lua_State* L);
int sbind_talp_Scene_createWithPhysics(lua_State* L);

// The debug-draw constants of tp.PhysicsWorld and the global PHYSICS_INFINITY.
int register_all_talp_physics_manual(lua_State* L);

// Retires the script value of a plain physics object (world, joint, solve view) that
// is gone, so a script that kept it gets an error instead of a dangling pointer.
void luaForgetPhysicsObject(void* object);
