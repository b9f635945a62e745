// The script module "sp": the skeleton node classes, the hand-written functions
// of "sp.SkeletonAnimation" (creation, event handlers, animation control and
// queries) and "sp.SkeletonData", loaded data that several animations can share.
#pragma once

#include <lua.hpp>

// Registers the whole module; the start-up calls it once while the script runtime starts.
int openSpineBindings(lua_State* L);

// The parts, in the order openSpineBindings runs them; the first is generated.
int openSpineGeneratedBindings(lua_State* L);
