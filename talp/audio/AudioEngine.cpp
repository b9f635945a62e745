/*
 * Keeps the books for playing sounds and passes the work to a back end that is created on first
 * use. play2d() checks the instance and profile limits, gets an id from the back end and files it
 * by id, by path and under its profile. The other calls look the id up, forward to the back end
 * and update the stored state. Those tables are static and have no lock here, and they must agree
 * with each other whenever an instance is dropped.
 */
#include "talp/audio/AudioEngine.h"

#include "talp/audio/AudioEngineImpl.h"
#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"

#include <algorithm>
#include <new>
#include <sys/time.h>

namespace talp {
namespace experimental {

const int AudioEngine::INVALID_AUDIO_ID = -1;
const float AudioEngine::TIME_UNKNOWN = -1.0f;

// An entry here implies a live back end: play2d() adds it after lazyInit() succeeded, and end()
// clears the map along with the back end. That is why code that has found an id calls
// _audioEngineImpl without a null check.
std::unordered_map<int, AudioEngine::AudioInfo> AudioEngine::_audioIDInfoMap;
// AudioInfo::filePath points at the keys of this map. A path may stay with an empty list after its
// last instance is removed.
std::unordered_map<std::string, std::list<int>> AudioEngine::_audioPathIDMap;
std::unordered_map<std::string, AudioEngine::ProfileHelper> AudioEngine::_audioPathProfileHelperMap;
unsigned int AudioEngine::_maxInstances = MAX_AUDIOINSTANCES;
AudioEngine::ProfileHelper* AudioEngine::_defaultProfileHelper = nullptr;
AudioEngineImpl* AudioEngine::_audioEngineImpl = nullptr;

namespace {

constexpr double TIME_DELAY_PRECISION = 0.0001;

double currentTimeSeconds()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0;
}

// The argument order matters for NaN, which comes out as 0 because both comparisons with it are
// false. Otherwise -0.5 gives 0 and 1.7 gives 1.
float clamp01(float v)
{
    return std::max(0.0f, std::min(v, 1.0f));
}

} // namespace

bool AudioEngine::lazyInit()
{
    if (_audioEngineImpl) return true;
    _audioEngineImpl = new (std::nothrow) AudioEngineImpl();
    if (!_audioEngineImpl || !_audioEngineImpl->init()) {
        // A back end that failed to start is dropped, so the next play tries again from the
        // beginning.
        delete _audioEngineImpl;
        _audioEngineImpl = nullptr;
        return false;
    }
    return true;
}

void AudioEngine::end()
{
    if (_audioEngineImpl) {
        delete _audioEngineImpl;
        _audioEngineImpl = nullptr;
        // Every instance went with the back end; ids start again at 0 after this.
        for (auto& info : _audioIDInfoMap)
            if (info.second.profileHelper) info.second.profileHelper->audioIDs.clear();
        _audioIDInfoMap.clear();
        for (auto& entry : _audioPathIDMap)
            entry.second.clear();
    }
    // Deleted after the instance records, since they may point at this helper. Pointers from
    // getDefaultProfile() end here, while named profiles stay with their last play times.
    delete _defaultProfileHelper;
    _defaultProfileHelper = nullptr;
}

int AudioEngine::play2d(const std::string& filePath, bool loop, float volume, const AudioProfile* profile)
{
    if (!lazyInit()) return INVALID_AUDIO_ID;
    if (!FileUtils::getInstance()->isFileExist(filePath)) return INVALID_AUDIO_ID;

    ProfileHelper* profileHelper = _defaultProfileHelper;
    // The caller's profile is copied under its name, so a later play with the same name replaces
    // the limits for the whole group, even if that play is then refused. Passing the default
    // profile's own address selects the default helper instead of a named copy. With no profile
    // and no default created yet, the helper is null and just the global limit applies.
    if (profile && (!_defaultProfileHelper || profile != &_defaultProfileHelper->profile)) {
        profileHelper = &_audioPathProfileHelperMap[profile->name];
        profileHelper->profile = *profile;
    }

    // Paused and initializing instances count too, as they have records in the map.
    if (_audioIDInfoMap.size() >= _maxInstances) {
        refuse("Fail to play %s cause by limited max instance of AudioEngine", filePath.c_str());
        return INVALID_AUDIO_ID;
    }
    if (profileHelper) {
        // Zero means no limit. With 2, a third play is refused until one of the two ids leaves the
        // helper's list.
        if (profileHelper->profile.maxInstances != 0 &&
            profileHelper->audioIDs.size() >= profileHelper->profile.maxInstances) {
            refuse("Fail to play %s cause by limited max instance of AudioProfile", filePath.c_str());
            return INVALID_AUDIO_ID;
        }
        if (profileHelper->profile.minDelay > TIME_DELAY_PRECISION) {
            double now = currentTimeSeconds();
            // A last play time of about zero counts as no earlier play. With a minimum delay of
            // 0.5 s and a last play at 100.0, a play at 100.4 is refused and one at 100.6 goes
            // through.
            if (profileHelper->lastPlayTime > TIME_DELAY_PRECISION &&
                now - profileHelper->lastPlayTime <= profileHelper->profile.minDelay) {
                refuse("Fail to play %s cause by limited minimum delay", filePath.c_str());
                return INVALID_AUDIO_ID;
            }
        }
    }

    volume = clamp01(volume);
    int audioID = _audioEngineImpl->play2d(filePath, loop, volume);
    if (audioID == INVALID_AUDIO_ID) return INVALID_AUDIO_ID;

    auto pathEntry = _audioPathIDMap.emplace(filePath, std::list<int>()).first;
    pathEntry->second.push_back(audioID);
    AudioInfo& info = _audioIDInfoMap[audioID];
    // Points at the map's own key, which does not move when the table rehashes. The path entry
    // therefore has to outlast the use of this pointer.
    info.filePath = &pathEntry->first;
    info.volume = volume;
    info.loop = loop;
    info.duration = TIME_UNKNOWN;
    // A cache that was ready already may have started the instance inside play2d.
    info.state = _audioEngineImpl->isStarted(audioID) ? AudioStatePlaying : AudioStateInitializing;
    info.profileHelper = profileHelper;
    if (profileHelper) {
        // Set once the back end has accepted the play, so refused attempts do not lengthen the
        // wait.
        profileHelper->lastPlayTime = currentTimeSeconds();
        profileHelper->audioIDs.push_back(audioID);
    }
    return audioID;
}

void AudioEngine::setLoop(int audioID, bool loop)
{
    auto it = _audioIDInfoMap.find(audioID);
    if (it != _audioIDInfoMap.end() && it->second.loop != loop) {
        _audioEngineImpl->setLoop(audioID, loop);
        it->second.loop = loop;
    }
}

bool AudioEngine::isLoop(int audioID)
{
    auto it = _audioIDInfoMap.find(audioID);
    if (it != _audioIDInfoMap.end()) return it->second.loop;
    return refuse("AudioEngine::isLoop-->The audio instance %d is non-existent", audioID);
}

void AudioEngine::setVolume(int audioID, float volume)
{
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end()) return;
    volume = clamp01(volume);
    if (it->second.volume != volume) {
        _audioEngineImpl->setVolume(audioID, volume);
        it->second.volume = volume;
    }
}

