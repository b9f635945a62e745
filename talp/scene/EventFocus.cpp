/*
 * Fixes the event's type as FOCUS and stores both widget pointers unchanged.
 */
#include "talp/scene/EventFocus.h"

namespace talp {

EventFocus::EventFocus(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus)
    : Event(Type::FOCUS), _widgetLoseFocus(widgetLoseFocus), _widgetGetFocus(widgetGetFocus)
{
}

} // namespace talp
