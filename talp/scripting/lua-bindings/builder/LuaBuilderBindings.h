// The builder module entry and its hand-written functions: the proxy class, load on
// readers, keyframe call-function actions, and the sequence lists of the managers.
#pragma once

#include <lua.hpp>

// Runs the generated builder classes, then the hand-written additions; 1.
int register_builder_module(lua_State* L);
int register_all_talp_builder(lua_State* L);
