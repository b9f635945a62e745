/*
 * Keeps the process's audio session state in one shared object and passes on what the shell
 * reports. Setters store a value or refuse it; a route change or interruption is told to its
 * listeners on the reporting thread before the call returns. Observers can be added but not
 * removed, so whatever one captures has to outlive the reports.
 */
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
    // Only activations use up the planned failures: after failNextActivations(2), two calls with
    // true return false and leave _active as it was, and the third succeeds.
    if (active && _failingActivations > 0) {
        --_failingActivations;
        return false;
    }
    _active = active;
    return true;
}

void AudioSession::requestRecordPermission(const std::function<void(bool)>& answer)
{
    // Stored before the answer is given, so the callback already reads the new permission.
    _recordPermission = _grantOnRequest ? RecordPermission::Granted : RecordPermission::Denied;
    if (answer) answer(_grantOnRequest);
}

void AudioSession::addRouteChangeObserver(const std::function<void(const std::string&)>& observer)
{
    _routeObservers.push_back(observer);
}

void AudioSession::setAudioRoute(const std::string& route)
{
    _route = route;
    for (const auto& o : _routeObservers)
        o(route);
}

void AudioSession::addInterruptionObserver(const std::function<void(bool)>& observer)
{
    _interruptionObservers.push_back(observer);
}

void AudioSession::beginInterruption()
{
    _active = false;
    if (_delegate) _delegate->beginInterruption();
    for (const auto& o : _interruptionObservers)
        o(true);
}

void AudioSession::endInterruption()
{
    // _active stays false here; a listener that wants sound again calls setActive(true), as
    // CDAudioManager does.
    if (_delegate) _delegate->endInterruption();
    for (const auto& o : _interruptionObservers)
        o(false);
}

} // namespace talp
