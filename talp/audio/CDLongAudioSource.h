// One long-audio channel of the audio manager: a whole file played by the
// platform's audio player, with its own volume, loop count, mute and enable.
#pragma once

#include "talp/audio/CDAudioInterruptTarget.h"
#include "talp/audio/LongAudioPlayer.h"

#include <string>

namespace talp {

class CDLongAudioSource;

// Listener for a channel's events; both handlers do nothing by default, so a subclass overrides
// just what it needs.
class CDLongAudioSourceDelegate
{
public:
    virtual ~CDLongAudioSourceDelegate() = default;
    virtual void cdAudioSourceDidFinishPlaying(CDLongAudioSource* audioSource) { (void)audioSource; }
    // Sent by load when a new player was created, not when the loaded file is loaded again or
    // cannot be opened.
    virtual void cdAudioSourceFileDidChange(CDLongAudioSource* audioSource) { (void)audioSource; }
};

enum CDLongAudioSourceState
{
    kLAS_Init = 0,
    // Set once load has run, even if no player could be created.
    kLAS_Loaded = 1
};

// Receives its own player's callbacks and forwards the end of playback to its delegate. Instances
// come from create, autoreleased.
class CDLongAudioSource : public CDAudioInterruptTarget, public LongAudioPlayerDelegate
{
public:
    static CDLongAudioSource* create();
    ~CDLongAudioSource() override;

    void load(const std::string& filePath);
    void play();
    void stop();
    void pause();
    void rewind();
    void resume();
    bool isPlaying() const;

    float volume() const { return _volume; }
    void setVolume(float newVolume);
    bool mute() const override { return _mute; }
    void setMute(bool muteValue) override;
    bool enabled() const override { return _enabled; }
    void setEnabled(bool enabledValue) override;
    int numberOfLoops() const { return _numberOfLoops; }
    void setNumberOfLoops(int loopCount);

    bool paused() const { return _paused; }
    bool stopped() const { return _stopped; }
    bool systemPaused() const { return _systemPaused; }
    // play clears this flag; the class otherwise leaves it and the pause location to its callers.
    void setSystemPaused(bool value) { _systemPaused = value; }
    double systemPauseLocation() const { return _systemPauseLocation; }
    void setSystemPauseLocation(double seconds) { _systemPauseLocation = seconds; }
    int state() const { return _state; }

    // Owned by the channel and replaced when load opens another file, so callers should not keep
    // the pointer.
    LongAudioPlayer* audioSourcePlayer() const { return _audioSourcePlayer; }
    const std::string& audioSourceFilePath() const { return _audioSourceFilePath; }
    CDLongAudioSourceDelegate* delegate() const { return _delegate; }
    // The delegate is not owned and must be reset before it is destroyed.
    void setDelegate(CDLongAudioSourceDelegate* delegate) { _delegate = delegate; }
    bool backgroundMusic() const { return _backgroundMusic; }
    // Read when an interruption ends, to let the audio manager hold back the restart.
    void setBackgroundMusic(bool value) { _backgroundMusic = value; }

    void audioPlayerDidFinishPlaying(LongAudioPlayer* player, bool successfully) override;
    void audioPlayerBeginInterruption(LongAudioPlayer* player) override;
    void audioPlayerEndInterruption(LongAudioPlayer* player) override;

private:
    CDLongAudioSource() = default;

    LongAudioPlayer* _audioSourcePlayer = nullptr;
    std::string _audioSourceFilePath;
    int _numberOfLoops = 0;
    // The requested volume, which differs from the player's while muted.
    float _volume = 1.0f;
    CDLongAudioSourceDelegate* _delegate = nullptr;
    bool _mute = false;
    bool _enabled = true;
    bool _backgroundMusic = false;
    bool _paused = false;
    bool _stopped = false;
    bool _systemPaused = false;
    double _systemPauseLocation = 0.0;
    int _state = kLAS_Init;
};

} // namespace talp
