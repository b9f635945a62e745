/*
 * Recurses through the visible children, merges the world-space boxes they return, then adds the
 * node's own content rectangle.
 */
#include "talp/scripting/lua-bindings/manual/NodeCascadeBounds.h"

#include "talp/foundation/AffineTransform.h"
#include "talp/scene/Node.h"

namespace talp {

Rect cascadeBoundingBoxOf(Node* node)
{
    Rect box;
    if (!node) return box;
    bool merged = false;
    for (Node* child : node->getChildren()) {
        // Visibility is tested for descendants alone: the node passed in counts even when hidden,
        // while a hidden child drops its whole subtree.
        if (!child || !child->isVisible()) continue;
        Rect childBox = cascadeBoundingBoxOf(child);
        if (childBox.size.width <= 0 || childBox.size.height <= 0) continue;
        if (merged) {
            box.merge(childBox);
        } else {
            box = childBox;
            merged = true;
        }
    }
    const Size& size = node->getContentSize();
    if (size.width > 0 && size.height > 0) {
        Rect own =
            applyAffineTransformToRect(Rect(0, 0, size.width, size.height), node->getNodeToWorldAffineTransform());
        if (merged)
            box.merge(own);
        else
            box = own;
    }
    return box;
}

} // namespace talp
