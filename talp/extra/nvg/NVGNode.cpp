/*
 * Holds the canvas pointer in a file-level variable shared by all nodes, and gives draw an empty
 * body for subclasses to replace.
 */
#include "talp/extra/nvg/NVGNode.h"

#include "talp/vector/VectorCanvas.h"

namespace talp {
namespace extension {

namespace {
vector::Canvas* s_context = nullptr;
}

NVGNode::~NVGNode() = default;

void NVGNode::draw(Renderer*, const Mat4&, uint32_t) {}

vector::Canvas* NVGNode::sharedContext()
{
    if (!s_context) s_context = vector::Canvas::create(vector::Canvas::Antialias | vector::Canvas::StencilStrokes);
    return s_context;
}

} // namespace extension
} // namespace talp
