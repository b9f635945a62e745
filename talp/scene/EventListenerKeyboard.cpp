/*
 * Sends a key event to one of two callables, chosen by its pressed flag.
 */
#include "talp/scene/EventListenerKeyboard.h"

#include <new>

namespace talp {

const std::string EventListenerKeyboard::LISTENER_ID = "__tp_keyboard";

bool EventListenerKeyboard::init()
{
    auto listener = [this](Event* event) {
        auto* keyboardEvent = static_cast<EventKeyboard*>(event);
        if (keyboardEvent->isPressed()) {
            // The check is nested on purpose: joined to the outer condition with &&, a press
            // without onKeyPressed would fall through to onKeyReleased.
            if (auto callback = onKeyPressed) callback(keyboardEvent->getKeyCode(), event);
        } else if (auto callback = onKeyReleased) {
            callback(keyboardEvent->getKeyCode(), event);
        }
    };
    return EventListener::init(Type::KEYBOARD, LISTENER_ID, listener);
}

bool EventListenerKeyboard::checkAvailable()
{
    // One callable is enough, as the lambda skips the side that is not set.
    return onKeyPressed || onKeyReleased;
}

EventListenerKeyboard* EventListenerKeyboard::clone()
{
    auto* ret = create();
    if (!ret) return nullptr;
    ret->onKeyPressed = onKeyPressed;
    ret->onKeyReleased = onKeyReleased;
    return ret;
}

} // namespace talp
