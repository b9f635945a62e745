// Percent and corner-relative placement of its owner inside the owner's parent,
// attached under "__ui_layout" and applied by Helper::doLayout.
#pragma once

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Macros.h"
#include "talp/scene/Component.h"

namespace talp {
namespace ui {

class LayoutComponent : public Component
{
public:
    // Corner of the parent from which the relative position is measured.
    enum class ReferencePoint : int32_t
    {
        BOTTOM_LEFT = 0,
        TOP_LEFT = 1,
        BOTTOM_RIGHT = 2,
        TOP_RIGHT = 3,
    };

    static const char* const COMPONENT_NAME;

    TP_CREATE_FUNC(LayoutComponent);
    bool init() override;

    void setUsingPercentContentSize(bool flag) { _usingPercentContentSize = flag; }
    bool isUsingPercentContentSize() const { return _usingPercentContentSize; }
    void setPercentContentSize(const Vec2& percent);
    const Vec2& getPercentContentSize() const { return _percentContentSize; }
    void setUsingPercentPosition(bool flag) { _usingPercentPosition = flag; }
    bool isUsingPercentPosition() const { return _usingPercentPosition; }
    void setPercentPosition(const Vec2& percent);
    const Vec2& getPercentPosition() const { return _percentPosition; }
    void setRelativePosition(const Vec2& position);
    const Vec2& getRelativePosition() const { return _relativePosition; }
    void setReferencePoint(ReferencePoint point) { _referencePoint = point; }
    ReferencePoint getReferencePoint() const { return _referencePoint; }
    void setActiveEnabled(bool enable) { _actived = enable; }
    bool isActiveEnabled() const { return _actived; }

protected:
    LayoutComponent() = default;

    // The owner's parent when the component should act, else null.
    Node* actingParent() const;
    Vec2 fromCorner(const Vec2& point, const Size& parentSize) const;

    Vec2 _percentContentSize;
    bool _usingPercentContentSize = false;
    ReferencePoint _referencePoint = ReferencePoint::BOTTOM_LEFT;
    Vec2 _relativePosition;
    Vec2 _percentPosition;
    bool _usingPercentPosition = false;
    bool _actived = true;
};

} // namespace ui
} // namespace talp
