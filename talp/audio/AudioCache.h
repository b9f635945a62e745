// Decoded 16-bit PCM of one audio file for the OpenAL back end: a small file is
// held whole in one buffer (players may start after its first 0.3 s), a large one
// keeps three 0.1 s buffers and its players stream the rest from the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace talp {
namespace experimental {

constexpr int PCMDATA_CACHEMAXSIZE = 1048576;
constexpr int QUEUEBUFFER_NUM = 3;
constexpr float QUEUEBUFFER_TIME_STEP = 0.1f;

struct AudioOutputFormat
{
    double sampleRate = 0.0;
    int channels = 0;
    int bitsPerChannel = 16;
    int bytesPerFrame = 0;
    int framesPerPacket = 1;
};

class AudioCache
{
public:
    AudioCache();
    ~AudioCache();
    AudioCache(const AudioCache&) = delete;
    AudioCache& operator=(const AudioCache&) = delete;

    void readDataTask();
    void addCallbacks(const std::function<void()>& callback);
    void invokingCallbacks();

    bool isReady() const { return _ready; }
    bool isStreaming() const { return _queueBufferFrames > 0; }
    // Asks a running decode to stop early (the cache is being dropped).
    void cancelRead() { _exitRead = true; }

    int _dataSize = 0;
    int _format = 0;
    int _sampleRate = 0;
    float _duration = 0.0f;
    int _bytesPerFrame = 0;
    AudioOutputFormat _outputFormat;
    unsigned _alBufferId = 0;
    char* _pcmData = nullptr;
    std::atomic<int64_t> _bytesRead{0};
    char* _queueBuffers[QUEUEBUFFER_NUM] = {nullptr, nullptr, nullptr};
    int _queueBufferSizes[QUEUEBUFFER_NUM] = {0, 0, 0};
    uint32_t _queueBufferFrames = 0;
    uint32_t _queueBufferBytes = 0;
    std::string _fileFullPath;

    // True when the platform lends our memory to OpenAL without copying.
    static bool hasStaticBufferExtension();

private:
    std::atomic<bool> _ready{false};
    bool _bufferMade = false;
    std::mutex _callbackMutex;
    std::vector<std::function<void()>> _callbacks;
    // Set once the read has ended, ready or not: a callback added after a failed
    // read must still run, or its player would wait for ever.
    bool _callbacksInvoked = false;
    std::mutex _readMutex;
    std::atomic<bool> _exitRead{false};
};

} // namespace experimental
} // namespace talp
