/*
 * Limits the drawing of a node's subtree by bracketing it in the render queue: visit queues a
 * command that switches the scissor test on, then the subtree, then a command that switches it
 * off. Both callbacks run when the renderer executes them, not during visit, so the rectangle,
 * scales and enabled flag are those in force at that moment. The commands are members and capture
 * this, so the node must outlive the render call.
 */
#include "talp/scene/ClippingRectangleNode.h"

#include <algorithm>
#include <new>

#include "talp/platform/GLExtensions.h"
#include "talp/platform/GLView.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"

namespace talp {

ClippingRectangleNode* ClippingRectangleNode::create(const Rect& clippingRegion)
{
    ClippingRectangleNode* node = create();
    if (node) node->setClippingRegion(clippingRegion);
    return node;
}

void ClippingRectangleNode::onBeforeVisitScissor()
{
    if (!_clippingEnabled) return;
    GL::enable(GL_SCISSOR_TEST);

    Rect region = _clippingRegion;
    float scaleX = _scaleX;
    float scaleY = _scaleY;
    for (Node* parent = getParent(); parent; parent = parent->getParent()) {
        scaleX *= parent->getScaleX();
        scaleY *= parent->getScaleY();
        auto* enclosing = dynamic_cast<ClippingRectangleNode*>(parent);
        if (!enclosing || !enclosing->isClippingEnabled()) continue;

        // Only the origins are moved into world space; the sizes stay as given.
        Rect outer = enclosing->getClippingRegion();
        outer.origin = enclosing->convertToWorldSpace(outer.origin);
        Rect inner = region;
        inner.origin = convertToWorldSpace(inner.origin);

        // The overlap of two spans: an outer one of 0 to 100 and an inner one of 60 to 140 leave
        // 60 to 100, a width of 40. Rectangles that do not meet give a negative size, which
        // becomes zero.
        const float minX = std::max(outer.getMinX(), inner.getMinX());
        const float minY = std::max(outer.getMinY(), inner.getMinY());
        const float maxX = std::min(outer.getMaxX(), inner.getMaxX());
        const float maxY = std::min(outer.getMaxY(), inner.getMaxY());
        Size size(maxX - minX, maxY - minY);
        if (size.width < 0.0f || size.height < 0.0f) size = Size(0.0f, 0.0f);
        // Back in node space, because the next enclosing ancestor converts the origin to world
        // space again.
        region = Rect(convertToNodeSpace(Vec2(minX, minY)), size);
    }

    const Vec2 origin = convertToWorldSpace(region.origin);
    if (GLView* view = Director::getInstance()->getOpenGLView())
        view->setScissorInPoints(origin.x, origin.y, region.size.width * scaleX, region.size.height * scaleY);
}

void ClippingRectangleNode::onAfterVisitScissor()
{
    if (_clippingEnabled) GL::disable(GL_SCISSOR_TEST);
}

void ClippingRectangleNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    _beforeVisitCmdScissor.init(_globalZOrder);
    _beforeVisitCmdScissor.callback = [this]() { onBeforeVisitScissor(); };
    renderer->addCommand(&_beforeVisitCmdScissor);

    Node::visit(renderer, parentTransform, parentFlags);

    _afterVisitCmdScissor.init(_globalZOrder);
    _afterVisitCmdScissor.callback = [this]() { onAfterVisitScissor(); };
    renderer->addCommand(&_afterVisitCmdScissor);
}

} // namespace talp
