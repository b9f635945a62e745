/*
 * Decodes a whole file into memory and plays it from one OpenAL buffer and source, made when first
 * needed. _context records where those names are valid: after a change of context they are rebuilt
 * from _pcm, starting at _pendingTime. While playing, a per-frame tick looks for the end of the
 * sound, starts counted repeats and finally tells the delegate.
 */
#include "talp/audio/LongAudioPlayer.h"

#include "talp/audio/AudioDecoder.h"
#include "talp/foundation/FrameTicks.h"
#include "talp/foundation/Log.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <new>

namespace talp {

LongAudioPlayer* LongAudioPlayer::createWithContentsOfFile(const std::string& path)
{
    AudioDecoder decoder;
    if (!decoder.open(path)) {
        logError("LongAudioPlayer: cannot open %s (error %ld)", path.c_str(), decoder.errorCode());
        return nullptr;
    }
    if (decoder.channels() > 2) {
        return refuse("LongAudioPlayer: %s has %d channels, only mono and stereo play", path.c_str(),
                      decoder.channels());
    }
    // Held whole as 16-bit samples: a length the decoder cannot tell is not held.
    if (decoder.bytesOfAllFrames(2 * decoder.channels()) <= 0) {
        return refuse("LongAudioPlayer: %s holds no audio, or more than can be held (%lld frames)", path.c_str(),
                      static_cast<long long>(decoder.totalFrames()));
    }
    auto* player = new (std::nothrow) LongAudioPlayer();
    if (!player) return nullptr;
    player->_path = path;
    player->_channels = decoder.channels();
    player->_sampleRate = decoder.sampleRate();
    // One element per sample, not per frame: 1000 stereo frames need 2000.
    player->_pcm.resize(static_cast<size_t>(decoder.totalFrames()) * decoder.channels());
    int64_t got = decoder.readFrames(player->_pcm.data(), decoder.totalFrames());
    // Trims what the decoder did not deliver, so no silence is played at the end and getDuration()
    // counts real samples.
    player->_pcm.resize(static_cast<size_t>(got) * decoder.channels());
    if (got <= 0) {
        refuse("LongAudioPlayer: %s holds no audio", path.c_str());
        delete player;
        return nullptr;
    }
    return player;
}

LongAudioPlayer::~LongAudioPlayer()
{
    // The frame callback captures this, so it must be gone before the object is.
    watch(false);
    releaseSource();
}

bool LongAudioPlayer::ensureSource()
{
    ALCcontext* current = alcGetCurrentContext();
    if (!current) return false;
    // A re-created context has none of the old names, so they are made again.
    if (_source && _context == current) return true;
    if (_context != current) {
        _source = 0;
        _buffer = 0;
    }
    alGetError();
    alGenBuffers(1, &_buffer);
    if (alGetError() != AL_NO_ERROR) {
        _buffer = 0;
        return false;
    }
    alBufferData(_buffer, _channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, _pcm.data(),
                 static_cast<ALsizei>(_pcm.size() * sizeof(int16_t)), _sampleRate);
    alGenSources(1, &_source);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &_buffer);
        _buffer = 0;
        _source = 0;
        return false;
    }
    _context = current;
    alSourcei(_source, AL_BUFFER, static_cast<ALint>(_buffer));
    // Position is taken relative to the listener, so moving the listener does not change how the
    // music sounds.
    alSourcei(_source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(_source, AL_GAIN, _volume);
    // Only endless looping is left to OpenAL; counted repeats are started by tick().
    alSourcei(_source, AL_LOOPING, _numberOfLoops < 0 ? AL_TRUE : AL_FALSE);
    alSourcef(_source, AL_SEC_OFFSET, static_cast<float>(_pendingTime));
    return true;
}

void LongAudioPlayer::releaseSource()
{
    // The names can be deleted only while their own context is current; otherwise they are just
    // forgotten.
    if (_source && _context && _context == alcGetCurrentContext()) {
        alSourceStop(_source);
        // OpenAL refuses to delete a buffer that a source still uses.
        alSourcei(_source, AL_BUFFER, 0);
        alDeleteSources(1, &_source);
        alDeleteBuffers(1, &_buffer);
        alGetError();
    }
    _source = 0;
    _buffer = 0;
    _context = nullptr;
}

