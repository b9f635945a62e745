// Script class of the keyboard input listener, "zqInputListener", registered into
// the global table, and the delivery of its events to the listener's script function,
// which the engine start-up installs.
#pragma once

#include <lua.hpp>

int lua_register_kest_zqInputListener(lua_State* L);
void installZqInputListenerScriptDelivery();
