/*
 * Plays each instance through one of a fixed set of OpenAL sources. play2d takes a free source,
 * finds or loads the file's cache and files a player under a new id; when the cache reports,
 * startWhenCacheReady starts that player on the main thread or queues its id for removal. A timed
 * update frees the sources of ended and failed players and runs their finish callbacks, and it
 * unschedules itself when no player is left. Decoding runs on the worker pool, while the maps and
 * source flags belong to the main thread. init must succeed before play2d can hand out an id.
 */
#include "talp/audio/AudioEngineImpl.h"

#include "talp/audio/AudioContextScope.h"
#include "talp/audio/AudioDevice.h"
#include "talp/audio/AudioEngine.h"
#include "talp/audio/AudioWorkerPool.h"
#include "talp/foundation/FrameTicks.h"
#include "talp/foundation/MainThreadQueue.h"
#include "talp/platform/FileUtils.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdio>
#include <new>

namespace talp {
namespace experimental {

namespace {

// Shared by the whole process, so one back end can live at a time. The destructor puts both
// pointers back to null, and play2d refuses to work while the device is null.
ALCdevice* s_alDevice = nullptr;
// Every AL call of this engine goes to it through an AudioContextScope: the legacy sound
// engine keeps its own context current and may make it so at any time.
ALCcontext* s_alContext = nullptr;

const char* const kInitSig = "bool talp::experimental::AudioEngineImpl::init()";
const char* const kSetVolumeSig = "void talp::experimental::AudioEngineImpl::setVolume(int, float)";
const char* const kSetLoopSig = "void talp::experimental::AudioEngineImpl::setLoop(int, bool)";
const char* const kPauseSig = "bool talp::experimental::AudioEngineImpl::pause(int)";
const char* const kResumeSig = "bool talp::experimental::AudioEngineImpl::resume(int)";
const char* const kStopSig = "bool talp::experimental::AudioEngineImpl::stop(int)";
const char* const kGetTimeSig = "float talp::experimental::AudioEngineImpl::getCurrentTime(int)";
const char* const kSetTimeSig = "bool talp::experimental::AudioEngineImpl::setCurrentTime(int, float)";

// The update's interval, in frame time.
const float kUpdateInterval = 0.05f;

} // namespace

ALCcontext* AudioEngineImpl::alContext()
{
    return s_alContext;
}

// Must run on the main thread: the id noted here later decides whether a cache's report is handled
// at once or posted.
AudioEngineImpl::AudioEngineImpl() : _mainThread(std::this_thread::get_id()), _alive(std::make_shared<bool>(true)) {}

// The order matters: the alive flag falls first so that posted ready steps do nothing, then the
// worker pool goes, then the update, the players, the sources, the caches, the context and last
// the device. It also cleans up after an init that failed halfway, which is why the steps test
// what was made.
AudioEngineImpl::~AudioEngineImpl()
{
    *_alive = false;
    if (_workerPool) {
        _workerPool->destroy();
        delete _workerPool;
        _workerPool = nullptr;
    }
    if (!_updateUnscheduled) unscheduleUpdate();
    {
        AudioContextScope scope(s_alContext);
        // Before the sources are deleted, because a streaming player's destructor joins its refill
        // thread and still uses its source.
        _audioPlayers.clear();
    }
    if (s_alContext) {
        {
            AudioContextScope scope(s_alContext);
            if (scope.active() && _sourcesMade) alDeleteSources(MAX_AUDIOINSTANCES, _alSources);
            for (auto& entry : _audioCaches)
                entry.second->cancelRead();
            _audioCaches.clear();
            alGetError();
        }
        // Not current anywhere now: the scope put back what each thread had.
        if (alcGetCurrentContext() == s_alContext) alcMakeContextCurrent(nullptr);
        // OpenAL does not let a current context be destroyed, hence the check before; the device
        // can be closed only once its contexts are gone.
        alcDestroyContext(s_alContext);
        s_alContext = nullptr;
    }
    if (s_alDevice) {
        alcCloseDevice(s_alDevice);
        s_alDevice = nullptr;
    }
}

// On failure it returns at once and leaves what it has made to the destructor.
bool AudioEngineImpl::init()
{
    s_alDevice = AudioDevice::openDefault();
    if (!s_alDevice) return false;
    // AL holds the first error until it is read, so reading it here, as before other checked
    // calls, keeps an old error from being blamed on the next call.
    alGetError();
    s_alContext = alcCreateContext(s_alDevice, nullptr);
    if (!s_alContext) {
        printf("%s: no OpenAL context could be created\n", kInitSig);
        return false;
    }
    AudioContextScope scope(s_alContext);
    alGenSources(MAX_AUDIOINSTANCES, _alSources);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        printf("%s:generating sources fail! error = %x\n", kInitSig, error);
        return false;
    }
    // Tells the destructor that _alSources holds real names to delete.
    _sourcesMade = true;
    for (unsigned s : _alSources)
        _sourceInUse[s] = false;
    _workerPool = new (std::nothrow) AudioWorkerPool();
    return _workerPool != nullptr;
}

// Returns an id even though the sound may still be loading. If the file then fails, the caller
// learns of it through the finish callback, not through the return value.
int AudioEngineImpl::play2d(const std::string& filePath, bool loop, float volume)
{
    if (!s_alDevice || !_workerPool) return AudioEngine::INVALID_AUDIO_ID;

    unsigned alSource = 0;
    bool found = false;
    for (unsigned s : _alSources) {
        if (!_sourceInUse[s]) {
            alSource = s;
            found = true;
            break;
        }
    }
    // With 32 instances alive the search finds nothing, and the request is refused rather than
    // taking a source from another instance.
    if (!found) return AudioEngine::INVALID_AUDIO_ID;

    std::shared_ptr<AudioCache> cache;
    auto it = _audioCaches.find(filePath);
    if (it == _audioCaches.end()) {
        cache = std::make_shared<AudioCache>();
        cache->_fileFullPath = FileUtils::getInstance()->fullPathForFilename(filePath);
        // Filed before the data is there, so a second play of the same path during the load shares
        // this cache and starts no second decode.
        _audioCaches.emplace(filePath, cache);
        _workerPool->addTask([cache]() { cache->readDataTask(); });
    } else {
        cache = it->second;
    }

    int audioID = _nextAudioId;
    auto player = std::unique_ptr<AudioPlayer>(new AudioPlayer());
    player->_alSource = alSource;
    player->_loop = loop;
    player->_volume = volume;
    // Must come before addCallbacks: with a ready cache the callback starts the player inside that
    // call and looks it up by this id.
    _audioPlayers.emplace(audioID, std::move(player));

    std::weak_ptr<bool> alive = _alive;
    // Weak, so that a callback kept by the cache does not keep the cache itself alive.
    std::weak_ptr<AudioCache> weakCache = cache;
    // Taken here on the main thread: a worker must not create or look up the director.
    // The frame loop's queue, not the scheduler itself: a load may end after the director is gone.
    std::shared_ptr<MainThreadQueue> mainThread = MainThreadQueue::current();
    cache->addCallbacks([this, alive, weakCache, audioID, mainThread]() {
        std::shared_ptr<AudioCache> ready = weakCache.lock();
        if (std::this_thread::get_id() == _mainThread) {
            if (ready) startWhenCacheReady(ready, audioID);
            return;
        }
        // The players and the instance table belong to the main thread.
        mainThread->post([this, alive, ready, audioID]() {
            auto flag = alive.lock();
            if (flag && *flag && ready) startWhenCacheReady(ready, audioID);
        });
    });

    // Set even if the start has already failed above: the source then stays taken until the update
    // handles the queued id and frees it.
    _sourceInUse[alSource] = true;
    // Needed for failed starts too, since the queued ids are worked off in the update.
    if (_updateUnscheduled) scheduleUpdate();
    return _nextAudioId++;
}

// Runs on the main thread, directly from play2d or from a posted step. Failures are only noted
// here and cleaned up by the next update, so no finish callback runs before play2d has returned
// the id to its caller.
void AudioEngineImpl::startWhenCacheReady(const std::shared_ptr<AudioCache>& cache, int audioID)
{
    AudioContextScope scope(s_alContext);
    if (!cache->isReady()) {
        std::lock_guard<std::mutex> lock(_pendingMutex);
        // Used as a key to find the map entry by address; the update does not dereference it.
        _cachesToRemove.push_back(cache.get());
        _idsToRemove.push_back(audioID);
        return;
    }
    auto it = _audioPlayers.find(audioID);
    // The instance was stopped while its file was loading.
    if (it == _audioPlayers.end()) return;
    if (it->second->play2d(cache)) {
        auto info = AudioEngine::_audioIDInfoMap.find(audioID);
        // A ready cache gets here before play2d has returned the id, so the table may have no
        // entry yet; isStarted lets the caller ask afterwards.
        if (info != AudioEngine::_audioIDInfoMap.end()) info->second.state = AudioEngine::AudioStatePlaying;
    } else {
        std::lock_guard<std::mutex> lock(_pendingMutex);
        _idsToRemove.push_back(audioID);
    }
}

bool AudioEngineImpl::isStarted(int audioID) const
{
    auto it = _audioPlayers.find(audioID);
    return it != _audioPlayers.end() && it->second->_ready;
}

void AudioEngineImpl::scheduleUpdate()
{
    _updateUnscheduled = false;
    // As a scheduler timer counts: from the frame after the first one it sees, reset on each run.
    _sinceUpdate = -1.0f;
    FrameTicks::add(this, [this](float dt) {
        if (_sinceUpdate < 0.0f) {
            _sinceUpdate = 0.0f;
            return;
        }
        _sinceUpdate += dt;
        // With frames of 0.02 s, the first sets the count to 0, the next two bring it to 0.04, and
        // the fourth makes 0.06 and runs the update with 0.06 elapsed.
        if (_sinceUpdate < kUpdateInterval) return;
        const float elapsed = _sinceUpdate;
        _sinceUpdate = 0.0f;
        // Must stay the last step: a finish callback inside the update may delete this object.
        update(elapsed);
    });
}

void AudioEngineImpl::unscheduleUpdate()
{
    _updateUnscheduled = true;
    FrameTicks::remove(this);
}

// Returns a copy, because the string behind the table's pointer may go with the entry. An unknown
// id or a null pointer gives an empty path.
std::string AudioEngineImpl::pathOf(int audioID)
{
    auto info = AudioEngine::_audioIDInfoMap.find(audioID);
    if (info == AudioEngine::_audioIDInfoMap.end() || !info->second.filePath) return std::string();
    return *info->second.filePath;
}

// Works in three steps: it removes the players and caches queued by failed starts, then collects
// and ends the players whose source has stopped, then unschedules itself if no player is left.
void AudioEngineImpl::update(float)
{
    // A finish callback may end the engine, deleting this object: each loop leaves once it is gone.
    const std::shared_ptr<bool> alive = _alive;
    // Does not wait for the lock; if it is taken, the queued ids stay for the next update.
    std::unique_lock<std::mutex> lock(_pendingMutex, std::try_to_lock);
    if (lock.owns_lock()) {
        std::list<int> ids;
        // Swapped out and unlocked before the callbacks, because a callback that plays a sound may
        // reach startWhenCacheReady, which takes the same mutex.
        ids.swap(_idsToRemove);
        std::list<AudioCache*> caches;
        caches.swap(_cachesToRemove);
        lock.unlock();
        for (int audioID : ids) {
            auto it = _audioPlayers.find(audioID);
            if (it == _audioPlayers.end()) continue;
            // The source is freed and the player erased before the callback, so a callback that
            // plays a new sound can already have this source. The callback and path are copied
            // first because erasing destroys the player.
            _sourceInUse[it->second->_alSource] = false;
            auto callback = it->second->_finishCallback;
            std::string path = pathOf(audioID);
            _audioPlayers.erase(it);
            AudioEngine::remove(audioID);
            if (callback) callback(audioID, path);
            if (!*alive) return;
        }
        // Dropping the failed entry makes the next play of that path load the file again. Two
        // instances waiting on one cache queue it twice; the second search then finds no entry.
        for (AudioCache* cache : caches) {
            for (auto it = _audioCaches.begin(); it != _audioCaches.end(); ++it) {
                if (it->second.get() == cache) {
                    _audioCaches.erase(it);
                    break;
                }
            }
        }
    }

    // Finished players are collected first: a callback may play or stop again.
    std::list<int> finished;
    {
        // Not around the callbacks: they may call the legacy engine.
        AudioContextScope scope(s_alContext);
        for (auto& entry : _audioPlayers) {
            AudioPlayer* player = entry.second.get();
            ALint state = AL_INITIAL;
            alGetSourcei(player->_alSource, AL_SOURCE_STATE, &state);
            // A stream's source that stopped while its refill thread runs was starved, not
            // ended: the thread starts it again.
            const bool ended = !player->_streaming || player->refillEnded();
            // A source that has not been played yet is in the initial state, not stopped, so a
            // loading instance is not taken for an ended one.
            if (scope.active() && player->_ready && state == AL_STOPPED && ended) finished.push_back(entry.first);
        }
    }
    for (int audioID : finished) {
        // Looked up again, since the callback of an earlier id in the list may have stopped this
        // one.
        auto it = _audioPlayers.find(audioID);
        if (it == _audioPlayers.end()) continue;
        _sourceInUse[it->second->_alSource] = false;
        auto callback = it->second->_finishCallback;
        std::string path = pathOf(audioID);
        _audioPlayers.erase(it);
        AudioEngine::remove(audioID);
        if (callback) callback(audioID, path);
        if (!*alive) return;
    }

    if (_audioPlayers.empty() && !_updateUnscheduled) unscheduleUpdate();
}

void AudioEngineImpl::setVolume(int audioID, float volume)
{
    AudioContextScope scope(s_alContext);
    auto it = _audioPlayers.find(audioID);
    if (it == _audioPlayers.end()) return;
    AudioPlayer* player = it->second.get();
    // Kept for a player that has not started; AudioPlayer::play2d applies it as the gain when the
    // sound begins.
    player->_volume = volume;
    if (player->_ready) {
        alGetError();
        alSourcef(player->_alSource, AL_GAIN, volume);
        ALenum error = alGetError();
        if (error != AL_NO_ERROR) printf("%s: audio id = %d, error = %x\n", kSetVolumeSig, audioID, error);
    }
}

void AudioEngineImpl::setLoop(int audioID, bool loop)
{
    AudioContextScope scope(s_alContext);
    auto it = _audioPlayers.find(audioID);
    if (it == _audioPlayers.end()) return;
    AudioPlayer* player = it->second.get();
    if (!player->_ready) {
        // AudioPlayer::play2d reads the flag when the cache is ready.
        player->_loop = loop;
        return;
    }
    // A stream loops by its refill thread going back to the first frame. AL_LOOPING would repeat
    // the queued buffers instead.
    if (player->_streaming) {
        player->setLoop(loop);
        return;
    }
    alGetError();
    alSourcei(player->_alSource, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) printf("%s: audio id = %d, error = %x\n", kSetLoopSig, audioID, error);
}

bool AudioEngineImpl::pause(int audioID)
{
    AudioContextScope scope(s_alContext);
    auto it = _audioPlayers.find(audioID);
    if (it == _audioPlayers.end()) return false;
    // Set before the source is paused: the refill thread restarts a stopped stream only while this
    // flag is false.
    it->second->_paused = true;
    alGetError();
    alSourcePause(it->second->_alSource);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        printf("%s: audio id = %d, error = %x\n", kPauseSig, audioID, error);
        return false;
    }
    return true;
}

