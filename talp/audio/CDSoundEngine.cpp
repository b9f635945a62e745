/*
 * Plays sound effects through OpenAL, using a table of buffers indexed by sound id, a pool of
 * sources, and groups that share the sources out. Loading fills a buffer slot, on the caller or on
 * a loader thread; playSound then picks a source from a group, attaches the slot's buffer and
 * starts it. soundSourceForSound instead reserves a source for a CDSoundSource object until
 * soundSourcePreRelease frees it. _tableMutex covers the buffer table, and _mutexBufferLoad, taken
 * before it, lets one load run at a time.
 */
#include "talp/audio/CDSoundEngine.h"

#include "talp/audio/AudioDevice.h"
#include "talp/audio/AudioNotificationCenter.h"
#include "talp/audio/CDAudioFileReader.h"
#include "talp/audio/CDBufferLoadRequest.h"
#include "talp/audio/CDSoundSource.h"
#include "talp/audio/CDUtilities.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ThreadStart.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdlib>
#include <new>

namespace talp {

const char* const kCDN_BadAlContext = "kCDN_BadAlContext";
const char* const kCDN_OpenALReinitialized = "kCDN_OpenALReinitialized";
const char* const kCDN_AsynchLoadComplete = "kCDN_AsynchLoadComplete";

namespace {

float s_mixerSampleRate = 44100.0f;
bool s_mixerRateSet = false;
typedef ALvoid (*MixerOutputRateProc)(const ALdouble value);
MixerOutputRateProc s_mixerRateProc = nullptr;
bool s_mixerRateLookedUp = false;

void post(const char* name)
{
    AudioNotificationCenter::getInstance()->postNotification(name);
}

} // namespace

// init reports true even when OpenAL could not be opened, so a non-null engine may be unable to
// play until a later load opens it.
CDSoundEngine* CDSoundEngine::create()
{
    auto* engine = new (std::nothrow) CDSoundEngine();
    if (!engine) return nullptr;
    engine->init();
    engine->autorelease();
    return engine;
}

CDSoundEngine::CDSoundEngine() = default;

void CDSoundEngine::setMixerSampleRate(float sampleRate)
{
    s_mixerRateSet = true;
    s_mixerSampleRate = sampleRate;
}

bool CDSoundEngine::init()
{
    _asynchLoadProgress = 0.0f;
    _bufferTotal = CD_BUFFERS_START;
    // The table needs its size before lazyInitOpenAL, because initOpenAL generates a buffer name
    // for each of the _bufferTotal slots.
    _buffers.assign(_bufferTotal, CDBufferInfo());
    lazyInitOpenAL();
    return true;
}

CDSoundEngine::~CDSoundEngine()
{
    {
        // Loader threads use this engine and its buffers, so they are joined before anything is
        // torn down.
        std::lock_guard<std::mutex> lock(_loaderMutex);
        for (auto& t : _loaders)
            if (t.joinable()) t.join();
        _loaders.clear();
    }
    // Source objects are reference counted and can outlive the engine, so they are detached first.
    for (auto* source : _liveSources)
        source->detachFromEngine();
    _liveSources.clear();
    closeOpenAL();
}

void CDSoundEngine::closeOpenAL()
{
    if (_context) {
        // Another engine's context, when current, stays current once ours is gone.
        ALCcontext* current = alcGetCurrentContext();
        // OpenAL calls act on the current context, so ours has to be current while its sources and
        // buffers are deleted.
        alcMakeContextCurrent(_context);
        stopAllSounds();
        _sourceGroups.clear();
        _sourceGroupTotal = 0;
        for (auto& s : _sources) {
            if (s.usable) {
                // Detaching comes before the buffer deletion below, since OpenAL refuses to delete
                // a buffer still attached to a source.
                alSourcei(s.sourceId, AL_BUFFER, 0);
                alDeleteSources(1, &s.sourceId);
            }
        }
        for (auto& b : _buffers)
            alDeleteBuffers(1, &b.bufferId);
        alGetError();
        alcMakeContextCurrent(current == _context ? nullptr : current);
        alcDestroyContext(_context);
        _context = nullptr;
    }
    if (_device) {
        alcCloseDevice(_device);
        _device = nullptr;
    }
    _sources.clear();
    _sourceTotal = 0;
    _functioning = false;
}

// Opens device and context, then gives each buffer slot a fresh record and OpenAL name, so sounds
// loaded earlier must be loaded again.
bool CDSoundEngine::initOpenAL()
{
    _context = nullptr;
    _device = nullptr;
    if (!s_mixerRateSet) s_mixerSampleRate = 44100.0f;
    // The entry point is an Apple extension; where the lookup gives null the rate is skipped. The
    // flag keeps the lookup to one per process.
    if (!s_mixerRateLookedUp) {
        s_mixerRateLookedUp = true;
        s_mixerRateProc = reinterpret_cast<MixerOutputRateProc>(alcGetProcAddress(nullptr, "alcMacOSXMixerOutputRate"));
    }
    if (s_mixerRateProc) s_mixerRateProc(s_mixerSampleRate);

    _device = AudioDevice::openDefault();
    if (!_device) return false;
    _context = alcCreateContext(_device, nullptr);
    if (!_context) {
        return refuse("CDSoundEngine: no OpenAL context could be created");
    }
    alcMakeContextCurrent(_context);
    {
        std::lock_guard<std::recursive_mutex> lock(_tableMutex);
        for (int i = 0; i < _bufferTotal; ++i) {
            alGetError();
            _buffers[i] = CDBufferInfo();
            alGenBuffers(1, &_buffers[i].bufferId);
            _buffers[i].bufferState = alGetError() == AL_NO_ERROR ? CD_BS_EMPTY : CD_BS_FAILED;
        }
    }
    generateSources();
    alGetError();
    return true;
}

void CDSoundEngine::generateSources()
{
    // Stopping at the first failure keeps the usable entries in front, at indexes 0 to
    // _sourceTotal - 1, which setUpSourceGroups relies on when it numbers its slots.
    _sources.assign(CD_SOURCE_LIMIT, CDSourceInfo());
    _sourceTotal = 0;
    for (int i = 0; i < CD_SOURCE_LIMIT; ++i) {
        alGetError();
        alGenSources(1, &_sources[i].sourceId);
        if (alGetError() != AL_NO_ERROR) break;
        alSourcei(_sources[i].sourceId, AL_BUFFER, 0);
        if (alGetError() != AL_NO_ERROR) {
            alDeleteSources(1, &_sources[i].sourceId);
            break;
        }
        _sources[i].usable = true;
        ++_sourceTotal;
    }
}

// Does nothing once OpenAL is running, so loadBufferFromData can call it before each load as a
// retry.
void CDSoundEngine::lazyInitOpenAL()
{
    if (_functioning) return;
    if (!initOpenAL()) {
        _functioning = false;
        return;
    }
    int all = _sourceTotal;
    setUpSourceGroups(&all, 1);
    _functioning = true;
    // _mute is cleared before masterGain is called; otherwise the old _preMuteGain would come back
    // instead of the listener's gain.
    _mute = false;
    _enabled = true;
    _preMuteGain = masterGain();
    if (_sourceTotal > 0) {
        unsigned s = _sources[0].sourceId;
        // Probes whether a source's gain can be read back: it is set to 0, then 0.7, and the value
        // read must equal 0.7 exactly. The source ends at gain 1.
        alSourcef(s, AL_GAIN, 0.0f);
        alSourcef(s, AL_GAIN, 0.7f);
        float back = 0.0f;
        alGetSourcef(s, AL_GAIN, &back);
        _getGainWorks = back == 0.7f;
        alSourcef(s, AL_GAIN, 1.0f);
        alGetError();
    }
}

// Closes the context and device, then clears _functioning so that lazyInitOpenAL opens them again.
// No sound stays loaded, and the notification lets each CDBufferManager forget its ids. If
// reopening fails, the result is false and nothing is posted.
bool CDSoundEngine::reinitializeOpenAL()
{
    stopAllSounds();
    if (_context) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(_context);
        _context = nullptr;
    }
    if (_device) {
        alcCloseDevice(_device);
        _device = nullptr;
    }
    _functioning = false;
    _sources.clear();
    _sourceTotal = 0;
    lazyInitOpenAL();
    if (!_functioning) return false;
    post(kCDN_OpenALReinitialized);
    return true;
}

