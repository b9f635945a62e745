// The delivery of "zqSocket" events to the script function net_socket_event.
#pragma once

// Hands socket events to that script function; the engine start-up installs it.
void installZqSocketScriptDelivery();
