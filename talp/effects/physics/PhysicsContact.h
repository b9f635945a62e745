// One colliding pair of shapes while the library keeps its collision record, the
// per-pair access of pre- and post-solve handlers, and the contact listeners.
#pragma once

#include <functional>

#include "talp/effects/physics/PhysicsHelper.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/WeakRef.h"
#include "talp/scene/EventCustom.h"
#include "talp/scene/EventListenerCustom.h"

namespace talp {

class PhysicsBody;
class PhysicsShape;
class PhysicsWorld;

// A copy of the arbiter's points and normal, readable after the library has moved on.
struct PhysicsContactData
{
    // Upper bound on the points refreshContactData copies.
    static constexpr int POINT_MAX = 4;
    Vec2 points[POINT_MAX];
    // The number the library reported; entries of points from this index on keep their default
    // value.
    int count = 0;
    Vec2 normal;
};

// The event for one pair, reused for its phases: event code, arbiter and result are rewritten
// around each dispatch, while the two snapshots carry over from one phase to the next.
class PhysicsContact : public EventCustom
{
public:
    enum class EventCode
    {
        // The value before the first setEventCode; onEvent calls no handler for it.
        NONE = 0,
        BEGIN = 1,
        PRESOLVE = 2,
        POSTSOLVE = 3,
        SEPARATE = 4,
    };

    static const char* const EVENT_NAME;

    // Null when either shape is missing.
    static PhysicsContact* construct(PhysicsShape* a, PhysicsShape* b);
    ~PhysicsContact() override;

    // Null once the shape is gone (a handler took it from its body, its last owner): the
    // library keeps the pair until the step's end, and tells its separation after.
    PhysicsShape* getShapeA() const;
    PhysicsShape* getShapeB() const;
    bool hasBothShapes() const { return _shapeA.get() && _shapeB.get(); }
    EventCode getEventCode() const { return _eventCode; }
    // Null until the first refresh. The contact owns the record, so callers must not delete it.
    const PhysicsContactData* getContactData() const { return _contactData; }
    // Null until the second refresh, since the first one has nothing to move here.
    const PhysicsContactData* getPreContactData() const { return _preContactData; }
    PhysicsWorld* getWorld() const { return _world; }

    bool isNotificationEnabled() const { return _notificationEnable; }
    void setNotificationEnable(bool enable) { _notificationEnable = enable; }
    // Reads the answer and sets it back to true, so that a refusal in one phase does not leak into
    // the next: after setResult(false), the first call returns false and the second true.
    bool resetResult()
    {
        const bool result = _result;
        _result = true;
        return result;
    }
    void setResult(bool result) { _result = result; }
    void setEventCode(EventCode code) { _eventCode = code; }
    void setWorld(PhysicsWorld* world) { _world = world; }
    // One contact is dispatched many times; a listener's stop holds for one dispatch only.
    void clearStopped() { _isStopped = false; }
    // The arbiter is borrowed. refreshContactData does nothing while it is null, but the solve
    // wrappers hand it to the library unchecked, so it must be set before a pre- or post-solve
    // dispatch.
    void setArbiter(cpArbiter* arbiter) { _contactInfo = arbiter; }
    cpArbiter* getArbiter() const { return _contactInfo; }
    void refreshContactData();

protected:
    PhysicsContact();

    PhysicsWorld* _world = nullptr;
    WeakRef _shapeA;
    WeakRef _shapeB;
    EventCode _eventCode = EventCode::NONE;
    bool _notificationEnable = true;
    bool _result = true;
    cpArbiter* _contactInfo = nullptr;
    // Both snapshots are owned and deleted in the destructor.
    PhysicsContactData* _contactData = nullptr;
    PhysicsContactData* _preContactData = nullptr;
};

// A handle on the library's record for the length of a pre-solve call. Its setters write straight
// into that record, before the solver uses the values.
class PhysicsContactPreSolve
{
public:
    explicit PhysicsContactPreSolve(cpArbiter* arbiter) : _contactInfo(arbiter) {}

    float getRestitution() const;
    float getFriction() const;
    Vec2 getSurfaceVelocity() const;
    void setRestitution(float restitution);
    void setFriction(float friction);
    void setSurfaceVelocity(const Vec2& velocity);
    void ignore();

private:
    cpArbiter* _contactInfo;
};

// Read-only, because the solver has already used these values by the time this handler runs.
class PhysicsContactPostSolve
{
public:
    explicit PhysicsContactPostSolve(cpArbiter* arbiter) : _contactInfo(arbiter) {}

    float getRestitution() const;
    float getFriction() const;
    Vec2 getSurfaceVelocity() const;

private:
    cpArbiter* _contactInfo;
};

// Base listener: accepts every pair and leaves the choice to hitTest overrides. A handler that is
// not set is skipped.
class EventListenerPhysicsContact : public EventListenerCustom
{
public:
    TP_CREATE_FUNC(EventListenerPhysicsContact);

    bool checkAvailable() override;
    EventListenerPhysicsContact* clone() override;
    // Called before a snapshot is taken or a handler runs. Either shape may be null, so an
    // override must allow for that.
    virtual bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB);

    // The value returned by this handler and by preSolveHandler becomes the contact's result.
    std::function<bool(PhysicsContact& contact)> beginHandler;
    std::function<bool(PhysicsContact& contact, PhysicsContactPreSolve& solve)> preSolveHandler;
    std::function<void(PhysicsContact& contact, const PhysicsContactPostSolve& solve)> postSolveHandler;
    std::function<void(PhysicsContact& contact)> separateHandler;

protected:
    EventListenerPhysicsContact() = default;
    bool init();
    void onEvent(EventCustom* event);
    void copyHandlersTo(EventListenerPhysicsContact* other) const;
};

// Hears only pairs whose shapes belong to the two given bodies, in either order.
class EventListenerPhysicsContactWithBodies : public EventListenerPhysicsContact
{
public:
    static EventListenerPhysicsContactWithBodies* create(PhysicsBody* bodyA, PhysicsBody* bodyB);
    bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) override;
    EventListenerPhysicsContactWithBodies* clone() override;

protected:
    // Not retained, and used for comparison and cloning only.
    PhysicsBody* _a = nullptr;
    PhysicsBody* _b = nullptr;
};

// Hears only the two given shapes, in either order.
class EventListenerPhysicsContactWithShapes : public EventListenerPhysicsContact
{
public:
    static EventListenerPhysicsContactWithShapes* create(PhysicsShape* shapeA, PhysicsShape* shapeB);
    bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) override;
    EventListenerPhysicsContactWithShapes* clone() override;

protected:
    // Compared by address and not retained.
    PhysicsShape* _a = nullptr;
    PhysicsShape* _b = nullptr;
};

// Hears pairs in which at least one shape has the given group.
class EventListenerPhysicsContactWithGroup : public EventListenerPhysicsContact
{
public:
    static EventListenerPhysicsContactWithGroup* create(int group);
    bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) override;
    EventListenerPhysicsContactWithGroup* clone() override;

protected:
    int _group = 0;
};

} // namespace talp
