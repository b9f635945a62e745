// The delivery of the keyboard input listener's ("zqInputListener") events to the
// listener's script function, which the engine start-up installs.
#pragma once

void installZqInputListenerScriptDelivery();