bool AudioEngineImpl::resume(int audioID)
{
    AudioContextScope scope(s_alContext);
    auto it = _audioPlayers.find(audioID);
    if (it == _audioPlayers.end()) return false;
    alGetError();
    alSourcePlay(it->second->_alSource);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        printf("%s: audio id = %d, error = %x\n", kResumeSig, audioID, error);
        return false;
    }
    // Cleared only when the play call worked; after an error the instance still counts as paused.
    it->second->_paused = false;
    return true;
}

// Works on a loading instance as well: its player is erased, and the later ready step finds no id
// and returns. The finish callback is not called.
bool AudioEngineImpl::stop(int audioID)
{
    AudioContextScope scope(s_alContext);
    auto it = _audioPlayers.find(audioID);
    if (it == _audioPlayers.end()) return false;
    bool ok = true;
    AudioPlayer* player = it->second.get();
    // First, or a refill thread would take the stopped source for a starved one.
    player->endRefill();
    if (player->_ready) {
        alGetError();
        alSourceStop(player->_alSource);
        ALenum error = alGetError();
        if (error != AL_NO_ERROR) {
            printf("%s: audio id = %d, error = %x\n", kStopSig, audioID, error);
            ok = false;
        }
    }
    // The player goes first: it lets go of a stream's queued buffers.
    unsigned source = player->_alSource;
    // The source name was copied out above because this destroys the player.
    _audioPlayers.erase(it);
    // Detaches the cache's buffer, so the source goes back empty; AL refuses to delete a buffer
    // that is still attached to a source.
    alSourcei(source, AL_BUFFER, 0);
    alGetError();
    _sourceInUse[source] = false;
    return ok;
}

