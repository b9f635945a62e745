/*
 * Ties pairs of bodies together with Chipmunk constraints. Each construct checks its numbers,
 * makes a joint that enters itself in both bodies' joint lists, and only stores the settings; the
 * constraints are created later by setUpConstraints, once the joint has a world, so anything
 * measured from the bodies is measured at that moment. From then on getters and setters work on
 * the live constraint through first(); before it exists, getters give zero and setters change
 * nothing. A joint owns its constraints and keeps them out of the space while neither body is
 * dynamic.
 */
#include "talp/effects/physics/PhysicsJoint.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <list>
#include <new>

#include "talp/effects/physics/PhysicsBody.h"
#include "talp/effects/physics/PhysicsWorld.h"
#include "talp/foundation/Log.h"
#include "talp/scene/Node.h"

namespace talp {

using physics::toCp;
using physics::toVec2;

namespace {

// The library takes whatever it is given and aborts on the first step that meets a number
// that is not finite; a joint's numbers are refused before they reach it.
bool finiteNumbers(const char* method, std::initializer_list<float> values)
{
    // Stops at the first bad value, so one refused call logs one line. The method name is only
    // used for that message.
    for (float v : values) {
        if (!physics::isFinite(v)) {
            logError("%s: every number must be finite, got %f", method, v);
            return false;
        }
    }
    return true;
}

bool finitePoints(const char* method, std::initializer_list<Vec2> points)
{
    // A point passes when both its coordinates do.
    for (const Vec2& p : points) {
        if (!finiteNumbers(method, {p.x, p.y})) return false;
    }
    return true;
}

// A groove whose ends meet has no direction, and the library's solution of it is not a number.
bool grooveHasLength(const char* method, const Vec2& a, const Vec2& b)
{
    if (a != b) return true;
    logError("%s: the groove's two ends must differ, both are (%f, %f)", method, a.x, a.y);
    return false;
}

// The library divides by these.
bool nonZero(const char* method, const char* what, float v)
{
    // Refuses only zero itself; negative and very small values pass. NaN would pass too, since it
    // differs from 0, so callers run finiteNumbers first.
    if (v != 0.0f) return true;
    logError("%s: the %s must not be 0", method, what);
    return false;
}

} // namespace

namespace {
// One hook shared by all joints; null means nobody is told.
PhysicsJoint::DestructionHook s_jointDestructionHook = nullptr;
} // namespace

void PhysicsJoint::setDestructionHook(DestructionHook hook)
{
    // Replaces the earlier hook; passing null switches the notice off.
    s_jointDestructionHook = hook;
}

PhysicsJoint::PhysicsJoint() = default;

PhysicsJoint::~PhysicsJoint()
{
    // Runs before the constraints are freed. The derived part of the joint is already destroyed by
    // now, so the hook can rely on the base members only.
    if (s_jointDestructionHook) s_jointDestructionHook(this);
    _collisionEnable = true;
    for (cpConstraint* c : _constraints) {
        // Only a joint the world could not take out (its space stepping) still has them in a space.
        if (cpSpace* space = cpConstraintGetSpace(c)) {
            if (!cpSpaceIsLocked(space)) cpSpaceRemoveConstraint(space, c);
        }
        // The constraints belong to the joint, so they are freed with it.
        cpConstraintFree(c);
    }
}

// Common start of the construct functions. It refuses a missing body or the same body twice, then
// creates the joint and registers it. Registration is a side effect on both bodies, which is why
// callers check their numbers before calling this.
template <typename T> T* PhysicsJoint::make(PhysicsBody* a, PhysicsBody* b)
{
    if (!a || !b || a == b) {
        logError("PhysicsJoint::construct: a joint needs two different bodies");
        return nullptr;
    }
    T* joint = new (std::nothrow) T();
    if (joint) joint->init(a, b);
    return joint;
}

// Stores the bodies without retaining them and adds the joint to both lists. A body that goes away
// must therefore be cleared through forgetBody.
bool PhysicsJoint::init(PhysicsBody* a, PhysicsBody* b)
{
    _bodyA = a;
    _bodyB = b;
    a->_joints.push_back(this);
    b->_joints.push_back(this);
    return true;
}

void PhysicsJoint::forgetBody(PhysicsBody* body)
{
    // Clears whichever end pointed at the body. setUpConstraints and fitToBodies test for the null
    // left here and do no work on a joint with a missing end.
    if (_bodyA == body) _bodyA = nullptr;
    if (_bodyB == body) _bodyB = nullptr;
}

cpBody* PhysicsJoint::libraryBodyA() const
{
    // Needs a body that is still there; setUpConstraints checks both ends before createConstraints
    // gets to use this.
    return _bodyA->getLibraryBody();
}

cpBody* PhysicsJoint::libraryBodyB() const
{
    return _bodyB->getLibraryBody();
}

bool PhysicsJoint::addConstraint(cpConstraint* constraint)
{
    // A null constraint is never stored, so loops over _constraints need no check of their own.
    if (!constraint) return false;
    _constraints.push_back(constraint);
    return true;
}

// The solver divides by the two bodies' combined inverse mass, which is zero when neither is
// dynamic. One dynamic body is enough; static, kinematic and missing bodies all count as unable to
// move.
bool PhysicsJoint::bodiesCanMove() const
{
    auto moves = [](const PhysicsBody* body) {
        return body && cpBodyGetType(body->getLibraryBody()) == CP_BODY_TYPE_DYNAMIC;
    };
    return moves(_bodyA) || moves(_bodyB);
}

// Creates the constraints on the first call and puts them into the world's space. A true result
// means the joint is set up, not that it is being simulated: a pair without a dynamic body also
// returns true, with its constraints held back.
bool PhysicsJoint::setUpConstraints()
{
    // A body gone with its joint still queued: nothing left to tie.
    if (!_bodyA || !_bodyB || !_world) return false;
    // Done once. A joint that comes back to a world reuses its constraints, along with the changes
    // made to them through the setters.
    if (_initDirty) {
        if (!createConstraints()) return false;
        for (cpConstraint* c : _constraints) {
            // A limit given before the constraints existed was only stored, so it is applied here.
            cpConstraintSetMaxForce(c, _maxForce);
            // The library reads this as the share of error left after one second. Correcting 15%
            // in each of 60 steps leaves 0.85 to the power 60, about 0.00006.
            cpConstraintSetErrorBias(c, std::pow(1.0 - 0.15, 60.0));
        }
        _initDirty = false;
    }
    // Checked after creation, so that fitToBodies only has to add the finished constraints once a
    // body becomes dynamic.
    if (!bodiesCanMove()) {
        logError("PhysicsWorld: a joint between two static bodies cannot be solved; it stays out of the simulation "
                 "until one of them is dynamic again");
        return true;
    }
    cpSpace* space = _world->getLibrarySpace();
    for (cpConstraint* c : _constraints) {
        // The library does not accept a constraint that is already in a space, so those are
        // skipped.
        if (!cpConstraintGetSpace(c)) cpSpaceAddConstraint(space, c);
    }
    return true;
}

// Brings the space into line after a body has become static or dynamic: constraints go in when at
// least one body can move, and come out when neither can. Calling it again without a change does
// nothing.
void PhysicsJoint::fitToBodies()
{
    // A joint still queued is checked when it is set up; only a listed one has constraints in the space.
    if (!_world || _initDirty || !_bodyA || !_bodyB) return;
    const std::list<PhysicsJoint*>& listed = _world->_joints;
    if (std::find(listed.begin(), listed.end(), this) == listed.end()) return;
    cpSpace* space = _world->getLibrarySpace();
    // The library forbids adding and removing constraints during a step.
    if (cpSpaceIsLocked(space)) return;
    const bool solvable = bodiesCanMove();
    bool leftOut = false;
    for (cpConstraint* c : _constraints) {
        cpSpace* in = cpConstraintGetSpace(c);
        if (solvable && !in) {
            cpSpaceAddConstraint(space, c);
        } else if (!solvable && in == space) {
            cpSpaceRemoveConstraint(space, c);
            leftOut = true;
        }
    }
    // Set only when a constraint was really taken out, so repeated calls on a pair that stays
    // static do not log again.
    if (leftOut)
        logError("PhysicsBody::setDynamic: both bodies of a joint are static now, which cannot be solved; the joint "
                 "stays out of the simulation until one of them is dynamic again");
}

void PhysicsJoint::setEnable(bool enable)
{
    // Repeating the current state must not add or remove the joint a second time.
    if (_enable == enable) return;
    _enable = enable;
    // Without a world only the flag changes.
    if (!_world) return;
    if (enable) {
        _world->addJoint(this);
    } else {
        _world->removeJoint(this, false);
    }
}

void PhysicsJoint::removeFormWorld()
{
    if (_world) _world->removeJoint(this, false);
}

void PhysicsJoint::setMaxForce(float force)
{
    // Refuses negative numbers and NaN. Infinity passes and means no limit.
    if (!physics::isNonNegative(force)) {
        logError("PhysicsJoint::setMaxForce: force must be a number >= 0, got %f", force);
        return;
    }
    // Kept for constraints that are still to be created; the loop below updates those that already
    // exist.
    _maxForce = force;
    for (cpConstraint* c : _constraints)
        cpConstraintSetMaxForce(c, force);
}

// ---------------------------------------------------------------- fixed

PhysicsJointFixed* PhysicsJointFixed::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr)
{
    // Checked before make, so a refused call leaves no entry in the bodies' joint lists.
    if (!finitePoints("PhysicsJointFixed::construct", {anchr})) return nullptr;
    auto* joint = make<PhysicsJointFixed>(a, b);
    if (joint) joint->_anchr = anchr;
    return joint;
}

