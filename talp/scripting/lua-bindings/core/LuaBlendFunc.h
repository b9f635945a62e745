// The two-number setBlendFunc of eight node classes (LuaBlendFunc.cpp).
#pragma once

#include <lua.hpp>

// Each function expects the node at stack index 1 and the two factors after it;
// register_all_talp_manual installs them as setBlendFunc in their classes' tables.
int sbind_talp_DrawNode_setBlendFunc(lua_State* L);
int sbind_talp_Sprite_setBlendFunc(lua_State* L);
int sbind_talp_LayerColor_setBlendFunc(lua_State* L);
int sbind_talp_ParticleSystem_setBlendFunc(lua_State* L);
int sbind_talp_SpriteBatchNode_setBlendFunc(lua_State* L);
int sbind_talp_MotionStreak_setBlendFunc(lua_State* L);
int sbind_talp_AtlasNode_setBlendFunc(lua_State* L);
int sbind_talp_ParticleBatchNode_setBlendFunc(lua_State* L);
