// Calls the callable of the mouse event's kind.
#pragma once

#include <functional>

#include "talp/foundation/Macros.h"
#include "talp/scene/EventListener.h"

namespace talp {

class EventListenerMouse : public EventListener
{
public:
    static const std::string LISTENER_ID;

    TP_CREATE_FUNC(EventListenerMouse);

    EventListenerMouse* clone() override;
    // True even with no handler set, so handlers can be added after registration; a kind without
    // one is skipped.
    bool checkAvailable() override { return true; }

    // The handlers get the base Event pointer and must cast it to EventMouse to read the button,
    // position or scroll.
    std::function<void(Event*)> onMouseDown;
    std::function<void(Event*)> onMouseUp;
    std::function<void(Event*)> onMouseMove;
    std::function<void(Event*)> onMouseScroll;

    bool init();

private:
    EventListenerMouse() = default;
};

} // namespace talp