bool PhysicsJointFixed::createConstraints()
{
    // Both nodes and both bodies are moved onto the anchor, so setting up this joint changes where
    // things are.
    if (Node* node = _bodyA->getNode()) node->setPosition(_anchr);
    if (Node* node = _bodyB->getNode()) node->setPosition(_anchr);
    // The bodies too: the pivot takes its local anchors from where the bodies are now,
    // and left at their old places it would hold them at their old distance.
    _bodyA->setPosition(_anchr.x, _anchr.y);
    _bodyB->setPosition(_anchr.x, _anchr.y);
    // The pivot holds the shared point but leaves the bodies free to turn around it.
    if (!addConstraint(cpPivotJointNew(libraryBodyA(), libraryBodyB(), toCp(_anchr)))) return false;
    // Phase 0 and ratio 1 make the two angles equal, which takes away the freedom to turn that the
    // pivot leaves. Bodies with different angles at set-up are pulled to the same one.
    if (!addConstraint(cpGearJointNew(libraryBodyA(), libraryBodyB(), 0, 1))) return false;
    // Both bodies now sit on one point and would push each other apart if they collided.
    _collisionEnable = false;
    return true;
}

// ---------------------------------------------------------------- limit

PhysicsJointLimit* PhysicsJointLimit::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2)
{
    // A null body or a bad number must not reach local2World below. The longer overload refuses
    // the same input, logs it and returns null.
    if (!a || !b || !finitePoints("PhysicsJointLimit::construct", {anchr1, anchr2}))
        return construct(a, b, anchr1, anchr2, 0.0f, 0.0f);
    // The present distance becomes the maximum and 0 the minimum, so the anchors may come closer
    // but not move farther apart. Anchors 3 apart in x and 4 in y give a maximum of 5. Unlike
    // values measured at set-up, this one is taken when the joint is constructed.
    const float max = b->local2World(anchr2).distance(a->local2World(anchr1));
    return construct(a, b, anchr1, anchr2, 0.0f, max);
}

