// Joints tie two bodies together through one or two library constraints; the
// constraints are made when a world next sets the joint up.
#pragma once

#include <vector>

#include "talp/effects/physics/PhysicsHelper.h"

namespace talp {

class PhysicsBody;
class PhysicsWorld;

class PhysicsJoint
{
public:
    virtual ~PhysicsJoint();

    // Told of each joint about to be deleted: a world deletes the joints it owns, and the
    // script side retires its values of them. One hook; null for none.
    using DestructionHook = void (*)(PhysicsJoint* joint);
    static void setDestructionHook(DestructionHook hook);

    PhysicsBody* getBodyA() const { return _bodyA; }
    PhysicsBody* getBodyB() const { return _bodyB; }
    PhysicsWorld* getWorld() const { return _world; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    bool isEnabled() const { return _enable; }
    void setEnable(bool enable);
    bool isCollisionEnabled() const { return _collisionEnable; }
    void setCollisionEnable(bool enable) { _collisionEnable = enable; }
    void removeFormWorld();
    void setMaxForce(float force);
    float getMaxForce() const { return _maxForce; }

    // Makes the constraints when they are still pending and puts every one that is
    // not in the space yet into it (a joint enabled again gets its constraints back).
    bool setUpConstraints();
    // The library solves a joint only when one of its bodies is dynamic: between two static
    // (or edge) bodies, of infinite mass and moment both, it aborts.
    bool bodiesCanMove() const;
    // A body's type changed: the constraints of a joint its world lists leave the space while
    // neither body is dynamic, and come back when one is.
    void fitToBodies();
    const std::vector<cpConstraint*>& getLibraryConstraints() const { return _constraints; }

protected:
    PhysicsJoint();
    bool init(PhysicsBody* a, PhysicsBody* b);
    virtual bool createConstraints() { return false; }
    bool addConstraint(cpConstraint* constraint);
    cpConstraint* first() const { return _constraints.empty() ? nullptr : _constraints.front(); }
    cpBody* libraryBodyA() const;
    cpBody* libraryBodyB() const;
    // A body being destroyed: the joint no longer reaches it.
    void forgetBody(PhysicsBody* body);

    // Allocates without throwing and ties the joint to both bodies; null for a missing or repeated body.
    template <typename T> static T* make(PhysicsBody* a, PhysicsBody* b);

    std::vector<cpConstraint*> _constraints;
    PhysicsBody* _bodyA = nullptr;
    PhysicsBody* _bodyB = nullptr;
    PhysicsWorld* _world = nullptr;
    bool _enable = false;
    bool _collisionEnable = true;
    bool _destoryMark = false;
    int _tag = 0;
    float _maxForce = PHYSICS_INFINITY;
    bool _initDirty = true;

    friend class PhysicsWorld;
    friend class PhysicsBody;
};

class PhysicsJointFixed : public PhysicsJoint
{
public:
    static PhysicsJointFixed* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr);

protected:
    bool createConstraints() override;
    Vec2 _anchr;
    friend class PhysicsJoint;
};

class PhysicsJointLimit : public PhysicsJoint
{
public:
    static PhysicsJointLimit* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2);
    static PhysicsJointLimit* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2,
                                        float min, float max);
    Vec2 getAnchr1() const;
    void setAnchr1(const Vec2& anchr);
    Vec2 getAnchr2() const;
    void setAnchr2(const Vec2& anchr);
    float getMin() const;
    void setMin(float min);
    float getMax() const;
    void setMax(float max);

protected:
    bool createConstraints() override;
    Vec2 _anchr1, _anchr2;
    float _min = 0.0f, _max = 0.0f;
    friend class PhysicsJoint;
};

class PhysicsJointPin : public PhysicsJoint
{
public:
    static PhysicsJointPin* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& pivot);
    static PhysicsJointPin* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2);

protected:
    bool createConstraints() override;
    bool _useSpecificAnchr = false;
    Vec2 _anchr1, _anchr2;
    friend class PhysicsJoint;
};

