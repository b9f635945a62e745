// The audio engine: every play makes an instance with its own id, volume, loop flag
// and state; limits per engine and per profile; the work is done by one OpenAL back end.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>

namespace talp {
namespace experimental {

class AudioEngineImpl;

class AudioProfile
{
public:
    std::string name;
    // 0 means no limit.
    unsigned int maxInstances = 0;
    // Seconds; values not above 0.0001 mean none.
    double minDelay = 0.0;
};

class AudioEngine
{
public:
    enum class AudioState
    {
        ERROR = -1,
        INITIALIZING = 0,
        PLAYING = 1,
        PAUSED = 2
    };
    // The same numbers as the enumerators above, but as plain ints, the type that getState returns
    // and AudioInfo::state stores.
    static const int AudioStateInitializing = 0;
    static const int AudioStatePlaying = 1;
    static const int AudioStatePaused = 2;

    // The back end answers with it when it is not set up or has no free source. Its real ids count
    // up from 0, so test an id against this constant and not for zero.
    static const int INVALID_AUDIO_ID;
    // The back end's answer to getDuration for an id it does not hold or whose player has not
    // started.
    static const float TIME_UNKNOWN;

    static bool lazyInit();
    static void end();

    static AudioProfile* getDefaultProfile();
    static int play2d(const std::string& filePath, bool loop = false, float volume = 1.0f,
                      const AudioProfile* profile = nullptr);

    static void setLoop(int audioID, bool loop);
    static bool isLoop(int audioID);
    static void setVolume(int audioID, float volume);
    static float getVolume(int audioID);
    static void pause(int audioID);
    static void pauseAll();
    static void resume(int audioID);
    static void resumeAll();
    static void stop(int audioID);
    static void stopAll();
    static bool setCurrentTime(int audioID, float sec);
    static float getCurrentTime(int audioID);
    static float getDuration(int audioID);
    static int getState(int audioID);
    // In the back end the callback runs from the main-thread update when a sound ends by itself or
    // fails to start; its stop drops the player without calling it.
    static void setFinishCallback(int audioID, const std::function<void(int, const std::string&)>& callback);
    static int getMaxAudioInstance() { return _maxInstances; }
    static bool setMaxAudioInstance(int maxInstances);
    static void uncache(const std::string& filePath);
    static void uncacheAll();
    static AudioProfile* getProfile(int audioID);
    static AudioProfile* getProfile(const std::string& profileName);

    // Live instances (for callers that show or test the book-keeping).
    static int getPlayingAudioCount() { return static_cast<int>(_audioIDInfoMap.size()); }

protected:
    struct ProfileHelper
    {
        AudioProfile profile;
        std::list<int> audioIDs;
        double lastPlayTime = 0.0;
    };

    // state begins as initializing; the back end turns it to playing when the player has started.
    struct AudioInfo
    {
        // Not owned. The back end copies the string before it calls remove, so that the finish
        // callback still gets a path.
        const std::string* filePath = nullptr;
        ProfileHelper* profileHelper = nullptr;
        float volume = 1.0f;
        bool loop = false;
        float duration = -1.0f;
        int state = AudioStateInitializing;
    };

    static void remove(int audioID);

    static std::unordered_map<int, AudioInfo> _audioIDInfoMap;
    static std::unordered_map<std::string, std::list<int>> _audioPathIDMap;
    // An unordered_map leaves its elements in place on a rehash, so a pointer to a helper holds
    // until that entry is erased.
    static std::unordered_map<std::string, ProfileHelper> _audioPathProfileHelperMap;
    static unsigned int _maxInstances;
    static ProfileHelper* _defaultProfileHelper;
    static AudioEngineImpl* _audioEngineImpl;

    // The back end writes the state into _audioIDInfoMap, reads the path from it and calls remove.
    friend class AudioEngineImpl;
};

} // namespace experimental
} // namespace talp