PhysicsJointLimit* PhysicsJointLimit::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2,
                                                float min, float max)
{
    if (!finitePoints("PhysicsJointLimit::construct", {anchr1, anchr2}) ||
        !finiteNumbers("PhysicsJointLimit::construct", {min, max}))
        return nullptr;
    auto* joint = make<PhysicsJointLimit>(a, b);
    if (joint) {
        joint->_anchr1 = anchr1;
        joint->_anchr2 = anchr2;
        joint->_min = min;
        joint->_max = max;
    }
    return joint;
}

bool PhysicsJointLimit::createConstraints()
{
    // Each anchor is in its own body's local coordinates.
    return addConstraint(cpSlideJointNew(libraryBodyA(), libraryBodyB(), toCp(_anchr1), toCp(_anchr2), _min, _max));
}

Vec2 PhysicsJointLimit::getAnchr1() const
{
    // Reads the live constraint rather than the stored member, so it also reflects later changes;
    // zero here can simply mean that there is no constraint yet.
    return first() ? toVec2(cpSlideJointGetAnchorA(first())) : Vec2::ZERO;
}
void PhysicsJointLimit::setAnchr1(const Vec2& a)
{
    if (first() && finitePoints("PhysicsJointLimit::setAnchr1", {a})) cpSlideJointSetAnchorA(first(), toCp(a));
}
Vec2 PhysicsJointLimit::getAnchr2() const
{
    return first() ? toVec2(cpSlideJointGetAnchorB(first())) : Vec2::ZERO;
}
void PhysicsJointLimit::setAnchr2(const Vec2& a)
{
    if (first() && finitePoints("PhysicsJointLimit::setAnchr2", {a})) cpSlideJointSetAnchorB(first(), toCp(a));
}
float PhysicsJointLimit::getMin() const
{
    return first() ? static_cast<float>(cpSlideJointGetMin(first())) : 0.0f;
}
void PhysicsJointLimit::setMin(float v)
{
    if (first() && finiteNumbers("PhysicsJointLimit::setMin", {v})) cpSlideJointSetMin(first(), v);
}
float PhysicsJointLimit::getMax() const
{
    return first() ? static_cast<float>(cpSlideJointGetMax(first())) : 0.0f;
}
void PhysicsJointLimit::setMax(float v)
{
    if (first() && finiteNumbers("PhysicsJointLimit::setMax", {v})) cpSlideJointSetMax(first(), v);
}

