// A component that gives its node the simple audio engine's operations; read from a scene it
// preloads its sound and, for background music, starts it.
#pragma once

#include <string>

#include "talp/foundation/Macros.h"
#include "talp/scene/Component.h"

namespace studio {

class ComAudio : public talp::Component
{
public:
    TP_CREATE_FUNC(ComAudio);
    static talp::Ref* createInstance();
    static void end();

    ~ComAudio() override;

    bool init() override;
    void onEnter() override;
    // The engine is process-wide: leaving stops the music and every effect, also others'.
    void onExit() override;
    bool isEnabled() const override;
    void setEnabled(bool b) override;
    bool serialize(void* r) override;

    void preloadBackgroundMusic(const char* pszFilePath);
    void playBackgroundMusic(const char* pszFilePath, bool bLoop);
    void playBackgroundMusic(const char* pszFilePath);
    void playBackgroundMusic();
    void stopBackgroundMusic(bool bReleaseData);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool willPlayBackgroundMusic();
    bool isBackgroundMusicPlaying();
    float getBackgroundMusicVolume();
    void setBackgroundMusicVolume(float volume);
    float getEffectsVolume();
    void setEffectsVolume(float volume);
    unsigned int playEffect(const char* pszFilePath, bool bLoop);
    unsigned int playEffect(const char* pszFilePath);
    unsigned int playEffect();
    void pauseEffect(unsigned int nSoundId);
    void pauseAllEffects();
    void resumeEffect(unsigned int nSoundId);
    void resumeAllEffects();
    void stopEffect(unsigned int nSoundId);
    void stopAllEffects();
    void preloadEffect(const char* pszFilePath);
    void unloadEffect(const char* pszFilePath);
    void setFile(const char* pszFilePath);
    const char* getFile();
    void setLoop(bool bLoop);
    bool isLoop();

protected:
    ComAudio();

private:
    std::string _filePath;
    bool _loop = false;
};

} // namespace studio
