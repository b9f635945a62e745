// Hand-written methods of the program, TMX layer, application, view, camera, multiplex,
// file utilities, texture and batch node classes.
#pragma once

#include <lua.hpp>

// These have the shape of a Lua C function: the arguments come in on the stack, and the returned
// int tells Lua how many results lie on its top.
int sbind_talp_GLProgram_create(lua_State* L);
int sbind_talp_GLProgram_getProgram(lua_State* L);
int sbind_talp_GLProgram_setUniformLocationF32(lua_State* L);
int sbind_talp_GLProgram_getUniform(lua_State* L);
int sbind_talp_GLProgram_setUniformLocationWithMatrix2fv(lua_State* L);
int sbind_talp_GLProgram_setUniformLocationWithMatrix3fv(lua_State* L);
int sbind_talp_GLProgram_setUniformLocationWithMatrix4fv(lua_State* L);
int sbind_talp_GLProgram_setUniformLocationWith2iv(lua_State* L);
int sbind_talp_GLProgram_setUniformLocationWith3iv(lua_State* L);
int sbind_talp_GLProgram_setUniformLocationWith4iv(lua_State* L);
int sbind_talp_GLProgram_getVertexAttrib(lua_State* L);
int sbind_talp_TMXLayer_getTileGIDAt(lua_State* L);
int sbind_talp_TMXLayer_setTiles(lua_State* L);
int sbind_talp_Application_isIOS64bit(lua_State* L);
// Gives a list without holes, which is empty when there is no view.
int sbind_talp_GLView_getAllTouches(lua_State* L);
int sbind_talp_GLView_getSafeAreaRect(lua_State* L);
// Gives {top, bottom, left, right}, measured inwards from the edges of the design resolution.
int sbind_talp_GLView_getSafeAreaInsets(lua_State* L);
int sbind_talp_Camera_unproject(lua_State* L);
int sbind_talp_LayerMultiplex_create(lua_State* L);
// The text ends at the first zero byte; getDataFromFile is the one to use for binary content.
int sbind_talp_FileUtils_getStringFromFile(lua_State* L);
int sbind_talp_FileUtils_getDataFromFile(lua_State* L);
int sbind_talp_Texture2D_setTexParameters(lua_State* L);
// Gives a list without holes, empty when there is no batch node.
int sbind_talp_SpriteBatchNode_getDescendants(lua_State* L);