// --- buffers ---------------------------------------------------------------

int CDSoundEngine::bufferTotal()
{
    std::lock_guard<std::recursive_mutex> lock(_tableMutex);
    return _bufferTotal;
}

bool CDSoundEngine::resizeBuffers(int increment)
{
    std::lock_guard<std::recursive_mutex> lock(_tableMutex);
    int start = _bufferTotal;
    _buffers.resize(start + increment);
    for (int i = start; i < start + increment; ++i) {
        alGetError();
        alGenBuffers(1, &_buffers[i].bufferId);
        _buffers[i].bufferState = alGetError() == AL_NO_ERROR ? CD_BS_EMPTY : CD_BS_FAILED;
    }
    _bufferTotal = start + increment;
    return true;
}

// The caller must hold _tableMutex. Besides ids outside the table, empty and failed slots are
// rejected.
bool CDSoundEngine::validateBufferIdLocked(int soundId) const
{
    return soundId >= 0 && soundId < _bufferTotal && _buffers[soundId].bufferState == CD_BS_LOADED;
}

bool CDSoundEngine::validateBufferId(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_tableMutex);
    return validateBufferIdLocked(soundId);
}

// Both mutexes are recursive: loadBuffer already holds the first when it calls this, and
// resizeBuffers takes the second again.
bool CDSoundEngine::loadBufferFromData(int soundId, void* soundData, int format, int size, int freq)
{
    std::lock_guard<std::recursive_mutex> loadLock(_mutexBufferLoad);
    lazyInitOpenAL();
    if (soundId < 0 || !_functioning) return false;
    std::lock_guard<std::recursive_mutex> lock(_tableMutex);
    if (soundId >= _bufferTotal) {
        int needed = soundId - _bufferTotal + 1;
        // Rounds up to whole increments: an id equal to _bufferTotal needs 1 slot and adds one
        // full CD_BUFFERS_INCREMENT, while a need of one increment plus 1 adds two.
        int increment = ((needed + CD_BUFFERS_INCREMENT - 1) / CD_BUFFERS_INCREMENT) * CD_BUFFERS_INCREMENT;
        if (!resizeBuffers(increment)) return false;
    }
    if (!soundData) {
        _buffers[soundId].bufferState = CD_BS_FAILED;
        return false;
    }
    // A loaded or failed slot is first emptied and given a new buffer name, which also stops
    // sources still playing the old sound.
    if (_buffers[soundId].bufferState != CD_BS_EMPTY && !unloadBufferLocked(soundId)) return false;
    alGetError();
    alBufferData(_buffers[soundId].bufferId, format, soundData, size, freq);
    _lastErrorCode = alGetError();
    if (_lastErrorCode != AL_NO_ERROR) {
        _buffers[soundId].bufferState = CD_BS_FAILED;
        return false;
    }
    _buffers[soundId].format = format;
    _buffers[soundId].sizeInBytes = size;
    _buffers[soundId].frequencyInHertz = freq;
    _buffers[soundId].bufferState = CD_BS_LOADED;
    return true;
}

