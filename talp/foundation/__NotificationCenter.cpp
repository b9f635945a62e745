/*
 * Holds one shared registry, created on first use, whose array of observers is itself created on
 * the first addObserver. Lookup walks that array in order of insertion, so the earliest observer
 * of a name wins.
 */
#include "talp/foundation/__NotificationCenter.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/__Array.h"

#include <new>

namespace talp {

namespace {
__NotificationCenter* s_sharedCenter = nullptr;
}

__NotificationObserver* __NotificationObserver::create(const std::string& name, int handler)
{
    auto* ret = new (std::nothrow) __NotificationObserver(name, handler);
    if (ret) ret->autorelease();
    return ret;
}

__NotificationCenter* __NotificationCenter::getInstance()
{
    if (s_sharedCenter == nullptr) s_sharedCenter = new (std::nothrow) __NotificationCenter();
    return s_sharedCenter;
}

void __NotificationCenter::destroyInstance()
{
    if (s_sharedCenter != nullptr) {
        // Gives back the reference from creation; a later getInstance() builds a new, empty
        // center.
        s_sharedCenter->release();
        s_sharedCenter = nullptr;
    }
}

__NotificationCenter::~__NotificationCenter()
{
    if (_observers != nullptr) _observers->release();
}

void __NotificationCenter::addObserver(__NotificationObserver* observer)
{
    if (observer == nullptr) {
        logError("__NotificationCenter::addObserver: null observer");
        return;
    }
    if (_observers == nullptr) {
        _observers = __Array::createWithCapacity(3);
        if (_observers == nullptr) return;
        // The array arrives autoreleased, so without this retain the pool would free it while
        // _observers still points to it. The destructor releases it.
        _observers->retain();
    }
    _observers->addObject(observer);
}

void __NotificationCenter::removeAllObservers()
{
    if (_observers != nullptr) _observers->removeAllObjects();
}

int __NotificationCenter::findHandlerByName(const std::string& name) const
{
    if (name.empty() || _observers == nullptr) return 0;
    for (Ref* obj : *_observers) {
        if (obj == nullptr) break;
        auto* observer = static_cast<__NotificationObserver*>(obj);
        // An observer whose handler is 0 also ends the search, hiding later ones of the same name.
        if (observer->getName() == name) return observer->getHandler();
    }
    return 0;
}

} // namespace talp
