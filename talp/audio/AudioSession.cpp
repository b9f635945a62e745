#include "talp/audio/AudioSession.h"

namespace talp {

const char* const AudioSession::CategoryAmbient = "AVAudioSessionCategoryAmbient";
const char* const AudioSession::CategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
const char* const AudioSession::CategoryPlayback = "AVAudioSessionCategoryPlayback";
const char* const AudioSession::CategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";

AudioSession* AudioSession::getInstance()
{
    static AudioSession session;
    return &session;
}

bool AudioSession::setCategory(const std::string& category)
{
    if (category.empty()) return false;
    _category = category;
    return true;
}

bool AudioSession::setActive(bool active)
{
    if (active && _failingActivations > 0) {
        --_failingActivations;
        return false;
    }
    _active = active;
    return true;
}

void AudioSession::beginInterruption()
{
    _active = false;
    if (_delegate) _delegate->beginInterruption();
}

void AudioSession::endInterruption()
{
    if (_delegate) _delegate->endInterruption();
}

} // namespace talp
