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

    std::shared_ptr<AudioCache> _cache;
    float _volume = 1.0f;
    std::atomic<bool> _loop{false};
    std::function<void(int, const std::string&)> _finishCallback;
    bool _ready = false;
    unsigned _alSource = 0;
    std::atomic<float> _currentTime{0.0f};
    bool _streaming = false;
    unsigned _bufferIds[QUEUEBUFFER_NUM] = {0, 0, 0};

private:
    void rotateBufferThread(int offsetFrame);

    std::thread* _bufferThread = nullptr;
    std::condition_variable _sleepCondition;
    std::mutex _sleepMutex;
    std::atomic<bool> _exitThread{false};
    std::atomic<bool> _timeDirty{false};
};

} // namespace experimental
} // namespace talp
