// Moves each child by its own ratio of the node's absolute position, for
// parallax scrolling. Children are added with a ratio and an offset only.
#pragma once

#include "talp/foundation/RefArray.h"
#include "talp/scene/Node.h"

namespace talp {

class ParallaxNode : public Node
{
public:
    static ParallaxNode* create();

    // Ratio (1, 1) moves the child with this node; (0, 0) keeps it at its offset in world terms.
    virtual void addChild(Node* child, int localZOrder, const Vec2& ratio, const Vec2& offset);

    using Node::addChild;
    // Children without a ratio and an offset are refused.
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;

    // The parallax entries (ratio, offset, child), in the order the children were added.
    RefArray* getParallaxArray() { return _parallaxArray; }
    const RefArray* getParallaxArray() const { return _parallaxArray; }

protected:
    ParallaxNode();
    ~ParallaxNode() override;

    // This node's position plus the positions of all its ancestors.
    Vec2 absolutePosition() const;

    Vec2 _lastPosition;
    RefArray* _parallaxArray = nullptr;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(ParallaxNode);
};

} // namespace talp
