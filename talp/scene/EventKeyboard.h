// A key press or release; key codes pass unchanged to listeners and scripts.
#pragma once

#include <cstdint>

#include "talp/scene/Event.h"

namespace talp {

class EventKeyboard : public Event
{
public:
    typedef int32_t KeyCode;

    EventKeyboard(KeyCode keyCode, bool isPressed);

    KeyCode getKeyCode() const { return _keyCode; }
    bool isPressed() const { return _isPressed; }

private:
    KeyCode _keyCode;
    bool _isPressed;
};

} // namespace talp
