// Platform side of the simple audio engine: one background music track on the audio
// manager's music channel and short effects on its sound engine, source group 0.
#pragma once

#include <cstdint>
#include <string>

namespace talp {

// Forward declarations suffice because the class holds only pointers to these types; their headers
// stay out of the files that include this one.
class CDAudioManager;
class CDBufferManager;
class CDSoundEngine;
class CDSoundSource;

// Constructor and destructor are private, so the static functions control the lifetime of the
// single instance. Pointers from sharedEngine are dead after end.
class SimpleAudioEngine
{
public:
    static SimpleAudioEngine* sharedEngine();
    static SimpleAudioEngine* sharedEngineIfExists();
    static void end();

    void preloadBackgroundMusic(const std::string& filePath);
    void playBackgroundMusic(const std::string& filePath);
    void playBackgroundMusic(const std::string& filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying();
    bool willPlayBackgroundMusic();

    float backgroundMusicVolume();
    void setBackgroundMusicVolume(float volume);
    float effectsVolume();
    void setEffectsVolume(float volume);

    uint32_t playEffect(const std::string& filePath, bool loop);
    // Returns the id of the playing sound, or kCDSoundMuted when the file yields no buffer.
    uint32_t playEffect(const std::string& filePath, bool loop, float pitch, float pan, float gain);
    void pauseEffect(uint32_t soundId);
    void pauseAllEffects();
    void resumeEffect(uint32_t soundId);
    void resumeAllEffects();
    void stopEffect(uint32_t soundId);
    void stopAllEffects();
    void preloadEffect(const std::string& filePath);
    void unloadEffect(const std::string& filePath);
    // Autoreleased, or null when the file cannot be loaded.
    CDSoundSource* soundSourceForFile(const std::string& filePath);

    // Reads the last value set through this class, without asking the audio manager.
    bool mute() const { return _mute; }
    void setMute(bool muteValue);
    bool enabled() const { return _enabled; }
    void setEnabled(bool enabledValue);

    // Stays owned by the engine, so callers must not delete it. Null if its allocation failed.
    CDBufferManager* bufferManager() const { return _bufferManager; }

private:
    SimpleAudioEngine();
    ~SimpleAudioEngine();

    // The starting values of these two flags decide which first call of setMute or setEnabled
    // counts as no change.
    bool _mute = false;
    bool _enabled = true;
    // Not deleted directly; the destructor ends it through CDAudioManager::end.
    CDAudioManager* _audioManager = nullptr;
    // Obtained from _audioManager, and null when there is no manager.
    CDSoundEngine* _soundEngine = nullptr;
    // The one member this class allocates and deletes itself.
    CDBufferManager* _bufferManager = nullptr;
};

} // namespace talp