class PhysicsJointDistance : public PhysicsJoint
{
public:
    static PhysicsJointDistance* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2);
    float getDistance() const;
    void setDistance(float distance);

protected:
    bool createConstraints() override;
    Vec2 _anchr1, _anchr2;
    friend class PhysicsJoint;
};

class PhysicsJointSpring : public PhysicsJoint
{
public:
    static PhysicsJointSpring* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2,
                                         float stiffness, float damping);
    Vec2 getAnchr1() const;
    void setAnchr1(const Vec2& anchr);
    Vec2 getAnchr2() const;
    void setAnchr2(const Vec2& anchr);
    float getRestLength() const;
    void setRestLength(float restLength);
    float getStiffness() const;
    void setStiffness(float stiffness);
    float getDamping() const;
    void setDamping(float damping);

protected:
    bool createConstraints() override;
    Vec2 _anchr1, _anchr2;
    float _stiffness = 0.0f, _damping = 0.0f;
    friend class PhysicsJoint;
};

class PhysicsJointGroove : public PhysicsJoint
{
public:
    static PhysicsJointGroove* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& grooveA, const Vec2& grooveB,
                                         const Vec2& anchr2);
    Vec2 getGrooveA() const;
    void setGrooveA(const Vec2& groove);
    Vec2 getGrooveB() const;
    void setGrooveB(const Vec2& groove);
    Vec2 getAnchr2() const;
    void setAnchr2(const Vec2& anchr);

protected:
    bool createConstraints() override;
    Vec2 _grooveA, _grooveB, _anchr2;
    friend class PhysicsJoint;
};

class PhysicsJointRotarySpring : public PhysicsJoint
{
public:
    static PhysicsJointRotarySpring* construct(PhysicsBody* a, PhysicsBody* b, float stiffness, float damping);
    // Radians, counter-clockwise, as the library keeps it.
    float getRestAngle() const;
    void setRestAngle(float restAngle);
    float getStiffness() const;
    void setStiffness(float stiffness);
    float getDamping() const;
    void setDamping(float damping);

protected:
    bool createConstraints() override;
    float _stiffness = 0.0f, _damping = 0.0f;
    friend class PhysicsJoint;
};

class PhysicsJointRotaryLimit : public PhysicsJoint
{
public:
    static PhysicsJointRotaryLimit* construct(PhysicsBody* a, PhysicsBody* b, float min, float max);
    // Both limits at the angle the bodies have when the world sets the joint up.
    static PhysicsJointRotaryLimit* construct(PhysicsBody* a, PhysicsBody* b);
    float getMin() const;
    void setMin(float min);
    float getMax() const;
    void setMax(float max);

protected:
    bool createConstraints() override;
    float _min = 0.0f, _max = 0.0f;
    bool _keepSetUpAngle = false;
    friend class PhysicsJoint;
};

class PhysicsJointRatchet : public PhysicsJoint
{
public:
    static PhysicsJointRatchet* construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratchet);
    float getAngle() const;
    void setAngle(float angle);
    float getPhase() const;
    void setPhase(float phase);
    float getRatchet() const;
    void setRatchet(float ratchet);

protected:
    bool createConstraints() override;
    float _phase = 0.0f, _ratchet = 0.0f;
    friend class PhysicsJoint;
};

class PhysicsJointGear : public PhysicsJoint
{
public:
    static PhysicsJointGear* construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratio);
    float getPhase() const;
    void setPhase(float phase);
    float getRatio() const;
    void setRatio(float ratio);

protected:
    bool createConstraints() override;
    float _phase = 0.0f, _ratio = 0.0f;
    friend class PhysicsJoint;
};

class PhysicsJointMotor : public PhysicsJoint
{
public:
    static PhysicsJointMotor* construct(PhysicsBody* a, PhysicsBody* b, float rate);
    float getRate() const;
    void setRate(float rate);

protected:
    bool createConstraints() override;
    float _rate = 0.0f;
    friend class PhysicsJoint;
};

} // namespace talp
