/*
 * Plays one cache on one OpenAL source, in one of two ways. A fully decoded cache has its single
 * shared buffer attached to the source; a streaming cache gets its own ring of queued buffers,
 * which a refill thread decodes and requeues as they play out. The main thread steers that thread
 * through the loop, time, pause and exit flags, and endRefill joins it before the source and
 * buffers are released.
 */
#include "talp/audio/AudioPlayer.h"

#include "talp/audio/AudioContextScope.h"
#include "talp/audio/AudioDecoder.h"
#include "talp/audio/AudioEngineImpl.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ThreadStart.h"

#include <AL/al.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace talp {
namespace experimental {

namespace {

const char* const kPlaySig = "bool talp::experimental::AudioPlayer::play2d(AudioCache *)";
const char* const kRotateSig = "void talp::experimental::AudioPlayer::rotateBufferThread(int)";

} // namespace

AudioPlayer::~AudioPlayer()
{
    // The thread must be gone before its source and buffers are taken away below.
    endRefill();
    if (_streaming) {
        // Queued buffers cannot be deleted, so the source lets go of them first.
        AudioContextScope scope(AudioEngineImpl::alContext());
        alSourceStop(_alSource);
        alSourcei(_alSource, AL_BUFFER, 0);
        alDeleteBuffers(QUEUEBUFFER_NUM, _bufferIds);
        alGetError();
    }
}

// May be called twice, as when stop is followed by the destructor: the second call finds no thread
// and returns. Afterwards setTime and setLoop return false.
void AudioPlayer::endRefill()
{
    _exitThread = true;
    if (!_bufferThread) return;
    {
        // The flag is set before this lock, and the thread tests it under the same lock before it
        // waits. So it either sees the flag or is already waiting and gets the notice.
        std::lock_guard<std::mutex> lock(_sleepMutex);
        _sleepCondition.notify_all();
    }
    if (_bufferThread->joinable()) _bufferThread->join();
    delete _bufferThread;
    _bufferThread = nullptr;
}

bool AudioPlayer::play2d(const std::shared_ptr<AudioCache>& cache)
{
    if (!cache || !cache->isReady()) return false;
    AudioContextScope scope(AudioEngineImpl::alContext());
    if (!scope.active()) return false;
    _cache = cache;
    alSourcei(_alSource, AL_BUFFER, 0);
    alSourcef(_alSource, AL_PITCH, 1.0f);
    alSourcef(_alSource, AL_GAIN, _volume);
    alGetError();

    if (cache->isStreaming()) {
        _streaming = true;
        alGenBuffers(QUEUEBUFFER_NUM, _bufferIds);
        ALenum error = alGetError();
        if (error != AL_NO_ERROR) {
            printf("%s:alGenBuffers error code:%x", kPlaySig, error);
            // No buffers were made, so the destructor must not try to delete them.
            _streaming = false;
            return false;
        }
        // Off even for a looping stream: a looping source does not report its queued buffers as
        // processed, and the refill thread would have nothing to take.
        alSourcei(_alSource, AL_LOOPING, AL_FALSE);
        for (int i = 0; i < QUEUEBUFFER_NUM; ++i)
            alBufferData(_bufferIds[i], cache->_format, cache->_queueBuffers[i], cache->_queueBufferSizes[i],
                         cache->_sampleRate);
        alSourceQueueBuffers(_alSource, QUEUEBUFFER_NUM, _bufferIds);
        // The cache has supplied the first buffers, so the thread goes on decoding behind them.
        int offsetFrame = QUEUEBUFFER_NUM * static_cast<int>(cache->_queueBufferFrames) + 1;
        std::string why;
        // Started before the source plays; until then the thread sees the initial state and leaves
        // the queue alone.
        std::thread refill = talp::tryStartThread(&why, &AudioPlayer::rotateBufferThread, this, offsetFrame);
        if (!refill.joinable()) {
            // The destructor lets go of the queued buffers.
            talp::logError("AudioPlayer: a stream cannot play without its refill thread: %s", why.c_str());
            return false;
        }
        _bufferThread = new std::thread(std::move(refill));
    } else {
        alSourcei(_alSource, AL_LOOPING, _loop ? AL_TRUE : AL_FALSE);
        alSourcei(_alSource, AL_BUFFER, static_cast<ALint>(cache->_alBufferId));
    }

    alGetError();
    alSourcePlay(_alSource);
    _ready = true;
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        printf("%s:alSourcePlay error code:%x\n", kPlaySig, error);
        return false;
    }
    return true;
}

