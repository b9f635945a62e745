// A touch phase for one or more touches, made by the GL view.
#pragma once

#include <vector>

#include "talp/scene/Event.h"

namespace talp {

class Touch;

class EventTouch : public Event
{
public:
    // The engine's touch limit.
    static const int MAX_TOUCHES = 15;

    enum class EventCode
    {
        BEGAN = 0,
        MOVED = 1,
        ENDED = 2,
        CANCELLED = 3,
    };

    EventTouch();

    EventCode getEventCode() const { return _eventCode; }
    void setEventCode(EventCode eventCode) { _eventCode = eventCode; }
    // The touches are not retained by the event.
    const std::vector<Touch*>& getTouches() const { return _touches; }
    void setTouches(const std::vector<Touch*>& touches) { _touches = touches; }

private:
    EventCode _eventCode = EventCode::BEGAN;
    std::vector<Touch*> _touches;
};

} // namespace talp
