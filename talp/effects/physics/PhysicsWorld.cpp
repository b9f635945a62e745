#include "talp/effects/physics/PhysicsWorld.h"

// For the space's default collision handler, which the public functions hand out only together
// with the wildcard lookups.
#include <chipmunk/chipmunk_structs.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "talp/effects/physics/PhysicsBody.h"
#include "talp/effects/physics/PhysicsContact.h"
#include "talp/effects/physics/PhysicsJoint.h"
#include "talp/effects/physics/PhysicsShape.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/RefHold.h"
#include "talp/scene/Director.h"
#include "talp/scene/DrawNode.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/Scene.h"

namespace talp {

using physics::toCp;
using physics::toVec2;

namespace {

// One continue flag per query, so a query made inside another's callback leaves the outer one alone.
template <typename Func> struct QueryState
{
    PhysicsWorld* world;
    const Func* func;
    void* data;
    bool proceed;
};

// Contact events handed to a dispatcher so far; tells the begin hook whether anyone saw its contact.
unsigned contactsSent = 0;

PhysicsShape* shapeOf(const cpShape* s)
{
    return s ? static_cast<PhysicsShape*>(cpShapeGetUserData(s)) : nullptr;
}

template <typename T> void collectInto(T* item, void* data)
{
    static_cast<std::vector<T*>*>(data)->push_back(item);
}

} // namespace

PhysicsWorld* PhysicsWorld::construct(Scene* scene)
{
    auto* world = new (std::nothrow) PhysicsWorld();
    if (!world || !world->init()) {
        delete world;
        return nullptr;
    }
    world->_scene = scene;
    world->_eventDispatcher = scene ? scene->getEventDispatcher() : nullptr;
    return world;
}

bool PhysicsWorld::init()
{
    _cpSpace = cpSpaceNew();
    if (!_cpSpace) return false;
    cpSpaceSetUserData(_cpSpace, this);
    cpSpaceSetGravity(_cpSpace, toCp(_gravity));
    installContactHooks();
    return true;
}

void PhysicsWorld::installContactHooks()
{
    // The hooks never call wildcard handlers, so the space is spared two more handler lookups
    // for every contact in every step. Should wildcards be turned on through the library, it
    // puts its own default handler in place of the hooks; they go back through the library's
    // function, which leaves them alone from then on.
    cpCollisionHandler* handler =
        _cpSpace->usesWildcards ? cpSpaceAddDefaultCollisionHandler(_cpSpace) : &_cpSpace->defaultHandler;
    handler->beginFunc = &PhysicsWorld::beginHook;
    handler->preSolveFunc = &PhysicsWorld::preSolveHook;
    handler->postSolveFunc = &PhysicsWorld::postSolveHook;
    handler->separateFunc = &PhysicsWorld::separateHook;
    handler->userData = this;
}

namespace {
PhysicsWorld::DestructionHook s_worldDestructionHook = nullptr;
} // namespace

void PhysicsWorld::setDestructionHook(DestructionHook hook)
{
    s_worldDestructionHook = hook;
}

PhysicsWorld::~PhysicsWorld()
{
    if (s_worldDestructionHook) s_worldDestructionHook(this);
    // Contacts still end (and are freed) as shapes leave, but no listener hears of it:
    // the scene around them is being destroyed.
    _eventDispatcher = nullptr;

    // Removals asked for during the last step first, as they were asked: a joint kept for later
    // stays with its bodies, and none is taken out twice.
    const std::vector<PhysicsJoint*> pendingRemovals = _delayRemoveJoints;
    for (PhysicsJoint* joint : pendingRemovals)
        doRemoveJoint(joint);
    _delayRemoveJoints.clear();
    removeAllJoints(true);
    const std::vector<PhysicsJoint*> pendingJoints = _delayAddJoints;
    for (PhysicsJoint* joint : pendingJoints)
        removeJoint(joint, true);

    removeAllBodies();
    for (PhysicsBody* body : _delayRemoveBodies)
        doRemoveBody(body);
    _delayRemoveBodies.clear();
    _delayAddBodies.clear();

    // Whatever is left (bodies given to the space by hand) leaves before the space goes,
    // so no library object keeps a pointer to it.
    std::vector<cpConstraint*> constraints;
    cpSpaceEachConstraint(
        _cpSpace, [](cpConstraint* c, void* d) { collectInto(c, d); }, &constraints);
    for (cpConstraint* c : constraints)
        cpSpaceRemoveConstraint(_cpSpace, c);
    std::vector<cpShape*> shapes;
    cpSpaceEachShape(
        _cpSpace, [](cpShape* s, void* d) { collectInto(s, d); }, &shapes);
    for (cpShape* s : shapes)
        cpSpaceRemoveShape(_cpSpace, s);
    std::vector<cpBody*> bodies;
    cpSpaceEachBody(
        _cpSpace, [](cpBody* b, void* d) { collectInto(b, d); }, &bodies);
    for (cpBody* b : bodies)
        cpSpaceRemoveBody(_cpSpace, b);
    // No listener hears of contacts that ended on the way out.
    dropHeldSeparations();

    cpSpaceFree(_cpSpace);
    _cpSpace = nullptr;
    TP_SAFE_RELEASE_NULL(_debugDraw);
}

// ---------------------------------------------------------------- settings

void PhysicsWorld::setGravity(const Vec2& gravity)
{
    if (!physics::isFinite(gravity.x) || !physics::isFinite(gravity.y)) return;
    _gravity = gravity;
    cpSpaceSetGravity(_cpSpace, toCp(gravity));
}

void PhysicsWorld::setSubsteps(int steps)
{
    if (steps <= 0) return;
    _substeps = steps;
    if (steps != 1) _updateRate = 1;
}

void PhysicsWorld::setDebugDrawMask(int mask)
{
    if (mask == DEBUGDRAW_NONE && _debugDraw) {
        _debugDraw->removeFromParent();
        TP_SAFE_RELEASE_NULL(_debugDraw);
    }
    _debugDrawMask = mask;
}

void PhysicsWorld::step(float delta)
{
    if (_autoStep) return;
    update(delta, true);
}

PhysicsBody* PhysicsWorld::getBody(int tag) const
{
    for (PhysicsBody* body : _bodies) {
        if (body->getTag() == tag) return body;
    }
    return nullptr;
}

// ---------------------------------------------------------------- bodies

void PhysicsWorld::addBody(PhysicsBody* body)
{
    if (!body || body->_world == this) return;
    if (body->_world) body->removeFromWorld();
    addBodyOrDelay(body);
    _bodies.pushBack(body);
    body->_world = this;
}

void PhysicsWorld::addBodyOrDelay(PhysicsBody* body)
{
    if (_delayRemoveBodies.contains(body)) {
        _delayRemoveBodies.eraseObject(body);
        return;
    }
    if (!_delayAddBodies.contains(body)) _delayAddBodies.pushBack(body);
}

void PhysicsWorld::removeBody(PhysicsBody* body)
{
    if (!body || body->_world != this) return;
    RefHold heldBody(body);
    const std::vector<PhysicsJoint*> joints = body->_joints;
    for (PhysicsJoint* joint : joints)
        removeJoint(joint, true);
    // Joints queued while the space steps stay listed until they are taken out;
    // the body's destructor unties them should it go first.
    removeBodyOrDelay(body);
    _bodies.eraseObject(body);
    body->_world = nullptr;
}

void PhysicsWorld::removeBody(int tag)
{
    if (PhysicsBody* body = getBody(tag)) removeBody(body);
}

void PhysicsWorld::removeAllBodies()
{
    const Vector<PhysicsBody*> bodies = _bodies;
    for (PhysicsBody* body : bodies) {
        // Their joints go through the world first: a body freed later must not delete joints the world still lists.
        const std::vector<PhysicsJoint*> joints = body->_joints;
        for (PhysicsJoint* joint : joints)
            removeJoint(joint, true);
        removeBodyOrDelay(body);
        body->_world = nullptr;
    }
    _bodies.clear();
}

void PhysicsWorld::removeBodyOrDelay(PhysicsBody* body)
{
    if (_delayAddBodies.contains(body)) {
        _delayAddBodies.eraseObject(body);
        return;
    }
    if (cpSpaceIsLocked(_cpSpace)) {
        if (!_delayRemoveBodies.contains(body)) _delayRemoveBodies.pushBack(body);
    } else {
        doRemoveBody(body);
    }
}

void PhysicsWorld::doAddBody(PhysicsBody* body)
{
    if (!body->isEnabled()) return;
    cpBody* b = body->_cpBody;
    cpSpace* other = cpBodyGetSpace(b);
    if (other && other != _cpSpace) {
        // Still in the space of a world it left while that one stepped.
        auto* otherWorld = static_cast<PhysicsWorld*>(cpSpaceGetUserData(other));
        if (cpSpaceIsLocked(other) || !otherWorld) {
            log("PhysicsWorld: a body still in another world's space is added later");
            _delayAddBodies.pushBack(body);
            return;
        }
        otherWorld->doRemoveBody(body);
        otherWorld->_delayRemoveBodies.eraseObject(body);
    }
    if (!cpSpaceContainsBody(_cpSpace, b)) cpSpaceAddBody(_cpSpace, b);
    for (PhysicsShape* shape : body->_shapes)
        addShape(shape);
}

void PhysicsWorld::doRemoveBody(PhysicsBody* body)
{
    for (PhysicsShape* shape : body->_shapes)
        removeShape(shape);
    if (cpSpaceContainsBody(_cpSpace, body->_cpBody)) cpSpaceRemoveBody(_cpSpace, body->_cpBody);
}

void PhysicsWorld::addShape(PhysicsShape* shape)
{
    if (!shape) return;
    for (cpShape* s : shape->_libraryShapes) {
        // Once only, and only after its body: both would abort the library.
        if (cpShapeGetSpace(s) || cpBodyGetSpace(cpShapeGetBody(s)) != _cpSpace) continue;
        if (cpSpaceIsLocked(_cpSpace)) {
            cpSpaceAddPostStepCallback(_cpSpace, &PhysicsShape::syncLibraryShape, s, nullptr);
        } else {
            cpSpaceAddShape(_cpSpace, s);
        }
    }
}

void PhysicsWorld::removeShape(PhysicsShape* shape)
{
    if (!shape) return;
    for (cpShape* s : shape->_libraryShapes) {
        if (!cpSpaceContainsShape(_cpSpace, s)) continue;
        if (cpSpaceIsLocked(_cpSpace)) {
            cpSpaceAddPostStepCallback(_cpSpace, &PhysicsShape::syncLibraryShape, s, nullptr);
        } else {
            cpSpaceRemoveShape(_cpSpace, s);
        }
    }
}

void PhysicsWorld::updateBodies()
{
    if (cpSpaceIsLocked(_cpSpace)) return;
    const Vector<PhysicsBody*> additions = _delayAddBodies;
    _delayAddBodies.clear();
    for (PhysicsBody* body : additions)
        doAddBody(body);
    const Vector<PhysicsBody*> removals = _delayRemoveBodies;
    _delayRemoveBodies.clear();
    for (PhysicsBody* body : removals)
        doRemoveBody(body);
}

// ---------------------------------------------------------------- joints

void PhysicsWorld::addJoint(PhysicsJoint* joint)
{
    if (!joint) return;
    if (joint->getBodyA() && joint->getBodyB() && !joint->bodiesCanMove()) {
        logError("PhysicsWorld::addJoint: a joint between two static bodies cannot be solved; it is not added");
        return;
    }
    // A joint is in one world: another world's joint leaves it first, or both would list it.
    if (PhysicsWorld* other = joint->_world; other && other != this) {
        if (cpSpaceIsLocked(other->_cpSpace)) {
            logError("PhysicsWorld::addJoint: the joint's own world is stepping; it cannot change worlds now");
            return;
        }
        other->removeJoint(joint, false);
    }
    joint->_world = this;
    auto it = std::find(_delayRemoveJoints.begin(), _delayRemoveJoints.end(), joint);
    if (it != _delayRemoveJoints.end()) {
        _delayRemoveJoints.erase(it);
        return;
    }
    if (std::find(_delayAddJoints.begin(), _delayAddJoints.end(), joint) == _delayAddJoints.end()) {
        _delayAddJoints.push_back(joint);
    }
}

void PhysicsWorld::removeJoint(PhysicsJoint* joint, bool destroy)
{
    // A joint of another world, or of none, is not this world's to take out.
    if (!joint || joint->_world != this) return;
    joint->_destoryMark = destroy;

    auto pending = std::find(_delayAddJoints.begin(), _delayAddJoints.end(), joint);
    if (pending != _delayAddJoints.end()) _delayAddJoints.erase(pending);

    if (!cpSpaceIsLocked(_cpSpace)) {
        doRemoveJoint(joint);
    } else if (std::find(_delayRemoveJoints.rbegin(), _delayRemoveJoints.rend(), joint) == _delayRemoveJoints.rend()) {
        _delayRemoveJoints.push_back(joint);
    }
}

void PhysicsWorld::removeAllJoints(bool destroy)
{
    const std::list<PhysicsJoint*> joints = _joints;
    for (PhysicsJoint* joint : joints)
        removeJoint(joint, destroy);
}

void PhysicsWorld::doRemoveJoint(PhysicsJoint* joint)
{
    for (cpConstraint* c : joint->_constraints) {
        if (cpSpaceContainsConstraint(_cpSpace, c)) cpSpaceRemoveConstraint(_cpSpace, c);
    }
    _joints.remove(joint);
    // Out of the queues too: one still queued would be taken out (or deleted) a second time.
    for (std::vector<PhysicsJoint*>* queue : {&_delayAddJoints, &_delayRemoveJoints})
        queue->erase(std::remove(queue->begin(), queue->end(), joint), queue->end());
    joint->_world = nullptr;
    if (!joint->_destoryMark) return;
    // A joint kept for a later addJoint stays tied to its bodies: a body that goes first
    // deletes it rather than leave it pointing at the body.
    for (PhysicsBody* body : {joint->_bodyA, joint->_bodyB}) {
        if (!body) continue;
        auto& list = body->_joints;
        list.erase(std::remove(list.begin(), list.end(), joint), list.end());
    }
    delete joint;
}

void PhysicsWorld::updateJoints()
{
    if (cpSpaceIsLocked(_cpSpace)) return;
    const std::vector<PhysicsJoint*> additions = _delayAddJoints;
    _delayAddJoints.clear();
    for (PhysicsJoint* joint : additions) {
        joint->_world = this;
        if (joint->setUpConstraints()) {
            if (std::find(_joints.begin(), _joints.end(), joint) == _joints.end()) _joints.push_back(joint);
        } else {
            // Untied from both bodies before it goes.
            joint->_destoryMark = true;
            doRemoveJoint(joint);
        }
    }
    const std::vector<PhysicsJoint*> removals = _delayRemoveJoints;
    _delayRemoveJoints.clear();
    for (PhysicsJoint* joint : removals)
        doRemoveJoint(joint);
}

// ---------------------------------------------------------------- stepping

// Contact listeners and query callbacks (script code or native) may let the scene go, and the
// scene owns this world: it is held while the world steps or queries. Not the script call's own
// hold: those calls run on the listener or the body, not on the scene.

void PhysicsWorld::update(float delta, bool userCall)
{
    if (cpSpaceIsLocked(_cpSpace)) {
        logError("PhysicsWorld::update: the world cannot step from inside its own step or query");
        return;
    }
    const RefHold hold(_scene);
    sendHeldSeparations();
    const Mat4 parentTransform = _scene->getNodeToParentTransform();
    const Mat4 parentInverse = parentTransform.getInversed();
    syncBodiesFromNodes(_scene, parentTransform, parentInverse, 1.0f, 1.0f, 0.0f);
    // New shapes go into the space where their nodes put them: inserted at the origin, a
    // batch of them would build a degenerate tree that the library never rebalances.
    if (!_delayAddBodies.empty() || !_delayRemoveBodies.empty()) updateBodies();

    if (!_delayAddJoints.empty() || !_delayRemoveJoints.empty()) updateJoints();

    if (!(delta >= FLT_EPSILON)) return;
    if (!physics::isFinite(delta)) {
        logError("PhysicsWorld::update: the time step must be finite");
        return;
    }
    if (_cpSpace->defaultHandler.beginFunc != &PhysicsWorld::beginHook) installContactHooks();

    if (userCall) {
        _stepping = true;
        cpSpaceStep(_cpSpace, delta);
        _stepping = false;
    } else {
        _updateTime += delta;
        if (_fixedRate) {
            const float step = 1.0f / static_cast<float>(_fixedRate);
            while (_updateTime > step) {
                _updateTime -= step;
                _stepping = true;
                cpSpaceStep(_cpSpace, step * _speed);
                _stepping = false;
            }
        } else if (++_updateRateCount >= _updateRate) {
            const float dt = _updateTime * _speed / static_cast<float>(_substeps);
            for (int i = 0; i < _substeps; ++i) {
                _stepping = true;
                cpSpaceStep(_cpSpace, dt);
                _stepping = false;
                // Damping only changes velocities, never the body list, so the list needs no copy.
                if (PhysicsBody::anyBodyDamps()) {
                    for (PhysicsBody* body : _bodies)
                        body->applyDamping(dt);
                }
            }
            _updateRateCount = 0;
            _updateTime = 0.0f;
        }
    }

    if (_debugDrawMask != DEBUGDRAW_NONE) debugDraw();
    syncNodesFromBodies(_scene, parentTransform, parentInverse, 0.0f);
}

namespace {

// The inverse is needed only when a child carries a body; most parents have none.
bool childHasBody(Node* node)
{
    for (Node* child : node->getChildren()) {
        if (child->getPhysicsBody()) return true;
    }
    return false;
}

// A parent's transforms for the walks; whether it is the identity is found once per
// parent, and then children of an untransformed scene skip the product.
struct ParentFrame
{
    const Mat4& toWorld;
    const Mat4& fromWorld;
    bool identity;
};

Mat4 worldOf(const ParentFrame& parent, Node* node)
{
    if (parent.identity) return node->getNodeToParentTransform();
    return parent.toWorld * node->getNodeToParentTransform();
}

ParentFrame frameOf(const Mat4& toWorld, const Mat4& fromWorld)
{
    return ParentFrame{toWorld, fromWorld, toWorld == Mat4::IDENTITY};
}

void bodiesFromNodes(Node* node, const ParentFrame& parent, float parentScaleX, float parentScaleY,
                     float parentRotation)
{
    PhysicsBody* body = node->getPhysicsBody();
    const auto& children = node->getChildren();
    if (!body && children.empty()) return;
    const float scaleX = parentScaleX * node->getScaleX();
    const float scaleY = parentScaleY * node->getScaleY();
    const float rotation = parentRotation + node->getRotation();
    const Mat4 nodeToWorld = worldOf(parent, node);
    if (body) body->syncFromNode(parent.fromWorld, nodeToWorld, scaleX, scaleY, rotation);
    if (children.empty()) return;
    const Mat4 worldToNode = childHasBody(node) ? nodeToWorld.getInversed() : Mat4::IDENTITY;
    const ParentFrame frame = frameOf(nodeToWorld, worldToNode);
    for (Node* child : children)
        bodiesFromNodes(child, frame, scaleX, scaleY, rotation);
}

void nodesFromBodies(Node* node, const ParentFrame& parent, float parentRotation)
{
    PhysicsBody* body = node->getPhysicsBody();
    if (node->getChildren().empty()) {
        // A leaf's own transform would only serve children it does not have.
        if (body) body->syncToNode(parent.fromWorld, parentRotation);
        return;
    }
    // Children use this node's transform as it was before its own body moved it.
    const Mat4 nodeToWorld = worldOf(parent, node);
    const float rotation = node->getRotation();
    if (body) body->syncToNode(parent.fromWorld, parentRotation);
    const Mat4 worldToNode = childHasBody(node) ? nodeToWorld.getInversed() : Mat4::IDENTITY;
    const ParentFrame frame = frameOf(nodeToWorld, worldToNode);
    for (Node* child : node->getChildren())
        nodesFromBodies(child, frame, parentRotation + rotation);
}

} // namespace

void PhysicsWorld::syncBodiesFromNodes(Node* node, const Mat4& parentToWorld, const Mat4& worldToParent,
                                       float parentScaleX, float parentScaleY, float parentRotation)
{
    bodiesFromNodes(node, frameOf(parentToWorld, worldToParent), parentScaleX, parentScaleY, parentRotation);
}

void PhysicsWorld::syncNodesFromBodies(Node* node, const Mat4& parentToWorld, const Mat4& worldToParent,
                                       float parentRotation)
{
    nodesFromBodies(node, frameOf(parentToWorld, worldToParent), parentRotation);
}

// ---------------------------------------------------------------- contacts

cpBool PhysicsWorld::beginHook(cpArbiter* arb, cpSpace* /*space*/, void* data)
{
    cpShape* a = nullptr;
    cpShape* b = nullptr;
    cpArbiterGetShapes(arb, &a, &b);
    // A shape whose owner is gone (its removal waits for the step to end) collides with nothing.
    PhysicsContact* contact = PhysicsContact::construct(shapeOf(a), shapeOf(b));
    if (!contact) return cpFalse;
    cpArbiterSetUserData(arb, contact);
    contact->setArbiter(arb);
    const unsigned sentBefore = contactsSent;
    const cpBool result = static_cast<PhysicsWorld*>(data)->collisionBeginCallback(*contact);
    if (!contact->isNotificationEnabled() && contactsSent == sentBefore) {
        // No listener has seen it and none will: the later hooks only look at the flag, so
        // they are spared a visit to the contact every step the pair stays in touch.
        cpArbiterSetUserData(arb, nullptr);
        contact->release();
    }
    return result;
}

cpBool PhysicsWorld::preSolveHook(cpArbiter* arb, cpSpace* /*space*/, void* data)
{
    auto* contact = static_cast<PhysicsContact*>(cpArbiterGetUserData(arb));
    if (!contact) return cpTrue;
    return static_cast<PhysicsWorld*>(data)->collisionPreSolveCallback(*contact);
}

void PhysicsWorld::postSolveHook(cpArbiter* arb, cpSpace* /*space*/, void* data)
{
    auto* contact = static_cast<PhysicsContact*>(cpArbiterGetUserData(arb));
    if (contact) static_cast<PhysicsWorld*>(data)->collisionPostSolveCallback(*contact);
}

void PhysicsWorld::separateHook(cpArbiter* arb, cpSpace* /*space*/, void* data)
{
    auto* contact = static_cast<PhysicsContact*>(cpArbiterGetUserData(arb));
    if (!contact) return;
    auto* world = static_cast<PhysicsWorld*>(data);
    cpArbiterSetUserData(arb, nullptr);
    if (!world->_stepping) {
        // The arbiter goes with this call; the shapes are held until the contact is told.
        contact->setArbiter(nullptr);
        for (PhysicsShape* shape : {contact->getShapeA(), contact->getShapeB()})
            if (shape) shape->retain();
        world->_heldSeparations.push_back(contact);
        return;
    }
    world->collisionSeparateCallback(*contact);
    contact->release();
}

void PhysicsWorld::sendHeldSeparations()
{
    if (_heldSeparations.empty()) return;
    std::vector<PhysicsContact*> held;
    held.swap(_heldSeparations);
    for (PhysicsContact* contact : held) {
        collisionSeparateCallback(*contact);
        for (PhysicsShape* shape : {contact->getShapeA(), contact->getShapeB()})
            if (shape) shape->release();
        contact->release();
    }
}

void PhysicsWorld::dropHeldSeparations()
{
    std::vector<PhysicsContact*> held;
    held.swap(_heldSeparations);
    for (PhysicsContact* contact : held) {
        for (PhysicsShape* shape : {contact->getShapeA(), contact->getShapeB()})
            if (shape) shape->release();
        contact->release();
    }
}

void PhysicsWorld::dispatchContact(PhysicsContact& contact)
{
    // A pile of shapes makes thousands of contact events a step; with no contact listener
    // nobody can hear them (nor change their result), so none is sent.
    static const std::string contactId(PhysicsContact::EVENT_NAME);
    if (!_eventDispatcher || !_eventDispatcher->hasEventListener(contactId)) return;
    contact.setWorld(this);
    contact.clearStopped();
    ++contactsSent;
    // A listener may take a shape from its body, its last owner: the listeners after it
    // still read both.
    RefHold heldA(contact.getShapeA());
    RefHold heldB(contact.getShapeB());
    _eventDispatcher->dispatchEvent(&contact);
}

bool PhysicsWorld::collisionBeginCallback(PhysicsContact& contact)
{
    PhysicsShape* shapeA = contact.getShapeA();
    PhysicsShape* shapeB = contact.getShapeB();
    PhysicsBody* bodyA = shapeA->getBody();
    PhysicsBody* bodyB = shapeB->getBody();
    if (!bodyA || !bodyB) {
        contact.setNotificationEnable(false);
        return false;
    }

    const std::vector<PhysicsJoint*> joints = bodyA->_joints;
    for (PhysicsJoint* joint : joints) {
        if (std::find(_joints.begin(), _joints.end(), joint) == _joints.end()) continue;
        if (joint->isCollisionEnabled()) continue;
        PhysicsBody* other = joint->getBodyA() == bodyA ? joint->getBodyB() : joint->getBodyA();
        if (other == bodyB) {
            contact.setNotificationEnable(false);
            return false;
        }
    }

    const auto categoryA = static_cast<uint32_t>(shapeA->getCategoryBitmask());
    const auto categoryB = static_cast<uint32_t>(shapeB->getCategoryBitmask());
    if ((categoryA & static_cast<uint32_t>(shapeB->getContactTestBitmask())) == 0 ||
        (categoryB & static_cast<uint32_t>(shapeA->getContactTestBitmask())) == 0) {
        contact.setNotificationEnable(false);
    }

    bool collide;
    if (shapeA->getGroup() != 0 && shapeA->getGroup() == shapeB->getGroup()) {
        collide = shapeA->getGroup() > 0;
    } else {
        collide = (categoryA & static_cast<uint32_t>(shapeB->getCollisionBitmask())) != 0 &&
                  (categoryB & static_cast<uint32_t>(shapeA->getCollisionBitmask())) != 0;
    }

    if (contact.isNotificationEnabled()) {
        contact.setEventCode(PhysicsContact::EventCode::BEGIN);
        dispatchContact(contact);
    }
    if (!collide) {
        contact.resetResult();
        return false;
    }
    return contact.resetResult();
}

bool PhysicsWorld::collisionPreSolveCallback(PhysicsContact& contact)
{
    // A pair whose shape is gone has nothing left to solve; only its separation is told.
    if (!contact.isNotificationEnabled() || !contact.hasBothShapes()) return true;
    contact.setEventCode(PhysicsContact::EventCode::PRESOLVE);
    dispatchContact(contact);
    return contact.resetResult();
}

void PhysicsWorld::collisionPostSolveCallback(PhysicsContact& contact)
{
    if (!contact.isNotificationEnabled() || !contact.hasBothShapes()) return;
    contact.setEventCode(PhysicsContact::EventCode::POSTSOLVE);
    dispatchContact(contact);
}

void PhysicsWorld::collisionSeparateCallback(PhysicsContact& contact)
{
    if (!contact.isNotificationEnabled()) return;
    contact.setEventCode(PhysicsContact::EventCode::SEPARATE);
    dispatchContact(contact);
}

// ---------------------------------------------------------------- queries

void PhysicsWorld::rayCast(const PhysicsRayCastCallbackFunc& func, const Vec2& start, const Vec2& end, void* data)
{
    if (!func) return;
    const RefHold hold(_scene);
    if (!_delayAddBodies.empty() || !_delayRemoveBodies.empty()) updateBodies();
    QueryState<PhysicsRayCastCallbackFunc> state{this, &func, data, true};
    struct Ray
    {
        QueryState<PhysicsRayCastCallbackFunc>* state;
        Vec2 start, end;
    } ray{&state, start, end};
    cpSpaceSegmentQuery(
        _cpSpace, toCp(start), toCp(end), 0.0, CP_SHAPE_FILTER_ALL,
        [](cpShape* s, cpVect point, cpVect normal, cpFloat alpha, void* d) {
            auto* r = static_cast<Ray*>(d);
            PhysicsShape* shape = shapeOf(s);
            if (!r->state->proceed || !shape) return;
            PhysicsRayCastInfo info;
            info.shape = shape;
            info.start = r->start;
            info.end = r->end;
            info.contact = toVec2(point);
            info.normal = toVec2(normal);
            info.fraction = static_cast<float>(alpha);
            r->state->proceed = (*r->state->func)(*r->state->world, info, r->state->data);
        },
        &ray);
}

void PhysicsWorld::queryRect(const PhysicsQueryRectCallbackFunc& func, const Rect& rect, void* data)
{
    if (!func) return;
    const RefHold hold(_scene);
    if (!_delayAddBodies.empty() || !_delayRemoveBodies.empty()) updateBodies();
    QueryState<PhysicsQueryRectCallbackFunc> state{this, &func, data, true};
    const cpBB bb =
        cpBBNew(rect.origin.x, rect.origin.y, rect.origin.x + rect.size.width, rect.origin.y + rect.size.height);
    cpSpaceBBQuery(
        _cpSpace, bb, CP_SHAPE_FILTER_ALL,
        [](cpShape* s, void* d) {
            auto* st = static_cast<QueryState<PhysicsQueryRectCallbackFunc>*>(d);
            PhysicsShape* shape = shapeOf(s);
            if (!st->proceed || !shape) return;
            st->proceed = (*st->func)(*st->world, *shape, st->data);
        },
        &state);
}

void PhysicsWorld::queryPoint(const PhysicsQueryPointCallbackFunc& func, const Vec2& point, void* data)
{
    if (!func) return;
    const RefHold hold(_scene);
    if (!_delayAddBodies.empty() || !_delayRemoveBodies.empty()) updateBodies();
    QueryState<PhysicsQueryPointCallbackFunc> state{this, &func, data, true};
    cpSpacePointQuery(
        _cpSpace, toCp(point), 0.0, CP_SHAPE_FILTER_ALL,
        [](cpShape* s, cpVect, cpFloat, cpVect, void* d) {
            auto* st = static_cast<QueryState<PhysicsQueryPointCallbackFunc>*>(d);
            PhysicsShape* shape = shapeOf(s);
            if (!st->proceed || !shape) return;
            st->proceed = (*st->func)(*st->world, *shape, st->data);
        },
        &state);
}

Vector<PhysicsShape*> PhysicsWorld::getShapes(const Vec2& point) const
{
    Vector<PhysicsShape*> result;
    cpSpacePointQuery(
        _cpSpace, toCp(point), 0.0, CP_SHAPE_FILTER_ALL,
        [](cpShape* s, cpVect, cpFloat, cpVect, void* d) {
            if (PhysicsShape* shape = shapeOf(s)) static_cast<Vector<PhysicsShape*>*>(d)->pushBack(shape);
        },
        &result);
    return result;
}

PhysicsShape* PhysicsWorld::getShape(const Vec2& point) const
{
    return shapeOf(cpSpacePointQueryNearest(_cpSpace, toCp(point), 0.0, CP_SHAPE_FILTER_ALL, nullptr));
}

// ---------------------------------------------------------------- debug drawing

namespace {

Color4F toColor(cpSpaceDebugColor c)
{
    return Color4F(c.r, c.g, c.b, c.a);
}

cpSpaceDebugColor debugColor(float r, float g, float b, float a)
{
    cpSpaceDebugColor c = {r, g, b, a};
    return c;
}

} // namespace

void PhysicsWorld::debugDraw()
{
    if (!_debugDraw) {
        _debugDraw = DrawNode::create();
        if (!_debugDraw) return;
        _debugDraw->retain();
        if (Scene* running = Director::getInstance()->getRunningScene()) running->addChild(_debugDraw);
    }
    _debugDraw->clear();

    cpSpaceDebugDrawOptions options;
    options.drawCircle = [](cpVect pos, cpFloat /*angle*/, cpFloat radius, cpSpaceDebugColor outline,
                            cpSpaceDebugColor fill, cpDataPointer data) {
        Vec2 verts[12];
        for (int i = 0; i < 12; ++i) {
            const double a = i * M_PI / 12 * 2;
            verts[i] = Vec2(static_cast<float>(pos.x + radius * std::cos(a)),
                            static_cast<float>(pos.y + radius * std::sin(a)));
        }
        static_cast<DrawNode*>(data)->drawPolygon(verts, 12, toColor(fill), 1.0f, toColor(outline));
    };
    options.drawFatSegment = [](cpVect a, cpVect b, cpFloat radius, cpSpaceDebugColor outline, cpSpaceDebugColor,
                                cpDataPointer data) {
        static_cast<DrawNode*>(data)->drawSegment(toVec2(a), toVec2(b), radius == 0 ? 1.0f : static_cast<float>(radius),
                                                  toColor(outline));
    };
    options.drawSegment = [](cpVect a, cpVect b, cpSpaceDebugColor color, cpDataPointer data) {
        static_cast<DrawNode*>(data)->drawSegment(toVec2(a), toVec2(b), 1.0f, toColor(color));
    };
    options.drawPolygon = [](int count, const cpVect* verts, cpFloat, cpSpaceDebugColor outline, cpSpaceDebugColor fill,
                             cpDataPointer data) {
        std::vector<Vec2> points(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            points[static_cast<size_t>(i)] = toVec2(verts[i]);
        static_cast<DrawNode*>(data)->drawPolygon(points.data(), count, toColor(fill), 1.0f, toColor(outline));
    };
    options.drawDot = [](cpFloat, cpVect pos, cpSpaceDebugColor color, cpDataPointer data) {
        static_cast<DrawNode*>(data)->drawDot(toVec2(pos), 2.0f, toColor(color));
    };
    options.colorForShape = [](cpShape* shape, cpDataPointer) {
        if (cpShapeGetSensor(shape)) return debugColor(1.0f, 1.0f, 1.0f, 0.3f);
        cpBody* body = cpShapeGetBody(shape);
        if (cpBodyIsSleeping(body)) return debugColor(0.2f, 0.2f, 0.2f, 0.3f);
        // The idle shade needs a sleep threshold, and the world never enables sleeping.
        if (cpBodyGetType(body) == CP_BODY_TYPE_STATIC) return debugColor(0.15f, 0.0f, 0.0f, 0.3f);
        return debugColor(0.75f, 0.0f, 0.0f, 0.3f);
    };
    options.flags = static_cast<cpSpaceDebugDrawFlags>(_debugDrawMask);
    options.shapeOutlineColor = debugColor(1.0f, 0.0f, 0.0f, 1.0f);
    options.constraintColor = debugColor(0.0f, 0.75f, 0.0f, 1.0f);
    options.collisionPointColor = debugColor(0.0f, 0.0f, 1.0f, 1.0f);
    options.data = _debugDraw;
    cpSpaceDebugDraw(_cpSpace, &options);
}

void PhysicsWorld::addBodyLink(PhysicsBodyLink* body)
{
    addBody(static_cast<PhysicsBody*>(body));
}

void PhysicsWorld::stepFromScene(float delta)
{
    if (_autoStep) update(delta, false);
}

} // namespace talp
