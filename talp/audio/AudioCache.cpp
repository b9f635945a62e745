/*
 * Loads an audio file as 16-bit samples for OpenAL, in one of two ways chosen by size.
 * readDataTask decodes a file of up to PCMDATA_CACHEMAXSIZE bytes whole into one buffer, and of a
 * larger file only the first chunks into the queue buffers. It records success in _ready and runs
 * the callbacks, which also run after a failed load. addCallbacks and invokingCallbacks share one
 * mutex, while a second one lets the destructor wait for a decode still running.
 */
#include "talp/audio/AudioCache.h"

#include "talp/audio/AudioContextScope.h"
#include "talp/audio/AudioDecoder.h"
#include "talp/audio/AudioEngineImpl.h"

#include <AL/al.h>

#include <cstdio>
#include <cstdlib>

namespace talp {
namespace experimental {

namespace {

const char* const kReadSig = "void talp::experimental::AudioCache::readDataTask()";

typedef ALvoid (*BufferDataStaticProc)(const ALint bid, ALenum format, ALvoid* data, ALsizei size, ALsizei freq);

// Looks the extension function up once and keeps the answer; null means that OpenAL has to copy
// the samples instead of reading them in place.
BufferDataStaticProc staticBufferProc()
{
    static BufferDataStaticProc proc = reinterpret_cast<BufferDataStaticProc>(alGetProcAddress("alBufferDataStatic"));
    return proc;
}

int64_t readInto(AudioDecoder& decoder, char* at, int64_t frames, int bytesPerFrame)
{
    return decoder.readFrames(reinterpret_cast<int16_t*>(at), frames) * bytesPerFrame;
}

} // namespace

bool AudioCache::hasStaticBufferExtension()
{
    return staticBufferProc() != nullptr;
}

AudioCache::AudioCache() = default;

AudioCache::~AudioCache()
{
    // Set before the lock is taken: the decode loop tests it between chunks, so the wait below
    // lasts about one chunk and not the rest of a cached file.
    _exitRead = true;
    // A decode still running owns the data until it ends.
    _readMutex.lock();
    _readMutex.unlock();
    // The last owner may be a worker or a step run after the engine ended; with no context
    // of ours the id would name another engine's buffer.
    if (_bufferMade) {
        AudioContextScope scope(AudioEngineImpl::alContext());
        if (scope.active()) alDeleteBuffers(1, &_alBufferId);
    }
    // Freed only after the buffer is deleted, because OpenAL reads a lent buffer straight from
    // this memory.
    free(_pcmData);
    for (auto* b : _queueBuffers)
        free(b);
}

void AudioCache::readDataTask()
{
    std::unique_lock<std::mutex> readLock(_readMutex);
    AudioContextScope scope(AudioEngineImpl::alContext());
    AudioDecoder decoder;
    // A break leads to the shared ending below, so a failure still closes the decoder and runs the
    // callbacks, with _ready left unset.
    do {
        if (!scope.active()) break;
        if (!decoder.open(_fileFullPath)) {
            printf("%s: ExtAudioFileOpenURL FAILED, Error = %ld\n", kReadSig, decoder.errorCode());
            const std::string encoding = AudioDecoder::waveEncodingName(_fileFullPath);
            if (!encoding.empty())
                printf("%s: %s: sample format \"%s\" is not played\n", kReadSig, _fileFullPath.c_str(),
                       encoding.c_str());
            break;
        }
        if (decoder.channels() > 2) {
            printf("%s: Unsupported Format, channel count is greater than stereo\n", kReadSig);
            break;
        }
        _outputFormat.sampleRate = decoder.sampleRate();
        _outputFormat.channels = decoder.channels();
        _outputFormat.bytesPerFrame = 2 * decoder.channels();
        _bytesPerFrame = _outputFormat.bytesPerFrame;
        int64_t frames = decoder.totalFrames();
        if (decoder.bytesOfAllFrames(_bytesPerFrame) <= 0) {
            printf("%s: ExtAudioFileGetProperty(kExtAudioFileProperty_FileLengthFrames) FAILED, Error = %ld\n",
                   kReadSig, static_cast<long>(frames));
            break;
        }
        // For example, 10 seconds of stereo at 44100 Hz are 441000 frames of 4 bytes, so 1764000
        // bytes.
        _dataSize = static_cast<int>(frames * _bytesPerFrame);
        _format = decoder.channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
        _sampleRate = decoder.sampleRate();
        _duration = static_cast<float>(static_cast<double>(frames) / _sampleRate);

        if (_dataSize <= PCMDATA_CACHEMAXSIZE) {
            _pcmData = static_cast<char*>(malloc(_dataSize));
            // Clears an error left by earlier calls, so that the next read reports on alGenBuffers
            // alone.
            alGetError();
            alGenBuffers(1, &_alBufferId);
            ALenum error = alGetError();
            if (!_pcmData || error != AL_NO_ERROR) {
                printf("%s: attaching audio to buffer fail: %x\n", kReadSig, error);
                break;
            }
            _bufferMade = true;
            BufferDataStaticProc lend = staticBufferProc();
            // The full size is lent before any frame is decoded, so _pcmData must stay at this
            // address until the buffer is deleted.
            if (lend) lend(static_cast<ALint>(_alBufferId), _format, _pcmData, _dataSize, _sampleRate);

            int64_t chunkFrames = static_cast<int64_t>(_sampleRate * QUEUEBUFFER_TIME_STEP * QUEUEBUFFER_NUM);
            // A rate of a few hertz gives no whole frame in a chunk; the loop below needs one.
            if (chunkFrames < 1) chunkFrames = 1;
            int64_t chunkBytes = chunkFrames * _bytesPerFrame;
            if (chunkBytes > _dataSize) {
                chunkBytes = _dataSize;
                chunkFrames = frames;
            }
            readInto(decoder, _pcmData, chunkFrames, _bytesPerFrame);
            _bytesRead += chunkBytes;
            if (lend) {
                // OpenAL reads our memory as we fill it, so playing may begin now.
                _ready = true;
                invokingCallbacks();
            }
            while (!_exitRead) {
                // With 10000 bytes of data and chunks of 4000, the first read leaves _bytesRead at
                // 4000 and one pass brings it to 8000; then 8000 + 4000 passes the end, so the
                // last 2000 bytes are read and the loop stops.
                if (_bytesRead + chunkBytes >= _dataSize) {
                    int64_t rest = _dataSize - _bytesRead;
                    if (rest > 0) readInto(decoder, _pcmData + _bytesRead, rest / _bytesPerFrame, _bytesPerFrame);
                    break;
                }
                readInto(decoder, _pcmData + _bytesRead, chunkFrames, _bytesPerFrame);
                _bytesRead += chunkBytes;
            }
            _bytesRead = _dataSize;
            if (!lend && !_exitRead) {
                // Without lending, OpenAL takes a copy, so only the whole file can go.
                alBufferData(_alBufferId, _format, _pcmData, _dataSize, _sampleRate);
                error = alGetError();
                if (error != AL_NO_ERROR) {
                    printf("%s: attaching audio to buffer fail: %x\n", kReadSig, error);
                    break;
                }
                _ready = true;
            }
        } else {
            _queueBufferFrames = static_cast<uint32_t>(_sampleRate * QUEUEBUFFER_TIME_STEP);
            if (_queueBufferFrames < 1) _queueBufferFrames = 1;
            _queueBufferBytes = _queueBufferFrames * _bytesPerFrame;
            for (int i = 0; i < QUEUEBUFFER_NUM; ++i) {
                _queueBuffers[i] = static_cast<char*>(malloc(_queueBufferBytes));
                _queueBufferSizes[i] =
                    _queueBuffers[i]
                        ? static_cast<int>(readInto(decoder, _queueBuffers[i], _queueBufferFrames, _bytesPerFrame))
                        : 0;
            }
        }
    } while (false);

    decoder.close();
    readLock.unlock();
    // In this task only the branch for large files makes the count positive; a cached file has set
    // _ready itself by now if it loaded.
    if (_queueBufferFrames > 0) _ready = true;
    invokingCallbacks();
}

// A callback that comes after the load has ended, even in failure, runs at once, since no later
// call would pick it up. Either way it runs under _callbackMutex, so it must not call addCallbacks
// on the same cache.
void AudioCache::addCallbacks(const std::function<void()>& callback)
{
    std::lock_guard<std::mutex> lock(_callbackMutex);
    if (_ready || _callbacksInvoked)
        callback();
    else
        _callbacks.push_back(callback);
}

void AudioCache::invokingCallbacks()
{
    std::lock_guard<std::mutex> lock(_callbackMutex);
    _callbacksInvoked = true;
    for (auto& callback : _callbacks)
        callback();
    _callbacks.clear();
}

} // namespace experimental
} // namespace talp
