// Script class "zqSocket" and the delivery of socket events to the script function net_socket_event.
#pragma once

#include <lua.hpp>

// Registers into the table on top of the stack and installs the script delivery.
int lua_register_kest_zqSocket(lua_State* L);