// A failed read passes null on to loadBufferFromData, which marks the slot failed, so the id
// cannot be played.
bool CDSoundEngine::loadBuffer(int soundId, const std::string& filePath)
{
    std::lock_guard<std::recursive_mutex> loadLock(_mutexBufferLoad);
    std::string path = CDUtilities::fullPathFromRelativePath(filePath);
    CDAudioData audio = readAudioFileForOpenAL(path);
    if (!audio.data)
        logError("CDSoundEngine: cannot load sound %d from %s: %s", soundId, path.c_str(), audio.error.c_str());
    bool result = loadBufferFromData(soundId, audio.data, audio.format, audio.size, audio.sampleRate);
    // alBufferData has copied the samples by now, and free accepts null, so one call covers both
    // outcomes.
    free(audio.data);
    return result;
}

// Loads the listed sounds in order on a new thread, or on the caller when none can start. The
// completion is posted from whichever thread did the loading.
void CDSoundEngine::loadBuffersAsynchronously(const std::vector<CDBufferLoadRequest*>& loadRequests)
{
    std::lock_guard<std::mutex> lock(_loaderMutex);
    _asynchLoadProgress = 0.0f;
    // Paths and ids are copied out, so the loader does not touch the request objects after this
    // method returns. Null entries are skipped.
    std::vector<std::pair<std::string, int>> requests;
    for (auto* r : loadRequests)
        if (r) requests.emplace_back(r->filePath(), r->soundId());
    // The engine joins its loaders before it goes, so the thread needs no reference.
    auto load = [this, requests]() {
        _asynchLoadProgress = 0.0f;
        for (auto& r : requests) {
            loadBuffer(r.second, r.first);
            // With 4 requests each step adds 0.25. A sound that fails to load counts as a step
            // too.
            _asynchLoadProgress = _asynchLoadProgress + 1.0f / static_cast<float>(requests.size());
        }
        // Repeated float additions can miss 1, and an empty list adds nothing, so the end value is
        // set outright.
        _asynchLoadProgress = 1.0f;
        post(kCDN_AsynchLoadComplete);
    };
    std::string why;
    std::thread loader = talp::tryStartThread(&why, load);
    if (loader.joinable()) {
        _loaders.push_back(std::move(loader));
        return;
    }
    // The sounds still load, and the completion is still posted, only on the caller.
    talp::log("CDSoundEngine: no loader thread (%s); the sounds load here", why.c_str());
    load();
}

