// What a layout manager reads from a widget: its current layout parameter.
#pragma once

namespace talp {
namespace ui {

class LayoutParameter;

class LayoutParameterProtocol
{
public:
    virtual ~LayoutParameterProtocol() = default;
    virtual LayoutParameter* getLayoutParameter() const = 0;
};

} // namespace ui
} // namespace talp
