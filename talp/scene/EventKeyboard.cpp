/*
 * Fixes the event's type as KEYBOARD and stores the key code and pressed flag.
 */
#include "talp/scene/EventKeyboard.h"

namespace talp {

EventKeyboard::EventKeyboard(KeyCode keyCode, bool isPressed)
    : Event(Type::KEYBOARD), _keyCode(keyCode), _isPressed(isPressed)
{
}

} // namespace talp
