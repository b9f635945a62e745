// The deliveries that hand the game's native events to scripts: the socket's events, the
// decoded pack images, the keyboard input listener's text and the voice classes' callbacks.
#pragma once

// Installs every one of them; the start-up calls it once, and again to put back one a case
// took out.
void installScriptDeliveries();