// Polls the source, decodes a new block for each buffer that has played out and puts it back at
// the end of the queue. It ends on endRefill, on a decoder that will not open, or at the end of a
// stream that does not loop.
void AudioPlayer::rotateBufferThread(int offsetFrame)
{
    AudioCache* cache = _cache.get();
    // This thread's AL calls go to the engine's context for its whole life.
    AudioContextScope scope(AudioEngineImpl::alContext());
    // Sets the flag on each way out of the function. The engine's update needs it to tell an ended
    // stream from a starved one.
    struct MarkEnded
    {
        std::atomic<bool>& ended;
        ~MarkEnded() { ended = true; }
    } markEnded{_refillEnded};
    AudioDecoder decoder;
    if (!scope.active() || !decoder.open(cache->_fileFullPath)) {
        printf("%s: ExtAudioFileOpenURL FAILED, Error = %ld\n", kRotateSig, decoder.errorCode());
        return;
    }
    std::vector<char> work(cache->_queueBufferBytes);
    const int bytesPerFrame = cache->_bytesPerFrame;
    if (offsetFrame != 0) decoder.seekFrame(offsetFrame);

    while (!_exitThread) {
        ALint state = AL_INITIAL;
        alGetSourcei(_alSource, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING || state == AL_STOPPED) {
            ALint processed = 0;
            alGetSourcei(_alSource, AL_BUFFERS_PROCESSED, &processed);
            // Stopped without a stop or a pause: every queued buffer played out before this
            // thread came round again (a busy machine). All are taken off, filled afresh, and
            // the source is started again on them.
            const bool starved = state == AL_STOPPED && !_paused;
            ALuint played[QUEUEBUFFER_NUM] = {0, 0, 0};
            if (state == AL_STOPPED) {
                ALint queued = 0;
                if (starved) alGetSourcei(_alSource, AL_BUFFERS_QUEUED, &queued);
                // If all three queued buffers have played out, queued is 3 and they come off in
                // one call; the loop below then refills them one by one.
                processed = queued < QUEUEBUFFER_NUM ? queued : QUEUEBUFFER_NUM;
                if (processed > 0) alSourceUnqueueBuffers(_alSource, processed, played);
            }
            int refilled = 0;
            while (processed-- > 0) {
                // A requested jump is applied to the next block decoded, so buffers already
                // waiting in the queue are heard first.
                if (_timeDirty) {
                    _timeDirty = false;
                    decoder.seekFrame(static_cast<int64_t>(_currentTime * cache->_outputFormat.sampleRate));
                } else {
                    float t = _currentTime + QUEUEBUFFER_TIME_STEP;
                    // At 9.95 s of a 10 s stream, a step of 0.1 s would give 10.05, which becomes
                    // 0 when looping and 10 otherwise.
                    if (t > cache->_duration) t = _loop ? 0.0f : cache->_duration;
                    _currentTime = t;
                }
                int64_t frames = decoder.readFrames(reinterpret_cast<int16_t*>(work.data()), cache->_queueBufferFrames);
                if (frames <= 0) {
                    if (_loop) {
                        decoder.seekFrame(0);
                        frames = decoder.readFrames(reinterpret_cast<int16_t*>(work.data()), cache->_queueBufferFrames);
                    } else {
                        // Ends the refilling, not the sound: the buffers still queued play out,
                        // and then the update finds the source stopped.
                        _exitThread = true;
                        break;
                    }
                }
                ALuint bid = 0;
                if (starved)
                    bid = played[refilled];
                else
                    alSourceUnqueueBuffers(_alSource, 1, &bid);
                alBufferData(bid, cache->_format, work.data(), static_cast<ALsizei>(frames * bytesPerFrame),
                             cache->_sampleRate);
                alSourceQueueBuffers(_alSource, 1, &bid);
                ++refilled;
            }
            // Once, after the refills, so the source restarts with all the new data. The pause
            // flag is read again because a pause may have come during decoding.
            if (starved && refilled > 0 && !_paused) alSourcePlay(_alSource);
        }
        if (_exitThread) break;
        std::unique_lock<std::mutex> lock(_sleepMutex);
        if (_exitThread) break;
        // Wakes early for endRefill and otherwise looks at the queue again after 75 ms.
        _sleepCondition.wait_for(lock, std::chrono::milliseconds(75));
    }
    decoder.close();
}

// Only leaves a request for the refill thread. For a 10 s stream 9.9 is taken, while 10, a
// negative time or an ended thread gives false.
bool AudioPlayer::setTime(float seconds)
{
    if (seconds >= 0.0f && !_exitThread && _cache && seconds < _cache->_duration) {
        _currentTime = seconds;
        // Set after the time, because the thread tests this flag first and then reads the time.
        _timeDirty = true;
        return true;
    }
    return false;
}

// The refill thread reads the flag when it reaches the end of the data, so a change counts from
// the next end on; once it has been told to exit, the change is refused.
bool AudioPlayer::setLoop(bool loop)
{
    if (_exitThread) return false;
    _loop = loop;
    return true;
}

} // namespace experimental
} // namespace talp
