// Script functions as the device services' listeners. Each holds the function's handler
// id and releases it through the script engine when its last copy is dropped.
#pragma once

#include "talp/extra/HTTPRequest.h"
#include "talp/extra/NativePlatform.h"

// Calls the function with {action = "clicked", buttonIndex = index + 1}; empty for handler 0.
talp::extra::NativePlatform::AlertListener luaAlertListener(int handler);
// Calls the function with {name = event, request = the request}, and for "progress" also
// total (bytes to receive) and dltotal (bytes received); empty for handler 0.
talp::extra::HTTPRequest::Listener luaRequestListener(int handler);
// From now on HelperFunc deciphers with the key and sign of the running Lua engine's stack.
void luaUseScriptCipherKey();
