// Implemented by a layout's root node to hand the layout's widgets their callbacks by name.
#pragma once

#include <string>

#include "talp/ui/Widget.h"

namespace studio {

class WidgetCallBackHandlerProtocol
{
public:
    virtual ~WidgetCallBackHandlerProtocol() = default;

    // Each answers an empty function when it has nothing for the name.
    virtual talp::ui::Widget::ccWidgetTouchCallback findTouchCallback(const std::string& /*callBackName*/)
    {
        return nullptr;
    }
    virtual talp::ui::Widget::ccWidgetClickCallback findClickCallback(const std::string& /*callBackName*/)
    {
        return nullptr;
    }
    virtual talp::ui::Widget::ccWidgetEventCallback findEventCallback(const std::string& /*callBackName*/)
    {
        return nullptr;
    }
};

} // namespace studio
