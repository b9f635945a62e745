// Listens for custom events of one name.
#pragma once

#include <functional>

#include "talp/scene/EventListener.h"

namespace talp {

class EventCustom;

class EventListenerCustom : public EventListener
{
public:
    // The name becomes the listener id as it stands, so two listeners created with the same name
    // share one id.
    static EventListenerCustom* create(const std::string& eventName, const std::function<void(EventCustom*)>& callback);

    bool checkAvailable() override;
    EventListenerCustom* clone() override;

    bool init(const ListenerID& listenerId, const std::function<void(EventCustom*)>& callback);

protected:
    // Protected rather than private, so a subclass can construct itself while other code goes
    // through create.
    EventListenerCustom() = default;

    std::function<void(EventCustom*)> _onCustomEvent;
};

} // namespace talp