// ---------------------------------------------------------------- pin

PhysicsJointPin* PhysicsJointPin::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& pivot)
{
    if (!finitePoints("PhysicsJointPin::construct", {pivot})) return nullptr;
    auto* joint = make<PhysicsJointPin>(a, b);
    // With this overload _anchr1 holds a world point, not a local anchor.
    if (joint) joint->_anchr1 = pivot;
    return joint;
}

PhysicsJointPin* PhysicsJointPin::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2)
{
    if (!finitePoints("PhysicsJointPin::construct", {anchr1, anchr2})) return nullptr;
    auto* joint = make<PhysicsJointPin>(a, b);
    if (joint) {
        // Tells createConstraints that the two anchors are local, one for each body.
        joint->_useSpecificAnchr = true;
        joint->_anchr1 = anchr1;
        joint->_anchr2 = anchr2;
    }
    return joint;
}

bool PhysicsJointPin::createConstraints()
{
    if (_useSpecificAnchr) {
        // Two local anchors are pulled together, so bodies whose anchors are apart at set-up are
        // drawn toward each other.
        return addConstraint(cpPivotJointNew2(libraryBodyA(), libraryBodyB(), toCp(_anchr1), toCp(_anchr2)));
    }
    // One world point: the library derives both local anchors from where the bodies are now, so
    // nothing has to move at first.
    return addConstraint(cpPivotJointNew(libraryBodyA(), libraryBodyB(), toCp(_anchr1)));
}

// ---------------------------------------------------------------- distance

PhysicsJointDistance* PhysicsJointDistance::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                      const Vec2& anchr2)
{
    if (!finitePoints("PhysicsJointDistance::construct", {anchr1, anchr2})) return nullptr;
    auto* joint = make<PhysicsJointDistance>(a, b);
    if (joint) {
        joint->_anchr1 = anchr1;
        joint->_anchr2 = anchr2;
    }
    return joint;
}

