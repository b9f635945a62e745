/*
 * Turns the library's collision record of two shapes into events for user handlers. A contact is
 * dispatched under one shared event name; the lambda set up in EventListenerPhysicsContact::init
 * passes it to onEvent, which picks the phase from the event code, asks the virtual hitTest about
 * the pair and then calls the matching handler. Begin and pre-solve answers go back into the
 * contact through setResult. The derived listeners narrow hitTest to given bodies, shapes or a
 * group. The event code and the arbiter must be set on the contact before a solve phase is
 * dispatched.
 */
#include "talp/effects/physics/PhysicsContact.h"

#include <new>

#include "talp/effects/physics/PhysicsBody.h"
#include "talp/effects/physics/PhysicsShape.h"

namespace talp {

using physics::toCp;
using physics::toVec2;

const char* const PhysicsContact::EVENT_NAME = "PhysicsContactEvent";

PhysicsContact::PhysicsContact() : EventCustom(EVENT_NAME) {}

PhysicsContact::~PhysicsContact()
{
    // The two snapshots belong to the contact; the shapes and the arbiter are only borrowed and
    // are left alone.
    delete _contactData;
    delete _preContactData;
}

PhysicsContact* PhysicsContact::construct(PhysicsShape* a, PhysicsShape* b)
{
    if (!a || !b) return nullptr;
    auto* contact = new (std::nothrow) PhysicsContact();
    if (!contact) return nullptr;
    // Weak references: a contact does not keep its shapes alive, and the getters return null after
    // a shape dies.
    contact->_shapeA.reset(a);
    contact->_shapeB.reset(b);
    return contact;
}

PhysicsShape* PhysicsContact::getShapeA() const
{
    // The downcast holds because construct puts nothing but a PhysicsShape into the reference.
    return static_cast<PhysicsShape*>(_shapeA.get());
}

PhysicsShape* PhysicsContact::getShapeB() const
{
    return static_cast<PhysicsShape*>(_shapeB.get());
}

// Moves the current snapshot into the previous slot and takes a new one from the arbiter. After
// refreshes 1, 2 and 3 the contact holds 3 as current and 2 as previous, and 1 is deleted, so a
// data pointer outlives one further refresh but not two.
void PhysicsContact::refreshContactData()
{
    if (!_contactInfo) return;
    delete _preContactData;
    _preContactData = _contactData;
    _contactData = new PhysicsContactData();
    const int count = cpArbiterGetCount(_contactInfo);
    _contactData->count = count;
    // The copy also stops at the array's size, so a larger count cannot write past points.
    for (int i = 0; i < count && i < PhysicsContactData::POINT_MAX; ++i) {
        _contactData->points[i] = toVec2(cpArbiterGetPointA(_contactInfo, i));
    }
    // Without points there is no direction to report, so the normal is zero.
    _contactData->normal = count > 0 ? toVec2(cpArbiterGetNormal(_contactInfo)) : Vec2::ZERO;
}

// ---------------------------------------------------------------- solve access

float PhysicsContactPreSolve::getRestitution() const
{
    return static_cast<float>(cpArbiterGetRestitution(_contactInfo));
}
float PhysicsContactPreSolve::getFriction() const
{
    return static_cast<float>(cpArbiterGetFriction(_contactInfo));
}
Vec2 PhysicsContactPreSolve::getSurfaceVelocity() const
{
    return toVec2(cpArbiterGetSurfaceVelocity(_contactInfo));
}
void PhysicsContactPreSolve::setRestitution(float restitution)
{
    // Holds for the current step: the library works out the pair's value from its shapes again on
    // the next one, so a handler has to set it at every pre-solve.
    cpArbiterSetRestitution(_contactInfo, restitution);
}
void PhysicsContactPreSolve::setFriction(float friction)
{
    cpArbiterSetFriction(_contactInfo, friction);
}
void PhysicsContactPreSolve::setSurfaceVelocity(const Vec2& velocity)
{
    cpArbiterSetSurfaceVelocity(_contactInfo, toCp(velocity));
}
void PhysicsContactPreSolve::ignore()
{
    // The library leaves the pair unsolved until the two shapes separate, not just for this step.
    cpArbiterIgnore(_contactInfo);
}

float PhysicsContactPostSolve::getRestitution() const
{
    return static_cast<float>(cpArbiterGetRestitution(_contactInfo));
}
float PhysicsContactPostSolve::getFriction() const
{
    return static_cast<float>(cpArbiterGetFriction(_contactInfo));
}
Vec2 PhysicsContactPostSolve::getSurfaceVelocity() const
{
    return toVec2(cpArbiterGetSurfaceVelocity(_contactInfo));
}

// ---------------------------------------------------------------- listeners

bool EventListenerPhysicsContact::init()
{
    // The callback is stored in the listener itself, so the captured this needs no extra
    // reference.
    return EventListenerCustom::init(PhysicsContact::EVENT_NAME, [this](EventCustom* event) { onEvent(event); });
}

bool EventListenerPhysicsContact::checkAvailable()
{
    // A listener without a single handler would have nothing to call.
    return beginHandler || preSolveHandler || postSolveHandler || separateHandler;
}

bool EventListenerPhysicsContact::hitTest(PhysicsShape* /*shapeA*/, PhysicsShape* /*shapeB*/)
{
    return true;
}

void EventListenerPhysicsContact::copyHandlersTo(EventListenerPhysicsContact* other) const
{
    // Copies the handlers only; each derived clone hands its own filter to create first.
    other->beginHandler = beginHandler;
    other->preSolveHandler = preSolveHandler;
    other->postSolveHandler = postSolveHandler;
    other->separateHandler = separateHandler;
}

EventListenerPhysicsContact* EventListenerPhysicsContact::clone()
{
    auto* copy = create();
    if (copy) copyHandlersTo(copy);
    return copy;
}

void EventListenerPhysicsContact::onEvent(EventCustom* event)
{
    // An unrelated custom event sent under the same name is not a PhysicsContact and is ignored.
    auto* contact = dynamic_cast<PhysicsContact*>(event);
    if (!contact) return;

    switch (contact->getEventCode()) {
    case PhysicsContact::EventCode::BEGIN: {
        // Stays true when there is no begin handler or hitTest turns the pair away, so such a
        // listener refuses nothing.
        bool result = true;
        if (beginHandler && hitTest(contact->getShapeA(), contact->getShapeB())) {
            contact->refreshContactData();
            result = beginHandler(*contact);
        }
        contact->setResult(result);
        break;
    }
    case PhysicsContact::EventCode::PRESOLVE: {
        bool result = true;
        if (preSolveHandler && hitTest(contact->getShapeA(), contact->getShapeB())) {
            // Lives on the stack for this one call, so a handler must not keep a reference to it.
            PhysicsContactPreSolve solve(contact->getArbiter());
            contact->refreshContactData();
            result = preSolveHandler(*contact, solve);
        }
        contact->setResult(result);
        break;
    }
    // Takes no new snapshot and stores no result: the handler sees the data left by the last
    // refresh, which may be null.
    case PhysicsContact::EventCode::POSTSOLVE:
        if (postSolveHandler && hitTest(contact->getShapeA(), contact->getShapeB())) {
            PhysicsContactPostSolve solve(contact->getArbiter());
            postSolveHandler(*contact, solve);
        }
        break;
    case PhysicsContact::EventCode::SEPARATE:
        // Either shape may already be gone here, so a handler should check hasBothShapes before
        // using them.
        if (separateHandler && hitTest(contact->getShapeA(), contact->getShapeB())) separateHandler(*contact);
        break;
    default:
        break;
    }
}

EventListenerPhysicsContactWithBodies* EventListenerPhysicsContactWithBodies::create(PhysicsBody* bodyA,
                                                                                     PhysicsBody* bodyB)
{
    auto* listener = new (std::nothrow) EventListenerPhysicsContactWithBodies();
    if (listener && listener->init()) {
        // Both bodies are kept as plain pointers and not retained; hitTest only compares their
        // addresses.
        listener->_a = bodyA;
        listener->_b = bodyB;
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerPhysicsContactWithBodies::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB)
{
    PhysicsBody* a = shapeA ? shapeA->getBody() : nullptr;
    PhysicsBody* b = shapeB ? shapeB->getBody() : nullptr;
    // The library may report the pair in either order, so (A, B) and (B, A) both match.
    return (a == _a && b == _b) || (a == _b && b == _a);
}

EventListenerPhysicsContactWithBodies* EventListenerPhysicsContactWithBodies::clone()
{
    auto* copy = create(_a, _b);
    if (copy) copyHandlersTo(copy);
    return copy;
}

EventListenerPhysicsContactWithShapes* EventListenerPhysicsContactWithShapes::create(PhysicsShape* shapeA,
                                                                                     PhysicsShape* shapeB)
{
    auto* listener = new (std::nothrow) EventListenerPhysicsContactWithShapes();
    if (listener && listener->init()) {
        listener->_a = shapeA;
        listener->_b = shapeB;
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerPhysicsContactWithShapes::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB)
{
    return (shapeA == _a && shapeB == _b) || (shapeA == _b && shapeB == _a);
}

EventListenerPhysicsContactWithShapes* EventListenerPhysicsContactWithShapes::clone()
{
    auto* copy = create(_a, _b);
    if (copy) copyHandlersTo(copy);
    return copy;
}

EventListenerPhysicsContactWithGroup* EventListenerPhysicsContactWithGroup::create(int group)
{
    auto* listener = new (std::nothrow) EventListenerPhysicsContactWithGroup();
    if (listener && listener->init()) {
        listener->_group = group;
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerPhysicsContactWithGroup::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB)
{
    // One member of the group is enough: for group 3, shapes of groups 3 and 0 match, while 0 and
    // 5 do not. A shape that is gone counts as no match.
    return (shapeA && shapeA->getGroup() == _group) || (shapeB && shapeB->getGroup() == _group);
}

EventListenerPhysicsContactWithGroup* EventListenerPhysicsContactWithGroup::clone()
{
    auto* copy = create(_group);
    if (copy) copyHandlersTo(copy);
    return copy;
}

} // namespace talp
