/*
 * Moves each child at a fraction of this node's own movement. An array of entries runs alongside
 * the child list, pairing each child with its ratio and offset; adding and removing must keep the
 * two in step. Each visit compares the summed position with the last one seen and places the
 * children again only when it changed.
 */
#include "talp/scene/ParallaxNode.h"

#include <new>

#include "talp/foundation/Log.h"

namespace talp {

namespace {

// One parallax entry; the array holds the reference that keeps it. The child is not retained.
class PointObject : public Ref
{
public:
    static PointObject* create(const Vec2& ratio, const Vec2& offset)
    {
        auto* point = new (std::nothrow) PointObject(ratio, offset);
        if (point) point->autorelease();
        return point;
    }

    const Vec2& getRatio() const { return _ratio; }
    const Vec2& getOffset() const { return _offset; }
    Node* getChild() const { return _child; }
    void setChild(Node* child) { _child = child; }

private:
    PointObject(const Vec2& ratio, const Vec2& offset) : _ratio(ratio), _offset(offset) {}

    Vec2 _ratio;
    Vec2 _offset;
    Node* _child = nullptr;
};

// The -p term cancels this node's own movement, leaving the child at p * ratio + offset as seen
// from outside. With p.x 100, ratio 0.5 and offset 10 the result is -100 + 50 + 10 = -40, and 100
// - 40 = 60.
Vec2 parallaxPosition(const Vec2& p, const PointObject* point)
{
    return Vec2(-p.x + p.x * point->getRatio().x + point->getOffset().x,
                -p.y + p.y * point->getRatio().y + point->getOffset().y);
}

} // namespace

// Returns null if the entry array could not be made, so the other methods use it unchecked.
ParallaxNode* ParallaxNode::create()
{
    auto* node = new (std::nothrow) ParallaxNode();
    if (node && node->init() && node->_parallaxArray) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

// The starting value makes the first visit at any other position place the children.
ParallaxNode::ParallaxNode() : _lastPosition(-100, -100)
{
    _parallaxArray = refArrayNew(5);
}

ParallaxNode::~ParallaxNode()
{
    if (_parallaxArray) refArrayFree(_parallaxArray);
}

void ParallaxNode::addChild(Node* /*child*/, int /*localZOrder*/, int /*tag*/)
{
    logError("ParallaxNode::addChild: children need a ratio and an offset");
}

void ParallaxNode::addChild(Node* /*child*/, int /*localZOrder*/, const std::string& /*name*/)
{
    logError("ParallaxNode::addChild: children need a ratio and an offset");
}

void ParallaxNode::addChild(Node* child, int localZOrder, const Vec2& ratio, const Vec2& offset)
{
    // An entry for a child that is not added would be moved by this node without being its child.
    if (!child) {
        logError("ParallaxNode::addChild: child must not be null");
        return;
    }
    if (child->getParent()) {
        logError("ParallaxNode::addChild: child already has a parent");
        return;
    }
    if (isSelfOrAncestor(child)) {
        logError("ParallaxNode::addChild: a node cannot be added to itself or to one of its descendants");
        return;
    }

    PointObject* point = PointObject::create(ratio, offset);
    if (!point) {
        logError("ParallaxNode::addChild: out of memory");
        return;
    }
    point->setChild(child);
    refArrayAppendObjectWithResize(_parallaxArray, point);

    // Placed at once, because a visit moves children only after the absolute position changes.
    child->setPosition(parallaxPosition(absolutePosition(), point));
    // Qualified, since this class's own override with these arguments only logs an error. Passing
    // the child's current name keeps it.
    Node::addChild(child, localZOrder, child->getName());
}

void ParallaxNode::removeChild(Node* child, bool cleanup)
{
    for (ssize_t i = 0; i < _parallaxArray->num; ++i) {
        auto* point = static_cast<PointObject*>(_parallaxArray->arr[i]);
        if (point->getChild() == child) {
            // The entry goes before the child does, as it holds an unretained pointer. One match
            // is enough: a child that already has a parent is refused on adding.
            refArrayRemoveObjectAtIndex(_parallaxArray, i, true);
            break;
        }
    }
    Node::removeChild(child, cleanup);
}

void ParallaxNode::removeAllChildrenWithCleanup(bool cleanup)
{
    refArrayRemoveAllObjects(_parallaxArray);
    Node::removeAllChildrenWithCleanup(cleanup);
}

// Adds up plain positions to the root, ignoring scale and rotation: a node at (10, 0) under a
// parent at (5, 0) gives (15, 0).
Vec2 ParallaxNode::absolutePosition() const
{
    Vec2 ret = _position;
    for (const Node* node = _parent; node; node = node->getParent())
        ret = ret + node->getPosition();
    return ret;
}

void ParallaxNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    const Vec2 pos = absolutePosition();
    if (!pos.equals(_lastPosition)) {
        for (ssize_t i = 0; i < _parallaxArray->num; ++i) {
            auto* point = static_cast<PointObject*>(_parallaxArray->arr[i]);
            point->getChild()->setPosition(parallaxPosition(pos, point));
        }
        _lastPosition = pos;
    }
    // Runs after the children are placed, so that this visit already uses their new positions.
    Node::visit(renderer, parentTransform, parentFlags);
}

} // namespace talp