bool PhysicsJointDistance::createConstraints()
{
    // The library measures the distance between the anchors as it creates the joint and holds it
    // from then on; setDistance can replace it later.
    return addConstraint(cpPinJointNew(libraryBodyA(), libraryBodyB(), toCp(_anchr1), toCp(_anchr2)));
}

float PhysicsJointDistance::getDistance() const
{
    return first() ? static_cast<float>(cpPinJointGetDist(first())) : 0.0f;
}
void PhysicsJointDistance::setDistance(float d)
{
    if (first() && finiteNumbers("PhysicsJointDistance::setDistance", {d})) cpPinJointSetDist(first(), d);
}

// ---------------------------------------------------------------- spring

PhysicsJointSpring* PhysicsJointSpring::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                  const Vec2& anchr2, float stiffness, float damping)
{
    if (!finitePoints("PhysicsJointSpring::construct", {anchr1, anchr2}) ||
        !finiteNumbers("PhysicsJointSpring::construct", {stiffness, damping}))
        return nullptr;
    auto* joint = make<PhysicsJointSpring>(a, b);
    if (joint) {
        joint->_anchr1 = anchr1;
        joint->_anchr2 = anchr2;
        joint->_stiffness = stiffness;
        joint->_damping = damping;
    }
    return joint;
}

bool PhysicsJointSpring::createConstraints()
{
    // The rest length is the distance between the anchors at set-up, so the spring starts without
    // pulling. Anchors 30 apart in x and 40 in y give 50.
    const float rest = _bodyB->local2World(_anchr2).distance(_bodyA->local2World(_anchr1));
    return addConstraint(
        cpDampedSpringNew(libraryBodyA(), libraryBodyB(), toCp(_anchr1), toCp(_anchr2), rest, _stiffness, _damping));
}

Vec2 PhysicsJointSpring::getAnchr1() const
{
    return first() ? toVec2(cpDampedSpringGetAnchorA(first())) : Vec2::ZERO;
}
void PhysicsJointSpring::setAnchr1(const Vec2& a)
{
    if (first() && finitePoints("PhysicsJointSpring::setAnchr1", {a})) cpDampedSpringSetAnchorA(first(), toCp(a));
}
Vec2 PhysicsJointSpring::getAnchr2() const
{
    return first() ? toVec2(cpDampedSpringGetAnchorB(first())) : Vec2::ZERO;
}
void PhysicsJointSpring::setAnchr2(const Vec2& a)
{
    if (first() && finitePoints("PhysicsJointSpring::setAnchr2", {a})) cpDampedSpringSetAnchorB(first(), toCp(a));
}
float PhysicsJointSpring::getRestLength() const
{
    return first() ? static_cast<float>(cpDampedSpringGetRestLength(first())) : 0.0f;
}
void PhysicsJointSpring::setRestLength(float v)
{
    if (first() && finiteNumbers("PhysicsJointSpring::setRestLength", {v})) cpDampedSpringSetRestLength(first(), v);
}
float PhysicsJointSpring::getStiffness() const
{
    return first() ? static_cast<float>(cpDampedSpringGetStiffness(first())) : 0.0f;
}
void PhysicsJointSpring::setStiffness(float v)
{
    if (first() && finiteNumbers("PhysicsJointSpring::setStiffness", {v})) cpDampedSpringSetStiffness(first(), v);
}
float PhysicsJointSpring::getDamping() const
{
    return first() ? static_cast<float>(cpDampedSpringGetDamping(first())) : 0.0f;
}
void PhysicsJointSpring::setDamping(float v)
{
    if (first() && finiteNumbers("PhysicsJointSpring::setDamping", {v})) cpDampedSpringSetDamping(first(), v);
}

// ---------------------------------------------------------------- groove

PhysicsJointGroove* PhysicsJointGroove::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& grooveA,
                                                  const Vec2& grooveB, const Vec2& anchr2)
{
    // The finite check comes first, so the ends are compared only once they are known to be real
    // numbers.
    if (!finitePoints("PhysicsJointGroove::construct", {grooveA, grooveB, anchr2}) ||
        !grooveHasLength("PhysicsJointGroove::construct", grooveA, grooveB))
        return nullptr;
    auto* joint = make<PhysicsJointGroove>(a, b);
    if (joint) {
        joint->_grooveA = grooveA;
        joint->_grooveB = grooveB;
        joint->_anchr2 = anchr2;
    }
    return joint;
}

