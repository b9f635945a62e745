// Point-list drawing of the draw node.
#pragma once

#include <lua.hpp>

int sbind_talp_DrawNode_drawPolygon(lua_State* L);
int sbind_talp_DrawNode_drawSolidPoly(lua_State* L);
int sbind_talp_DrawNode_drawPoly(lua_State* L);
// Unlike the polygon calls, the two spline calls take no point count argument after the point
// table.
int sbind_talp_DrawNode_drawCardinalSpline(lua_State* L);
int sbind_talp_DrawNode_drawCatmullRom(lua_State* L);
int sbind_talp_DrawNode_drawPoints(lua_State* L);
