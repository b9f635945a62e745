// A node whose children are drawn only inside an axis-aligned rectangle of its
// own coordinates, through the GL scissor test.
#pragma once

#include "talp/foundation/Macros.h"
#include "talp/foundation/Rect.h"
#include "talp/render/CustomCommand.h"
#include "talp/scene/Node.h"

namespace talp {

// The rectangle is cut down by those of enclosing nodes of this type whose clipping is enabled.
class ClippingRectangleNode : public Node
{
public:
    TP_CREATE_FUNC(ClippingRectangleNode);
    static ClippingRectangleNode* create(const Rect& clippingRegion);

    const Rect& getClippingRegion() const { return _clippingRegion; }
    void setClippingRegion(const Rect& clippingRegion) { _clippingRegion = clippingRegion; }
    bool isClippingEnabled() const { return _clippingEnabled; }
    void setClippingEnabled(bool enabled) { _clippingEnabled = enabled; }

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

protected:
    ClippingRectangleNode() = default;
    ~ClippingRectangleNode() override = default;

    void onBeforeVisitScissor();
    void onAfterVisitScissor();

    // In this node's own coordinates. A node created without a region keeps Rect's default until
    // setClippingRegion is called.
    Rect _clippingRegion;
    bool _clippingEnabled = true;

    // Members, not locals of visit, because the renderer is given their addresses and runs them
    // after visit has returned.
    CustomCommand _beforeVisitCmdScissor;
    CustomCommand _afterVisitCmdScissor;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(ClippingRectangleNode);
};

} // namespace talp