bool PhysicsJointGroove::createConstraints()
{
    // Both groove ends are local to A, and the anchor that slides along them is local to B.
    return addConstraint(
        cpGrooveJointNew(libraryBodyA(), libraryBodyB(), toCp(_grooveA), toCp(_grooveB), toCp(_anchr2)));
}

Vec2 PhysicsJointGroove::getGrooveA() const
{
    return first() ? toVec2(cpGrooveJointGetGrooveA(first())) : Vec2::ZERO;
}
void PhysicsJointGroove::setGrooveA(const Vec2& g)
{
    // The new end is compared with the other end as it is now, so the order matters when both
    // move. To shift a groove from (0,0)-(10,0) to (10,0)-(20,0), set B first: setting A to (10,0)
    // first would meet the old B and be refused.
    if (first() && finitePoints("PhysicsJointGroove::setGrooveA", {g}) &&
        grooveHasLength("PhysicsJointGroove::setGrooveA", g, getGrooveB()))
        cpGrooveJointSetGrooveA(first(), toCp(g));
}
Vec2 PhysicsJointGroove::getGrooveB() const
{
    return first() ? toVec2(cpGrooveJointGetGrooveB(first())) : Vec2::ZERO;
}
void PhysicsJointGroove::setGrooveB(const Vec2& g)
{
    // The same rule seen from the other end: B may not be placed on the current A.
    if (first() && finitePoints("PhysicsJointGroove::setGrooveB", {g}) &&
        grooveHasLength("PhysicsJointGroove::setGrooveB", getGrooveA(), g))
        cpGrooveJointSetGrooveB(first(), toCp(g));
}
Vec2 PhysicsJointGroove::getAnchr2() const
{
    return first() ? toVec2(cpGrooveJointGetAnchorB(first())) : Vec2::ZERO;
}
void PhysicsJointGroove::setAnchr2(const Vec2& a)
{
    if (first() && finitePoints("PhysicsJointGroove::setAnchr2", {a})) cpGrooveJointSetAnchorB(first(), toCp(a));
}

// ---------------------------------------------------------------- rotary spring

PhysicsJointRotarySpring* PhysicsJointRotarySpring::construct(PhysicsBody* a, PhysicsBody* b, float stiffness,
                                                              float damping)
{
    if (!finiteNumbers("PhysicsJointRotarySpring::construct", {stiffness, damping})) return nullptr;
    auto* joint = make<PhysicsJointRotarySpring>(a, b);
    if (joint) {
        joint->_stiffness = stiffness;
        joint->_damping = damping;
    }
    return joint;
}

bool PhysicsJointRotarySpring::createConstraints()
{
    // The library's own angles (radians, counter-clockwise), A's less B's as its spring measures
    // them: the rest angle is the pair's angle at set-up, whichever way it turns.
    const double rest = cpBodyGetAngle(libraryBodyA()) - cpBodyGetAngle(libraryBodyB());
    // With A at 0.5 and B at 0.2 radians the rest angle is 0.3, and the spring exerts no torque
    // until the pair turns away from that.
    return addConstraint(cpDampedRotarySpringNew(libraryBodyA(), libraryBodyB(), rest, _stiffness, _damping));
}