float AudioEngine::getVolume(int audioID)
{
    auto it = _audioIDInfoMap.find(audioID);
    if (it != _audioIDInfoMap.end()) return it->second.volume;
    refuse("AudioEngine::getVolume-->The audio instance %d is non-existent", audioID);
    return 0.0f;
}

void AudioEngine::pause(int audioID)
{
    auto it = _audioIDInfoMap.find(audioID);
    // Acts from the playing state alone: a second pause, or one while the instance is
    // initializing, changes nothing.
    if (it != _audioIDInfoMap.end() && it->second.state == AudioStatePlaying) {
        _audioEngineImpl->pause(audioID);
        it->second.state = AudioStatePaused;
    }
}

void AudioEngine::pauseAll()
{
    for (auto& entry : _audioIDInfoMap) {
        if (entry.second.state == AudioStatePlaying) {
            _audioEngineImpl->pause(entry.first);
            entry.second.state = AudioStatePaused;
        }
    }
}

void AudioEngine::resume(int audioID)
{
    auto it = _audioIDInfoMap.find(audioID);
    if (it != _audioIDInfoMap.end() && it->second.state == AudioStatePaused) {
        _audioEngineImpl->resume(audioID);
        it->second.state = AudioStatePlaying;
    }
}

void AudioEngine::resumeAll()
{
    for (auto& entry : _audioIDInfoMap) {
        if (entry.second.state == AudioStatePaused) {
            _audioEngineImpl->resume(entry.first);
            entry.second.state = AudioStatePlaying;
        }
    }
}

void AudioEngine::stop(int audioID)
{
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end()) return;
    _audioEngineImpl->stop(audioID);
    remove(audioID);
}

