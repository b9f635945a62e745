// The node that holds the drawn game map. Besides drawing its children it keeps a
// list of top-render nodes that are drawn again, faintly, over everything queued
// before them, and it draws children tagged TAG_DRAW_LAST after that pass.
#pragma once

#include <cstdint>

#include "talp/foundation/Macros.h"
#include "talp/foundation/Vector.h"
#include "talp/scene/Node.h"

class zqMap : public talp::Node
{
public:
    // Children with this tag are drawn after the top-render pass.
    static constexpr int TAG_DRAW_LAST = 7000000;
    // The opacity of the second, see-through drawing of a top-render node.
    static constexpr uint8_t TOP_RENDER_OPACITY = 128;

    TP_CREATE_FUNC(zqMap);

    // Always 0; a node already listed is not added again.
    int addTopRenderNode(talp::Node* node);
    // The node's index before removal, or -1 when it is not listed.
    int removeTopRenderNode(talp::Node* node);
    void setTopRender(bool topRender) { _topRender = topRender; }
    bool isTopRender() const { return _topRender; }
    const talp::Vector<talp::Node*>& getTopRenderNodes() const { return _topRenderNodes; }

    void visit(talp::Renderer* renderer, const talp::Mat4& parentTransform, uint32_t parentFlags) override;
    using talp::Node::visit;

    zqMap() = default;
    ~zqMap() override;

private:
    talp::Vector<talp::Node*> _topRenderNodes;
    bool _topRender = true;
};
