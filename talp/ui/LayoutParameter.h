// How a layout manager places one widget: margins for every kind, the base of
// the linear and relative parameters.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/ui/Margin.h"

namespace talp {
namespace ui {

class LayoutParameter : public Ref
{
public:
    LayoutParameter() = default;
    enum class Type : int32_t
    {
        NONE = 0,
        LINEAR = 1,
        RELATIVE = 2,
    };

    static LayoutParameter* create();

    void setMargin(const Margin& margin) { _margin = margin; }
    const Margin& getMargin() const { return _margin; }
    int getLayoutType() const { return _layoutParameterType; }

    LayoutParameter* clone();
    virtual LayoutParameter* createCloneInstance();
    virtual void copyProperties(const LayoutParameter* model);

protected:
    Margin _margin;
    int32_t _layoutParameterType = 0;
};

} // namespace ui
} // namespace talp