// Empties a slot but keeps its id usable: sources holding the buffer are stopped and detached,
// then the buffer is deleted and a new name generated. The caller must hold _tableMutex. A failed
// delete or generate leaves the slot marked failed.
bool CDSoundEngine::unloadBufferLocked(int soundId)
{
    if (soundId < 0 || soundId >= _bufferTotal) return false;
    unsigned name = _buffers[soundId].bufferId;
    for (auto& s : _sources) {
        if (s.usable && s.attachedBufferId == name) {
            alSourceStop(s.sourceId);
            alGetError();
            alSourcei(s.sourceId, AL_BUFFER, 0);
            if (alGetError() == AL_NO_ERROR) s.attachedBufferId = 0;
        }
    }
    alGetError();
    alDeleteBuffers(1, &_buffers[soundId].bufferId);
    if (alGetError() != AL_NO_ERROR) {
        _buffers[soundId].bufferState = CD_BS_FAILED;
        return false;
    }
    alGenBuffers(1, &_buffers[soundId].bufferId);
    if (alGetError() != AL_NO_ERROR) {
        _buffers[soundId].bufferState = CD_BS_FAILED;
        return false;
    }
    _buffers[soundId].bufferState = CD_BS_EMPTY;
    return true;
}

bool CDSoundEngine::unloadBuffer(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_tableMutex);
    return unloadBufferLocked(soundId);
}

// Returns -1 for an id that is not loaded and 0 for an unlisted format. factor is one over the
// bytes per frame: 176400 bytes of 16-bit stereo at 44100 Hz give 4 * 0.25 = 1 second.
float CDSoundEngine::bufferDurationInSeconds(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_tableMutex);
    if (!validateBufferIdLocked(soundId)) return -1.0f;
    const CDBufferInfo& b = _buffers[soundId];
    float factor = 0.0f;
    switch (b.format) {
    case AL_FORMAT_MONO8:
        factor = 1.0f;
        break;
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO8:
        factor = 0.5f;
        break;
    case AL_FORMAT_STEREO16:
        factor = 0.25f;
        break;
    default:
        break;
    }
    return static_cast<float>(b.sizeInBytes) / static_cast<float>(b.frequencyInHertz) * factor;
}

int CDSoundEngine::bufferSizeInBytes(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_tableMutex);
    return validateBufferIdLocked(soundId) ? _buffers[soundId].sizeInBytes : -1;
}

int CDSoundEngine::bufferFrequencyInHertz(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_tableMutex);
    return validateBufferIdLocked(soundId) ? _buffers[soundId].frequencyInHertz : -1;
}

// --- groups ----------------------------------------------------------------