float PhysicsJointRotarySpring::getRestAngle() const
{
    return first() ? static_cast<float>(cpDampedRotarySpringGetRestAngle(first())) : 0.0f;
}
void PhysicsJointRotarySpring::setRestAngle(float v)
{
    // In radians, A's angle less B's, the same measure that createConstraints uses.
    if (first() && finiteNumbers("PhysicsJointRotarySpring::setRestAngle", {v}))
        cpDampedRotarySpringSetRestAngle(first(), v);
}
float PhysicsJointRotarySpring::getStiffness() const
{
    return first() ? static_cast<float>(cpDampedRotarySpringGetStiffness(first())) : 0.0f;
}
void PhysicsJointRotarySpring::setStiffness(float v)
{
    if (first() && finiteNumbers("PhysicsJointRotarySpring::setStiffness", {v}))
        cpDampedRotarySpringSetStiffness(first(), v);
}
float PhysicsJointRotarySpring::getDamping() const
{
    return first() ? static_cast<float>(cpDampedRotarySpringGetDamping(first())) : 0.0f;
}
void PhysicsJointRotarySpring::setDamping(float v)
{
    if (first() && finiteNumbers("PhysicsJointRotarySpring::setDamping", {v}))
        cpDampedRotarySpringSetDamping(first(), v);
}

// ---------------------------------------------------------------- rotary limit

PhysicsJointRotaryLimit* PhysicsJointRotaryLimit::construct(PhysicsBody* a, PhysicsBody* b, float min, float max)
{
    // Both limits are in radians and apply to B's angle less A's.
    if (!finiteNumbers("PhysicsJointRotaryLimit::construct", {min, max})) return nullptr;
    auto* joint = make<PhysicsJointRotaryLimit>(a, b);
    if (joint) {
        joint->_min = min;
        joint->_max = max;
    }
    return joint;
}

PhysicsJointRotaryLimit* PhysicsJointRotaryLimit::construct(PhysicsBody* a, PhysicsBody* b)
{
    // The two zeros only fill the range; the flag set next makes createConstraints ignore them and
    // measure the angle itself.
    auto* joint = construct(a, b, 0.0f, 0.0f);
    if (joint) joint->_keepSetUpAngle = true;
    return joint;
}

bool PhysicsJointRotaryLimit::createConstraints()
{
    if (_keepSetUpAngle) {
        // The library's limit measures B's angle less A's: the pair keeps the angle it has now,
        // 0 for bodies that were not turned.
        const double angle = cpBodyGetAngle(libraryBodyB()) - cpBodyGetAngle(libraryBodyA());
        // Equal limits leave no play, so the bodies turn as one. With A at 0.25 and B at 1.0
        // radians both limits are 0.75.
        return addConstraint(cpRotaryLimitJointNew(libraryBodyA(), libraryBodyB(), angle, angle));
    }
    return addConstraint(cpRotaryLimitJointNew(libraryBodyA(), libraryBodyB(), _min, _max));
}

float PhysicsJointRotaryLimit::getMin() const
{
    return first() ? static_cast<float>(cpRotaryLimitJointGetMin(first())) : 0.0f;
}
void PhysicsJointRotaryLimit::setMin(float v)
{
    if (first() && finiteNumbers("PhysicsJointRotaryLimit::setMin", {v})) cpRotaryLimitJointSetMin(first(), v);
}
float PhysicsJointRotaryLimit::getMax() const
{
    return first() ? static_cast<float>(cpRotaryLimitJointGetMax(first())) : 0.0f;
}
void PhysicsJointRotaryLimit::setMax(float v)
{
    if (first() && finiteNumbers("PhysicsJointRotaryLimit::setMax", {v})) cpRotaryLimitJointSetMax(first(), v);
}

// ---------------------------------------------------------------- ratchet

PhysicsJointRatchet* PhysicsJointRatchet::construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratchet)
{
    // The order counts: NaN would slip through nonZero, so the finite check has to come first.
    if (!finiteNumbers("PhysicsJointRatchet::construct", {phase, ratchet}) ||
        !nonZero("PhysicsJointRatchet::construct", "ratchet", ratchet))
        return nullptr;
    auto* joint = make<PhysicsJointRatchet>(a, b);
    if (joint) {
        joint->_phase = phase;
        joint->_ratchet = ratchet;
    }
    return joint;
}

bool PhysicsJointRatchet::createConstraints()
{
    // The ratchet value is the angle between two clicks, in radians, and phase shifts where the
    // clicks fall. A ratchet of a quarter turn clicks four times per revolution.
    return addConstraint(cpRatchetJointNew(libraryBodyA(), libraryBodyB(), _phase, _ratchet));
}

