/*
 * Fixes the event's type as TOUCH and reserves room for MAX_TOUCHES pointers up front.
 */
#include "talp/scene/EventTouch.h"

namespace talp {

EventTouch::EventTouch() : Event(Type::TOUCH)
{
    _touches.reserve(MAX_TOUCHES);
}

} // namespace talp
