/*
 * Hands out sound ids by file path: a known path gets its existing id, while a new one takes a
 * freed or fresh id and is loaded into it through the engine. When the engine announces that
 * OpenAL was rebuilt, the mappings are dropped and numbering restarts at 0.
 */
#include "talp/audio/CDBufferManager.h"

#include "talp/audio/AudioNotificationCenter.h"
#include "talp/audio/CDSoundEngine.h"

namespace talp {

CDBufferManager::CDBufferManager(CDSoundEngine* theSoundEngine) : _soundEngine(theSoundEngine)
{
    _loadedBuffers.reserve(64);
    AudioNotificationCenter::getInstance()->addObserver(kCDN_OpenALReinitialized, this,
                                                        [this]() { handleOpenALReinitialized(); });
}

CDBufferManager::~CDBufferManager()
{
    // The observer captures this, so it has to go before the manager does.
    AudioNotificationCenter::getInstance()->removeObserver(this);
}

int CDBufferManager::bufferForFile(const std::string& filePath, bool create)
{
    auto it = _loadedBuffers.find(filePath);
    if (it != _loadedBuffers.end()) return it->second;
    if (!create || !_soundEngine) return -1;
    int soundId;
    if (!_freedBuffers.empty()) {
        soundId = _freedBuffers.back();
        _freedBuffers.pop_back();
    } else {
        soundId = _nextBufferId++;
    }
    if (!_soundEngine->loadBuffer(soundId, filePath)) {
        // A failed load gives the id back for the next file.
        _freedBuffers.push_back(soundId);
        return -1;
    }
    _loadedBuffers[filePath] = soundId;
    return soundId;
}

void CDBufferManager::releaseBufferForFile(const std::string& filePath)
{
    int soundId = bufferForFile(filePath, false);
    if (soundId == -1) return;
    _soundEngine->unloadBuffer(soundId);
    _loadedBuffers.erase(filePath);
    _freedBuffers.push_back(soundId);
}

void CDBufferManager::handleOpenALReinitialized()
{
    _loadedBuffers.clear();
    _freedBuffers.clear();
    _nextBufferId = 0;
}

} // namespace talp
