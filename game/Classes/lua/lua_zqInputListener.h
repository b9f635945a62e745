// Script class of the keyboard input listener, "zqInputListener", registered into
// the global table; the registration also installs the delivery of its events to
// the listener's script function.
#pragma once

#include <lua.hpp>

int lua_register_kest_zqInputListener(lua_State* L);
