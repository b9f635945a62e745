// The utils functions over node trees (declared in talp/foundation/Utils.h).
#include "talp/foundation/AffineTransform.h"
#include "talp/foundation/Utils.h"
#include "talp/scene/Node.h"

namespace talp {
namespace utils {

// The name takes enumerateChildren's pattern syntax. The returned pointers are not retained.
std::vector<Node*> findChildren(const Node& node, const std::string& name)
{
    std::vector<Node*> found;
    node.enumerateChildren(name, [&found](Node* child) {
        found.push_back(child);
        return false;
    });
    return found;
}

// Works in world space: each node's own rectangle is transformed to the world, so the children's
// boxes merge without conversion. A hidden child drops out with its whole subtree, but the
// visibility of the starting node is not checked.
Rect getCascadeBoundingBox(Node* node)
{
    Rect box;
    if (!node) return box;
    bool merged = false;
    for (Node* child : node->getChildren()) {
        if (!child || !child->isVisible()) continue;
        Rect childBox = getCascadeBoundingBox(child);
        if (childBox.size.width <= 0 || childBox.size.height <= 0) continue;
        if (merged) {
            box.merge(childBox);
        } else {
            // The first box is copied, not merged, so the initial empty box never counts towards
            // the result.
            box = childBox;
            merged = true;
        }
    }
    const Size& size = node->getContentSize();
    // A node without a size contributes only its children's boxes.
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

} // namespace utils
} // namespace talp
