/*
 * Places widgets against the parent's edges or against a named sibling, depending on the align
 * code. The widgets are collected first, then doLayout goes over them repeatedly, because a widget
 * can be placed only after the sibling it refers to. For each one, computePosition and
 * applyMargins pass the result through the _finalPosition fields, with _widget naming the current
 * widget. The _put flag on each parameter records what is already placed.
 */
#include "talp/ui/RelativeLayoutManager.h"

#include <new>

#include "talp/ui/LayoutProtocol.h"
#include "talp/ui/RelativeLayoutParameter.h"
#include "talp/ui/Widget.h"

namespace talp {
namespace ui {

RelativeLayoutManager* RelativeLayoutManager::create()
{
    auto* manager = new (std::nothrow) RelativeLayoutManager();
    if (manager) manager->autorelease();
    return manager;
}

void RelativeLayoutManager::collectWidgets(LayoutProtocol* layout)
{
    const Vector<Node*> elements = layout->getLayoutElements();
    for (Node* node : elements) {
        // Nodes that are not widgets, or that lack a relative parameter, are left where they are
        // and cannot serve as references.
        auto* child = dynamic_cast<Widget*>(node);
        if (!child) continue;
        auto* parameter = dynamic_cast<RelativeLayoutParameter*>(child->getLayoutParameter());
        if (!parameter) continue;
        // Cleared because the flag may still be set from an earlier layout, which would make the
        // widget be skipped.
        parameter->_put = false;
        ++_unplacedCount;
        _widgetChildren.pushBack(child);
    }
}

// Searches the collected widgets for the wanted name; the first match wins. It also leaves the
// match's parameter in _relativeWidgetLP, where computePosition checks whether that sibling is
// placed.
Widget* RelativeLayoutManager::findReference(RelativeLayoutParameter* parameter)
{
    const std::string& name = parameter->getRelativeToWidgetName();
    if (name.empty()) return nullptr;
    for (Widget* w : _widgetChildren) {
        auto* rp = dynamic_cast<RelativeLayoutParameter*>(w->getLayoutParameter());
        if (rp && rp->getRelativeName() == name) {
            _relativeWidgetLP = rp;
            return w;
        }
    }
    return nullptr;
}

// Returns false only when the reference exists but is not placed yet, which tells doLayout to try
// again in a later pass.
bool RelativeLayoutManager::computePosition(LayoutProtocol* layout)
{
    auto* parameter = static_cast<RelativeLayoutParameter*>(_widget->getLayoutParameter());
    const Size L = layout->getLayoutContentSize();
    const Vec2 a = _widget->getAnchorPoint();
    const Size s = _widget->getContentSize();
    const int align = parameter->getAlign();

    _finalPositionX = 0.0f;
    _finalPositionY = 0.0f;
    // A failed search leaves this field alone, so it is cleared to avoid testing the previous
    // widget's reference.
    _relativeWidgetLP = nullptr;
    Widget* R = findReference(parameter);

    // These are anchor positions, not edges. In a parent 100 high, a widget 20 high with anchor
    // 0.5 gets parentTop 90, which puts its top edge at 100.
    const float parentTop = L.height - (1 - a.y) * s.height;
    const float parentMiddleY = L.height / 2 - s.height * (0.5f - a.y);
    const float parentBottom = a.y * s.height;
    const float parentLeft = a.x * s.width;
    const float parentCentreX = L.width / 2 - s.width * (0.5f - a.x);
    const float parentRight = L.width - (1 - a.x) * s.width;

    float& x = _finalPositionX;
    float& y = _finalPositionY;
    switch (align) {
    case 0:
    case 1:
        x = parentLeft;
        y = parentTop;
        return true;
    case 2:
        x = parentCentreX;
        y = parentTop;
        return true;
    case 3:
        x = parentRight;
        y = parentTop;
        return true;
    case 4:
        x = parentLeft;
        y = parentMiddleY;
        return true;
    case 5:
        x = parentCentreX;
        y = parentMiddleY;
        return true;
    case 6:
        x = parentRight;
        y = parentMiddleY;
        return true;
    case 7:
        x = parentLeft;
        y = parentBottom;
        return true;
    case 8:
        x = parentCentreX;
        y = parentBottom;
        return true;
    case 9:
        x = parentRight;
        y = parentBottom;
        return true;
    default:
        break;
    }
    // An unknown code counts as placed at (0, 0).
    if (align > 21 || align < 0) return true;
    // With no matching sibling the widget is also placed at (0, 0), and its margins are then
    // added, so a wrong name does not block the layout.
    if (!R) return true;
    if (_relativeWidgetLP && !_relativeWidgetLP->_put) return false;

    const float left = R->getLeftBoundary();
    const float right = R->getRightBoundary();
    const float bottom = R->getBottomBoundary();
    const float top = R->getTopBoundary();
    const Size r = R->getContentSize();
    // 10 to 12 sit above the reference, 13 to 15 to its left, 16 to 18 to its right and 19 to 21
    // below it. Within each group the code picks which edges line up, or the centres.
    switch (align) {
    case 10:
        x = left + a.x * s.width;
        y = top + a.y * s.height;
        break;
    case 11:
        x = left + r.width / 2 + a.x * s.width - s.width / 2;
        y = top + a.y * s.height;
        break;
    case 12:
        x = right - (1 - a.x) * s.width;
        y = top + a.y * s.height;
        break;
    case 13:
        x = left - (1 - a.x) * s.width;
        y = top - (1 - a.y) * s.height;
        break;
    case 14:
        // With the reference's left edge at 100 and a widget 40 wide with anchor 0.5, x is 80, so
        // the widget's right edge touches the reference.
        x = left - (1 - a.x) * s.width;
        y = bottom + r.height / 2 + a.y * s.height - s.height / 2;
        break;
    case 15:
        x = left - (1 - a.x) * s.width;
        y = bottom + a.y * s.height;
        break;
    case 16:
        x = right + a.x * s.width;
        y = top - (1 - a.y) * s.height;
        break;
    case 17:
        x = right + a.x * s.width;
        y = bottom + r.height / 2 + a.y * s.height - s.height / 2;
        break;
    case 18:
        x = right + a.x * s.width;
        y = bottom + a.y * s.height;
        break;
    case 19:
        x = left + a.x * s.width;
        y = bottom - (1 - a.y) * s.height;
        break;
    case 20:
        x = left + r.width / 2 + a.x * s.width - s.width / 2;
        y = bottom - (1 - a.y) * s.height;
        break;
    case 21:
        x = right - (1 - a.x) * s.width;
        y = bottom - (1 - a.y) * s.height;
        break;
    default:
        break;
    }
    return true;
}

// Pushes the widget away from the edges it was aligned to, so a centred axis gets no margin.
// Beside a sibling, the margin facing it becomes the gap: code 10, above the reference, is raised
// by the bottom margin.
void RelativeLayoutManager::applyMargins()
{
    auto* parameter = static_cast<RelativeLayoutParameter*>(_widget->getLayoutParameter());
    const Margin& m = parameter->getMargin();
    float& x = _finalPositionX;
    float& y = _finalPositionY;
    switch (parameter->getAlign()) {
    case 0:
    case 1:
    case 16:
    case 19:
        x += m.left;
        y -= m.top;
        break;
    case 2:
    case 20:
        y -= m.top;
        break;
    case 3:
    case 13:
    case 21:
        x -= m.right;
        y -= m.top;
        break;
    case 4:
    case 17:
        x += m.left;
        break;
    case 6:
    case 14:
        x -= m.right;
        break;
    case 7:
    case 10:
    case 18:
        x += m.left;
        y += m.bottom;
        break;
    case 8:
    case 11:
        y += m.bottom;
        break;
    case 9:
    case 12:
    case 15:
        x -= m.right;
        y += m.bottom;
        break;
    default:
        break;
    }
}

void RelativeLayoutManager::doLayout(LayoutProtocol* layout)
{
    collectWidgets(layout);
    // The count limits the number of passes; it does not track the widgets placed. If A refers to
    // B, B to C, and C to the parent, in that order, the three passes place C, then B, then A.
    // Widgets that refer to each other in a circle are not moved, and the loop still ends.
    while (_unplacedCount > 0) {
        for (Widget* child : _widgetChildren) {
            _widget = child;
            auto* parameter = dynamic_cast<RelativeLayoutParameter*>(child->getLayoutParameter());
            if (!parameter || parameter->_put) continue;
            if (!computePosition(layout)) continue;
            applyMargins();
            child->setPosition(Vec2(_finalPositionX, _finalPositionY));
            parameter->_put = true;
        }
        --_unplacedCount;
    }
    // collectWidgets appends to this list, so it must be empty before the next layout.
    _widgetChildren.clear();
    _widget = nullptr;
    _relativeWidgetLP = nullptr;
}

} // namespace ui
} // namespace talp