// Resets all 32 sources whether used or not, and calls no finish callback. The update stays
// scheduled and unschedules itself on its next run if no player was added.
void AudioEngineImpl::stopAll()
{
    AudioContextScope scope(s_alContext);
    // Players go first so that no refill thread queues into a stopped source.
    _audioPlayers.clear();
    for (unsigned s : _alSources) {
        alSourceStop(s);
        alSourcei(s, AL_BUFFER, 0);
        _sourceInUse[s] = false;
    }
    alGetError();
}

float AudioEngineImpl::getDuration(int audioID)
{
    auto it = _audioPlayers.find(audioID);
    if (it == _audioPlayers.end() || !it->second->_ready) return AudioEngine::TIME_UNKNOWN;
    return it->second->_cache->_duration;
}

// Gives 0 for an unknown id and for one still loading, so 0 does not prove that the instance
// exists.
float AudioEngineImpl::getCurrentTime(int audioID)
{
    AudioContextScope scope(s_alContext);
    auto it = _audioPlayers.find(audioID);
    if (it == _audioPlayers.end() || !it->second->_ready) return 0.0f;
    AudioPlayer* player = it->second.get();
    if (player->_streaming) return player->getTime();
    float seconds = 0.0f;
    alGetError();
    alGetSourcef(player->_alSource, AL_SEC_OFFSET, &seconds);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) printf("%s, audio id:%d,error code:%x", kGetTimeSig, audioID, error);
    return seconds;
}

