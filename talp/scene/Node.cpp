/*
 * Implements the scene tree's node: a list of held children, a plain pointer up to the parent, and
 * the lifecycle, drawing and colour calls passed down the tree. Setters store a value and mark the
 * transform dirty; the matrix is rebuilt when next asked for, and visit joins it to the parent's
 * and hands dirty flags to the children. A child added to a running node enters at once; a removed
 * one exits, is cleaned up if asked, and is then unlinked. Handlers run on the way may change the
 * tree, so nodes are held across such calls.
 */
#include "talp/scene/Node.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <regex>

#include "talp/foundation/Log.h"
#include "talp/foundation/RefHold.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/foundation/StringUtils.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/scene/ActionManager.h"
#include "talp/scene/ComponentContainer.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/PhysicsLink.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Touch.h"

namespace talp {

namespace {

// Orders of arrival; every add and reorder takes the next value.
int s_globalOrderOfArrival = 1;
// 0 means no camera is filtering, so isVisitableByVisitingCamera lets every node through.
unsigned short s_visitingCameraFlag = 0;
// The node whose parent is being told of a new local z-order.
Node* s_zOrderBeingTold = nullptr;

constexpr float kDegToRad = 0.017453292f;

ScriptEngineProtocol* scriptEngine()
{
    // Can be null, so callers test the result before using it.
    return ScriptEngineManager::getInstance()->getScriptEngine();
}

} // namespace

unsigned short Node::getVisitingCameraFlag()
{
    return s_visitingCameraFlag;
}
void Node::setVisitingCameraFlag(unsigned short flag)
{
    s_visitingCameraFlag = flag;
}

namespace {

// Each child by index and held for its call: a script handler the call runs may add or remove
// children of this node, and may drop the last other reference to the child.
template <class Fn> void eachChild(const Vector<Node*>& children, Fn fn)
{
    // The size is read again on each turn, so a child appended by a handler is reached in the same
    // walk.
    for (ssize_t i = 0; i < children.size(); ++i) {
        Node* child = children.at(i);
        RefHold heldChild(child);
        fn(child);
    }
}

} // namespace

int Node::nextOrderOfArrival()
{
    return s_globalOrderOfArrival++;
}

// The three services are retained here and released in the destructor, so a node can still
// unregister itself while it is being destroyed. The script type is read once: an engine set later
// does not change nodes that already exist.
Node::Node()
{
    // The hash of the empty name, so getChildByName("") finds unnamed children.
    _hashOfName = std::hash<std::string>()(_name);
    Director* director = Director::getInstance();
    _actionManager = director->getActionManager();
    _actionManager->retain();
    _scheduler = director->getScheduler();
    _scheduler->retain();
    _eventDispatcher = director->getEventDispatcher();
    _eventDispatcher->retain();

    ScriptEngineProtocol* engine = scriptEngine();
    _scriptType = engine ? engine->getScriptType() : kScriptTypeNone;
}

namespace {
std::vector<Node::DestructionHook>& destructionHooks()
{
    // A function-local static is built on first use, so a hook can be registered during static
    // initialisation, whatever the order of source files.
    static std::vector<Node::DestructionHook> hooks;
    return hooks;
}
} // namespace

void Node::addDestructionHook(DestructionHook hook)
{
    auto& hooks = destructionHooks();
    // Null and already registered hooks are ignored, so a hook runs once per destroyed node.
    if (hook && std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

Node::~Node()
{
    // Hooks run first, while the node's members and services still stand. The subclass parts are
    // already destroyed, so a virtual call made on the node from a hook resolves to Node's own
    // version.
    for (DestructionHook hook : destructionHooks())
        hook(this);
    if (_updateScriptHandler) {
        if (ScriptEngineProtocol* engine = scriptEngine()) engine->removeScriptHandler(_updateScriptHandler);
        _updateScriptHandler = 0;
    }
    if (_scriptType == kScriptTypeLua) {
        if (ScriptEngineProtocol* engine = scriptEngine()) engine->removeNodeEventProxy(this);
    }

    if (_attachments) TP_SAFE_RELEASE_NULL(_attachments->userObject);
    TP_SAFE_RELEASE_NULL(_glProgramState);

    // A child held elsewhere can outlive this node, and its parent pointer would then dangle.
    for (auto* child : _children)
        child->_parent = nullptr;

    removeAllComponents();
    if (_attachments) {
        delete _attachments->components;
        _attachments->components = nullptr;
    }

    // The scheduler does not retain its targets: a node released without cleanup
    // must not leave callbacks behind that point at freed memory.
    _scheduler->unscheduleAllForTarget(this);

    // The services are released last, after the unscheduling above; the event dispatcher must
    // still be held when the listeners are removed.
    _actionManager->release();
    _scheduler->release();
    _eventDispatcher->removeEventListenersForTarget(this, false);
    _eventDispatcher->release();
}

bool Node::init()
{
    return true;
}

std::string Node::getDescription() const
{
    return StringUtils::format("<Node | Tag = %d", _tag);
}

// ---------------------------------------------------------------- z-order

void Node::setLocalZOrder(int z)
{
    if (_localZOrder == z) return;
    // The parent hears of the change before it is stored: a batch node reorders nothing for a
    // child whose z-order it finds unchanged, so the stored one must still be the old one. A
    // parent that sets it back through setLocalZOrder is not told again.
    if (_parent && s_zOrderBeingTold != this) {
        // The previous value is restored afterwards, so nested changes work: telling one parent
        // may lead to another node's z-order being set.
        Node* const outer = s_zOrderBeingTold;
        s_zOrderBeingTold = this;
        _parent->reorderChild(this, z);
        s_zOrderBeingTold = outer;
    }
    _localZOrder = z;
    _eventDispatcher->markNodeDirty(this);
}

void Node::setGlobalZOrder(float globalZOrder)
{
    if (_globalZOrder != globalZOrder) {
        _globalZOrder = globalZOrder;
        _eventDispatcher->markNodeDirty(this);
    }
}

// ---------------------------------------------------------------- transform inputs

void Node::setScaleX(float scaleX)
{
    if (_scaleX == scaleX) return;
    _scaleX = scaleX;
    markTransformDirty();
}

void Node::setScaleY(float scaleY)
{
    if (_scaleY == scaleY) return;
    _scaleY = scaleY;
    markTransformDirty();
}

void Node::setScaleZ(float scaleZ)
{
    if (_scaleZ == scaleZ) return;
    _scaleZ = scaleZ;
    markTransformDirty();
}

void Node::setScale(float scale)
{
    if (_scaleX == scale && _scaleY == scale && _scaleZ == scale) return;
    _scaleX = _scaleY = _scaleZ = scale;
    markTransformDirty();
}

void Node::setScale(float scaleX, float scaleY)
{
    if (_scaleX == scaleX && _scaleY == scaleY) return;
    _scaleX = scaleX;
    _scaleY = scaleY;
    markTransformDirty();
}

void Node::setPosition(const Vec2& position)
{
    // Forwards to the virtual two-float overload, so a subclass overriding that one receives this
    // call too.
    setPosition(position.x, position.y);
}

void Node::setPosition(float x, float y)
{
    if (_position.x == x && _position.y == y) return;
    _position.x = x;
    _position.y = y;
    markTransformDirty();
    // A changed position given directly ends the use of the normalized one; otherwise
    // processParentFlags could overwrite it at a later visit.
    _usingNormalizedPosition = false;
}

void Node::getPosition(float* x, float* y) const
{
    *x = _position.x;
    *y = _position.y;
}

void Node::setPositionX(float x)
{
    setPosition(x, _position.y);
}
void Node::setPositionY(float y)
{
    setPosition(_position.x, y);
}

void Node::setPositionZ(float positionZ)
{
    if (positionZ == _positionZ) return;
    markTransformDirty();
    _positionZ = positionZ;
    // Depth also becomes the global z-order, replacing a value set earlier through
    // setGlobalZOrder.
    setGlobalZOrder(positionZ);
}

void Node::setPosition3D(const Vec3& position)
{
    setPositionZ(position.z);
    setPosition(position.x, position.y);
}

void Node::setNormalizedPosition(const Vec2& position)
{
    if (getNormalizedPosition().equals(position)) return;
    // The normalized position is just stored here. It becomes a real position in
    // processParentFlags, when the parent's size is at hand.
    attachments().normalizedPosition = position;
    _usingNormalizedPosition = true;
    _normalizedPositionDirty = true;
    markTransformDirty();
}

void Node::setSkewX(float skewX)
{
    if (_skewX == skewX) return;
    _skewX = skewX;
    markTransformDirty();
}

void Node::setSkewY(float skewY)
{
    if (_skewY == skewY) return;
    _skewY = skewY;
    markTransformDirty();
}

void Node::setAnchorPoint(const Vec2& point)
{
    if (point.equals(_anchorPoint)) return;
    _anchorPoint = point;
    // The anchor is cached in points and depends on both the anchor and the content size, so
    // setContentSize repeats this: (0.5, 0.5) on a 200 by 100 node gives (100, 50).
    _anchorPointInPoints = Vec2(_contentSize.width * _anchorPoint.x, _contentSize.height * _anchorPoint.y);
    markTransformDirty();
}

void Node::setContentSize(const Size& size)
{
    if (size.equals(_contentSize)) return;
    _contentSize = size;
    _anchorPointInPoints = Vec2(_contentSize.width * _anchorPoint.x, _contentSize.height * _anchorPoint.y);
    // Read by processParentFlags, which passes it down so that children with a normalized position
    // place themselves again.
    _contentSizeDirty = true;
    markTransformDirty();
}

void Node::setVisible(bool visible)
{
    if (visible == _visible) return;
    _visible = visible;
    // visit skips a hidden node before its flags are processed, so it may have missed changes of
    // its parent's transform. Marking it dirty makes the next visit rebuild its matrix.
    if (_visible) markTransformDirty();
}

bool Node::isVisible(bool includeAncestors) const
{
    if (!includeAncestors) return isVisible();
    if (!isVisible()) return false;
    // One hidden ancestor hides the node, because visit does not go below a hidden one.
    for (const Node* p = _parent; p; p = p->_parent) {
        if (!p->isVisible()) return false;
    }
    return true;
}

void Node::setRotation(float rotation)
{
    if (_rotationZ_X == rotation) return;
    _rotationZ_X = _rotationZ_Y = rotation;
    markTransformDirty();
}

void Node::setRotation3D(const Vec3& rotation)
{
    if (_rotationX == rotation.x && _rotationY == rotation.y && _rotationZ_X == rotation.z) return;
    markTransformDirty();
    _rotationX = rotation.x;
    _rotationY = rotation.y;
    _rotationZ_X = _rotationZ_Y = rotation.z;
}

void Node::setRotationSkewX(float rotationX)
{
    if (_rotationZ_X == rotationX) return;
    _rotationZ_X = rotationX;
    markTransformDirty();
}

void Node::setRotationSkewY(float rotationY)
{
    if (_rotationZ_Y == rotationY) return;
    _rotationZ_Y = rotationY;
    markTransformDirty();
}

void Node::ignoreAnchorPointForPosition(bool ignore)
{
    if (ignore == _ignoreAnchorPointForPosition) return;
    _ignoreAnchorPointForPosition = ignore;
    markTransformDirty();
}

void Node::setCameraMask(unsigned short mask, bool applyChildren)
{
    _cameraMask = mask;
    if (applyChildren) {
        for (auto* child : _children)
            child->setCameraMask(mask, true);
    }
}

// ---------------------------------------------------------------- identity

void Node::setName(const std::string& name)
{
    _name = name;
    // Must change together with _name: lookups compare the hash first, and a stale one would make
    // the node impossible to find by name.
    _hashOfName = std::hash<std::string>()(name);
}

bool Node::isSelfOrAncestor(const Node* node) const
{
    // Starts at this node itself, so it is true for the node as well as for what lies above it.
    // The walk ends because setParent and addChildHelper refuse links that would form a loop.
    for (const Node* n = this; n; n = n->_parent)
        if (n == node) return true;
    return false;
}

void Node::setParent(Node* parent)
{
    if (parent && parent->isSelfOrAncestor(this)) {
        logError("Node::setParent: a node cannot be its own parent or the child of one of its descendants");
        return;
    }
    // The parent is not retained: it owns the child, and a reference back would keep both alive.
    // The dirty flags make the next visit place the node under its new parent.
    _parent = parent;
    _transformUpdated = _transformDirty = _inverseDirty = true;
}

void Node::setUserObject(Ref* userObject)
{
    // Clearing an object that was never set returns here, so no attachments are created just to
    // hold null.
    if (!userObject && !_attachments) return;
    Attachments& tied = attachments();
    // Retained before the old object is released, so setting the same object again cannot destroy
    // it.
    TP_SAFE_RETAIN(userObject);
    TP_SAFE_RELEASE(tied.userObject);
    tied.userObject = userObject;
}

void Node::setGLProgramState(GLProgramState* glProgramState)
{
    if (glProgramState == _glProgramState) return;
    TP_SAFE_RELEASE(_glProgramState);
    _glProgramState = glProgramState;
    TP_SAFE_RETAIN(_glProgramState);
}

void Node::restoreOwnGLProgramState()
{
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
}

void Node::setGLProgram(GLProgram* glprogram)
{
    // Keeping the state keeps the uniform values set on it.
    if (_glProgramState && _glProgramState->getGLProgram() == glprogram) return;
    TP_SAFE_RELEASE_NULL(_glProgramState);
    _glProgramState = GLProgramState::getOrCreateWithGLProgram(glprogram);
    TP_SAFE_RETAIN(_glProgramState);
}

GLProgram* Node::getGLProgram() const
{
    return _glProgramState ? _glProgramState->getGLProgram() : nullptr;
}

namespace {

// The nearest scene with a physics world at or above the node: a physics scene
// can itself sit under another scene, as in a transition.
Scene* physicsSceneOf(const Node* node)
{
    // Spares the walk up the tree when no physics world exists, since this runs for each child
    // added or removed.
    if (!Scene::anyPhysicsWorld()) return nullptr;
    for (const Node* n = node; n; n = n->getParent()) {
        auto* scene = dynamic_cast<const Scene*>(n);
        if (scene && scene->getPhysicsWorld()) return const_cast<Scene*>(scene);
    }
    return nullptr;
}

// A subtree leaving a physics scene takes its bodies out of their world, so they stop colliding there.
void removeSubtreeFromPhysicsWorld(Node* node)
{
    // Goes through the whole subtree, as bodies may hang on descendants while the node itself has
    // none.
    if (PhysicsBodyLink* body = node->getPhysicsBodyLink()) body->removeFromWorld();
    for (Node* child : node->getChildren())
        removeSubtreeFromPhysicsWorld(child);
}

} // namespace

Scene* Node::getScene() const
{
    // A node without a parent gets null, even if it is itself a scene. Otherwise the topmost node
    // is returned when it is a scene, and null when it is of another type.
    if (!_parent) return nullptr;
    Node* root = _parent;
    while (root->_parent)
        root = root->_parent;
    return dynamic_cast<Scene*>(root);
}

// ---------------------------------------------------------------- children

void Node::addChild(Node* child, int localZOrder, int tag)
{
    // The last argument chooses what is stored: with true the tag is set and the name left alone,
    // with false the reverse. The empty name here and INVALID_TAG in the next overload are
    // therefore not applied.
    addChildHelper(child, localZOrder, tag, "", true);
}

void Node::addChild(Node* child, int localZOrder, const std::string& name)
{
    addChildHelper(child, localZOrder, INVALID_TAG, name, false);
}

void Node::addChild(Node* child, int localZOrder)
{
    // Checked here as well as in addChildHelper, because the child's own name is read before that
    // call.
    if (!child) {
        logError("Node::addChild: child must not be null");
        return;
    }
    addChild(child, localZOrder, child->_name);
}

void Node::addChild(Node* child)
{
    if (!child) {
        logError("Node::addChild: child must not be null");
        return;
    }
    // Passes the child's own z-order and name, so both stay as they were set beforehand.
    addChild(child, child->_localZOrder, child->_name);
}

void Node::addChildHelper(Node* child, int localZOrder, int tag, const std::string& name, bool setTag)
{
    if (!child) {
        logError("Node::addChild: child must not be null");
        return;
    }
    if (child->_parent) {
        logError("Node::addChild: child already has a parent");
        return;
    }
    // Without this test a node could become its own ancestor, and the walks up and down the tree
    // would not end.
    if (isSelfOrAncestor(child)) {
        logError("Node::addChild: a node cannot be added to itself or to one of its descendants");
        return;
    }

    if (_children.empty()) _children.reserve(4);

    _transformUpdated = true;
    // The child is appended at the end whatever its z-order; sortAllChildren puts it in place
    // before the next drawing.
    _reorderChildDirty = true;
    _children.pushBack(child);
    child->_localZOrder = localZOrder;

    if (setTag)
        child->setTag(tag);
    else
        child->setName(name);

    // Parent and order of arrival are set before onEnter, so an enter handler already finds the
    // child in its place in the tree.
    child->setParent(this);
    child->setOrderOfArrival(s_globalOrderOfArrival++);

    // A child joining a live tree catches up on what it missed: it enters now, and also gets the
    // end-of-transition call if this node has had its own.
    if (_running) {
        child->onEnter();
        if (_isTransitionFinished) child->onEnterTransitionDidFinish();
    }

    // Under any parent of a physics scene, not only the scene itself.
    if (Scene* scene = physicsSceneOf(this)) scene->addChildToPhysicsWorld(child);

    // Only the new child's colour and opacity are new: the other children already show this
    // node's, so the cascade goes into the new one alone (into all of them, a list of N
    // children cost N² updates to fill).
    if (_cascadeColorEnabled) child->updateDisplayedColor(_displayedColor);
    if (_cascadeOpacityEnabled) child->updateDisplayedOpacity(_displayedOpacity);
}

Node* Node::getChildByTag(int tag) const
{
    // With several matches the first in list order wins, and that order can change when the
    // children are sorted.
    for (auto* child : _children) {
        if (child && child->_tag == tag) return child;
    }
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const
{
    size_t hash = std::hash<std::string>()(name);
    for (auto* child : _children) {
        // The hash rules out most children cheaply; the text is compared as well, since different
        // names can share a hash.
        if (child->_hashOfName == hash && child->_name.compare(name) == 0) return child;
    }
    return nullptr;
}

// One search: the path's components, each tested as a pattern over a child's whole name.
// A component without pattern characters matches only itself, so it is compared through the
// stored name hash; the others are compiled once, when a child is first tested against them.
class Node::NameSearch
{
public:
    NameSearch(const std::string& path, const std::function<bool(Node*)>& callback) : _callback(callback)
    {
        // Splits at each slash: "a/b" gives "a" and "b". An empty path still gives one empty
        // component, which matches unnamed children, so _components is never empty.
        size_t begin = 0;
        for (;;) {
            const size_t slash = path.find('/', begin);
            const size_t end = slash == std::string::npos ? path.size() : slash;
            Component component;
            component.text = path.substr(begin, end - begin);
            component.plain = component.text.find_first_of("^$\\.*+?()[]{}|") == std::string::npos;
            if (component.plain) component.hash = std::hash<std::string>()(component.text);
            _components.push_back(std::move(component));
            if (slash == std::string::npos) break;
            begin = slash + 1;
        }
    }

    // The children are walked by position: a callback may take children out of the list being
    // walked (its own child, most often). After a call, the walk goes on after the child it
    // was at, found again where it went, or from its old place when it left the list; so a
    // child is never seen twice nor one skipped. The node walked is held from its first call
    // on, as the call may drop the last reference to it; then it goes with the frame's pool,
    // after the walks above it are done with it.
    bool recursive(const Node* node)
    {
        // The path is tried from this node first and then from its descendants, depth first, so
        // "a/b" is found at whatever depth it starts. True from the callback ends the whole
        // search.
        if (oneLevel(node, 0)) return true;
        const Vector<Node*>& children = node->_children;
        for (ssize_t i = 0; i < children.size(); ++i) {
            Node* child = children.at(i);
            // _calls tells whether a callback ran below this child. If it did not change, the list
            // was not touched from here and the position still holds.
            const unsigned before = _calls;
            if (recursive(child)) return true;
            if (_calls != before) i = resume(children, child, i);
        }
        return false;
    }

    bool oneLevel(const Node* node, size_t index)
    {
        // Component index is tested against the children of node: a match on an earlier component
        // goes one level down, and a match on the last one reaches the callback.
        Component& component = _components[index];
        const bool last = index + 1 == _components.size();
        const Vector<Node*>& children = node->_children;
        std::optional<ScriptCallHold> held;
        for (ssize_t i = 0; i < children.size(); ++i) {
            Node* child = children.at(i);
            if (!matches(component, child)) continue;
            const unsigned before = _calls;
            if (last) {
                if (!held) held.emplace(const_cast<Node*>(node));
                ++_calls;
                if (_callback(child)) return true;
            } else if (oneLevel(child, index + 1)) {
                return true;
            }
            if (_calls != before) i = resume(children, child, i);
        }
        return false;
    }

private:
    // Where the walk that was at `child`, position i, goes on after calls ran under it.
    static ssize_t resume(const Vector<Node*>& children, Node* child, ssize_t i)
    {
        // The caller's loop adds one to the result. If the child at position 3 is gone, 2 is
        // returned and the loop goes on at 3, where the next child has moved up.
        if (i < children.size() && children.at(i) == child) return i;
        const ssize_t at = children.getIndex(child);
        return at >= 0 ? at : i - 1;
    }

    struct Component
    {
        std::string text;
        bool plain = false;
        size_t hash = 0;
        std::unique_ptr<std::regex> pattern;
    };

    static bool matches(Component& component, const Node* child)
    {
        // The hash is compared before the text, so most children are rejected without a string
        // comparison.
        if (component.plain) return child->_hashOfName == component.hash && child->_name == component.text;
        // Throws for a bad pattern, as the first test of it always has.
        if (!component.pattern) component.pattern = std::make_unique<std::regex>(component.text);
        return std::regex_match(child->_name, *component.pattern);
    }

    // Held by reference, so the search must not outlive the callback passed to enumerateChildren.
    const std::function<bool(Node*)>& _callback;
    std::vector<Component> _components;
    unsigned _calls = 0;
};

void Node::enumerateChildren(const std::string& name, const std::function<bool(Node*)>& callback) const
{
    // The two markers are cut off before the path is split. "//abc" searches at every depth for
    // "abc", as start becomes 2 and count falls from 5 to 3.
    size_t length = name.length();
    size_t start = 0;
    size_t count = length;

    bool searchRecursively = false;
    if (length > 2 && name[0] == '/' && name[1] == '/') {
        searchRecursively = true;
        start = 2;
        count -= 2;
    }
    bool searchFromParent = false;
    if (length > 3 && name.compare(length - 3, 3, "/..") == 0) {
        searchFromParent = true;
        count -= 3;
    }

    std::string path = name.substr(start, count);
    // Adds one level in front: "abc/.." is searched as a child with an alphanumeric name and then
    // its child "abc".
    if (searchFromParent) path.insert(0, "[[:alnum:]]+/");

    try {
        NameSearch search(path, callback);
        if (searchRecursively)
            search.recursive(this);
        else
            search.oneLevel(this, 0);
    } catch (const std::regex_error& e) {
        // A pattern is compiled when a child is first tested against it, so a bad one that no
        // child reaches goes unreported.
        logError("Node::enumerateChildren: bad pattern \"%s\": %s", name.c_str(), e.what());
    }
}

void Node::removeFromParent()
{
    removeFromParentAndCleanup(true);
}

void Node::removeFromParentAndCleanup(bool cleanup)
{
    // A node without a parent is left as it is: it is neither exited nor cleaned up.
    if (_parent) _parent->removeChild(this, cleanup);
}

void Node::removeChild(Node* child, bool cleanup)
{
    if (_children.empty()) return;
    ssize_t index = _children.getIndex(child);
    // A node that is not in the list is ignored, so removing a child twice does no harm.
    if (index != -1) detachChild(child, index, cleanup);
}

void Node::removeChildByTag(int tag, bool cleanup)
{
    // Removes one child at most: the first match in list order.
    if (Node* child = getChildByTag(tag)) removeChild(child, cleanup);
}

void Node::removeChildByName(const std::string& name, bool cleanup)
{
    if (Node* child = getChildByName(name)) removeChild(child, cleanup);
}

void Node::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void Node::removeAllChildrenWithCleanup(bool cleanup)
{
    // Taken out first: the exit and cleanup handlers of one child may add or remove others
    // (what they add stays), or remove this node from its own parent.
    RefHold self(this);
    // The local list takes over the references and keeps the children alive to the end of this
    // function, while _children is empty and free for additions.
    Vector<Node*> children(std::move(_children));
    for (auto* child : children) {
        // A handler that took this node out of a running tree stopped it running, and its exit
        // no longer reached the children taken out: they are exited here.
        if (_running || child->_running) {
            child->onExitTransitionDidStart();
            child->onExit();
        }
        // The scene is looked up again for each child, since a handler may have taken this node
        // out of it meanwhile.
        if (physicsSceneOf(this)) removeSubtreeFromPhysicsWorld(child);
        if (cleanup) child->cleanup();
        // The link is cleared only if it still points here, because a handler may already have
        // changed the child's parent.
        if (child->_parent == this) child->setParent(nullptr);
    }
}

void Node::detachChild(Node* child, ssize_t index, bool doCleanup)
{
    // Its exit handler may remove it itself, dropping the list's reference, or this node
    // from its parent.
    RefHold self(this);
    RefHold held(child);
    // A child no longer running has exited already: its exit handler took this node out of
    // the tree, whose exit reached it, and that removal detached it again from within.
    if (_running && child->_running) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    // Follows the exit calls and comes before the parent link is cut. The search starts at this
    // node, so it finds the scene even if the child's handler has already detached the child.
    if (physicsSceneOf(this)) removeSubtreeFromPhysicsWorld(child);
    if (doCleanup) child->cleanup();
    // A handler may have detached the child and added it elsewhere; that new parent must be kept.
    if (child->_parent == this) child->setParent(nullptr);

    // The lifecycle calls above may have changed the list; erase the child itself.
    if (index >= _children.size() || _children.at(index) != child) index = _children.getIndex(child);
    // -1 means that a removal made from within a handler has already erased it.
    if (index != -1) _children.erase(index);
}

void Node::reorderChild(Node* child, int zOrder)
{
    if (!child) return;
    _reorderChildDirty = true;
    // A fresh arrival number puts the child behind its siblings of equal z-order, so reordering to
    // the same z still brings it to the front of them. The list itself is sorted later.
    child->setOrderOfArrival(s_globalOrderOfArrival++);
    child->_localZOrder = zOrder;
}

bool Node::childLess(const Node* a, const Node* b)
{
    // The arrival number breaks ties. std::sort does not keep equal elements in order, so without
    // it siblings of equal z-order could change places between sorts.
    return a->getLocalZOrder() < b->getLocalZOrder() ||
           (a->getLocalZOrder() == b->getLocalZOrder() && a->_orderOfArrival < b->_orderOfArrival);
}

void Node::sortAllChildren()
{
    if (!_reorderChildDirty) return;
    // The pointers are sorted in place; the list holds the same nodes afterwards, so no reference
    // count has to change.
    std::vector<Node*>& data = const_cast<std::vector<Node*>&>(_children.data());
    std::sort(data.begin(), data.end(), childLess);
    _reorderChildDirty = false;
}

// ---------------------------------------------------------------- lifecycle

void Node::onEnter()
{
    if (_extras && _extras->onEnterCallback) _extras->onEnterCallback();
    if (ComponentContainer* attached = components(); attached && !attached->isEmpty()) attached->onEnter();

    // Cleared before the children enter, so one added by a handler does not get the
    // end-of-transition call early; it follows with the others in onEnterTransitionDidFinish.
    _isTransitionFinished = false;
    eachChild(_children, [](Node* child) { child->onEnter(); });
    resume();
    // Set after the children have entered. A child added by one of their handlers is not entered
    // by addChildHelper while this is false, but eachChild reaches it, so it enters once.
    _running = true;

    if (_scriptType == kScriptTypeLua) ScriptEngineManager::sendNodeEventToScript(this, kNodeOnEnter);
}

void Node::onEnterTransitionDidFinish()
{
    if (_extras && _extras->onEnterTransitionDidFinishCallback) _extras->onEnterTransitionDidFinishCallback();
    // From now on addChildHelper sends new children of a running node the end-of-transition call
    // itself.
    _isTransitionFinished = true;
    eachChild(_children, [](Node* child) { child->onEnterTransitionDidFinish(); });
    if (_scriptType == kScriptTypeLua) {
        ScriptEngineManager::sendNodeEventToScript(this, kNodeOnEnterTransitionDidFinish);
    }
}

void Node::onExitTransitionDidStart()
{
    if (_extras && _extras->onExitTransitionDidStartCallback) _extras->onExitTransitionDidStartCallback();
    eachChild(_children, [](Node* child) { child->onExitTransitionDidStart(); });
    if (_scriptType == kScriptTypeLua) {
        ScriptEngineManager::sendNodeEventToScript(this, kNodeOnExitTransitionDidStart);
    }
}

void Node::onExit()
{
    if (_extras && _extras->onExitCallback) _extras->onExitCallback();
    if (ComponentContainer* attached = components(); attached && !attached->isEmpty()) attached->onExit();

    // Pausing keeps schedules, actions and listeners registered, so a node removed without cleanup
    // can go on when it enters again. Dropping schedules and actions is left to cleanup.
    pause();
    _running = false;
    eachChild(_children, [](Node* child) { child->onExit(); });

    if (_scriptType == kScriptTypeLua) ScriptEngineManager::sendNodeEventToScript(this, kNodeOnExit);
}

void Node::cleanup()
{
    // A node held only by its actions (a timer node nothing else keeps) loses its last
    // reference when they stop: it lives to the end of its own cleanup.
    RefHold self(this);
    // Stops this node's own work before the children are told, and does not touch _running:
    // leaving the tree is the business of onExit.
    stopAllActions();
    _scheduler->unscheduleAllForTarget(this);

    if (_scriptType != kScriptTypeNone) {
        if (ScriptEngineProtocol* engine = scriptEngine()) {
            int action = kNodeOnCleanup;
            // The arguments point at locals, so they are valid only during the sendEvent call.
            ObjectScriptArgs args(this, &action);
            ScriptEventRecord record(kNodeEvent, &args);
            engine->sendEvent(&record);
        }
    }

    eachChild(_children, [](Node* child) { child->cleanup(); });
}

// ---------------------------------------------------------------- drawing

void Node::draw(Renderer* /*renderer*/, const Mat4& /*transform*/, uint32_t /*flags*/) {}

void Node::draw()
{
    Director* director = Director::getInstance();
    // Uses the matrix left by the last visit, as none is computed here.
    draw(director->getRenderer(), _modelViewTransform, FLAGS_TRANSFORM_DIRTY);
}

void Node::visit()
{
    Director* director = Director::getInstance();
    // Starts a visit with the matrix on top of the stack as the parent's, marked dirty so that the
    // whole subtree recomputes its matrices.
    visit(director->getRenderer(), director->getMatrix(MATRIX_STACK_MODELVIEW), FLAGS_TRANSFORM_DIRTY);
}

bool Node::isVisitableByVisitingCamera() const
{
    // One shared bit is enough: mask 6 is visited for camera flag 2 but not for flag 1.
    return s_visitingCameraFlag == 0 || (s_visitingCameraFlag & _cameraMask) != 0;
}

uint32_t Node::processParentFlags(const Mat4& parentTransform, uint32_t parentFlags)
{
    if (_usingNormalizedPosition && _parent && ((parentFlags & FLAGS_CONTENT_SIZE_DIRTY) || _normalizedPositionDirty)) {
        const Size& s = _parent->getContentSize();
        const Vec2& normalized = getNormalizedPosition();
        // Written straight to _position, because setPosition would switch the normalized position
        // off. (0.5, 0.25) in a parent of 200 by 100 gives (100, 25).
        _position.x = normalized.x * s.width;
        _position.y = normalized.y * s.height;
        markTransformDirty();
        _normalizedPositionDirty = false;
    }

    // Returns before the node's own flags are cleared, so a change stays pending for a camera that
    // does see it.
    if (!isVisitableByVisitingCamera()) return parentFlags;

    uint32_t flags = parentFlags;
    flags |= (_transformUpdated ? FLAGS_TRANSFORM_DIRTY : 0);
    flags |= (_contentSizeDirty ? FLAGS_CONTENT_SIZE_DIRTY : 0);

    // With no dirty flag from the parent or the node, the matrix of the last visit is still right
    // and the product is saved. The returned flags carry the node's own change down, so its
    // children recompute theirs.
    if (flags & FLAGS_DIRTY_MASK) _modelViewTransform = parentTransform * getNodeToParentTransform();

    _transformUpdated = false;
    _contentSizeDirty = false;
    return flags;
}

void Node::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Hides the whole subtree, and leaves the node's dirty flags set until it is shown.
    if (!_visible) return;

    uint32_t flags = processParentFlags(parentTransform, parentFlags);

    Director* director = Director::getInstance();
    // The node's matrix is on the stack while its subtree is drawn, for code that reads the stack.
    // The pop below must match this push.
    director->pushMatrix(MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_MODELVIEW, _modelViewTransform);

    visitChildrenAndDraw(renderer, flags);

    director->popMatrix(MATRIX_STACK_MODELVIEW);
}

void Node::visitChildrenAndDraw(Renderer* renderer, uint32_t flags)
{
    const bool visibleByCamera = isVisitableByVisitingCamera();
    if (_children.empty()) {
        // The camera filter applies to this node's own drawing; children carry masks of their own
        // and are visited regardless.
        if (visibleByCamera) draw(renderer, _modelViewTransform, flags);
        return;
    }
    sortAllChildren();
    // Relies on the sorted list: children with a negative z-order come first and are drawn behind
    // this node, and the second loop goes on from where the first stopped.
    ssize_t i = 0;
    for (; i < _children.size(); i++) {
        Node* child = _children.at(i);
        if (child && child->_localZOrder < 0)
            child->visit(renderer, _modelViewTransform, flags);
        else
            break;
    }
    if (visibleByCamera) draw(renderer, _modelViewTransform, flags);
    for (; i < _children.size(); i++) {
        if (Node* child = _children.at(i)) child->visit(renderer, _modelViewTransform, flags);
    }
}

void Node::updateTransform()
{
    // A node of this class has nothing of its own to update and only passes the call on.
    for (auto* child : _children)
        child->updateTransform();
}

Rect Node::getBoundingBox() const
{
    // The result is in the parent's space, so it takes in the node's own position, scale and
    // rotation but not those of its ancestors.
    Rect rect(0, 0, _contentSize.width, _contentSize.height);
    return applyAffineTransformToRect(rect, getNodeToParentAffineTransform());
}

// ---------------------------------------------------------------- matrices

const Mat4& Node::getNodeToParentTransform() const
{
    // The matrix is cached. A setter that changes one of its inputs without marking it dirty would
    // have no effect here.
    if (!_transformDirty) return _transform;

    float x = _position.x;
    float y = _position.y;
    float z = _positionZ;

    if (_ignoreAnchorPointForPosition) {
        // Places the lower left corner rather than the anchor at the position. Scale and rotation
        // still turn about the anchor, as it is subtracted again further down.
        x += _anchorPointInPoints.x;
        y += _anchorPointInPoints.y;
    }

    float cx = 1, sx = 0, cy = 1, sy = 0;
    if (_rotationZ_X || _rotationZ_Y) {
        // The sign is turned because positive degrees mean clockwise here, while cosf and sinf
        // take counter-clockwise angles.
        float radiansX = -_rotationZ_X * kDegToRad;
        float radiansY = -_rotationZ_Y * kDegToRad;
        cx = cosf(radiansX);
        sx = sinf(radiansX);
        // Nearly every node turns both ways alike; the same angle, to the sign of a zero, gives the same values.
        if (radiansY == radiansX && std::signbit(radiansY) == std::signbit(radiansX)) {
            cy = cx;
            sy = sx;
        } else {
            cy = cosf(radiansY);
            sy = sinf(radiansY);
        }
    }

    bool needsSkewMatrix = (_skewX || _skewY);
    Vec2 anchorPoint(_anchorPointInPoints.x * _scaleX, _anchorPointInPoints.y * _scaleY);

    if (!needsSkewMatrix && !_anchorPointInPoints.equals(Vec2::ZERO)) {
        // Moves the origin so that the anchor lands on the position. A 100 by 50 node with a
        // centred anchor, scale 2 and position (200, 100) gets the origin (100, 50), and its
        // centre (50, 25) then maps to (200, 100).
        x += cy * -anchorPoint.x + -sx * -anchorPoint.y;
        y += sy * -anchorPoint.x + cx * -anchorPoint.y;
    }

    // Column-major: m[0], m[1] and m[4], m[5] are the images of the x and y axes, and m[12] to
    // m[14] the translation. The pointer stays good below, since _transform is assigned in place.
    float* m = _transform.m;
    m[0] = cy * _scaleX;
    m[1] = sy * _scaleX;
    m[2] = 0;
    m[3] = 0;
    m[4] = -sx * _scaleY;
    m[5] = cx * _scaleY;
    m[6] = 0;
    m[7] = 0;
    m[8] = 0;
    m[9] = 0;
    m[10] = _scaleZ;
    m[11] = 0;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    m[15] = 1;

    // This shift and its opposite below enclose the x and y rotations, so those turn about the
    // anchor. Without such rotations the two cancel out.
    if (!_ignoreAnchorPointForPosition) _transform.translate(anchorPoint.x, anchorPoint.y, 0);

    if (_rotationY) {
        Mat4 rotY;
        Mat4::createRotationY(_rotationY * kDegToRad, &rotY);
        _transform = _transform * rotY;
    }
    if (_rotationX) {
        Mat4 rotX;
        Mat4::createRotationX(_rotationX * kDegToRad, &rotX);
        _transform = _transform * rotX;
    }

    if (!_ignoreAnchorPointForPosition) _transform.translate(-anchorPoint.x, -anchorPoint.y, 0);

    if (needsSkewMatrix) {
        float skewMatArray[16] = {
            1, std::tan(_skewY * kDegToRad), 0, 0, std::tan(_skewX * kDegToRad), 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        Mat4 skewMatrix(skewMatArray);
        _transform = _transform * skewMatrix;

        if (!_anchorPointInPoints.equals(Vec2::ZERO)) {
            // Skew changes the axes, so the anchor shift was put off above and is taken here
            // through the skewed ones.
            m[12] += m[0] * -_anchorPointInPoints.x + m[4] * -_anchorPointInPoints.y;
            m[13] += m[1] * -_anchorPointInPoints.x + m[5] * -_anchorPointInPoints.y;
        }
    }

    // Multiplied on the right, so it acts on the node's points before the node's own scale,
    // rotation and position. _extras exists whenever the flag is set, as both setters fill it
    // first.
    if (_useAdditionalTransform) _transform = _transform * _extras->additionalTransform;

    _transformDirty = false;
    return _transform;
}

AffineTransform Node::getNodeToParentAffineTransform() const
{
    AffineTransform ret;
    glMatrixToAffine(getNodeToParentTransform().m, &ret);
    return ret;
}

void Node::setNodeToParentTransform(const Mat4& transform)
{
    // Replaces the computed matrix without touching position, scale or rotation. It lasts until
    // the transform is next marked dirty, when those fields are used to rebuild it.
    _transform = transform;
    _transformDirty = false;
    _transformUpdated = true;
    _inverseDirty = true;
}

const Mat4& Node::getParentToNodeTransform() const
{
    Mat4& inverse = extras().inverse;
    // The inverse is computed on request and kept, as inverting on every change would be wasted
    // for nodes that are never asked.
    if (_inverseDirty) {
        inverse = getNodeToParentTransform().getInversed();
        _inverseDirty = false;
    }
    return inverse;
}

AffineTransform Node::getParentToNodeAffineTransform() const
{
    AffineTransform ret;
    glMatrixToAffine(getParentToNodeTransform().m, &ret);
    return ret;
}

Mat4 Node::getNodeToWorldTransform() const
{
    Mat4 t = getNodeToParentTransform();
    // Each ancestor is multiplied on the left, so a point goes through the node's own transform
    // first and the root's last.
    for (const Node* p = _parent; p; p = p->getParent())
        t = p->getNodeToParentTransform() * t;
    return t;
}

AffineTransform Node::getNodeToWorldAffineTransform() const
{
    AffineTransform t = getNodeToParentAffineTransform();
    for (const Node* p = _parent; p; p = p->getParent()) {
        t = concatAffineTransforms(t, p->getNodeToParentAffineTransform());
    }
    return t;
}

Mat4 Node::getWorldToNodeTransform() const
{
    return getNodeToWorldTransform().getInversed();
}

AffineTransform Node::getWorldToNodeAffineTransform() const
{
    return invertAffineTransform(getNodeToWorldAffineTransform());
}

void Node::setAdditionalTransform(const Mat4* additionalTransform)
{
    if (additionalTransform) {
        extras().additionalTransform = *additionalTransform;
        _useAdditionalTransform = true;
    } else {
        // The old matrix stays stored but is no longer applied.
        _useAdditionalTransform = false;
    }
    markTransformDirty();
}

void Node::setAdditionalTransform(const AffineTransform& additionalTransform)
{
    Mat4 tmp;
    affineToGLMatrix(additionalTransform, tmp.m);
    extras().additionalTransform = tmp;
    _useAdditionalTransform = true;
    markTransformDirty();
}

Vec2 Node::convertToNodeSpace(const Vec2& worldPoint) const
{
    Mat4 t = getWorldToNodeTransform();
    Vec3 v;
    // The fourth component is 1, so the translation applies, as it must for a point; the result's
    // depth is dropped.
    t.transformVector(worldPoint.x, worldPoint.y, 0.0f, 1.0f, &v);
    return Vec2(v.x, v.y);
}

Vec2 Node::convertToWorldSpace(const Vec2& nodePoint) const
{
    Mat4 t = getNodeToWorldTransform();
    Vec3 v;
    t.transformVector(nodePoint.x, nodePoint.y, 0.0f, 1.0f, &v);
    return Vec2(v.x, v.y);
}

Vec2 Node::convertToNodeSpaceAR(const Vec2& worldPoint) const
{
    // Node space starts at the lower left corner; subtracting the anchor in points measures from
    // the anchor instead. convertToWorldSpaceAR adds it back before converting.
    return convertToNodeSpace(worldPoint) - _anchorPointInPoints;
}

Vec2 Node::convertToWorldSpaceAR(const Vec2& nodePoint) const
{
    return convertToWorldSpace(nodePoint + _anchorPointInPoints);
}

Vec2 Node::convertTouchToNodeSpace(Touch* touch) const
{
    return convertToNodeSpace(touch->getLocation());
}

Vec2 Node::convertTouchToNodeSpaceAR(Touch* touch) const
{
    return convertToNodeSpaceAR(touch->getLocation());
}

// ---------------------------------------------------------------- colour and opacity

void Node::setOpacity(uint8_t opacity)
{
    // The real value is what was asked for and is kept; the displayed one is worked out from it
    // and the parent's, so it can be computed again whenever the parent changes.
    _displayedOpacity = _realOpacity = opacity;
    updateCascadeOpacity();
}

void Node::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // Scales the node's own opacity by the parent's: 128 under 128 gives 64.25, stored as 64, and
    // 255 leaves it unchanged.
    _displayedOpacity = static_cast<uint8_t>(_realOpacity * parentOpacity / 255.0);
    updateColor();
    if (_cascadeOpacityEnabled) {
        for (auto* child : _children)
            child->updateDisplayedOpacity(_displayedOpacity);
    }
}

void Node::setCascadeOpacityEnabled(bool enabled)
{
    if (_cascadeOpacityEnabled == enabled) return;
    _cascadeOpacityEnabled = enabled;
    if (enabled)
        updateCascadeOpacity();
    else
        disableCascadeOpacity();
}

void Node::updateCascadeOpacity()
{
    uint8_t parentOpacity = 255;
    // A parent that does not cascade counts as fully opaque, so its own fading does not reach this
    // node.
    if (_parent && _parent->isCascadeOpacityEnabled()) parentOpacity = _parent->getDisplayedOpacity();
    updateDisplayedOpacity(parentOpacity);
}

void Node::disableCascadeOpacity()
{
    _displayedOpacity = _realOpacity;
    // 255 is neutral, so the children go back to their own opacity.
    for (auto* child : _children)
        child->updateDisplayedOpacity(255);
}

void Node::setColor(const Color3B& color)
{
    _displayedColor = _realColor = color;
    updateCascadeColor();
}

void Node::updateDisplayedColor(const Color3B& parentColor)
{
    // Worked out per channel from the real colour, so repeated updates do not darken it further:
    // 200 under a parent value of 128 gives 100.
    _displayedColor.r = static_cast<uint8_t>(_realColor.r * parentColor.r / 255.0);
    _displayedColor.g = static_cast<uint8_t>(_realColor.g * parentColor.g / 255.0);
    _displayedColor.b = static_cast<uint8_t>(_realColor.b * parentColor.b / 255.0);
    updateColor();
    if (_cascadeColorEnabled) {
        for (auto* child : _children)
            child->updateDisplayedColor(_displayedColor);
    }
}

void Node::setCascadeColorEnabled(bool enabled)
{
    if (_cascadeColorEnabled == enabled) return;
    _cascadeColorEnabled = enabled;
    if (enabled)
        updateCascadeColor();
    else
        disableCascadeColor();
}

void Node::updateCascadeColor()
{
    Color3B parentColor(255, 255, 255);
    // White is neutral in the multiplication, so without a cascading parent the node shows its own
    // colour.
    if (_parent && _parent->isCascadeColorEnabled()) parentColor = _parent->getDisplayedColor();
    updateDisplayedColor(parentColor);
}

void Node::disableCascadeColor()
{
    for (auto* child : _children)
        child->updateDisplayedColor(Color3B(255, 255, 255));
}

// ---------------------------------------------------------------- services

void Node::setEventDispatcher(EventDispatcher* dispatcher)
{
    if (dispatcher == _eventDispatcher) return;
    // Listeners are registered with the old dispatcher, so they are removed there while it is
    // still held. They are not carried over to the new one.
    _eventDispatcher->removeEventListenersForTarget(this, false);
    TP_SAFE_RETAIN(dispatcher);
    TP_SAFE_RELEASE(_eventDispatcher);
    _eventDispatcher = dispatcher;
}

void Node::setActionManager(ActionManager* actionManager)
{
    if (actionManager == _actionManager) return;
    // Running actions belong to the old manager and are stopped rather than moved.
    stopAllActions();
    TP_SAFE_RETAIN(actionManager);
    TP_SAFE_RELEASE(_actionManager);
    _actionManager = actionManager;
}

void Node::setScheduler(Scheduler* scheduler)
{
    if (scheduler == _scheduler) return;
    // Callbacks are dropped from the old scheduler, not moved, so they have to be scheduled again
    // on the new one.
    unscheduleAllCallbacks();
    TP_SAFE_RETAIN(scheduler);
    TP_SAFE_RELEASE(_scheduler);
    _scheduler = scheduler;
}

void Node::resume()
{
    // Called from onEnter, this starts whatever was scheduled or run while the node was outside a
    // running tree.
    _scheduler->resumeForTarget(this);
    _actionManager->resumeTarget(this);
    _eventDispatcher->resumeEventListenersForTarget(this, false);
}

void Node::pause()
{
    _scheduler->pauseForTarget(this);
    _actionManager->pauseTarget(this);
    _eventDispatcher->pauseEventListenersForTarget(this, false);
}

void Node::update(float delta)
{
    // A component's script or the update handler may let this node go: held for both.
    RefHold self(this);
    // Components are updated before the script handler. The container is fetched at call time
    // because components may be absent or have been removed.
    if (ComponentContainer* attached = components(); attached && !attached->isEmpty()) attached->visit(delta);
    if (_updateScriptHandler) {
        if (ScriptEngineProtocol* engine = scriptEngine()) {
            ScheduleScriptArgs args(_updateScriptHandler, delta, this);
            ScriptEventRecord record(kScheduleEvent, &args);
            engine->sendEvent(&record);
        }
    }
}

// ---------------------------------------------------------------- actions

Action* Node::runAction(Action* action)
{
    if (!action) {
        logError("Node::runAction: action must not be null");
        return nullptr;
    }
    // Added paused if the node is not running; resume, called from onEnter, sets it going.
    _actionManager->addAction(action, this, !_running);
    return action;
}

void Node::stopAllActions()
{
    _actionManager->removeAllActionsFromTarget(this);
}
void Node::stopAction(Action* action)
{
    _actionManager->removeAction(action);
}
void Node::stopActionByTag(int tag)
{
    _actionManager->removeActionByTag(tag, this);
}
void Node::stopAllActionsByTag(int tag)
{
    _actionManager->removeAllActionsByTag(tag, this);
}
Action* Node::getActionByTag(int tag)
{
    return _actionManager->getActionByTag(tag, this);
}

ssize_t Node::getNumberOfRunningActions() const
{
    return static_cast<ssize_t>(_actionManager->getNumberOfRunningActionsInTarget(this));
}

// ---------------------------------------------------------------- scheduling

void Node::scheduleUpdate()
{
    scheduleUpdateWithPriority(0);
}

void Node::scheduleUpdateWithPriority(int priority)
{
    // The callback captures a bare pointer and the scheduler does not retain its target, so it has
    // to be unscheduled before the node dies; cleanup and the destructor do that.
    _scheduler->schedulePerFrame([this](float dt) { this->update(dt); }, this, priority, !_running);
}

void Node::scheduleUpdateWithPriorityLua(int handler, int priority)
{
    // Comes before the new handler is stored: it releases the handler in _updateScriptHandler,
    // which would otherwise be the new one.
    unscheduleUpdate();
    _updateScriptHandler = handler;
    _scheduler->schedulePerFrame([this](float dt) { this->update(dt); }, this, priority, !_running);
}

void Node::unscheduleUpdate()
{
    // The same per-frame call drives the components, so they stop being updated as well.
    _scheduler->unschedulePerFrame(this);
    if (_updateScriptHandler) {
        if (ScriptEngineProtocol* engine = scriptEngine()) engine->removeScriptHandler(_updateScriptHandler);
        _updateScriptHandler = 0;
    }
}

void Node::schedule(SEL_SCHEDULE selector)
{
    schedule(selector, 0.0f, TP_REPEAT_FOREVER, 0.0f);
}

void Node::schedule(SEL_SCHEDULE selector, float interval)
{
    schedule(selector, interval, TP_REPEAT_FOREVER, 0.0f);
}

void Node::schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay)
{
    _scheduler->schedule(selector, this, interval, repeat, delay, !_running);
}

void Node::scheduleOnce(SEL_SCHEDULE selector, float delay)
{
    // A repeat count of 0 asks for no further call after the first.
    schedule(selector, 0.0f, 0, delay);
}

void Node::unschedule(SEL_SCHEDULE selector)
{
    if (!selector) return;
    _scheduler->unschedule(selector, this);
}

void Node::unscheduleAllCallbacks()
{
    _scheduler->unscheduleAllForTarget(this);
}

bool Node::isScheduled(const std::string& key) const
{
    return _scheduler->isScheduledWithKey(key, const_cast<Node*>(this));
}

// ---------------------------------------------------------------- components

bool Node::addComponent(Component* component)
{
    Attachments& tied = attachments();
    // Created with the first component, so nodes without any carry no container; the destructor
    // deletes it.
    if (!tied.components) tied.components = new ComponentContainer(this);
    // The per-frame update is what updates the components.
    scheduleUpdate();
    return tied.components->add(component);
}

Component* Node::getComponent(const std::string& name)
{
    ComponentContainer* attached = components();
    // Without a container there is nothing to find, and looking does not create one.
    return attached ? attached->get(name) : nullptr;
}

bool Node::removeComponent(const std::string& name)
{
    ComponentContainer* attached = components();
    return attached ? attached->remove(name) : false;
}

bool Node::removeComponent(Component* component)
{
    ComponentContainer* attached = components();
    return attached ? attached->remove(component) : false;
}

void Node::removeAllComponents()
{
    // The container itself stays, empty, for later components.
    if (ComponentContainer* attached = components()) attached->removeAll();
}

} // namespace talp
