/*
 * Sets up the two kinds of touch listener. Both give the base a null callback, so getCallback
 * returns an empty function and the public callables carry the behaviour. They differ in what they
 * need before registration, and only the one-by-one kind holds claimed touches and a swallow flag.
 */
#include "talp/scene/EventListenerTouch.h"

#include <new>

namespace talp {

const std::string EventListenerTouchOneByOne::LISTENER_ID = "__tp_touch_one_by_one";
const std::string EventListenerTouchAllAtOnce::LISTENER_ID = "__tp_touch_all_at_once";

EventListenerTouchOneByOne::EventListenerTouchOneByOne() = default;
EventListenerTouchOneByOne::~EventListenerTouchOneByOne() = default;

bool EventListenerTouchOneByOne::init()
{
    // The dispatcher calls the touch callbacks itself.
    return EventListener::init(Type::TOUCH_ONE_BY_ONE, LISTENER_ID, nullptr);
}

bool EventListenerTouchOneByOne::checkAvailable()
{
    // The began callable is required: a listener with only onTouchMoved set is refused.
    return static_cast<bool>(onTouchBegan);
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::clone()
{
    auto* ret = create();
    if (!ret) return nullptr;
    ret->onTouchBegan = onTouchBegan;
    ret->onTouchMoved = onTouchMoved;
    ret->onTouchEnded = onTouchEnded;
    ret->onTouchCancelled = onTouchCancelled;
    // Copies the pointers held now, so a clone made in mid-touch starts with the same claims;
    // later changes to either list stay separate.
    ret->_claimedTouches = _claimedTouches;
    ret->_needSwallow = _needSwallow;
    return ret;
}

EventListenerTouchAllAtOnce::EventListenerTouchAllAtOnce() = default;
EventListenerTouchAllAtOnce::~EventListenerTouchAllAtOnce() = default;

bool EventListenerTouchAllAtOnce::init()
{
    return EventListener::init(Type::TOUCH_ALL_AT_ONCE, LISTENER_ID, nullptr);
}

bool EventListenerTouchAllAtOnce::checkAvailable()
{
    // Any one of the four is enough, unlike the one-by-one listener, which insists on its began
    // callable.
    return onTouchesBegan || onTouchesMoved || onTouchesEnded || onTouchesCancelled;
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::clone()
{
    auto* ret = create();
    if (!ret) return nullptr;
    ret->onTouchesBegan = onTouchesBegan;
    ret->onTouchesMoved = onTouchesMoved;
    ret->onTouchesEnded = onTouchesEnded;
    ret->onTouchesCancelled = onTouchesCancelled;
    return ret;
}

} // namespace talp