void CDSoundEngine::setUpSourceGroups(const int* definitions, int total)
{
    // Each status packs a source index above a lock bit: source 5 is 10 when free and 11 when
    // reserved. Indexes run on across groups, so sizes {4, 8} give sources 0 to 3 to group 0 and 4
    // to 11 to group 1. Negative sizes count as 0.
    _sourceGroups.assign(total, CDSourceGroup());
    int sourceCount = 0;
    for (int g = 0; g < total; ++g) {
        CDSourceGroup& group = _sourceGroups[g];
        group.totalSources = definitions[g] > 0 ? definitions[g] : 0;
        group.sourceStatuses.resize(group.totalSources);
        for (int j = 0; j < group.totalSources; ++j)
            group.sourceStatuses[j] = (sourceCount++) << 1;
    }
    _sourceGroupTotal = static_cast<uint64_t>(total);
}

// The sum is checked before anything changes, so a refused definition leaves the present groups
// and sounds alone. Asking for fewer sources than exist is allowed; the surplus belongs to no
// group.
bool CDSoundEngine::redefineSourceGroups(const int* definitions, int total)
{
    int sum = 0;
    for (int i = 0; i < total; ++i)
        sum += definitions[i] > 0 ? definitions[i] : 0;
    if (total <= 0 || sum > _sourceTotal) {
        return refuse("CDSoundEngine: source groups ask for %d sources, %d exist", sum, _sourceTotal);
    }
    stopAllSounds();
    setUpSourceGroups(definitions, total);
    return true;
}

bool CDSoundEngine::defineSourceGroups(const std::vector<int>& sourceGroupDefinitions)
{
    return redefineSourceGroups(sourceGroupDefinitions.data(), static_cast<int>(sourceGroupDefinitions.size()));
}

bool CDSoundEngine::defineSourceGroups(const int* sourceGroupDefinitions, int total)
{
    return redefineSourceGroups(sourceGroupDefinitions, total);
}

void CDSoundEngine::setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible)
{
    if (sourceGroupId >= 0 && static_cast<uint64_t>(sourceGroupId) < _sourceGroupTotal)
        _sourceGroups[sourceGroupId].nonInterruptible = isNonInterruptible;
}

void CDSoundEngine::setSourceGroupEnabled(int sourceGroupId, bool enabled)
{
    if (sourceGroupId < 0 || static_cast<uint64_t>(sourceGroupId) >= _sourceGroupTotal) return;
    _sourceGroups[sourceGroupId].enabled = enabled;
    if (enabled) stopSourceGroup(sourceGroupId);
}

bool CDSoundEngine::sourceGroupEnabled(int sourceGroupId)
{
    if (sourceGroupId < 0 || static_cast<uint64_t>(sourceGroupId) >= _sourceGroupTotal) return false;
    return _sourceGroups[sourceGroupId].enabled;
}