// Refused until the player has started. A stream hands the time to its refill thread; a fully
// buffered sound moves its source directly.
bool AudioEngineImpl::setCurrentTime(int audioID, float time)
{
    AudioContextScope scope(s_alContext);
    auto it = _audioPlayers.find(audioID);
    if (it == _audioPlayers.end() || !it->second->_ready) return false;
    AudioPlayer* player = it->second.get();
    if (player->_streaming) return player->setTime(time);
    AudioCache* cache = player->_cache.get();
    // While decoding goes on, a jump past the decoded bytes is refused. At 44100 frames per second
    // and 4 bytes per frame, 10 s needs 1764000 bytes, so with 1000000 read it returns false. Once
    // the whole file is read the test no longer applies.
    if (cache
            ->_bytesRead<cache->_dataSize&& static_cast<double>(time) * cache->_sampleRate * cache->_bytesPerFrame>
                cache->_bytesRead) {
        printf("%s: audio id = %d\n", kSetTimeSig, audioID);
        return false;
    }
    alGetError();
    alSourcef(player->_alSource, AL_SEC_OFFSET, time);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) printf("%s: audio id = %d, error = %x\n", kSetTimeSig, audioID, error);
    return true;
}

// An unknown id is ignored. The callback lives in the player, so it has to be set while the
// instance exists.
void AudioEngineImpl::setFinishCallback(int audioID, const std::function<void(int, const std::string&)>& callback)
{
    auto it = _audioPlayers.find(audioID);
    if (it != _audioPlayers.end()) it->second->_finishCallback = callback;
}

// Drops the map's share of the cache. A player that has started holds its own shared pointer, so
// the cache object outlives the entry, and the next play of the path makes a new one.
void AudioEngineImpl::uncache(const std::string& filePath)
{
    AudioContextScope scope(s_alContext);
    auto it = _audioCaches.find(filePath);
    if (it == _audioCaches.end()) return;
    it->second->cancelRead();
    _audioCaches.erase(it);
}

void AudioEngineImpl::uncacheAll()
{
    AudioContextScope scope(s_alContext);
    for (auto& entry : _audioCaches)
        entry.second->cancelRead();
    _audioCaches.clear();
}

} // namespace experimental
} // namespace talp
