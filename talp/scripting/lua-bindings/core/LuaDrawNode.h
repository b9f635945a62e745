// Point-list drawing of the draw node and the two-number setBlendFunc of eight node classes.
#pragma once

#include <lua.hpp>

int sbind_talp_DrawNode_drawPolygon(lua_State* L);
int sbind_talp_DrawNode_drawSolidPoly(lua_State* L);
int sbind_talp_DrawNode_drawPoly(lua_State* L);
int sbind_talp_DrawNode_drawCardinalSpline(lua_State* L);
int sbind_talp_DrawNode_drawCatmullRom(lua_State* L);
int sbind_talp_DrawNode_drawPoints(lua_State* L);
int sbind_talp_DrawNode_setBlendFunc(lua_State* L);
int sbind_talp_Sprite_setBlendFunc(lua_State* L);
int sbind_talp_LayerColor_setBlendFunc(lua_State* L);
int sbind_talp_ParticleSystem_setBlendFunc(lua_State* L);
int sbind_talp_SpriteBatchNode_setBlendFunc(lua_State* L);
int sbind_talp_MotionStreak_setBlendFunc(lua_State* L);
int sbind_talp_AtlasNode_setBlendFunc(lua_State* L);
int sbind_talp_ParticleBatchNode_setBlendFunc(lua_State* L);
