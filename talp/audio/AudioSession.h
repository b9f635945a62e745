// The process's audio session: its category, whether it is active, whether other
// audio plays and the current output route. This platform keeps the state itself;
// the shell (or a test) reports other audio, route changes and interruptions.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace talp {

class AudioSessionDelegate
{
public:
    virtual ~AudioSessionDelegate() = default;
    virtual void beginInterruption() = 0;
    virtual void endInterruption() = 0;
};

class AudioSession
{
public:
    static const char* const CategoryAmbient;
    static const char* const CategorySoloAmbient;
    static const char* const CategoryPlayback;
    static const char* const CategoryPlayAndRecord;

    static AudioSession* getInstance();

    bool setCategory(const std::string& category);
    const std::string& getCategory() const { return _category; }
    bool setActive(bool active);
    bool isActive() const { return _active; }

    void setDelegate(AudioSessionDelegate* delegate) { _delegate = delegate; }
    AudioSessionDelegate* getDelegate() const { return _delegate; }

    bool isOtherAudioPlaying() const { return _otherAudioPlaying; }
    // "" when there is no output route.
    const std::string& getAudioRoute() const { return _route; }

    // Microphone consent. Linux asks no one: granted unless the shell (or a test) says
    // otherwise; a request answers at once with the consent set for requests.
    enum class RecordPermission
    {
        Undetermined,
        Denied,
        Granted,
    };
    RecordPermission getRecordPermission() const { return _recordPermission; }
    void requestRecordPermission(const std::function<void(bool granted)>& answer);
    void setRecordPermission(RecordPermission permission) { _recordPermission = permission; }
    void setRecordPermissionAnswer(bool grant) { _grantOnRequest = grant; }

    // Route changes are told to every observer, with the new route.
    void addRouteChangeObserver(const std::function<void(const std::string& route)>& observer);
    // Interruptions are told to the delegate and then to every observer.
    void addInterruptionObserver(const std::function<void(bool began)>& observer);
    void overrideOutputToSpeaker() { _route = "Speaker"; }

    // Reports from the platform shell.
    void setOtherAudioPlaying(bool playing) { _otherAudioPlaying = playing; }
    void setAudioRoute(const std::string& route);
    // The next `count` activations fail (the device is held by another client).
    void failNextActivations(int count) { _failingActivations = count; }
    void beginInterruption();
    void endInterruption();

private:
    AudioSession() = default;

    std::string _category;
    std::string _route = "Speaker";
    bool _active = false;
    bool _otherAudioPlaying = false;
    int _failingActivations = 0;
    RecordPermission _recordPermission = RecordPermission::Granted;
    bool _grantOnRequest = true;
    std::vector<std::function<void(const std::string&)>> _routeObservers;
    std::vector<std::function<void(bool)>> _interruptionObservers;
    AudioSessionDelegate* _delegate = nullptr;
};

} // namespace talp
