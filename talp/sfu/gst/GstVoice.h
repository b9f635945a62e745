// The module's own functions behind its table (GstVoiceModule.h).
#pragma once

#include "talp/sfu/GstVoiceModule.h"

namespace talp {
namespace sfu {

VoiceRecording* openRecording(const std::string& source, const std::string& file);
bool playRecording(VoiceRecording* recording);
double recordingLevel(VoiceRecording* recording, double last);
bool closeRecording(VoiceRecording* recording, const std::string& name, bool drain);

} // namespace sfu
} // namespace talp