float PhysicsJointRatchet::getAngle() const
{
    return first() ? static_cast<float>(cpRatchetJointGetAngle(first())) : 0.0f;
}
void PhysicsJointRatchet::setAngle(float v)
{
    if (first() && finiteNumbers("PhysicsJointRatchet::setAngle", {v})) cpRatchetJointSetAngle(first(), v);
}
float PhysicsJointRatchet::getPhase() const
{
    return first() ? static_cast<float>(cpRatchetJointGetPhase(first())) : 0.0f;
}
void PhysicsJointRatchet::setPhase(float v)
{
    if (first() && finiteNumbers("PhysicsJointRatchet::setPhase", {v})) cpRatchetJointSetPhase(first(), v);
}
float PhysicsJointRatchet::getRatchet() const
{
    return first() ? static_cast<float>(cpRatchetJointGetRatchet(first())) : 0.0f;
}
void PhysicsJointRatchet::setRatchet(float v)
{
    // The same checks as in construct, because the live constraint divides by this value on the
    // next step.
    if (first() && finiteNumbers("PhysicsJointRatchet::setRatchet", {v}) &&
        nonZero("PhysicsJointRatchet::setRatchet", "ratchet", v))
        cpRatchetJointSetRatchet(first(), v);
}

// ---------------------------------------------------------------- gear

PhysicsJointGear* PhysicsJointGear::construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratio)
{
    if (!finiteNumbers("PhysicsJointGear::construct", {phase, ratio}) ||
        !nonZero("PhysicsJointGear::construct", "ratio", ratio))
        return nullptr;
    auto* joint = make<PhysicsJointGear>(a, b);
    if (joint) {
        joint->_phase = phase;
        joint->_ratio = ratio;
    }
    return joint;
}

bool PhysicsJointGear::createConstraints()
{
    // The library holds B's angle times the ratio, less A's angle, at the phase. With phase 0 and
    // ratio 2, A turns two radians for every one of B.
    return addConstraint(cpGearJointNew(libraryBodyA(), libraryBodyB(), _phase, _ratio));
}

float PhysicsJointGear::getPhase() const
{
    return first() ? static_cast<float>(cpGearJointGetPhase(first())) : 0.0f;
}
void PhysicsJointGear::setPhase(float v)
{
    if (first() && finiteNumbers("PhysicsJointGear::setPhase", {v})) cpGearJointSetPhase(first(), v);
}
float PhysicsJointGear::getRatio() const
{
    return first() ? static_cast<float>(cpGearJointGetRatio(first())) : 0.0f;
}
void PhysicsJointGear::setRatio(float v)
{
    // A ratio of 0 is refused here as well, since the library also keeps its inverse.
    if (first() && finiteNumbers("PhysicsJointGear::setRatio", {v}) &&
        nonZero("PhysicsJointGear::setRatio", "ratio", v))
        cpGearJointSetRatio(first(), v);
}

// ---------------------------------------------------------------- motor

PhysicsJointMotor* PhysicsJointMotor::construct(PhysicsBody* a, PhysicsBody* b, float rate)
{
    if (!finiteNumbers("PhysicsJointMotor::construct", {rate})) return nullptr;
    auto* joint = make<PhysicsJointMotor>(a, b);
    if (joint) joint->_rate = rate;
    return joint;
}

bool PhysicsJointMotor::createConstraints()
{
    // The library drives A's angular velocity less B's toward the rate, in radians per second. A
    // rate of 0 works as a brake on their relative turning, and setMaxForce limits how hard the
    // motor pushes.
    return addConstraint(cpSimpleMotorNew(libraryBodyA(), libraryBodyB(), _rate));
}

float PhysicsJointMotor::getRate() const
{
    return first() ? static_cast<float>(cpSimpleMotorGetRate(first())) : 0.0f;
}
void PhysicsJointMotor::setRate(float v)
{
    // Takes effect on the running motor; a negative rate reverses its direction.
    if (first() && finiteNumbers("PhysicsJointMotor::setRate", {v})) cpSimpleMotorSetRate(first(), v);
}

} // namespace talp
