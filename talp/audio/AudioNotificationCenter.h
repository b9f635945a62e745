// Named notifications of the audio layer ("kCDN_OpenALReinitialized", the
// application activity names, ...): observers are called at once on the thread
// that posts.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace talp {

class AudioNotificationCenter
{
public:
    static AudioNotificationCenter* getInstance();

    // One observer per (name, owner) pair; a second registration replaces the first.
    void addObserver(const std::string& name, const void* owner, std::function<void()> handler);
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, const std::string& name);
    void postNotification(const std::string& name);

private:
    struct Observer
    {
        std::string name;
        const void* owner;
        std::function<void()> handler;
        unsigned serial;
    };

    std::mutex _mutex;
    std::vector<Observer> _observers;
    unsigned _serial = 0;
};

} // namespace talp