bool LongAudioPlayer::prepareToPlay()
{
    return ensureSource();
}

bool LongAudioPlayer::play()
{
    if (!ensureSource()) return false;
    // A call during playback keeps the repeats still left.
    if (!_playing) _loopsLeft = _numberOfLoops;
    alSourcePlay(_source);
    if (alGetError() != AL_NO_ERROR) return false;
    _playing = true;
    watch(true);
    return true;
}

void LongAudioPlayer::pause()
{
    if (_source && _context == alcGetCurrentContext()) alSourcePause(_source);
    // Saved so that a source rebuilt in another context starts here.
    _pendingTime = getCurrentTime();
    _playing = false;
    watch(false);
}

void LongAudioPlayer::stop()
{
    // A real alSourceStop would lose the source's offset.
    pause();
}

double LongAudioPlayer::getCurrentTime() const
{
    if (_source && _context == alcGetCurrentContext()) {
        ALint state = AL_INITIAL;
        alGetSourcei(_source, AL_SOURCE_STATE, &state);
        // Only a playing or paused source has a position of its own; before the start and after
        // the end the stored one stands.
        if (state == AL_PLAYING || state == AL_PAUSED) {
            float offset = 0.0f;
            alGetSourcef(_source, AL_SEC_OFFSET, &offset);
            return offset;
        }
    }
    return _pendingTime;
}

void LongAudioPlayer::setCurrentTime(double seconds)
{
    // With a 30 second file, 45 becomes 30 and -5 becomes 0.
    _pendingTime = std::max(0.0, std::min(seconds, getDuration()));
    if (_source && _context == alcGetCurrentContext()) {
        alSourcef(_source, AL_SEC_OFFSET, static_cast<float>(_pendingTime));
        // Clears an error from a refused offset, which play() would otherwise take for its own
        // failure.
        alGetError();
    }
}

double LongAudioPlayer::getDuration() const
{
    if (_sampleRate <= 0 || _channels <= 0) return 0.0;
    // Samples divided by channels give frames: 88200 stereo samples are 44100 frames, or 1 second
    // at 44100 Hz.
    return static_cast<double>(_pcm.size() / _channels) / _sampleRate;
}

void LongAudioPlayer::setVolume(float volume)
{
    _volume = std::max(0.0f, std::min(volume, 1.0f));
    if (_source && _context == alcGetCurrentContext()) alSourcef(_source, AL_GAIN, _volume);
}

void LongAudioPlayer::setNumberOfLoops(int loops)
{
    _numberOfLoops = loops;
    // Takes effect on the current playback too: setting 2 midway adds two passes after this one.
    _loopsLeft = loops;
    if (_source && _context == alcGetCurrentContext()) alSourcei(_source, AL_LOOPING, loops < 0 ? AL_TRUE : AL_FALSE);
}

void LongAudioPlayer::beginInterruption()
{
    if (_delegate) _delegate->audioPlayerBeginInterruption(this);
}

void LongAudioPlayer::endInterruption()
{
    if (_delegate) _delegate->audioPlayerEndInterruption(this);
}

void LongAudioPlayer::watch(bool on)
{
    // Repeated play() or pause() calls must not register or remove the callback twice.
    if (on == _watching) return;
    _watching = on;
    if (on)
        FrameTicks::add(this, [this](float) { tick(); });
    else
        FrameTicks::remove(this);
}

void LongAudioPlayer::tick()
{
    if (!_playing) return;
    if (!_source || _context != alcGetCurrentContext()) {
        // The context went away under us (an interruption); play again once it is back.
        return;
    }
    // Starts as playing so that a failed query is not mistaken for the end.
    ALint state = AL_PLAYING;
    alGetSourcei(_source, AL_SOURCE_STATE, &state);
    if (state != AL_STOPPED) return;
    // With two loops, the first end leaves 1 and replays, the second leaves 0 and replays, and the
    // third falls through to finish.
    if (_loopsLeft > 0) {
        --_loopsLeft;
        alSourcePlay(_source);
        return;
    }
    // State is settled before the delegate is told, so a play() made from its callback finds a
    // finished player at position 0 and sets up the loop count and the watch again.
    _playing = false;
    _pendingTime = 0.0;
    watch(false);
    if (_delegate) _delegate->audioPlayerDidFinishPlaying(this, true);
}

} // namespace talp
