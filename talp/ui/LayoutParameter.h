// How a layout manager places one widget: margins for every kind, the base of
// the linear and relative parameters.
#pragma once

#include "talp/foundation/Ref.h"

namespace talp {
namespace ui {

// Space kept around a widget, in the order left, top, right, bottom.
class Margin
{
public:
    Margin() = default;
    Margin(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    void setMargin(float l, float t, float r, float b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    bool equals(const Margin& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }

    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    static const Margin ZERO;
};

class LayoutParameter : public Ref
{
public:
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
    LayoutParameter() = default;

    Margin _margin;
    int32_t _layoutParameterType = 0;
};

// What a layout manager reads from a widget.
class LayoutParameterProtocol
{
public:
    virtual ~LayoutParameterProtocol() = default;
    virtual LayoutParameter* getLayoutParameter() const = 0;
};

} // namespace ui
} // namespace talp
