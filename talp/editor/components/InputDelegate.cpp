/*
 * Connects a class to touch, accelerometer and keyboard events through at most one listener of
 * each kind. Each setter compares its flag first, then makes and registers a listener or removes
 * the existing one, and the listener's lambdas forward to the virtual hooks. Touch mode and
 * priority are fixed into the listener when it is made, so changing either one rebuilds it.
 */
#include "talp/editor/components/InputDelegate.h"

#include "talp/platform/Device.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventListenerAcceleration.h"
#include "talp/scene/EventListenerKeyboard.h"
#include "talp/scene/EventListenerTouch.h"

using namespace talp;

namespace studio {

namespace {
EventDispatcher* dispatcher()
{
    return Director::getInstance()->getEventDispatcher();
}

void removeListener(EventListener*& listener)
{
    // Taking the pointer by reference lets it be cleared here, so a second removal does nothing.
    if (listener) dispatcher()->removeEventListener(listener);
    listener = nullptr;
}
} // namespace

InputDelegate::InputDelegate() = default;

InputDelegate::~InputDelegate()
{
    // The lambdas capture this, so the listeners must be gone from the dispatcher before the
    // object is.
    removeListener(_touchListener);
    removeListener(_keyboardListener);
    removeListener(_accelerometerListener);
    Device::setAccelerometerEnabled(false);
}

void InputDelegate::setTouchEnabled(bool enabled)
{
    // Without this check a second enable would overwrite _touchListener and leave the first
    // listener registered with no way to remove it.
    if (_touchEnabled == enabled) return;
    _touchEnabled = enabled;
    if (!enabled) {
        removeListener(_touchListener);
        return;
    }
    // The mode decides which hooks run: the onTouches... set with whole lists, or the onTouch...
    // set with single touches. Any mode other than kAllAtOnce gets the single form.
    if (_touchMode == kAllAtOnce) {
        auto* listener = EventListenerTouchAllAtOnce::create();
        listener->onTouchesBegan = [this](const std::vector<Touch*>& t, Event* e) { onTouchesBegan(t, e); };
        listener->onTouchesMoved = [this](const std::vector<Touch*>& t, Event* e) { onTouchesMoved(t, e); };
        listener->onTouchesEnded = [this](const std::vector<Touch*>& t, Event* e) { onTouchesEnded(t, e); };
        listener->onTouchesCancelled = [this](const std::vector<Touch*>& t, Event* e) { onTouchesCancelled(t, e); };
        _touchListener = listener;
    } else {
        auto* listener = EventListenerTouchOneByOne::create();
        listener->setSwallowTouches(true);
        // Only this callback returns a value: the hook's answer tells the dispatcher whether this
        // listener claims the touch.
        listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
        listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
        listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
        listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
        _touchListener = listener;
    }
    dispatcher()->addEventListenerWithFixedPriority(_touchListener, _touchPriority);
}

void InputDelegate::setAccelerometerEnabled(bool enabled)
{
    if (_accelerometerEnabled == enabled) return;
    _accelerometerEnabled = enabled;
    removeListener(_accelerometerListener);
    // The device sensor is switched along with the listener, as the listener alone would receive
    // nothing from a sensor that is off.
    Device::setAccelerometerEnabled(enabled);
    if (!enabled) return;
    _accelerometerListener =
        EventListenerAcceleration::create([this](Acceleration* acc, Event* e) { onAcceleration(acc, e); });
    dispatcher()->addEventListenerWithFixedPriority(_accelerometerListener, -1);
}

void InputDelegate::setKeypadEnabled(bool enabled)
{
    if (_keypadEnabled == enabled) return;
    _keypadEnabled = enabled;
    removeListener(_keyboardListener);
    if (!enabled) return;
    auto* listener = EventListenerKeyboard::create();
    listener->onKeyPressed = [this](EventKeyboard::KeyCode key, Event* e) { onKeyPressed(key, e); };
    listener->onKeyReleased = [this](EventKeyboard::KeyCode key, Event* e) { onKeyReleased(key, e); };
    _keyboardListener = listener;
    dispatcher()->addEventListenerWithFixedPriority(_keyboardListener, -1);
}

void InputDelegate::setTouchMode(int mode)
{
    if (_touchMode == mode) return;
    _touchMode = mode;
    // Off and on again makes a new listener with the new mode. While touch is off, the stored
    // value simply waits for the next enable.
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void InputDelegate::setTouchPriority(int priority)
{
    if (_touchPriority == priority) return;
    _touchPriority = priority;
    // The priority is passed only at registration, so a live listener has to be registered anew.
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

} // namespace studio
