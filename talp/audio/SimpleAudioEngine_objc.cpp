/*
 * Plays background music through the audio manager and short effects through its sound engine,
 * with a buffer manager turning effect files into buffer ids. A single shared instance is made on
 * first use and destroyed by end, both under one lock that guards the pointer only, not the
 * playback calls. An effect goes from file path to buffer id to playSound, and the id that comes
 * back is the one to hand to pauseEffect, resumeEffect and stopEffect. Music calls need the audio
 * manager to exist.
 */
#include "talp/audio/SimpleAudioEngine_objc.h"

#include "talp/audio/CDAudioManager.h"
#include "talp/audio/CDBufferManager.h"
#include "talp/audio/CDSoundEngine.h"
#include "talp/audio/CDSoundSource.h"

#include <mutex>
#include <new>

namespace talp {

namespace {

// Not recursive, and held while the constructor or destructor runs, so neither may call
// sharedEngine, sharedEngineIfExists or end, directly or through the managers.
std::mutex s_engineLock;
SimpleAudioEngine* s_sharedEngine = nullptr;

} // namespace

SimpleAudioEngine* SimpleAudioEngine::sharedEngine()
{
    std::lock_guard<std::mutex> lock(s_engineLock);
    if (!s_sharedEngine) s_sharedEngine = new (std::nothrow) SimpleAudioEngine();
    return s_sharedEngine;
}

SimpleAudioEngine* SimpleAudioEngine::sharedEngineIfExists()
{
    std::lock_guard<std::mutex> lock(s_engineLock);
    // Null when there is no engine; unlike sharedEngine, asking here does not create one.
    return s_sharedEngine;
}

void SimpleAudioEngine::end()
{
    std::lock_guard<std::mutex> lock(s_engineLock);
    delete s_sharedEngine;
    s_sharedEngine = nullptr;
}

SimpleAudioEngine::SimpleAudioEngine()
{
    _audioManager = CDAudioManager::sharedManager();
    // Has to be fetched before the next line, because the buffer manager takes the sound engine as
    // its argument.
    _soundEngine = _audioManager ? _audioManager->soundEngine() : nullptr;
    _bufferManager = new (std::nothrow) CDBufferManager(_soundEngine);
}

SimpleAudioEngine::~SimpleAudioEngine()
{
    _audioManager = nullptr;
    // The buffer manager stops observing before the engine it refers to goes.
    delete _bufferManager;
    _bufferManager = nullptr;
    // Ends the manager through its own static function, as the constructor obtained it but did not
    // allocate it.
    CDAudioManager::end();
    _soundEngine = nullptr;
}

void SimpleAudioEngine::preloadBackgroundMusic(const std::string& filePath)
{
    _audioManager->preloadBackgroundMusic(filePath);
}

// Music started without a loop argument repeats.
void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath)
{
    _audioManager->playBackgroundMusic(filePath, true);
}

void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath, bool loop)
{
    _audioManager->playBackgroundMusic(filePath, loop);
}

void SimpleAudioEngine::stopBackgroundMusic()
{
    _audioManager->stopBackgroundMusic();
}

void SimpleAudioEngine::pauseBackgroundMusic()
{
    _audioManager->pauseBackgroundMusic();
}

void SimpleAudioEngine::resumeBackgroundMusic()
{
    _audioManager->resumeBackgroundMusic();
}

void SimpleAudioEngine::rewindBackgroundMusic()
{
    _audioManager->rewindBackgroundMusic();
}

bool SimpleAudioEngine::isBackgroundMusicPlaying()
{
    return _audioManager->isBackgroundMusicPlaying();
}

bool SimpleAudioEngine::willPlayBackgroundMusic()
{
    return _audioManager->willPlayBackgroundMusic();
}

float SimpleAudioEngine::backgroundMusicVolume()
{
    return _audioManager->backgroundMusic()->volume();
}

void SimpleAudioEngine::setBackgroundMusicVolume(float volume)
{
    _audioManager->backgroundMusic()->setVolume(volume);
}

float SimpleAudioEngine::effectsVolume()
{
    // 0 stands for a missing sound engine as well as for a gain of zero.
    return _soundEngine ? _soundEngine->masterGain() : 0.0f;
}

void SimpleAudioEngine::setEffectsVolume(float volume)
{
    if (_soundEngine) _soundEngine->setMasterGain(volume);
}

uint32_t SimpleAudioEngine::playEffect(const std::string& filePath, bool loop)
{
    // The values 1, 0 and 1 match the default pitch, pan and gain of the public playEffect.
    return playEffect(filePath, loop, 1.0f, 0.0f, 1.0f);
}

uint32_t SimpleAudioEngine::playEffect(const std::string& filePath, bool loop, float pitch, float pan, float gain)
{
    // This id names the loaded buffer, not the playing sound. -1 covers both a file that gives no
    // buffer and a missing buffer manager.
    int soundId = _bufferManager ? _bufferManager->bufferForFile(filePath, true) : -1;
    if (soundId == -1) return kCDSoundMuted;
    // Source group 0 is the same one soundSourceForFile uses.
    return _soundEngine->playSound(soundId, 0, pitch, pan, gain, loop);
}

void SimpleAudioEngine::pauseEffect(uint32_t soundId)
{
    if (_soundEngine) _soundEngine->pauseSound(soundId);
}

void SimpleAudioEngine::pauseAllEffects()
{
    if (_soundEngine) _soundEngine->pauseAllSounds();
}

void SimpleAudioEngine::resumeEffect(uint32_t soundId)
{
    if (_soundEngine) _soundEngine->resumeSound(soundId);
}

void SimpleAudioEngine::resumeAllEffects()
{
    if (_soundEngine) _soundEngine->resumeAllSounds();
}

void SimpleAudioEngine::stopEffect(uint32_t soundId)
{
    if (_soundEngine) _soundEngine->stopSound(soundId);
}

void SimpleAudioEngine::stopAllEffects()
{
    if (_soundEngine) _soundEngine->stopAllSounds();
}

void SimpleAudioEngine::preloadEffect(const std::string& filePath)
{
    // Requests the buffer exactly as playEffect does and drops the id, so nothing plays and a
    // result of -1 is ignored.
    if (_bufferManager) _bufferManager->bufferForFile(filePath, true);
}

void SimpleAudioEngine::unloadEffect(const std::string& filePath)
{
    if (_bufferManager) _bufferManager->releaseBufferForFile(filePath);
}

CDSoundSource* SimpleAudioEngine::soundSourceForFile(const std::string& filePath)
{
    int soundId = _bufferManager ? _bufferManager->bufferForFile(filePath, true) : -1;
    if (soundId == -1) return nullptr;
    return _soundEngine->soundSourceForSound(soundId, 0);
}

void SimpleAudioEngine::setMute(bool muteValue)
{
    // A repeated value stops here, so the audio manager hears of changes only. _mute starts false,
    // so a first setMute(false) is not forwarded.
    if (muteValue == _mute) return;
    _mute = muteValue;
    _audioManager->setMute(muteValue);
}

void SimpleAudioEngine::setEnabled(bool enabledValue)
{
    // Works like setMute, but _enabled starts true, so it is a first setEnabled(true) that ends
    // here.
    if (enabledValue == _enabled) return;
    _enabled = enabledValue;
    _audioManager->setEnabled(enabledValue);
}

} // namespace talp
