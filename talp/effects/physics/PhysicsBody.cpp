#include "talp/effects/physics/PhysicsBody.h"

// The sync moves every body every step and the velocity hook runs for every body every
// substep; both read and write the library body's fields directly where its functions
// would only add calls and checks.
#include <chipmunk/chipmunk_structs.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "talp/effects/physics/PhysicsJoint.h"
#include "talp/effects/physics/PhysicsLibraryPool.h"
#include "talp/effects/physics/PhysicsWorld.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/RefHold.h"
#include "talp/scene/Node.h"
#include "talp/scene/Scene.h"

namespace talp {

using physics::isFinite;
using physics::toCp;
using physics::toVec2;

const std::string PhysicsBody::COMPONENT_NAME = "PhysicsBody";
const PhysicsMaterial PHYSICSBODY_MATERIAL_DEFAULT(0.1f, 0.5f, 0.5f);

namespace {

constexpr double kPi = 3.14159265358979323846;

template <typename Setup> PhysicsBody* makeBody(Setup setup)
{
    auto* body = PhysicsBody::create();
    if (body) setup(body);
    return body;
}

bool finite(const Vec2& v)
{
    return isFinite(v.x) && isFinite(v.y);
}

// What the library's position setter writes, to the bit, without its wake-up. Waking a body
// that is awake only clears idle timers, its own and those of every body it touches, and
// those timers count only in a space that lets bodies sleep.
void placeLibraryBody(cpBody* b, cpVect position)
{
    if (b->sleeping.root || (b->space && b->space->sleepTimeThreshold != INFINITY)) {
        cpBodySetPosition(b, position);
        return;
    }
    // Static bodies mark themselves with an infinite idle time, kinematic ones with an infinite mass.
    if (b->sleeping.idleTime != INFINITY && b->m != INFINITY) b->sleeping.idleTime = 0.0f;
    cpTransform& t = b->transform;
    const cpVect c = b->cog;
    const cpVect p = b->p = cpvadd(cpTransformVect(t, c), position);
    // The rotation stays: the library wrote it from the body's angle, which does not change here.
    t.tx = p.x - (c.x * t.a - c.y * t.b);
    t.ty = p.y - (c.x * t.b + c.y * t.a);
}

// The world of the nearest scene with physics above the node; a physics scene
// can sit under another scene, as in a transition.
PhysicsWorld* worldAbove(Node* node)
{
    for (Node* n = node ? node->getParent() : nullptr; n; n = n->getParent()) {
        auto* scene = dynamic_cast<Scene*>(n);
        if (scene && scene->getPhysicsWorld()) return scene->getPhysicsWorld();
    }
    return nullptr;
}

} // namespace

PhysicsBody::PhysicsBody()
{
    _name = COMPONENT_NAME;
}

PhysicsBody::~PhysicsBody()
{
    setDamping(0.0f, 0.0f);
    // Joints go through their world first, so the world keeps no pointer to them.
    const std::vector<PhysicsJoint*> joints = _joints;
    _joints.clear();
    for (PhysicsJoint* joint : joints) {
        PhysicsBody* other = joint->getBodyA() == this ? joint->getBodyB() : joint->getBodyA();
        if (other && other != this) {
            auto& list = other->_joints;
            list.erase(std::remove(list.begin(), list.end(), joint), list.end());
        }
        joint->forgetBody(this);
        if (PhysicsWorld* world = joint->getWorld()) {
            world->removeJoint(joint, true);
        } else {
            delete joint;
        }
    }

    for (PhysicsShape* shape : _shapes)
        unlinkShape(shape);
    _shapes.clear();

    if (!_cpBody) return;
    cpBodySetUserData(_cpBody, nullptr);
    // A constraint queued for removal, or the body itself, may still sit in a stepping
    // space; the library body must outlive that step.
    cpSpace* locked = nullptr;
    cpSpace* own = cpBodyGetSpace(_cpBody);
    if (own && cpSpaceIsLocked(own)) locked = own;
    std::vector<cpConstraint*> constraints;
    cpBodyEachConstraint(
        _cpBody,
        [](cpBody*, cpConstraint* c, void* data) { static_cast<std::vector<cpConstraint*>*>(data)->push_back(c); },
        &constraints);
    for (cpConstraint* c : constraints) {
        cpSpace* space = cpConstraintGetSpace(c);
        if (space && cpSpaceIsLocked(space)) locked = space;
    }
    if (locked) {
        cpSpaceAddPostStepCallback(locked, &PhysicsBody::freeLibraryBodyAfterStep, _cpBody, nullptr);
    } else {
        freeLibraryBodyAfterStep(nullptr, _cpBody, nullptr);
    }
    _cpBody = nullptr;
}

void PhysicsBody::freeLibraryBodyAfterStep(cpSpace* /*space*/, void* key, void* /*data*/)
{
    auto* b = static_cast<cpBody*>(key);
    std::vector<cpConstraint*> constraints;
    cpBodyEachConstraint(
        b, [](cpBody*, cpConstraint* c, void* data) { static_cast<std::vector<cpConstraint*>*>(data)->push_back(c); },
        &constraints);
    for (cpConstraint* c : constraints) {
        if (cpSpace* s = cpConstraintGetSpace(c)) cpSpaceRemoveConstraint(s, c);
    }
    if (cpSpace* s = cpBodyGetSpace(b)) cpSpaceRemoveBody(s, b);
    physics::freeLibraryBody(b);
}

void PhysicsBody::unlinkShape(PhysicsShape* shape)
{
    shape->_body = nullptr;
    for (cpShape* s : shape->_libraryShapes) {
        cpSpace* space = cpShapeGetSpace(s);
        if (space && cpSpaceIsLocked(space)) {
            cpSpaceAddPostStepCallback(space, &PhysicsShape::syncLibraryShape, s, nullptr);
            continue;
        }
        if (space) cpSpaceRemoveShape(space, s);
        cpShapeSetBody(s, PhysicsShape::sharedStaticBody());
    }
}

// ---------------------------------------------------------------- creation

PhysicsBody* PhysicsBody::create(float mass)
{
    return makeBody([mass](PhysicsBody* body) {
        if (!(mass > 0.0f) || !isFinite(mass)) {
            logError("PhysicsBody::create: mass must be > 0, got %f; the default is kept", mass);
            return;
        }
        body->_mass = mass;
        body->_massDefault = false;
        body->setLibraryMass(mass);
    });
}

PhysicsBody* PhysicsBody::create(float mass, float moment)
{
    return makeBody([mass, moment](PhysicsBody* body) {
        if (mass > 0.0f && isFinite(mass)) {
            body->_mass = mass;
            body->_massDefault = false;
            body->setLibraryMass(mass);
        } else {
            logError("PhysicsBody::create: mass must be > 0, got %f; the default is kept", mass);
        }
        if (moment > 0.0f && !std::isnan(moment)) {
            body->_moment = moment;
            body->_momentDefault = false;
            body->setLibraryMoment(moment);
        } else {
            logError("PhysicsBody::create: moment must be > 0, got %f; the default is kept", moment);
        }
    });
}

PhysicsBody* PhysicsBody::createCircle(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    return makeBody([&](PhysicsBody* body) { body->addShape(PhysicsShapeCircle::create(radius, material, offset)); });
}

PhysicsBody* PhysicsBody::createBox(const Size& size, const PhysicsMaterial& material, const Vec2& offset)
{
    return makeBody([&](PhysicsBody* body) { body->addShape(PhysicsShapeBox::create(size, material, offset)); });
}

PhysicsBody* PhysicsBody::createPolygon(const Vec2* points, int count, const PhysicsMaterial& material,
                                        const Vec2& offset)
{
    return makeBody(
        [&](PhysicsBody* body) { body->addShape(PhysicsShapePolygon::create(points, count, material, offset)); });
}

namespace {

// Edges are fixed boundaries: the body stops being dynamic, its mass fields untouched.
PhysicsBody* edgeBody(PhysicsShape* shape)
{
    auto* body = PhysicsBody::create();
    if (!body) return nullptr;
    body->addShape(shape);
    body->setDynamic(false);
    return body;
}

} // namespace

PhysicsBody* PhysicsBody::createEdgeSegment(const Vec2& a, const Vec2& b, const PhysicsMaterial& material, float border)
{
    return edgeBody(PhysicsShapeEdgeSegment::create(a, b, material, border));
}

PhysicsBody* PhysicsBody::createEdgeBox(const Size& size, const PhysicsMaterial& material, float border,
                                        const Vec2& offset)
{
    return edgeBody(PhysicsShapeEdgeBox::create(size, material, border, offset));
}

PhysicsBody* PhysicsBody::createEdgePolygon(const Vec2* points, int count, const PhysicsMaterial& material,
                                            float border)
{
    return edgeBody(PhysicsShapeEdgePolygon::create(points, count, material, border));
}

PhysicsBody* PhysicsBody::createEdgeChain(const Vec2* points, int count, const PhysicsMaterial& material, float border)
{
    return edgeBody(PhysicsShapeEdgeChain::create(points, count, material, border));
}

bool PhysicsBody::init()
{
    _cpBody = physics::newLibraryBody(_mass, _moment);
    if (!_cpBody) return false;
    setLibraryMass(_mass);
    cpBodySetUserData(_cpBody, this);
    chooseVelocityHook();
    return true;
}

// ---------------------------------------------------------------- shapes

PhysicsShape* PhysicsBody::addShape(PhysicsShape* shape, bool addMassAndMoment)
{
    if (!shape) return nullptr;
    if (_shapes.contains(shape)) return shape;

    // Taking it from another body may drop that body's last reference to it.
    RefHold heldShape(shape);
    shape->setBody(this);
    if (addMassAndMoment) {
        _area += shape->getArea();
        addMass(shape->getMass());
        addMoment(shape->getMoment());
    }
    if (_world && cpBodyGetSpace(_cpBody)) _world->addShape(shape);
    _shapes.pushBack(shape);
    return shape;
}

void PhysicsBody::removeShape(PhysicsShape* shape, bool reduceMassAndMoment)
{
    if (!shape || !_shapes.contains(shape)) return;
    // Held until the end: the list may hold the last reference.
    RefHold heldShape(shape);
    if (reduceMassAndMoment) {
        _area -= shape->getArea();
        addMass(-shape->getMass());
        addMoment(-shape->getMoment());
    }
    if (_world) _world->removeShape(shape);
    shape->_body = nullptr;
    shape->setBody(nullptr);
    _shapes.eraseObject(shape);
}

void PhysicsBody::removeShape(int tag, bool reduceMassAndMoment)
{
    if (PhysicsShape* shape = getShape(tag)) removeShape(shape, reduceMassAndMoment);
}

void PhysicsBody::removeAllShapes(bool reduceMassAndMoment)
{
    for (PhysicsShape* shape : _shapes) {
        if (reduceMassAndMoment) {
            _area -= shape->getArea();
            addMass(-shape->getMass());
            addMoment(-shape->getMoment());
        }
        if (_world) _world->removeShape(shape);
        shape->_body = nullptr;
        shape->setBody(nullptr);
    }
    _shapes.clear();
}

PhysicsShape* PhysicsBody::getShape(int tag) const
{
    for (PhysicsShape* shape : _shapes) {
        if (shape->getTag() == tag) return shape;
    }
    return nullptr;
}

// ---------------------------------------------------------------- mass and moment

void PhysicsBody::setLibraryMass(float mass)
{
    if (!_cpBody || cpBodyGetType(_cpBody) != CP_BODY_TYPE_DYNAMIC) return;
    if (!(mass > 0.0f) || !isFinite(mass)) return;
    cpBodyActivate(_cpBody);
    cpBodySetMass(_cpBody, mass);
}

void PhysicsBody::setLibraryMoment(float moment)
{
    // The library simulates only positive moments, and a kinematic body keeps its infinite one.
    if (!_cpBody || cpBodyGetType(_cpBody) != CP_BODY_TYPE_DYNAMIC) return;
    if (!(moment > 0.0f) || std::isnan(moment)) return;
    cpBodySetMoment(_cpBody, moment);
}

void PhysicsBody::addMass(float mass)
{
    if (std::isnan(mass)) return;
    if (mass == PHYSICS_INFINITY) {
        _mass = PHYSICS_INFINITY;
        _massDefault = false;
        _density = PHYSICS_INFINITY;
    } else if (mass == -PHYSICS_INFINITY) {
        return;
    } else {
        if (_massDefault) {
            _mass = 0.0f;
            _massDefault = false;
        }
        const float sum = _mass + mass;
        if (sum <= 0.0f) {
            _mass = 1.0f;
            _massDefault = true;
        } else {
            _mass = sum;
        }
        _density = _area > 0.0f ? _mass / _area : 0.0f;
    }
    if (_dynamic) setLibraryMass(_mass);
}

void PhysicsBody::addMoment(float moment)
{
    if (std::isnan(moment)) return;
    if (moment == PHYSICS_INFINITY) {
        _moment = PHYSICS_INFINITY;
        _momentDefault = false;
    } else if (moment == -PHYSICS_INFINITY) {
        return;
    } else if (_moment != PHYSICS_INFINITY) {
        if (_momentDefault) {
            _moment = 0.0f;
            _momentDefault = false;
        }
        const float sum = _moment + moment;
        if (sum <= 0.0f) {
            _moment = 200.0f;
            _momentDefault = true;
        } else {
            _moment = sum;
        }
    }
    if (_rotationEnabled && _dynamic) setLibraryMoment(_moment);
}

void PhysicsBody::setMass(float mass)
{
    if (!(mass > 0.0f)) return;
    _mass = mass;
    _massDefault = false;
    _massSetByUser = true;
    if (mass == PHYSICS_INFINITY) {
        _density = PHYSICS_INFINITY;
    } else {
        _density = _area > 0.0f ? _mass / _area : 0.0f;
    }
    if (_dynamic) setLibraryMass(_mass);
}

void PhysicsBody::setMoment(float moment)
{
    // The library aborts on a negative moment and cannot simulate a zero one.
    if (!(moment > 0.0f)) {
        logError("PhysicsBody::setMoment: moment must be > 0, got %f", moment);
        return;
    }
    _moment = moment;
    _momentDefault = false;
    _momentSetByUser = true;
    if (_rotationEnabled && _dynamic) setLibraryMoment(_moment);
}

// ---------------------------------------------------------------- motion

void PhysicsBody::applyForce(const Vec2& force, const Vec2& offset)
{
    if (!finite(force) || !finite(offset)) return;
    if (_dynamic && _mass != PHYSICS_INFINITY) cpBodyApplyForceAtLocalPoint(_cpBody, toCp(force), toCp(offset));
}

void PhysicsBody::resetForces()
{
    cpBodySetForce(_cpBody, cpvzero);
}

void PhysicsBody::applyImpulse(const Vec2& impulse, const Vec2& offset)
{
    if (!finite(impulse) || !finite(offset)) return;
    cpBodyApplyImpulseAtLocalPoint(_cpBody, toCp(impulse), toCp(offset));
}

void PhysicsBody::applyTorque(float torque)
{
    if (!isFinite(torque)) return;
    cpBodySetTorque(_cpBody, torque);
}

void PhysicsBody::setVelocity(const Vec2& velocity)
{
    if (cpBodyGetType(_cpBody) == CP_BODY_TYPE_STATIC || !finite(velocity)) return;
    cpBodySetVelocity(_cpBody, toCp(velocity));
}

Vec2 PhysicsBody::getVelocity()
{
    return toVec2(cpBodyGetVelocity(_cpBody));
}

void PhysicsBody::setAngularVelocity(float velocity)
{
    if (cpBodyGetType(_cpBody) == CP_BODY_TYPE_STATIC || !isFinite(velocity)) return;
    cpBodySetAngularVelocity(_cpBody, velocity);
}

Vec2 PhysicsBody::getVelocityAtLocalPoint(const Vec2& point)
{
    return toVec2(cpBodyGetVelocityAtLocalPoint(_cpBody, toCp(point)));
}

Vec2 PhysicsBody::getVelocityAtWorldPoint(const Vec2& point)
{
    return toVec2(cpBodyGetVelocityAtWorldPoint(_cpBody, toCp(point)));
}

float PhysicsBody::getAngularVelocity()
{
    return static_cast<float>(cpBodyGetAngularVelocity(_cpBody));
}

void PhysicsBody::setVelocityLimit(float limit)
{
    _velocityLimit = limit;
    chooseVelocityHook();
}

void PhysicsBody::setAngularVelocityLimit(float limit)
{
    _angularVelocityLimit = limit;
    chooseVelocityHook();
}

namespace {

// Bodies with any damping, in any world: while there are none the worlds skip the damping
// pass, which would visit every body after every substep to find nothing to do.
int dampingBodies = 0;

} // namespace

void PhysicsBody::setDamping(float linear, float angular)
{
    _linearDamping = linear;
    _angularDamping = angular;
    const bool damping = _linearDamping != 0.0f || _angularDamping != 0.0f;
    if (damping != _isDamping) dampingBodies += damping ? 1 : -1;
    _isDamping = damping;
}

bool PhysicsBody::anyBodyDamps()
{
    return dampingBodies > 0;
}

void PhysicsBody::setLinearDamping(float damping)
{
    setDamping(damping, _angularDamping);
}

void PhysicsBody::setAngularDamping(float damping)
{
    setDamping(_linearDamping, damping);
}

// The node's component container calls this every frame as well; damping there
// would apply twice and depend on the frame rate.
void PhysicsBody::update(float /*delta*/) {}

void PhysicsBody::applyDamping(float delta)
{
    if (!_isDamping || !_dynamic || isResting()) return;
    const float linear = std::min(std::max(1.0f - delta * _linearDamping, 0.0f), 1.0f);
    const float angular = std::min(std::max(1.0f - delta * _angularDamping, 0.0f), 1.0f);
    cpBodySetVelocity(_cpBody, cpvmult(cpBodyGetVelocity(_cpBody), linear));
    cpBodySetAngularVelocity(_cpBody, cpBodyGetAngularVelocity(_cpBody) * angular);
}

namespace {

// Within the limits; a runaway body stops rather than handing the library a velocity it aborts on.
inline cpVect boundedVelocity(cpVect v, double limit)
{
    if (cpvlengthsq(v) > limit * limit) v = cpvmult(cpvmult(v, 1.0 / (cpvlength(v) + 1.1754944e-38)), limit);
    if (!isFinite(v.x) || !isFinite(v.y)) v = cpvzero;
    return v;
}

inline double boundedSpin(double w, double limit)
{
    const double bounded = std::min(std::max(w, -limit), limit);
    return isFinite(bounded) ? bounded : 0.0;
}

// Gravity (when the body wants it) and the limits, after the library has integrated force and torque.
inline void finishVelocity(cpBody* b, cpVect gravity, cpFloat damping, cpFloat dt, bool gravityEnabled, double limit,
                           double wLimit)
{
    const cpVect g = gravityEnabled ? gravity : cpvzero;
    cpBodySetVelocity(b, boundedVelocity(cpvadd(cpvmult(cpBodyGetVelocity(b), damping), cpvmult(g, dt)), limit));
    const double w0 = cpBodyGetAngularVelocity(b);
    const double w = boundedSpin(w0 * damping, wLimit);
    // Each library setter wakes the body and checks it again; skip the ones that change nothing.
    if (w != w0) cpBodySetAngularVelocity(b, w);
}

} // namespace

void PhysicsBody::velocityHook(cpBody* b, cpVect gravity, cpFloat damping, cpFloat dt)
{
    // Integrates force and torque and clears them, without gravity: gravity is the body's choice.
    cpBodyUpdateVelocity(b, cpvzero, damping, dt);
    auto* body = static_cast<PhysicsBody*>(cpBodyGetUserData(b));
    if (!body || cpBodyGetType(b) == CP_BODY_TYPE_KINEMATIC) return;
    finishVelocity(b, gravity, damping, dt, body->_gravityEnabled, body->_velocityLimit, body->_angularVelocityLimit);
}

// The same for a body with gravity and no limits, without a visit to the body for its settings.
void PhysicsBody::defaultVelocityHook(cpBody* b, cpVect gravity, cpFloat damping, cpFloat dt)
{
    const double limit = PHYSICS_INFINITY;
    const cpSpace* space = b->space;
    if (damping == 1.0 && cpveql(b->f, cpvzero) && b->userData && space && space->sleepTimeThreshold == INFINITY) {
        // With no force and no damping the library's own integration gives the same velocity to
        // the bit, without the setters that wake the body and all it touches (nothing sleeps here).
        cpBodyUpdateVelocity(b, gravity, damping, dt);
        // The library's test for a kinematic body; static ones are never integrated.
        if (b->m == INFINITY && b->sleeping.idleTime != INFINITY) return;
        const cpVect v = b->v;
        const cpVect bounded = boundedVelocity(v, limit);
        if (!cpveql(bounded, v)) cpBodySetVelocity(b, bounded);
        const double w = b->w;
        const double spin = boundedSpin(w, limit);
        if (spin != w) cpBodySetAngularVelocity(b, spin);
        return;
    }
    cpBodyUpdateVelocity(b, cpvzero, damping, dt);
    if (!cpBodyGetUserData(b) || cpBodyGetType(b) == CP_BODY_TYPE_KINEMATIC) return;
    finishVelocity(b, gravity, damping, dt, true, limit, limit);
}

void PhysicsBody::chooseVelocityHook()
{
    const bool plain =
        _gravityEnabled && _velocityLimit == PHYSICS_INFINITY && _angularVelocityLimit == PHYSICS_INFINITY;
    cpBodySetVelocityUpdateFunc(_cpBody, plain ? &PhysicsBody::defaultVelocityHook : &PhysicsBody::velocityHook);
}

void PhysicsBody::setGravityEnable(bool enable)
{
    _gravityEnabled = enable;
    chooseVelocityHook();
}

// ---------------------------------------------------------------- switches

void PhysicsBody::applyLibraryType()
{
    if (_dynamic) {
        cpBodySetType(_cpBody, CP_BODY_TYPE_DYNAMIC);
        setLibraryMass(_mass);
        setLibraryMoment(_rotationEnabled ? _moment : PHYSICS_INFINITY);
    } else {
        cpBodySetType(_cpBody, CP_BODY_TYPE_KINEMATIC);
    }
    const std::vector<PhysicsJoint*> joints = _joints;
    for (PhysicsJoint* joint : joints)
        joint->fitToBodies();
}

void PhysicsBody::applyTypeAfterStep(cpSpace* /*space*/, void* key, void* /*data*/)
{
    auto* b = static_cast<cpBody*>(key);
    if (auto* body = static_cast<PhysicsBody*>(cpBodyGetUserData(b))) body->applyLibraryType();
}

void PhysicsBody::setDynamic(bool dynamic)
{
    if (dynamic == _dynamic) return;
    _dynamic = dynamic;
    cpSpace* space = cpBodyGetSpace(_cpBody);
    if (space && cpSpaceIsLocked(space)) {
        // The library changes a body's type only outside a step.
        cpSpaceAddPostStepCallback(space, &PhysicsBody::applyTypeAfterStep, _cpBody, nullptr);
        return;
    }
    applyLibraryType();
}

void PhysicsBody::setRotationEnable(bool enable)
{
    if (_rotationEnabled == enable) return;
    _rotationEnabled = enable;
    setLibraryMoment(enable ? _moment : PHYSICS_INFINITY);
}

void PhysicsBody::setResting(bool rest) const
{
    const bool sleeping = cpBodyIsSleeping(_cpBody);
    if (rest && !sleeping) {
        cpSpace* space = cpBodyGetSpace(_cpBody);
        // The library's own preconditions; each one would abort it.
        if (!space || cpBodyGetType(_cpBody) != CP_BODY_TYPE_DYNAMIC || cpSpaceIsLocked(space) ||
            !(cpSpaceGetSleepTimeThreshold(space) < INFINITY)) {
            logError("PhysicsBody::setResting: the body cannot sleep now (it needs a dynamic body in an unlocked "
                     "space that allows sleeping)");
            return;
        }
        cpBodySleep(_cpBody);
    } else if (!rest && sleeping) {
        cpBodyActivate(_cpBody);
    }
}

bool PhysicsBody::isResting() const
{
    return cpBodyIsSleeping(_cpBody);
}

void PhysicsBody::setEnabled(bool enable)
{
    if (_enabled == enable) return;
    _enabled = enable;
    if (!_world) return;
    if (enable) {
        _world->addBodyOrDelay(this);
    } else {
        _world->removeBodyOrDelay(this);
    }
}

// ---------------------------------------------------------------- masks

void PhysicsBody::setCategoryBitmask(int bitmask)
{
    for (PhysicsShape* shape : _shapes)
        shape->setCategoryBitmask(bitmask);
}

void PhysicsBody::setContactTestBitmask(int bitmask)
{
    for (PhysicsShape* shape : _shapes)
        shape->setContactTestBitmask(bitmask);
}

void PhysicsBody::setCollisionBitmask(int bitmask)
{
    for (PhysicsShape* shape : _shapes)
        shape->setCollisionBitmask(bitmask);
}

void PhysicsBody::setGroup(int group)
{
    for (PhysicsShape* shape : _shapes)
        shape->setGroup(group);
}

int PhysicsBody::getCategoryBitmask() const
{
    return _shapes.empty() ? static_cast<int>(0xFFFFFFFF) : _shapes.at(0)->getCategoryBitmask();
}

int PhysicsBody::getContactTestBitmask() const
{
    return _shapes.empty() ? 0 : _shapes.at(0)->getContactTestBitmask();
}

int PhysicsBody::getCollisionBitmask() const
{
    return _shapes.empty() ? static_cast<int>(0xFFFFFFFF) : _shapes.at(0)->getCollisionBitmask();
}

int PhysicsBody::getGroup() const
{
    return _shapes.empty() ? 0 : _shapes.at(0)->getGroup();
}

// ---------------------------------------------------------------- transforms

Vec2 PhysicsBody::getPosition() const
{
    const cpVect p = cpBodyGetPosition(_cpBody);
    return Vec2(static_cast<float>(p.x - _positionOffset.x), static_cast<float>(p.y - _positionOffset.y));
}

void PhysicsBody::setPosition(float x, float y)
{
    // The library aborts on a position that is not a number.
    // The sum too: two large finite floats make an infinite one.
    const float px = x + _positionOffset.x;
    const float py = y + _positionOffset.y;
    if (!isFinite(px) || !isFinite(py)) return;
    placeLibraryBody(_cpBody, cpv(px, py));
}

float PhysicsBody::getRotation()
{
    const double angle = cpBodyGetAngle(_cpBody);
    if (angle != _recordedAngle) {
        _recordedAngle = angle;
        _recordedRotation = static_cast<float>(-angle * 180.0 / kPi - _rotationOffset);
    }
    return _recordedRotation;
}

void PhysicsBody::setRotation(float rotation)
{
    if (!isFinite(rotation)) return;
    _recordedRotation = rotation;
    _recordedAngle = -(static_cast<double>(_rotationOffset) + rotation) * kPi / 180.0;
    cpBodySetAngle(_cpBody, _recordedAngle);
}

void PhysicsBody::setPositionOffset(const Vec2& offset)
{
    // Added to every position the library gets, which aborts on one that is not finite.
    if (!finite(offset)) {
        logError("PhysicsBody::setPositionOffset: the offset must be finite, got (%f, %f)", offset.x, offset.y);
        return;
    }
    if (std::fabs(_positionOffset.x - offset.x) < 1.1920929e-7f &&
        std::fabs(_positionOffset.y - offset.y) < 1.1920929e-7f)
        return;
    const Vec2 p = getPosition();
    _positionOffset = offset;
    setPosition(p.x, p.y);
}

void PhysicsBody::setRotationOffset(float rotation)
{
    // Added to every angle the library gets; a node turned by math.huge brings its rotation here.
    if (!isFinite(rotation)) {
        logError("PhysicsBody::setRotationOffset: the rotation must be finite, got %f", rotation);
        return;
    }
    if (!(std::fabs(_rotationOffset - rotation) > 0.5f)) return;
    const float r = getRotation();
    _rotationOffset = rotation;
    setRotation(r);
}

void PhysicsBody::setScale(float scaleX, float scaleY)
{
    for (PhysicsShape* shape : _shapes) {
        _area -= shape->getArea();
        if (!_massSetByUser) addMass(-shape->getMass());
        if (!_momentSetByUser) addMoment(-shape->getMoment());
        shape->setScale(scaleX, scaleY);
        _area += shape->getArea();
        if (!_massSetByUser) addMass(shape->getMass());
        if (!_momentSetByUser) addMoment(shape->getMoment());
    }
}

Vec2 PhysicsBody::world2Local(const Vec2& point)
{
    return toVec2(cpBodyWorldToLocal(_cpBody, toCp(point)));
}

Vec2 PhysicsBody::local2World(const Vec2& point)
{
    return toVec2(cpBodyLocalToWorld(_cpBody, toCp(point)));
}

// ---------------------------------------------------------------- node tie

void PhysicsBody::onAdd()
{
    _owner->setPhysicsBody(this);
    const Size& size = _owner->getContentSize();
    _ownerCenterOffset = Vec3(size.width * 0.5f, size.height * 0.5f, 0.0f);
    setRotationOffset(_owner->getRotation());
    if (PhysicsWorld* world = worldAbove(_owner)) world->addBody(this);
}

void PhysicsBody::onRemove()
{
    removeFromWorld();
    if (_owner && _owner->getPhysicsBody() == this) _owner->setPhysicsBody(nullptr);
}

// The container runs onEnter right after it has set the owner, and onExit just
// before it clears it: these are the attach and detach of the node tie.
void PhysicsBody::onEnter()
{
    if (!_owner) return;
    if (_owner->getPhysicsBody() != this) {
        onAdd();
        return;
    }
    if (PhysicsWorld* world = worldAbove(_owner)) world->addBody(this);
}

void PhysicsBody::onExit()
{
    onRemove();
}

void PhysicsBody::removeFromWorld()
{
    if (_world) _world->removeBody(this);
}

void PhysicsBody::syncFromNode(const Mat4& worldToParent, const Mat4& nodeToWorld, float scaleX, float scaleY,
                               float rotation)
{
    if (_recordScaleX != scaleX || _recordScaleY != scaleY) {
        _recordScaleX = scaleX;
        _recordScaleY = scaleY;
        setScale(scaleX, scaleY);
    }
    if (_recordedRotation != rotation) setRotation(rotation);

    Vec3 w;
    nodeToWorld.transformPoint(_ownerCenterOffset, &w);
    setPosition(w.x, w.y);
    _recordPosX = w.x;
    _recordPosY = w.y;

    const Vec2& anchor = _owner->getAnchorPoint();
    if (anchor.x != 0.5f || anchor.y != 0.5f) {
        Vec3 local;
        worldToParent.transformPoint(w, &local);
        const Vec2& position = _owner->getPosition();
        _offset = Vec2(local.x - position.x, local.y - position.y);
    }
}

void PhysicsBody::syncToNode(const Mat4& worldToParent, float parentRotation)
{
    const Vec2 p = getPosition();
    if (p.x != _recordPosX || p.y != _recordPosY) {
        Vec3 q;
        worldToParent.transformPoint(Vec3(p.x, p.y, 0.0f), &q);
        _owner->setPosition(q.x - _offset.x, q.y - _offset.y);
    }
    _owner->setRotation(getRotation() - parentRotation);
}

} // namespace talp
