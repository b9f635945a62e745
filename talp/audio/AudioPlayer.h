// One playing instance of the audio engine on one OpenAL source: a whole-file
// buffer, or a queue of three buffers that a refill thread keeps streaming.
#pragma once

#include "talp/audio/AudioCache.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace talp {
namespace experimental {

class AudioPlayer
{
public:
    AudioPlayer() = default;
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    bool play2d(const std::shared_ptr<AudioCache>& cache);
    bool setTime(float seconds);
    bool setLoop(bool loop);
    float getTime() const { return _currentTime; }
    // Ends a streaming player's refill thread (before its source is stopped, so that the
    // thread does not play it on); the destructor does it too.
    void endRefill();
    // Whether a streaming player's refill thread has ended: until then a stopped source is
    // one the thread was too late to feed, and it plays on.
    bool refillEnded() const { return _refillEnded; }

    std::shared_ptr<AudioCache> _cache;
    float _volume = 1.0f;
    std::atomic<bool> _loop{false};
    std::function<void(int, const std::string&)> _finishCallback;
    bool _ready = false;
    unsigned _alSource = 0;
    std::atomic<float> _currentTime{0.0f};
    bool _streaming = false;
    unsigned _bufferIds[QUEUEBUFFER_NUM] = {0, 0, 0};
    // Set while the engine has paused the source: a stopped source is then not restarted.
    std::atomic<bool> _paused{false};

private:
    void rotateBufferThread(int offsetFrame);

    std::thread* _bufferThread = nullptr;
    std::condition_variable _sleepCondition;
    std::mutex _sleepMutex;
    std::atomic<bool> _exitThread{false};
    std::atomic<bool> _timeDirty{false};
    std::atomic<bool> _refillEnded{false};
};

} // namespace experimental
} // namespace talp
