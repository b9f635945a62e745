// Script class "zqSocket" and the delivery of socket events to the script function net_socket_event.
#pragma once

#include <lua.hpp>

// Registers into the table on top of the stack.
int lua_register_kest_zqSocket(lua_State* L);
// Hands socket events to that script function; the engine start-up installs it.
void installZqSocketScriptDelivery();
