// Hand-written methods that register_all_talp_manual adds to the camera and grid actions,
// labels, TMX maps, the console, program states, the orbit camera and the texture cache,
// and the node and program-state setters that take more argument shapes than the
// generated ones.
#pragma once

#include <lua.hpp>

int lua_talp_ActionCamera_reverse(lua_State* L);
int lua_talp_GridAction_reverse(lua_State* L);
int lua_talp_Label_createWithTTFConfig(lua_State* L);
int lua_talp_Label_createWithTTF(lua_State* L);
int lua_talp_TMXTiledMap_getPropertiesForGID(lua_State* L);
int lua_talp_Console_wait(lua_State* L);
int lua_talp_Console_send(lua_State* L);
int lua_talp_Console_addCommand(lua_State* L);
int lua_talp_GLProgramState_setVertexAttribPointer(lua_State* L);
int lua_talp_OrbitCamera_sphericalRadius(lua_State* L);
int lua_talp_TextureCache_addImageAsync(lua_State* L);

int sbind_talp_Node_setGLProgramState(lua_State* L);
int sbind_talp_GLProgramState_setUniformVec2(lua_State* L);
int sbind_talp_GLProgramState_setUniformFloat(lua_State* L);

// tp.utils (captureScreen, findChildren) and the global matrix and vector functions.
int register_tp_utils_module(lua_State* L);
int register_math_script_globals(lua_State* L);
