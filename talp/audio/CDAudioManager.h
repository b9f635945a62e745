// The older audio layer's manager: chooses the audio session category, owns the
// sound engine for effects and two long-audio channels (0 is background music),
// and rebuilds OpenAL after an audio session interruption.
#pragma once

#include "talp/audio/AudioSession.h"
#include "talp/audio/CDLongAudioSource.h"
#include "talp/foundation/Ref.h"

#include <functional>
#include <string>
#include <vector>

namespace talp {

class CDSoundEngine;

// Each mode stands for a session category and a yes or no to background music; setMode holds the
// mapping. Only kAMM_FxPlusMusicIfNoOtherAudio depends on what else is playing.
enum tAudioManagerMode
{
    kAMM_FxOnly = 0,
    kAMM_FxPlusMusic = 1,
    kAMM_FxPlusMusicIfNoOtherAudio = 2,
    kAMM_MediaPlayback = 3,
    kAMM_PlayAndRecord = 4
};
// Second names for the same values, as plain ints like the mode parameters.
constexpr int AudioManagerModeEffectsOnly = kAMM_FxOnly;
constexpr int AudioManagerModeEffectsPlusMusic = kAMM_FxPlusMusic;
constexpr int AudioManagerModeMusicIfNoOtherAudio = kAMM_FxPlusMusicIfNoOtherAudio;
constexpr int AudioManagerModeMediaPlayback = kAMM_MediaPlayback;
constexpr int AudioManagerModePlayAndRecord = kAMM_PlayAndRecord;

enum tAudioManagerResignBehavior
{
    // Channels play on, but the session category still changes to Ambient while the app is
    // resigned.
    kAMRBDoNothing = 0,
    // Stops both channels and, on return, restarts those that were playing from where they were.
    kAMRBStopPlay = 1,
    kAMRBStop = 2
};
constexpr int ResignBehaviorNone = kAMRBDoNothing;
constexpr int ResignBehaviorStopAndReplay = kAMRBStopPlay;
constexpr int ResignBehaviorStop = kAMRBStop;

// Describes the shared manager, not a single object: initialising is set only by
// initAsynchronously, and end goes back to uninitialised.
enum tAudioManagerState
{
    kAMStateUninitialised = 0,
    kAMStateInitialising = 1,
    kAMStateInitialised = 2
};

// Channel indexes for audioSourceForChannel, not stereo sides: kASC_Left is 0, the channel that
// also carries background music.
enum tAudioSourceChannel
{
    kASC_Left = 0,
    kASC_Right = 1
};

extern const char* const kCDN_AudioManagerInitialised;
extern const char* const UIApplicationWillResignActiveNotification;
extern const char* const UIApplicationDidBecomeActiveNotification;
extern const char* const UIApplicationWillTerminateNotification;

// Reference counted, with a private constructor and destructor: it is made by sharedManager and
// let go by end. Pointers handed out by its getters are borrowed and carry no extra reference.
class CDAudioManager : public Ref, public AudioSessionDelegate, public CDLongAudioSourceDelegate
{
public:
    static CDAudioManager* sharedManager();
    // Returns null before creation and after end, and never creates a manager, which suits cleanup
    // code.
    static CDAudioManager* sharedManagerIfExists();
    static int sharedManagerState();
    static void configure(int mode);
    // Creates the manager on a thread of its own; `end` waits for it.
    static void initAsynchronously(int mode);
    static void end();

    void setMode(int mode);
    int mode() const { return _mode; }
    const std::string& audioSessionCategory() const { return _audioSessionCategory; }
    bool audioSessionSetCategory(const std::string& category);
    // Returns false if the session refuses; audioSessionResumed relies on this to retry.
    bool audioSessionSetActive(bool active);
    bool isOtherAudioPlaying() const;
    bool isDeviceMuted() const;

    CDSoundEngine* soundEngine() const { return _soundEngine; }
    CDLongAudioSource* backgroundMusic() const { return _backgroundMusic; }
    bool willPlayBackgroundMusic() const { return _willPlayBackgroundMusic; }
    bool mute() const { return _mute; }
    void setMute(bool muteValue);
    bool enabled() const { return _enabled; }
    void setEnabled(bool enabledValue);
    bool interrupted() const { return _interrupted; }
    bool resigned() const { return _resigned; }

    CDLongAudioSource* audioSourceForChannel(int channel);
    CDLongAudioSource* audioSourceLoad(const std::string& filePath, int channel);

    void preloadBackgroundMusic(const std::string& filePath);
    void playBackgroundMusic(const std::string& filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void rewindBackgroundMusic();
    void resumeBackgroundMusic();
    bool isBackgroundMusicPlaying() const;
    // Replaces the previous listener; an empty function turns the call off.
    void setBackgroundMusicCompletionListener(std::function<void()> listener);

    void setResignBehavior(int resignBehavior, bool autoHandle);
    int resignBehavior() const { return _resignBehavior; }
    void applicationWillResignActive();
    void applicationDidBecomeActive();

    void audioSessionInterrupted();
    void audioSessionResumed();
    void beginInterruption() override { audioSessionInterrupted(); }
    void endInterruption() override { audioSessionResumed(); }
    // Runs on each kCDN_BadAlContext notification, from init until destruction.
    void badAlContextHandler();

    void cdAudioSourceDidFinishPlaying(CDLongAudioSource* audioSource) override;

private:
    CDAudioManager() = default;
    ~CDAudioManager() override;
    bool init(int mode);
    void reinitializeLater();

    CDSoundEngine* _soundEngine = nullptr;
    // Points at _audioSourceChannels[0], so it is valid exactly as long as that list is filled.
    CDLongAudioSource* _backgroundMusic = nullptr;
    std::vector<CDLongAudioSource*> _audioSourceChannels;
    // What the mode chose, which differs from the session's own category while the app is
    // resigned.
    std::string _audioSessionCategory;
    int _mode = kAMM_FxPlusMusicIfNoOtherAudio;
    std::function<void()> _backgroundMusicCompletionListener;
    bool _willPlayBackgroundMusic = false;
    bool _mute = false;
    // Independent of _interrupted: resigning concerns the channels and the category, an
    // interruption the session's activity and the OpenAL context.
    bool _resigned = false;
    bool _interrupted = false;
    bool _audioSessionActive = false;
    bool _enabled = true;
    // Set at the first setResignBehavior with autoHandle and not reset before the next init.
    bool _isObservingAppEvents = false;
    int _resignBehavior = kAMRBDoNothing;
};

} // namespace talp
