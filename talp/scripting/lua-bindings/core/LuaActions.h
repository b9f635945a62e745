// Hand-written action bindings: the creators whose engine factories take what a
// generated binding cannot read (action lists, a script function, point tables), and
// the members the action tables leave to hand-written code.
#pragma once

#include <lua.hpp>

// Creators the action tables name as hand-written.
int sbind_talp_Sequence_create(lua_State* L);
int sbind_talp_Spawn_create(lua_State* L);
int sbind_talp_CallFunc_create(lua_State* L);
int sbind_talp_CardinalSplineBy_create(lua_State* L);
int sbind_talp_CardinalSplineTo_create(lua_State* L);
int sbind_talp_CatmullRomBy_create(lua_State* L);
int sbind_talp_CatmullRomTo_create(lua_State* L);
int sbind_talp_BezierBy_create(lua_State* L);
int sbind_talp_BezierTo_create(lua_State* L);

// Reverses that keep the action's script type, and the orbit camera's spherical
// coordinates.
int lua_talp_ActionCamera_reverse(lua_State* L);
int lua_talp_GridAction_reverse(lua_State* L);
int lua_talp_OrbitCamera_sphericalRadius(lua_State* L);

// Members named as hand-written in the action and transition tables.
int lua_talp_CardinalSplineTo_getPoints(lua_State* L);
int lua_talp_CardinalSplineTo_initWithDuration(lua_State* L);
int lua_talp_CatmullRomTo_initWithDuration(lua_State* L);
int lua_talp_CatmullRomBy_initWithDuration(lua_State* L);
int lua_talp_TransitionEaseScene_easeActionWithAction(lua_State* L);
int lua_talp_CardinalSplineTo_updatePosition(lua_State* L);
