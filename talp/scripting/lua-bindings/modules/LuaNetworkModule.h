// The network module of scripts: LuaSocket for require, tp.WebSocket and tp.XMLHttpRequest.
#pragma once

struct lua_State;

// Registers the network classes in the global table; returns 1.
int openNetworkBindings(lua_State* L);
// Puts LuaSocket's C modules and Lua modules into package.preload; runs nothing.