bool CDSoundEngine::sourceIsPlaying(unsigned sourceId) const
{
    ALint state = AL_INITIAL;
    alGetSourcei(sourceId, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

// Searches the group in rotation from startIndex, trying each slot at most once: with 3 slots and
// a start of 1 the order is 1, 2, 0. Locked slots are passed over, and so are playing ones when
// the group is non-interruptible. Otherwise a playing source may be handed out, which playSound
// then stops. The result indexes _sources and is not an OpenAL name.
int CDSoundEngine::getSourceIndexForSourceGroup(int sourceGroupId)
{
    if (sourceGroupId < 0 || static_cast<uint64_t>(sourceGroupId) >= _sourceGroupTotal)
        return static_cast<int>(kCDSoundNoSource);
    CDSourceGroup& group = _sourceGroups[sourceGroupId];
    if (group.totalSources <= 0) return static_cast<int>(kCDSoundNoSource);
    if (group.startIndex < 0 || group.startIndex >= group.totalSources) group.startIndex = 0;
    group.currentIndex = group.startIndex;
    do {
        int status = group.sourceStatuses[group.currentIndex];
        if ((status & 1) == 0) {
            int sourceIndex = status >> 1;
            bool take = !group.nonInterruptible || !sourceIsPlaying(_sources[sourceIndex].sourceId);
            if (take) {
                group.startIndex = group.currentIndex + 1;
                if (group.startIndex >= group.totalSources) group.startIndex = 0;
                return sourceIndex;
            }
        }
        if (++group.currentIndex >= group.totalSources) group.currentIndex = 0;
    } while (group.currentIndex != group.startIndex);
    return static_cast<int>(kCDSoundNoSource);
}

// --- playing ---------------------------------------------------------------

uint32_t CDSoundEngine::playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop)
{
    // Success returns the OpenAL source name, which stopSound, pauseSound and resumeSound take. An
    // id that is not loaded, or an engine that is disabled or not running, gives kCDSoundMuted; an
    // unknown group or one with no source to spare gives kCDSoundNoSource.
    unsigned bufferName = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(_tableMutex);
        if (!_enabled || !_functioning || !validateBufferIdLocked(soundId)) return kCDSoundMuted;
        bufferName = _buffers[soundId].bufferId;
    }
    if (sourceGroupId < 0 || static_cast<uint64_t>(sourceGroupId) >= _sourceGroupTotal) return kCDSoundNoSource;
    if (_sourceGroups[sourceGroupId].enabled) return kCDSoundMuted;
    int sourceIndex = getSourceIndexForSourceGroup(sourceGroupId);
    if (sourceIndex == static_cast<int>(kCDSoundNoSource)) return kCDSoundNoSource;
    unsigned source = _sources[sourceIndex].sourceId;
    alGetError();
    // OpenAL does not change the buffer of a playing source, so it is stopped before the new one
    // is attached.
    if (sourceIsPlaying(source)) alSourceStop(source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(bufferName));
    alSourcef(source, AL_PITCH, pitch);
    alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcef(source, AL_GAIN, gain);
    alSource3f(source, AL_POSITION, pan, 0.0f, 0.0f);
    alGetError();
    alSourcePlay(source);
    _lastErrorCode = alGetError();
    if (_lastErrorCode == AL_NO_ERROR) {
        // unloadBufferLocked finds the sources to detach through this record.
        _sources[sourceIndex].attachedBufferId = bufferName;
        return source;
    }
    // The notification is posted only when no context is current; other play errors show just in
    // the return value and _lastErrorCode.
    if (!alcGetCurrentContext()) post(kCDN_BadAlContext);
    return kCDSoundNoSource;
}

void CDSoundEngine::stopSound(unsigned sourceId)
{
    if (!_functioning) return;
    alSourceStop(sourceId);
    alGetError();
}

void CDSoundEngine::pauseSound(unsigned sourceId)
{
    if (!_functioning) return;
    alSourcePause(sourceId);
    alGetError();
}

void CDSoundEngine::resumeSound(unsigned sourceId)
{
    if (!_functioning) return;
    ALint state = AL_INITIAL;
    alGetSourcei(sourceId, AL_SOURCE_STATE, &state);
    // Only a paused source is restarted, since alSourcePlay would start a stopped or playing one
    // from the beginning.
    if (alGetError() == AL_NO_ERROR && state == AL_PAUSED) alSourcePlay(sourceId);
    alGetError();
}

void CDSoundEngine::stopAllSounds()
{
    for (auto& s : _sources)
        if (s.usable) stopSound(s.sourceId);
}

void CDSoundEngine::pauseAllSounds()
{
    for (auto& s : _sources)
        if (s.usable) pauseSound(s.sourceId);
}

void CDSoundEngine::resumeAllSounds()
{
    for (auto& s : _sources)
        if (s.usable) resumeSound(s.sourceId);
}

void CDSoundEngine::stopSourceGroup(int sourceGroupId)
{
    if (!_functioning || sourceGroupId < 0 || static_cast<uint64_t>(sourceGroupId) >= _sourceGroupTotal) return;
    // The shift drops the lock bit, so sources reserved by CDSoundSource objects are stopped as
    // well.
    for (int status : _sourceGroups[sourceGroupId].sourceStatuses)
        alSourceStop(_sources[status >> 1].sourceId);
    alGetError();
}

// --- gain and switches -----------------------------------------------------

