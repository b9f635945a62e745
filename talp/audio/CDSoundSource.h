// One source of a sound engine's group held for the owner's own use: its slot stays
// out of the group's rotation until the object is released.
#pragma once

#include "talp/audio/CDAudioInterruptTarget.h"

namespace talp {

class CDSoundEngine;

class CDSoundSource : public CDAudioInterruptTarget
{
public:
    CDSoundSource(unsigned theSourceId, int index, CDSoundEngine* engine);
    ~CDSoundSource() override;

    bool play();
    bool stop();
    bool pause();
    bool rewind();
    bool isPlaying();

    float pitch();
    void setPitch(float pitch);
    float pan();
    void setPan(float pan);
    float gain();
    void setGain(float gain);
    bool looping();
    void setLooping(bool looping);

    int soundId() const { return _soundId; }
    void setSoundId(int soundId);
    float durationInSeconds();

    bool mute() const override { return _mute; }
    void setMute(bool muteValue) override;
    bool enabled() const override { return _enabled; }
    void setEnabled(bool enabledValue) override;
    int lastError() const { return _lastError; }

    unsigned sourceId() const { return _sourceId; }
    int sourceIndex() const { return _sourceIndex; }

    // The engine is going away: the object stays harmless until released.
    void detachFromEngine() { _engine = nullptr; }
    // Set by the engine after a successful attach.
    void attachedSoundId(int soundId) { _soundId = soundId; }

private:
    void recordError();

    int _lastError = 0;
    unsigned _sourceId;
    int _sourceIndex;
    CDSoundEngine* _engine;
    int _soundId = -1;
    float _preMuteGain = 1.0f;
    bool _enabled = true;
    bool _mute = false;
};

} // namespace talp
