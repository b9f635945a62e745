/*
 * Places and sizes the owner from stored percents or a corner-relative offset. Each setter stores
 * its value first and touches the owner only when actingParent() yields a parent to measure. The
 * parent is read at the call, so a later change of its size takes effect only when a setter runs
 * again.
 */
#include "talp/ui/LayoutComponent.h"

#include <new>

#include "talp/scene/Node.h"

namespace talp {
namespace ui {

const char* const LayoutComponent::COMPONENT_NAME = "__ui_layout";

bool LayoutComponent::init()
{
    if (!Component::init()) return false;
    setName(COMPONENT_NAME);
    return true;
}

Node* LayoutComponent::actingParent() const
{
    if (!_owner || !_actived) return nullptr;
    return _owner->getParent();
}

// Flips each axis that is measured from the right or top: in a 200 x 100 parent, TOP_RIGHT with
// (10, 20) gives (190, 80).
Vec2 LayoutComponent::fromCorner(const Vec2& q, const Size& s) const
{
    switch (_referencePoint) {
    case ReferencePoint::TOP_LEFT:
        return Vec2(q.x, s.height - q.y);
    case ReferencePoint::BOTTOM_RIGHT:
        return Vec2(s.width - q.x, q.y);
    case ReferencePoint::TOP_RIGHT:
        return Vec2(s.width - q.x, s.height - q.y);
    default:
        return q;
    }
}

void LayoutComponent::setPercentContentSize(const Vec2& percent)
{
    _percentContentSize = percent;
    Node* parent = actingParent();
    if (!parent || !_usingPercentContentSize) return;
    const Size& s = parent->getContentSize();
    _owner->setContentSize(Size(percent.x * s.width, percent.y * s.height));
}

void LayoutComponent::setPercentPosition(const Vec2& percent)
{
    _percentPosition = percent;
    Node* parent = actingParent();
    if (!parent) return;
    const Size& s = parent->getContentSize();
    _relativePosition = Vec2(percent.x * s.width, percent.y * s.height);
    _owner->setPosition(fromCorner(_relativePosition, s));
}

void LayoutComponent::setRelativePosition(const Vec2& position)
{
    _relativePosition = position;
    Node* parent = actingParent();
    if (!parent) return;
    const Size& s = parent->getContentSize();
    _owner->setPosition(fromCorner(position, s));
    // A parent with a zero side would mean dividing by zero, so the percent becomes zero while the
    // position still applies.
    if (s.width != 0.0f && s.height != 0.0f)
        _percentPosition = Vec2(position.x / s.width, position.y / s.height);
    else
        _percentPosition = Vec2::ZERO;
}

} // namespace ui
} // namespace talp
