// The delivery of "zqRes" that hands asynchronously decoded pack images to the script
// function res_loadEndForAsync.
#pragma once

// Hands finished pack images to that script function; the engine start-up installs it.
void installZqResScriptDelivery();
