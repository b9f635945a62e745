/*
 * Controls one OpenAL source by name on behalf of whoever holds the object. Playback and property
 * calls go straight to OpenAL and leave its error code in _lastError, while attaching a sound and
 * asking its length go through the engine. The engine pointer may be cleared during the object's
 * life, so its uses are guarded by a null check.
 */
#include "talp/audio/CDSoundSource.h"

#include "talp/audio/AudioNotificationCenter.h"
#include "talp/audio/CDSoundEngine.h"

#include <AL/al.h>
#include <AL/alc.h>

namespace talp {

CDSoundSource::CDSoundSource(unsigned theSourceId, int index, CDSoundEngine* engine)
    : _sourceId(theSourceId), _sourceIndex(index), _engine(engine)
{
    _enabled = true;
    _preMuteGain = gain();
}

CDSoundSource::~CDSoundSource()
{
    if (_engine) _engine->soundSourcePreRelease(this);
}

void CDSoundSource::recordError()
{
    _lastError = alGetError();
}

bool CDSoundSource::play()
{
    if (!_enabled) return false;
    // Discards an error left by earlier OpenAL calls, so the one recorded below belongs to this
    // play.
    alGetError();
    alSourcePlay(_sourceId);
    recordError();
    if (_lastError != AL_NO_ERROR) {
        if (!alcGetCurrentContext()) AudioNotificationCenter::getInstance()->postNotification(kCDN_BadAlContext);
        return false;
    }
    return true;
}

bool CDSoundSource::stop()
{
    alGetError();
    alSourceStop(_sourceId);
    recordError();
    return _lastError == AL_NO_ERROR;
}

bool CDSoundSource::pause()
{
    alGetError();
    alSourcePause(_sourceId);
    recordError();
    return _lastError == AL_NO_ERROR;
}

bool CDSoundSource::rewind()
{
    alGetError();
    alSourceRewind(_sourceId);
    recordError();
    return _lastError == AL_NO_ERROR;
}

bool CDSoundSource::isPlaying()
{
    // Keeps this value if the query fails, which then reads as not playing.
    ALint state = AL_INITIAL;
    alGetSourcei(_sourceId, AL_SOURCE_STATE, &state);
    recordError();
    return state == AL_PLAYING;
}

float CDSoundSource::pitch()
{
    float value = 1.0f;
    alGetSourcef(_sourceId, AL_PITCH, &value);
    recordError();
    return value;
}

void CDSoundSource::setPitch(float pitch)
{
    alSourcef(_sourceId, AL_PITCH, pitch);
    recordError();
}

float CDSoundSource::pan()
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    alGetSource3f(_sourceId, AL_POSITION, &x, &y, &z);
    recordError();
    return x;
}

void CDSoundSource::setPan(float pan)
{
    alSource3f(_sourceId, AL_POSITION, pan, 0.0f, 0.0f);
    recordError();
}

float CDSoundSource::gain()
{
    // The source itself is at gain 0 while muted, so the remembered gain is reported.
    if (_mute) return _preMuteGain;
    float value = 1.0f;
    alGetSourcef(_sourceId, AL_GAIN, &value);
    recordError();
    return value;
}

void CDSoundSource::setGain(float gain)
{
    if (_mute) {
        _preMuteGain = gain;
        return;
    }
    alSourcef(_sourceId, AL_GAIN, gain);
    recordError();
}

bool CDSoundSource::looping()
{
    ALint value = AL_FALSE;
    alGetSourcei(_sourceId, AL_LOOPING, &value);
    recordError();
    return value == AL_TRUE;
}

void CDSoundSource::setLooping(bool looping)
{
    alSourcei(_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    recordError();
}

void CDSoundSource::setSoundId(int soundId)
{
    if (_engine) _engine->soundSourceAttachToBuffer(this, soundId);
}

float CDSoundSource::durationInSeconds()
{
    return _engine ? _engine->bufferDurationInSeconds(_soundId) : -1.0f;
}

void CDSoundSource::setMute(bool muteValue)
{
    if (muteValue == _mute) return;
    if (muteValue) {
        // Read before _mute is set, because gain() answers from _preMuteGain afterwards.
        _preMuteGain = gain();
        alSourcef(_sourceId, AL_GAIN, 0.0f);
        recordError();
        _mute = true;
    } else {
        // Cleared first, or setGain() would only store the value again. Muting at 0.8 and then
        // setting 0.5 leaves the source at 0 until this applies 0.5.
        _mute = false;
        setGain(_preMuteGain);
    }
}

void CDSoundSource::setEnabled(bool enabledValue)
{
    if (enabledValue == _enabled) return;
    _enabled = enabledValue;
    // Disabling stops the sound; enabling again only lets play() through and starts nothing.
    if (!_enabled) stop();
}

} // namespace talp
