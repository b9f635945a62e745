// Placement in a vertical or horizontal layout: margins and a gravity across the
// layout's direction.
#pragma once

#include "talp/ui/LayoutParameter.h"

namespace talp {

class Node;

namespace ui {

class Widget;

class LinearLayoutParameter : public LayoutParameter
{
public:
    LinearLayoutParameter() { _layoutParameterType = 1; }
    // 1 and 2 are not told apart from NONE by the managers.
    enum class LinearGravity : int32_t
    {
        NONE = 0,
        LEFT = 1,
        TOP = 2,
        RIGHT = 3,
        BOTTOM = 4,
        CENTER_VERTICAL = 5,
        CENTER_HORIZONTAL = 6,
    };

    static LinearLayoutParameter* create();
    // The node as a widget (in *widget) and its linear parameter; null when either is missing.
    static LinearLayoutParameter* ofNode(Node* node, Widget** widget);

    void setGravity(int gravity) { _linearGravity = gravity; }
    int getGravity() const { return _linearGravity; }

    LayoutParameter* createCloneInstance() override;
    void copyProperties(const LayoutParameter* model) override;

protected:
    int32_t _linearGravity = 0;
};

} // namespace ui
} // namespace talp