float CDSoundEngine::masterGain() const
{
    // While muted the listener's gain is 0, so the remembered value is reported.
    if (_mute) return _preMuteGain;
    float gain = 1.0f;
    if (_context) alGetListenerf(AL_GAIN, &gain);
    return gain;
}

// A change made while muted is only stored: mute at 0.8, set 0.5, and unmuting brings 0.5.
void CDSoundEngine::setMasterGain(float newGainValue)
{
    if (_mute)
        _preMuteGain = newGainValue;
    else if (_context)
        alListenerf(AL_GAIN, newGainValue);
}

void CDSoundEngine::setMute(bool newMuteValue)
{
    if (newMuteValue == _mute) return;
    if (newMuteValue) {
        // Read before _mute is set, because masterGain returns the stored value once it is.
        _preMuteGain = masterGain();
        _mute = true;
        if (_context) alListenerf(AL_GAIN, 0.0f);
    } else {
        _mute = false;
        if (_context) alListenerf(AL_GAIN, _preMuteGain);
    }
}

void CDSoundEngine::setEnabled(bool enabledValue)
{
    if (enabledValue == _enabled) return;
    _enabled = enabledValue;
    if (!_enabled) stopAllSounds();
}

// --- source objects --------------------------------------------------------

CDSoundSource* CDSoundEngine::soundSourceForSound(int soundId, int sourceGroupId)
{
    // Reserves a source for a caller that wants to keep it. Null comes back when OpenAL is not
    // running, the group has no source to give, memory runs out or the sound is not loaded.
    if (!_functioning) return nullptr;
    int sourceIndex = getSourceIndexForSourceGroup(sourceGroupId);
    if (sourceIndex == static_cast<int>(kCDSoundNoSource)) return nullptr;
    auto* source = new (std::nothrow) CDSoundSource(_sources[sourceIndex].sourceId, sourceIndex, this);
    if (!source) return nullptr;
    // Lock the slot so the group's rotation leaves it alone.
    CDSourceGroup& group = _sourceGroups[sourceGroupId];
    for (int& status : group.sourceStatuses)
        if ((status >> 1) == sourceIndex) status |= 1;
    _liveSources.insert(source);
    if (!soundSourceAttachToBuffer(source, soundId)) {
        source->release();
        return nullptr;
    }
    source->setPitch(1.0f);
    source->setPan(0.0f);
    source->setGain(1.0f);
    source->setLooping(false);
    source->autorelease();
    return source;
}

// Returns false without touching the source when the sound is not loaded. The buffer is recorded
// in _sources as in playSound, so unloading the sound detaches this source as well.
bool CDSoundEngine::soundSourceAttachToBuffer(CDSoundSource* soundSource, int soundId)
{
    unsigned bufferName = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(_tableMutex);
        if (!validateBufferIdLocked(soundId)) return false;
        bufferName = _buffers[soundId].bufferId;
    }
    unsigned source = soundSource->sourceId();
    if (sourceIsPlaying(source)) alSourceStop(source);
    alGetError();
    alSourcei(source, AL_BUFFER, static_cast<ALint>(bufferName));
    _lastErrorCode = alGetError();
    if (_lastErrorCode != AL_NO_ERROR) return false;
    _sources[soundSource->sourceIndex()].attachedBufferId = bufferName;
    soundSource->attachedSoundId(soundId);
    return true;
}

// Undoes the reservation made by soundSourceForSound: clearing the lock bit turns 11 back into 10,
// and the group's rotation can use source 5 again.
void CDSoundEngine::soundSourcePreRelease(CDSoundSource* soundSource)
{
    _liveSources.erase(soundSource);
    int sourceIndex = soundSource->sourceIndex();
    for (auto& group : _sourceGroups)
        for (int& status : group.sourceStatuses)
            if ((status >> 1) == sourceIndex) status &= ~1;
}

// The pointer leads into _sources, so it must not be kept across reinitializeOpenAL, which
// rebuilds that vector. An index out of range gives null.
const CDSourceInfo* CDSoundEngine::sourceInfo(int sourceIndex) const
{
    if (sourceIndex < 0 || sourceIndex >= static_cast<int>(_sources.size())) return nullptr;
    return &_sources[sourceIndex];
}

} // namespace talp
