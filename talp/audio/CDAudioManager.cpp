/*
 * Owns the effects engine and the long-audio channels, and steers them through app and session
 * events. The shared manager is created on first use, directly or on a starter thread, under one
 * class lock; end joins that thread and releases the manager. Setting a mode picks the session
 * category and decides whether music may play, and the play and resume calls obey that decision.
 * Resigning stops channels and may mark them for replay, and becoming active applies the mode
 * again before replaying. An interruption detaches the OpenAL context, and its end reactivates the
 * session and schedules a rebuild on a later frame.
 */
#include "talp/audio/CDAudioManager.h"

#include "talp/audio/AudioNotificationCenter.h"
#include "talp/audio/CDSoundEngine.h"
#include "talp/foundation/FrameTicks.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ThreadStart.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <chrono>
#include <mutex>
#include <new>
#include <thread>

namespace talp {

const char* const kCDN_AudioManagerInitialised = "kCDN_AudioManagerInitialised";
const char* const UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
const char* const UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
const char* const UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

namespace {

// Recursive because initAsynchronously calls sharedManager while holding it when no thread can be
// started.
std::recursive_mutex s_classLock;
CDAudioManager* s_sharedManager = nullptr;
int s_configuredMode = kAMM_FxPlusMusicIfNoOtherAudio;
bool s_configured = false;
int s_sharedManagerState = kAMStateUninitialised;
// Can be assigned to only while not joinable. The state check in initAsynchronously ensures this,
// since only end sets the state back to uninitialised, after joining.
std::thread s_asynchInitialiser;

} // namespace

CDAudioManager* CDAudioManager::sharedManager()
{
    bool created = false;
    {
        // Held through the whole of init, so a second caller waits for the finished manager
        // instead of making another.
        std::lock_guard<std::recursive_mutex> lock(s_classLock);
        if (!s_sharedManager) {
            auto* manager = new (std::nothrow) CDAudioManager();
            if (!manager) return nullptr;
            manager->init(s_configured ? s_configuredMode : kAMM_FxPlusMusicIfNoOtherAudio);
            s_sharedManager = manager;
            s_sharedManagerState = kAMStateInitialised;
            created = true;
        }
    }
    // Posted after this function's lock is released, and on the creating thread, which is the
    // starter thread after initAsynchronously.
    if (created) AudioNotificationCenter::getInstance()->postNotification(kCDN_AudioManagerInitialised);
    return s_sharedManager;
}

CDAudioManager* CDAudioManager::sharedManagerIfExists()
{
    std::lock_guard<std::recursive_mutex> lock(s_classLock);
    return s_sharedManager;
}

int CDAudioManager::sharedManagerState()
{
    std::lock_guard<std::recursive_mutex> lock(s_classLock);
    return s_sharedManagerState;
}

void CDAudioManager::configure(int mode)
{
    // Takes effect at the next creation only; a manager that already exists keeps its mode until
    // setMode.
    std::lock_guard<std::recursive_mutex> lock(s_classLock);
    s_configuredMode = mode;
    s_configured = true;
}

void CDAudioManager::initAsynchronously(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(s_classLock);
    // A manager that exists or is being made wins: the call returns and its mode is dropped.
    if (s_sharedManagerState != kAMStateUninitialised) return;
    s_sharedManagerState = kAMStateInitialising;
    s_configuredMode = mode;
    s_configured = true;
    std::string why;
    s_asynchInitialiser = talp::tryStartThread(&why, []() { CDAudioManager::sharedManager(); });
    if (!s_asynchInitialiser.joinable()) {
        talp::log("CDAudioManager: no thread to start audio on (%s); it starts here", why.c_str());
        sharedManager();
    }
}

void CDAudioManager::end()
{
    // Joined before the lock is taken, because the starter thread needs that lock to finish and
    // would otherwise be waited for forever. The configured mode survives, so a later
    // sharedManager uses it again.
    if (s_asynchInitialiser.joinable()) s_asynchInitialiser.join();
    std::lock_guard<std::recursive_mutex> lock(s_classLock);
    if (s_sharedManager) {
        s_sharedManager->release();
        s_sharedManager = nullptr;
    }
    s_sharedManagerState = kAMStateUninitialised;
}

bool CDAudioManager::init(int mode)
{
    AudioSession::getInstance()->setDelegate(this);
    _mode = mode;
    _backgroundMusicCompletionListener = nullptr;
    _enabled = true;
    _mute = false;
    _resigned = false;
    _interrupted = false;
    _audioSessionActive = false;
    _isObservingAppEvents = false;
    // The category is set before the sound engine is created below.
    setMode(mode);

    _soundEngine = CDSoundEngine::create();
    if (_soundEngine) _soundEngine->retain();
    for (int i = 0; i < 2; ++i) {
        CDLongAudioSource* channel = CDLongAudioSource::create();
        channel->retain();
        channel->setBackgroundMusic(i == 0);
        _audioSourceChannels.push_back(channel);
    }
    _backgroundMusic = _audioSourceChannels[0];
    // Only channel 0 reports to the manager, so the completion listener hears about background
    // music and not about the other channel.
    _backgroundMusic->setDelegate(this);
    AudioNotificationCenter::getInstance()->addObserver(kCDN_BadAlContext, this, [this]() { badAlContextHandler(); });
    return true;
}

CDAudioManager::~CDAudioManager()
{
    if (_backgroundMusic) _backgroundMusic->stop();
    // The pending tick and the observers capture this, so they are dropped before the members they
    // use go away.
    FrameTicks::remove(this);
    AudioNotificationCenter::getInstance()->removeObserver(this);
    if (_soundEngine) _soundEngine->release();
    _soundEngine = nullptr;
    AudioSession* session = AudioSession::getInstance();
    // The delegate is cleared only if it is still this manager, so that one set later by someone
    // else stays.
    if (session->getDelegate() == this) session->setDelegate(nullptr);
    audioSessionSetActive(false);
    // Releases the references taken in init. _backgroundMusic points at the first channel and has
    // no reference of its own to release.
    for (auto* channel : _audioSourceChannels)
        channel->release();
    _audioSourceChannels.clear();
    _backgroundMusic = nullptr;
}

void CDAudioManager::setMode(int mode)
{
    _mode = mode;
    switch (mode) {
    case kAMM_FxOnly:
        _audioSessionCategory = AudioSession::CategoryAmbient;
        _willPlayBackgroundMusic = false;
        break;
    case kAMM_FxPlusMusic:
        _audioSessionCategory = AudioSession::CategorySoloAmbient;
        _willPlayBackgroundMusic = true;
        break;
    case kAMM_MediaPlayback:
        _audioSessionCategory = AudioSession::CategoryPlayback;
        _willPlayBackgroundMusic = true;
        break;
    case kAMM_PlayAndRecord:
        _audioSessionCategory = AudioSession::CategoryPlayAndRecord;
        _willPlayBackgroundMusic = true;
        break;
    // Handles kAMM_FxPlusMusicIfNoOtherAudio and unknown values. The choice reflects this moment:
    // with other audio playing it is Ambient without music, otherwise SoloAmbient with music.
    // Calling setMode again with the same mode can therefore give another result.
    default:
        if (isOtherAudioPlaying()) {
            _audioSessionCategory = AudioSession::CategoryAmbient;
            _willPlayBackgroundMusic = false;
        } else {
            _audioSessionCategory = AudioSession::CategorySoloAmbient;
            _willPlayBackgroundMusic = true;
        }
        break;
    }
    audioSessionSetCategory(_audioSessionCategory);
}

bool CDAudioManager::audioSessionSetCategory(const std::string& category)
{
    return AudioSession::getInstance()->setCategory(category);
}

bool CDAudioManager::audioSessionSetActive(bool active)
{
    // A refused change leaves _audioSessionActive at its last accepted value.
    if (!AudioSession::getInstance()->setActive(active)) return false;
    _audioSessionActive = active;
    return true;
}

bool CDAudioManager::isOtherAudioPlaying() const
{
    return AudioSession::getInstance()->isOtherAudioPlaying();
}

bool CDAudioManager::isDeviceMuted() const
{
    // An empty route means that there is no output to play on.
    return AudioSession::getInstance()->getAudioRoute().empty();
}

void CDAudioManager::setMute(bool muteValue)
{
    // Channels are told only on a change, so one muted separately keeps its value when the
    // manager's is set again unchanged.
    if (muteValue == _mute) return;
    _mute = muteValue;
    if (_soundEngine) _soundEngine->setMute(muteValue);
    for (auto* channel : _audioSourceChannels)
        channel->setMute(muteValue);
}

void CDAudioManager::setEnabled(bool enabledValue)
{
    if (enabledValue == _enabled) return;
    _enabled = enabledValue;
    if (_soundEngine) _soundEngine->setEnabled(enabledValue);
    for (auto* channel : _audioSourceChannels)
        channel->setEnabled(enabledValue);
}

CDLongAudioSource* CDAudioManager::audioSourceForChannel(int channel)
{
    if (channel < 0 || channel >= static_cast<int>(_audioSourceChannels.size())) return nullptr;
    return _audioSourceChannels[channel];
}

CDLongAudioSource* CDAudioManager::audioSourceLoad(const std::string& filePath, int channel)
{
    CDLongAudioSource* source = audioSourceForChannel(channel);
    // The source is returned whatever the load did; null means only that the channel number is out
    // of range.
    if (source) source->load(filePath);
    return source;
}

void CDAudioManager::preloadBackgroundMusic(const std::string& filePath)
{
    _backgroundMusic->load(filePath);
}

void CDAudioManager::playBackgroundMusic(const std::string& filePath, bool loop)
{
    _backgroundMusic->load(filePath);
    _backgroundMusic->setNumberOfLoops(loop ? -1 : 0);
    // When muted, or in a mode without music, the file is still loaded and its loop count set, but
    // it is not started.
    if (_willPlayBackgroundMusic && !_mute) _backgroundMusic->play();
}

void CDAudioManager::stopBackgroundMusic()
{
    _backgroundMusic->stop();
}

void CDAudioManager::pauseBackgroundMusic()
{
    _backgroundMusic->pause();
}

void CDAudioManager::rewindBackgroundMusic()
{
    _backgroundMusic->rewind();
}

void CDAudioManager::resumeBackgroundMusic()
{
    // Only a paused track resumes; one that was stopped or never started needs
    // playBackgroundMusic.
    if (!_willPlayBackgroundMusic || _mute || !_backgroundMusic->paused()) return;
    _backgroundMusic->resume();
}

bool CDAudioManager::isBackgroundMusicPlaying() const
{
    return _backgroundMusic->isPlaying();
}

void CDAudioManager::setBackgroundMusicCompletionListener(std::function<void()> listener)
{
    _backgroundMusicCompletionListener = std::move(listener);
}

void CDAudioManager::cdAudioSourceDidFinishPlaying(CDLongAudioSource*)
{
    // A copy: the listener may replace itself or end the engine, which would free the one running.
    std::function<void()> listener = _backgroundMusicCompletionListener;
    if (listener) listener();
}

void CDAudioManager::setResignBehavior(int resignBehavior, bool autoHandle)
{
    // The observers are registered once, however often this is called. Passing false later leaves
    // them in place and changes just the behaviour.
    if (autoHandle && !_isObservingAppEvents) {
        auto* center = AudioNotificationCenter::getInstance();
        center->addObserver(UIApplicationWillResignActiveNotification, this,
                            [this]() { applicationWillResignActive(); });
        center->addObserver(UIApplicationDidBecomeActiveNotification, this, [this]() { applicationDidBecomeActive(); });
        center->addObserver(UIApplicationWillTerminateNotification, this, [this]() { stopBackgroundMusic(); });
        _isObservingAppEvents = true;
    }
    _resignBehavior = resignBehavior;
}

void CDAudioManager::applicationWillResignActive()
{
    _resigned = true;
    // Changes the session alone; _audioSessionCategory keeps the mode's choice, and setMode brings
    // it back on return.
    audioSessionSetCategory(AudioSession::CategoryAmbient);
    switch (_resignBehavior) {
    case kAMRBStopPlay:
        // Positions are noted before anything is stopped. With channel 0 playing at 12.5 s and
        // channel 1 idle, channel 0 is marked with 12.5; channel 1 has its mark cleared so that an
        // older one cannot start it later.
        for (auto* channel : _audioSourceChannels) {
            if (channel->isPlaying()) {
                channel->setSystemPaused(true);
                channel->setSystemPauseLocation(channel->audioSourcePlayer()->getCurrentTime());
            } else {
                channel->setSystemPaused(false);
            }
        }
        for (auto* channel : _audioSourceChannels)
            channel->stop();
        break;
    case kAMRBStop:
        for (auto* channel : _audioSourceChannels)
            channel->stop();
        break;
    default:
        break;
    }
}

void CDAudioManager::applicationDidBecomeActive()
{
    if (!_resigned) return;
    _resigned = false;
    // Has to precede the test below, as it decides _willPlayBackgroundMusic afresh: in
    // kAMM_FxPlusMusicIfNoOtherAudio, other audio started meanwhile prevents the replay, for both
    // channels.
    setMode(_mode);
    if (_resignBehavior == kAMRBStopPlay && _willPlayBackgroundMusic) {
        for (auto* channel : _audioSourceChannels) {
            if (channel->systemPaused()) {
                if (channel->audioSourcePlayer())
                    channel->audioSourcePlayer()->setCurrentTime(channel->systemPauseLocation());
                channel->play();
                channel->setSystemPaused(false);
            }
        }
    }
}

void CDAudioManager::audioSessionInterrupted()
{
    log("[CDAudioManager] audioSessionInterrupted called: _interrupted=%d", _interrupted ? 1 : 0);
    // A repeated report is ignored until audioSessionResumed clears the flag.
    if (_interrupted) return;
    log("[CDAudioManager] Audio session interrupted");
    _interrupted = true;
    audioSessionSetActive(false);
    if (alcGetCurrentContext()) {
        alcMakeContextCurrent(nullptr);
        alGetError();
    }
}

void CDAudioManager::audioSessionResumed()
{
    if (!_interrupted) return;
    _interrupted = false;
    bool active = audioSessionSetActive(true);
    // One try plus up to ten retries, half a second apart, blocks the calling thread for at most
    // about 5 s of sleep. If the first three activations fail, the third retry succeeds after 1.5
    // s.
    for (int retry = 0; !active && retry < 10; ++retry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        active = audioSessionSetActive(true);
    }
    // One re-initialisation waiting at a time, 0.15 s of frame time later.
    if (_soundEngine && !FrameTicks::has(this)) FrameTicks::after(this, 0.15f, [this] { reinitializeLater(); });
}

void CDAudioManager::reinitializeLater()
{
    if (_soundEngine) _soundEngine->reinitializeOpenAL();
}

void CDAudioManager::badAlContextHandler()
{
    // Both conditions are needed: a bad context outside an interruption is left alone. Once this
    // has resumed the session, a later endInterruption finds _interrupted false and returns.
    if (_interrupted && !alcGetCurrentContext()) audioSessionResumed();
}

} // namespace talp
