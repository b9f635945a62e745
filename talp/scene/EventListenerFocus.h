// Told when focus moves from one widget to another.
#pragma once

#include <functional>

#include "talp/foundation/Macros.h"
#include "talp/scene/EventListener.h"

namespace talp {

namespace ui {
class Widget;
}

class EventListenerFocus : public EventListener
{
public:
    static const std::string LISTENER_ID;

    TP_CREATE_FUNC(EventListenerFocus);
    ~EventListenerFocus() override;

    EventListenerFocus* clone() override;
    bool checkAvailable() override { return static_cast<bool>(onFocusChanged); }

    // Receives the widget losing focus first, then the one gaining it. Set it before registering,
    // since checkAvailable returns false while it is empty.
    std::function<void(ui::Widget*, ui::Widget*)> onFocusChanged;

    bool init();

private:
    EventListenerFocus();
};

} // namespace talp
