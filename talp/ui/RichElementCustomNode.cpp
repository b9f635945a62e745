/*
 * Wraps a caller's node as a rich-text element and owns one reference to it, taken in init and
 * given back by the destructor or by a later init.
 */
#include "talp/ui/RichElementCustomNode.h"

#include <new>

#include "talp/scene/Node.h"

namespace talp {
namespace ui {

RichElementCustomNode::~RichElementCustomNode()
{
    if (_customNode) _customNode->release();
}

RichElementCustomNode* RichElementCustomNode::create(int tag, const Color3B& color, uint8_t opacity, Node* customNode)
{
    auto* element = new (std::nothrow) RichElementCustomNode();
    if (element && element->init(tag, color, opacity, customNode)) {
        element->autorelease();
        return element;
    }
    delete element;
    return nullptr;
}

bool RichElementCustomNode::init(int tag, const Color3B& color, uint8_t opacity, Node* customNode)
{
    if (!RichElement::init(tag, color, opacity)) return false;
    // Retaining before releasing keeps the node alive when init is called again with the same one.
    if (customNode) customNode->retain();
    if (_customNode) _customNode->release();
    _customNode = customNode;
    return true;
}

} // namespace ui
} // namespace talp