// Forgets an instance without calling the back end. The id has to leave the profile's list as
// well, or it would go on counting against that profile's maxInstances.
void AudioEngine::remove(int audioID)
{
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end()) return;
    if (it->second.profileHelper) it->second.profileHelper->audioIDs.remove(audioID);
    if (it->second.filePath) {
        auto path = _audioPathIDMap.find(*it->second.filePath);
        if (path != _audioPathIDMap.end()) path->second.remove(audioID);
    }
    _audioIDInfoMap.erase(it);
}

void AudioEngine::stopAll()
{
    if (!_audioEngineImpl) return;
    _audioEngineImpl->stopAll();
    // The helpers outlive the instances, so their ids are taken out before the records that lead
    // to them are cleared.
    for (auto& entry : _audioIDInfoMap)
        if (entry.second.profileHelper) entry.second.profileHelper->audioIDs.remove(entry.first);
    _audioPathIDMap.clear();
    _audioIDInfoMap.clear();
}

void AudioEngine::uncache(const std::string& filePath)
{
    auto path = _audioPathIDMap.find(filePath);
    if (path != _audioPathIDMap.end()) {
        // The records are erased directly because remove() would take ids out of the list this
        // loop is walking.
        for (int audioID : path->second) {
            _audioEngineImpl->stop(audioID);
            auto info = _audioIDInfoMap.find(audioID);
            if (info != _audioIDInfoMap.end()) {
                if (info->second.profileHelper) info->second.profileHelper->audioIDs.remove(audioID);
                _audioIDInfoMap.erase(info);
            }
        }
        _audioPathIDMap.erase(path);
    }
    // Reached even when no instance of the path was known, since a cache can remain after its
    // players have gone.
    if (_audioEngineImpl) _audioEngineImpl->uncache(filePath);
}

void AudioEngine::uncacheAll()
{
    if (!_audioEngineImpl) return;
    // Instances are stopped first, so the caches are dropped after their players were told to end.
    stopAll();
    _audioEngineImpl->uncacheAll();
}

float AudioEngine::getDuration(int audioID)
{
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end() || it->second.state == AudioStateInitializing) return TIME_UNKNOWN;
    // The back end's answer is kept; while it is still TIME_UNKNOWN, the next call asks again.
    if (it->second.duration == TIME_UNKNOWN) it->second.duration = _audioEngineImpl->getDuration(audioID);
    return it->second.duration;
}

bool AudioEngine::setCurrentTime(int audioID, float sec)
{
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end() || it->second.state == AudioStateInitializing) return false;
    return _audioEngineImpl->setCurrentTime(audioID, sec);
}

float AudioEngine::getCurrentTime(int audioID)
{
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end() || it->second.state == AudioStateInitializing) return 0.0f;
    return _audioEngineImpl->getCurrentTime(audioID);
}

int AudioEngine::getState(int audioID)
{
    auto it = _audioIDInfoMap.find(audioID);
    // A stopped id has no record left, so it reports ERROR just like an id that was never given
    // out.
    return it == _audioIDInfoMap.end() ? static_cast<int>(AudioState::ERROR) : it->second.state;
}

void AudioEngine::setFinishCallback(int audioID, const std::function<void(int, const std::string&)>& callback)
{
    if (_audioIDInfoMap.find(audioID) != _audioIDInfoMap.end()) _audioEngineImpl->setFinishCallback(audioID, callback);
}

bool AudioEngine::setMaxAudioInstance(int maxInstances)
{
    if (maxInstances > 0 && maxInstances <= MAX_AUDIOINSTANCES) {
        // Lowering the limit stops nothing that runs; new plays are refused until the count falls
        // below it.
        _maxInstances = static_cast<unsigned int>(maxInstances);
        return true;
    }
    return false;
}

// Creating the default profile has an effect of its own: later plays without a profile are then
// held to its limits. The engine keeps ownership, and the result is null if the allocation fails.
AudioProfile* AudioEngine::getDefaultProfile()
{
    if (!_defaultProfileHelper) _defaultProfileHelper = new (std::nothrow) ProfileHelper();
    return _defaultProfileHelper ? &_defaultProfileHelper->profile : nullptr;
}

AudioProfile* AudioEngine::getProfile(int audioID)
{
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end() || !it->second.profileHelper) return nullptr;
    return &it->second.profileHelper->profile;
}

AudioProfile* AudioEngine::getProfile(const std::string& profileName)
{
    auto it = _audioPathProfileHelperMap.find(profileName);
    // Gives the stored profile, not a copy, so edits apply to later checks until a play passes
    // another profile of the same name and overwrites it.
    return it == _audioPathProfileHelperMap.end() ? nullptr : &it->second.profile;
}

} // namespace experimental
} // namespace talp
