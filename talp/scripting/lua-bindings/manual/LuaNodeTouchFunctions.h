// The scripts' door to node touches: the touch methods of tp.Node and the
// loader function tp.LuaLoadChunksFromZIP.
#pragma once

#include <lua.hpp>

// Needs the tp.Node class table from the core bindings; without it only the loader is added.
int registerNodeTouchFunctions(lua_State* L);
