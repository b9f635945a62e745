/*
 * Runs a second child list next to the node's ordinary one and passes enter, exit, cleanup, visit
 * and colour calls on to both. Adding links a child into the list, the scene's physics world and
 * the running state; the removals undo this through detachProtectedChild(). Adding and reordering
 * mark the list dirty, and visit() sorts it before walking it. Exit calls may change the list or
 * drop this node, so the removals hold references while those calls run.
 */
#include "talp/scene/ProtectedNode.h"

#include <algorithm>
#include <new>

#include "talp/foundation/Log.h"
#include "talp/foundation/RefHold.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scene/Director.h"
#include "talp/scene/PhysicsLink.h"
#include "talp/scene/Scene.h"

namespace talp {

ProtectedNode::~ProtectedNode()
{
    // Children may outlive this node through other references.
    for (auto* child : _protectedChildren)
        child->setParent(nullptr);
}

void ProtectedNode::addProtectedChild(Node* child)
{
    if (!child) return;
    addProtectedChild(child, child->getLocalZOrder(), child->getTag());
}

void ProtectedNode::addProtectedChild(Node* child, int localZOrder)
{
    if (!child) return;
    addProtectedChild(child, localZOrder, child->getTag());
}

void ProtectedNode::addProtectedChild(Node* child, int localZOrder, int tag)
{
    // A null child or one held elsewhere would corrupt both trees.
    if (!child) {
        logError("ProtectedNode::addProtectedChild: child must not be null");
        return;
    }
    if (child->getParent()) {
        logError("ProtectedNode::addProtectedChild: child already has a parent");
        return;
    }
    if (isSelfOrAncestor(child)) {
        logError("ProtectedNode::addProtectedChild: a node cannot be added to itself or to one of its descendants");
        return;
    }

    if (_protectedChildren.empty()) _protectedChildren.reserve(4);

    _reorderProtectedChildDirty = true;
    _protectedChildren.pushBack(child);
    child->setLocalZOrder(localZOrder);
    child->setTag(tag);
    child->setParent(this);
    child->setOrderOfArrival(Node::nextOrderOfArrival());

    // Walks up from this node to the nearest scene with a physics world and hands it the child.
    // When no physics world exists, the loop starts at null and the walk is saved.
    for (Node* root = Scene::anyPhysicsWorld() ? this : nullptr; root; root = root->getParent()) {
        auto* scene = dynamic_cast<Scene*>(root);
        if (scene && scene->getPhysicsWorld()) {
            scene->addChildToPhysicsWorld(child);
            break;
        }
    }

    // A child joining a running node has missed the enter calls, so they are made up for here, the
    // second one if this node's own transition has finished.
    if (_running) {
        child->onEnter();
        if (_isTransitionFinished) child->onEnterTransitionDidFinish();
    }

    if (_cascadeColorEnabled) updateCascadeColor();
    if (_cascadeOpacityEnabled) updateCascadeOpacity();
}

// Returns the first match in list order; with duplicate tags, sorting can change which child that
// is.
Node* ProtectedNode::getProtectedChildByTag(int tag)
{
    for (auto* child : _protectedChildren) {
        if (child && child->getTag() == tag) return child;
    }
    return nullptr;
}

// The exit calls come first, while the child still has its parent and its physics body. The list
// is left alone, so the caller has to take the child out of it. The child must not be null and
// needs a reference that outlasts this call.
void ProtectedNode::detachProtectedChild(Node* child, bool cleanup)
{
    if (_running) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (PhysicsBodyLink* body = child->getPhysicsBodyLink()) body->removeFromWorld();
    if (cleanup) child->cleanup();
    child->setParent(nullptr);
}

void ProtectedNode::removeProtectedChild(Node* child, bool cleanup)
{
    if (_protectedChildren.empty() || !child) return;
    if (_protectedChildren.getIndex(child) == -1) return;

    // Keeps the child and this node alive while its exit calls run, whatever they remove.
    RefHold self(this);
    RefHold held(child);
    detachProtectedChild(child, cleanup);
    // Erased by object, not by the index found above, since the exit calls may have changed the
    // list.
    _protectedChildren.eraseObject(child);
}

void ProtectedNode::removeProtectedChildByTag(int tag, bool cleanup)
{
    if (Node* child = getProtectedChildByTag(tag)) removeProtectedChild(child, cleanup);
}

void ProtectedNode::removeAllProtectedChildren()
{
    removeAllProtectedChildrenWithCleanup(true);
}

void ProtectedNode::removeAllProtectedChildrenWithCleanup(bool cleanup)
{
    // Taken out first: exit callbacks may add protected children meanwhile (they stay), remove
    // others, or take this node out of its parent.
    RefHold self(this);
    Vector<Node*> children(std::move(_protectedChildren));
    _protectedChildren.clear();
    for (auto* child : children) {
        // A child that an earlier exit call already took from this node is passed over, so it does
        // not exit twice.
        if (child->getParent() == this) detachProtectedChild(child, cleanup);
    }
}

void ProtectedNode::reorderProtectedChild(Node* child, int localZOrder)
{
    if (!child) return;
    _reorderProtectedChildDirty = true;
    // The fresh arrival number makes the child the latest, as if it had just been added; the list
    // itself is sorted at the next visit.
    child->setOrderOfArrival(Node::nextOrderOfArrival());
    child->setLocalZOrder(localZOrder);
}

void ProtectedNode::sortAllProtectedChildren()
{
    if (!_reorderProtectedChildDirty) return;
    auto& data = const_cast<std::vector<Node*>&>(_protectedChildren.data());
    // std::sort is not stable, so a fixed order among children with equal z order has to come from
    // childLess.
    std::sort(data.begin(), data.end(), Node::childLess);
    _reorderProtectedChildDirty = false;
}

void ProtectedNode::cleanup()
{
    Node::cleanup();
    for (auto* child : _protectedChildren)
        child->cleanup();
}

// The two lists are not merged: ordinary children below 0 come first, then protected ones below 0,
// this node, the remaining protected ones and the remaining ordinary ones. Ordinary z orders -1
// and 2 with protected -2 and 0 give -1, -2, node, 0, 2. The first loops stop at a child not below
// 0, which relies on sorted lists, and i and j carry on from there.
void ProtectedNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Unlike a plain node, a camera that does not see this node skips its subtree.
    if (!_visible || !isVisitableByVisitingCamera()) return;

