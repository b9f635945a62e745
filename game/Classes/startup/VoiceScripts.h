// The voice classes' script face: "voice" and "MediasoupBridge" on the platform class bridge,
// their callbacks delivered to script functions through the function-id bridge.
#pragma once

namespace VoiceScripts {

// Enters both classes into the platform class registry.
void registerPlatformClasses();

// Hands the classes' callbacks to script functions (part of installScriptDeliveries).
void installDeliveries();

} // namespace VoiceScripts
