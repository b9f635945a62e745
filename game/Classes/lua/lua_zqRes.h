// Script class "zqRes" (registered into the global table) and the delivery that
// hands asynchronously decoded pack images to the script function res_loadEndForAsync.
#pragma once

#include <lua.hpp>

int lua_register_kest_zqRes(lua_State* L);
// Hands finished pack images to that script function; the engine start-up installs it.
void installZqResScriptDelivery();