    uint32_t flags = processParentFlags(parentTransform, parentFlags);

    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_MODELVIEW, _modelViewTransform);

    sortAllChildren();
    sortAllProtectedChildren();

    ssize_t i = 0;
    for (; i < _children.size(); ++i) {
        Node* child = _children.at(i);
        if (child && child->getLocalZOrder() < 0)
            child->visit(renderer, _modelViewTransform, flags);
        else
            break;
    }

    ssize_t j = 0;
    for (; j < _protectedChildren.size(); ++j) {
        Node* child = _protectedChildren.at(j);
        if (child && child->getLocalZOrder() < 0)
            child->visit(renderer, _modelViewTransform, flags);
        else
            break;
    }

    if (isVisitableByVisitingCamera()) draw(renderer, _modelViewTransform, flags);

    for (; j < _protectedChildren.size(); ++j) {
        if (Node* child = _protectedChildren.at(j)) child->visit(renderer, _modelViewTransform, flags);
    }
    for (; i < _children.size(); ++i) {
        if (Node* child = _children.at(i)) child->visit(renderer, _modelViewTransform, flags);
    }

    director->popMatrix(MATRIX_STACK_MODELVIEW);
}

void ProtectedNode::onEnter()
{
    if (_scriptType == kScriptTypeOther) {
        // When the event call returns true, neither this node nor its children of either list get
        // onEnter() from here.
        if (ScriptEngineManager::sendNodeEventUnlessFromScript(this, kNodeOnEnter)) return;
    }
    Node::onEnter();
    for (auto* child : _protectedChildren)
        child->onEnter();
}

void ProtectedNode::onEnterTransitionDidFinish()
{
    Node::onEnterTransitionDidFinish();
    for (auto* child : _protectedChildren)
        child->onEnterTransitionDidFinish();
}

void ProtectedNode::onExitTransitionDidStart()
{
    Node::onExitTransitionDidStart();
    for (auto* child : _protectedChildren)
        child->onExitTransitionDidStart();
}

void ProtectedNode::onExit()
{
    Node::onExit();
    for (auto* child : _protectedChildren)
        child->onExit();
}

// The product is divided as a double and truncated: 128 under 128 gives 64. Ordinary children get
// the result when cascading is on, protected ones in both cases.
void ProtectedNode::updateDisplayedOpacity(uint8_t parentOpacity)
{
    _displayedOpacity = static_cast<uint8_t>(_realOpacity * parentOpacity / 255.0);
    updateColor();
    if (_cascadeOpacityEnabled) {
        for (auto* child : _children)
            child->updateDisplayedOpacity(_displayedOpacity);
    }
    for (auto* child : _protectedChildren)
        child->updateDisplayedOpacity(_displayedOpacity);
}

// Same rule as for opacity, per channel: 200 under 128 gives 100.
void ProtectedNode::updateDisplayedColor(const Color3B& parentColor)
{
    _displayedColor.r = static_cast<uint8_t>(_realColor.r * parentColor.r / 255.0);
    _displayedColor.g = static_cast<uint8_t>(_realColor.g * parentColor.g / 255.0);
    _displayedColor.b = static_cast<uint8_t>(_realColor.b * parentColor.b / 255.0);
    updateColor();
    if (_cascadeColorEnabled) {
        for (auto* child : _children)
            child->updateDisplayedColor(_displayedColor);
    }
    for (auto* child : _protectedChildren)
        child->updateDisplayedColor(_displayedColor);
}

// A parent value of 255 is neutral, as x * 255 / 255 = x, so children go back to showing their own
// opacity.
void ProtectedNode::disableCascadeOpacity()
{
    _displayedOpacity = _realOpacity;
    for (auto* child : _children)
        child->updateDisplayedOpacity(255);
    for (auto* child : _protectedChildren)
        child->updateDisplayedOpacity(255);
}

void ProtectedNode::disableCascadeColor()
{
    for (auto* child : _children)
        child->updateDisplayedColor(Color3B(255, 255, 255));
    for (auto* child : _protectedChildren)
        child->updateDisplayedColor(Color3B(255, 255, 255));
}

} // namespace talp
