// The OpenAL back end of the audio engine: 32 sources, one decoded cache per file,
// one player per instance, decoding on a worker pool, and an update every 0.05 s
// on the main thread that ends finished instances and calls their callbacks.
#pragma once

#include "talp/audio/AudioCache.h"
#include "talp/audio/AudioPlayer.h"
#include "talp/foundation/Ref.h"

#include <AL/alc.h>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace talp {
namespace experimental {

class AudioWorkerPool;

constexpr int MAX_AUDIOINSTANCES = 32;

class AudioEngineImpl : public Ref
{
public:
    AudioEngineImpl();
    ~AudioEngineImpl() override;

    bool init();
    int play2d(const std::string& filePath, bool loop, float volume);
    void setVolume(int audioID, float volume);
    void setLoop(int audioID, bool loop);
    bool pause(int audioID);
    bool resume(int audioID);
    bool stop(int audioID);
    void stopAll();
    float getDuration(int audioID);
    float getCurrentTime(int audioID);
    bool setCurrentTime(int audioID, float time);
    void setFinishCallback(int audioID, const std::function<void(int, const std::string&)>& callback);
    void uncache(const std::string& filePath);
    void uncacheAll();
    void update(float dt);

    // The engine's own OpenAL context while it lives, else null.
    static ALCcontext* alContext();
    // Whether the instance already sounds (a ready cache starts it inside play2d).
    bool isStarted(int audioID) const;
    AudioWorkerPool* workerPool() const { return _workerPool; }
    bool isUpdateScheduled() const { return !_updateUnscheduled; }
    size_t cacheCount() const { return _audioCaches.size(); }

private:
    void startWhenCacheReady(const std::shared_ptr<AudioCache>& cache, int audioID);
    void scheduleUpdate();
    void unscheduleUpdate();
    static std::string pathOf(int audioID);

    AudioWorkerPool* _workerPool = nullptr;
    unsigned _alSources[MAX_AUDIOINSTANCES] = {};
    std::unordered_map<unsigned, bool> _sourceInUse;
    // Shared with the decoding task and the ready steps, which may outlive the entry.
    std::unordered_map<std::string, std::shared_ptr<AudioCache>> _audioCaches;
    std::unordered_map<int, std::unique_ptr<AudioPlayer>> _audioPlayers;
    std::mutex _pendingMutex;
    std::list<AudioCache*> _cachesToRemove;
    std::list<int> _idsToRemove;
    bool _updateUnscheduled = true;
    // Frame time since the last update; negative until the first frame after scheduling.
    float _sinceUpdate = -1.0f;
    int _nextAudioId = 0;
    bool _sourcesMade = false;
    std::thread::id _mainThread;
    // Ready steps handed to the main thread check it before touching this object.
    std::shared_ptr<bool> _alive;
};

} // namespace experimental
} // namespace talp
