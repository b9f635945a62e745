// Registry of named observers of the older notification interface; the script
// engine looks up the script handler registered for a posted name here.
#pragma once

#include "talp/foundation/Ref.h"

#include <string>

namespace talp {

class __Array;

class __NotificationObserver : public Ref
{
public:
    // `handler` is a script handler id, 0 for none.
    static __NotificationObserver* create(const std::string& name, int handler);

    const std::string& getName() const { return _name; }
    int getHandler() const { return _handler; }

private:
    __NotificationObserver(const std::string& name, int handler) : _name(name), _handler(handler) {}

    std::string _name;
    int _handler;
};

class __NotificationCenter : public Ref
{
public:
    static __NotificationCenter* getInstance();
    static void destroyInstance();

    ~__NotificationCenter() override;

    void addObserver(__NotificationObserver* observer);
    void removeAllObservers();
    // Null until the first observer is added.
    __Array* getObservers() const { return _observers; }

    // Handler id of the first observer registered under exactly this name; 0 when
    // the name is empty, there are no observers or none matches.
    int findHandlerByName(const std::string& name) const;

private:
    __NotificationCenter() = default;

    __Array* _observers = nullptr;
};

} // namespace talp
