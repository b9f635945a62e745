// Calls its pressed or released callable with the event's key code.
#pragma once

#include <functional>

#include "talp/foundation/Macros.h"
#include "talp/scene/EventKeyboard.h"
#include "talp/scene/EventListener.h"

namespace talp {

class EventListenerKeyboard : public EventListener
{
public:
    static const std::string LISTENER_ID;

    TP_CREATE_FUNC(EventListenerKeyboard);

    EventListenerKeyboard* clone() override;
    bool checkAvailable() override;

    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyPressed;
    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyReleased;

    bool init();

private:
    EventListenerKeyboard() = default;
};

} // namespace talp
