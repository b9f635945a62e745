/*
 * Keeps a mutex-guarded list of handlers filed by name and owner, and runs those that match a
 * posted name on the posting thread. A post first notes the serials of the matching observers,
 * then fetches each handler by serial just before its turn.
 */
#include "talp/audio/AudioNotificationCenter.h"

#include <algorithm>

namespace talp {

AudioNotificationCenter* AudioNotificationCenter::getInstance()
{
    static AudioNotificationCenter center;
    return &center;
}

void AudioNotificationCenter::addObserver(const std::string& name, const void* owner, std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto& o : _observers) {
        if (o.owner == owner && o.name == name) {
            // The serial stays the same, so a post under way that has not reached this observer
            // runs the new handler.
            o.handler = std::move(handler);
            return;
        }
    }
    _observers.push_back({name, owner, std::move(handler), ++_serial});
}

void AudioNotificationCenter::removeObserver(const void* owner)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _observers.erase(
        std::remove_if(_observers.begin(), _observers.end(), [owner](const Observer& o) { return o.owner == owner; }),
        _observers.end());
}

void AudioNotificationCenter::removeObserver(const void* owner, const std::string& name)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _observers.erase(std::remove_if(_observers.begin(), _observers.end(),
                                    [&](const Observer& o) { return o.owner == owner && o.name == name; }),
                     _observers.end());
}

void AudioNotificationCenter::postNotification(const std::string& name)
{
    // Handlers may add or remove observers, so each is looked up again before it runs.
    std::vector<unsigned> serials;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (auto& o : _observers)
            if (o.name == name) serials.push_back(o.serial);
    }
    for (unsigned serial : serials) {
        std::function<void()> handler;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            auto it = std::find_if(_observers.begin(), _observers.end(),
                                   [serial](const Observer& o) { return o.serial == serial; });
            // Removed since the serials were noted. An observer added meanwhile has a new serial
            // and waits for the next post.
            if (it == _observers.end()) continue;
            handler = it->handler;
        }
        // Runs on a copy with the mutex released; the mutex is not recursive, so a handler calling
        // addObserver would otherwise deadlock.
        handler();
    }
}

} // namespace talp
