// The one way the audio engines open the default playback device. A machine without one
// is found out once: the first failure logs one line and every later open fails at once,
// so sounds are skipped quietly instead of probing the sound system on every play.
#pragma once

#include <AL/alc.h>

namespace talp {

namespace AudioDevice {

// The default playback device, or null when there is none (now or at an earlier try).
ALCdevice* openDefault();

} // namespace AudioDevice

} // namespace talp
