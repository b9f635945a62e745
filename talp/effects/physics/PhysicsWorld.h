// The rigid-body simulation of one scene: one library space, the bodies and
// joints taking part, deferred changes while the space steps, contact events
// through the scene's dispatcher, and ray, rectangle and point queries.
#pragma once

#include <functional>
#include <list>
#include <vector>

#include "talp/effects/physics/PhysicsHelper.h"
#include "talp/foundation/Mat4.h"
#include "talp/foundation/Vector.h"
#include "talp/scene/PhysicsLink.h"

namespace talp {

class DrawNode;
class EventDispatcher;
class Node;
class PhysicsBody;
class PhysicsContact;
class PhysicsJoint;
class PhysicsShape;
class Scene;

struct PhysicsRayCastInfo
{
    PhysicsShape* shape = nullptr;
    Vec2 start;
    Vec2 end;
    Vec2 contact;
    Vec2 normal;
    float fraction = 0.0f;
    void* data = nullptr;
};

class PhysicsWorld : public PhysicsWorldLink
{
public:
    static constexpr int DEBUGDRAW_NONE = 0x00;
    static constexpr int DEBUGDRAW_SHAPE = 0x01;
    static constexpr int DEBUGDRAW_JOINT = 0x02;
    static constexpr int DEBUGDRAW_CONTACT = 0x04;
    static constexpr int DEBUGDRAW_ALL = DEBUGDRAW_SHAPE | DEBUGDRAW_JOINT | DEBUGDRAW_CONTACT;

    using PhysicsRayCastCallbackFunc = std::function<bool(PhysicsWorld&, const PhysicsRayCastInfo&, void*)>;
    using PhysicsQueryRectCallbackFunc = std::function<bool(PhysicsWorld&, PhysicsShape&, void*)>;
    using PhysicsQueryPointCallbackFunc = PhysicsQueryRectCallbackFunc;

    // Made for a scene created with physics (createSceneWithPhysics), which owns it.
    static PhysicsWorld* construct(Scene* scene);
    ~PhysicsWorld() override;
    PhysicsWorld* asWorld() override { return this; }
    // Told of each world about to be deleted with its scene, while scripts may still hold it:
    // the script side retires its values. One hook; null for none.
    using DestructionHook = void (*)(PhysicsWorld* world);
    static void setDestructionHook(DestructionHook hook);

    virtual void addJoint(PhysicsJoint* joint);
    virtual void removeJoint(PhysicsJoint* joint, bool destroy = true);
    virtual void removeAllJoints(bool destroy = true);
    virtual void removeBody(PhysicsBody* body);
    virtual void removeBody(int tag);
    virtual void removeAllBodies();
    virtual void addBody(PhysicsBody* body);
    virtual void addShape(PhysicsShape* shape);
    virtual void removeShape(PhysicsShape* shape);
    virtual void update(float delta, bool userCall = false);
    void addBodyLink(PhysicsBodyLink* body) override;
    void stepFromScene(float delta) override;
    virtual void debugDraw();

    void rayCast(const PhysicsRayCastCallbackFunc& func, const Vec2& start, const Vec2& end, void* data);
    void queryRect(const PhysicsQueryRectCallbackFunc& func, const Rect& rect, void* data);
    void queryPoint(const PhysicsQueryPointCallbackFunc& func, const Vec2& point, void* data);
    Vector<PhysicsShape*> getShapes(const Vec2& point) const;
    PhysicsShape* getShape(const Vec2& point) const;

    const Vector<PhysicsBody*>& getAllBodies() const { return _bodies; }
    PhysicsBody* getBody(int tag) const;
    Scene& getScene() const { return *_scene; }
    Vec2 getGravity() const { return _gravity; }
    void setGravity(const Vec2& gravity);
    // A step the library can take: not negative, not infinite.
    void setSpeed(float speed)
    {
        if (speed >= 0.0f && physics::isFinite(speed)) _speed = speed;
    }
    float getSpeed() const { return _speed; }
    void setUpdateRate(int rate)
    {
        if (rate > 0) _updateRate = rate;
    }
    int getUpdateRate() const { return _updateRate; }
    void setSubsteps(int steps);
    int getSubsteps() const { return _substeps; }
    void setFixedUpdateRate(int rate)
    {
        if (rate > 0) _fixedRate = rate;
    }
    int getFixedUpdateRate() const { return _fixedRate; }
    void setDebugDrawMask(int mask);
    int getDebugDrawMask() const { return _debugDrawMask; }
    void setAutoStep(bool autoStep) { _autoStep = autoStep; }
    bool isAutoStep() const { return _autoStep; }
    void step(float delta);

    cpSpace* getLibrarySpace() const { return _cpSpace; }
    const std::list<PhysicsJoint*>& getJoints() const { return _joints; }

protected:
    PhysicsWorld() = default;
    bool init();
    void installContactHooks();

    virtual bool collisionBeginCallback(PhysicsContact& contact);
    virtual bool collisionPreSolveCallback(PhysicsContact& contact);
    virtual void collisionPostSolveCallback(PhysicsContact& contact);
    virtual void collisionSeparateCallback(PhysicsContact& contact);
    virtual void doAddBody(PhysicsBody* body);
    virtual void doRemoveBody(PhysicsBody* body);
    virtual void doRemoveJoint(PhysicsJoint* joint);
    virtual void addBodyOrDelay(PhysicsBody* body);
    virtual void removeBodyOrDelay(PhysicsBody* body);
    virtual void updateBodies();
    virtual void updateJoints();

    void syncBodiesFromNodes(Node* node, const Mat4& parentToWorld, const Mat4& worldToParent, float parentScaleX,
                             float parentScaleY, float parentRotation);
    void syncNodesFromBodies(Node* node, const Mat4& parentToWorld, const Mat4& worldToParent, float parentRotation);
    void dispatchContact(PhysicsContact& contact);

    static cpBool beginHook(cpArbiter* arb, cpSpace* space, void* data);
    static cpBool preSolveHook(cpArbiter* arb, cpSpace* space, void* data);
    static void postSolveHook(cpArbiter* arb, cpSpace* space, void* data);
    static void separateHook(cpArbiter* arb, cpSpace* space, void* data);

    Vec2 _gravity = Vec2(0.0f, -98.0f);
    float _speed = 1.0f;
    int _updateRate = 1;
    int _updateRateCount = 0;
    float _updateTime = 0.0f;
    int _substeps = 1;
    int _fixedRate = 0;
    cpSpace* _cpSpace = nullptr;
    Vector<PhysicsBody*> _bodies;
    std::list<PhysicsJoint*> _joints;
    Scene* _scene = nullptr;
    bool _autoStep = true;
    DrawNode* _debugDraw = nullptr;
    int _debugDrawMask = DEBUGDRAW_NONE;
    EventDispatcher* _eventDispatcher = nullptr;
    Vector<PhysicsBody*> _delayAddBodies;
    Vector<PhysicsBody*> _delayRemoveBodies;
    std::vector<PhysicsJoint*> _delayAddJoints;
    std::vector<PhysicsJoint*> _delayRemoveJoints;
    // Contacts that end while the world is not stepping (a shape or body taken out between
    // steps) are held, with their shapes, and told at the start of the next update: their
    // handlers must not run while the engine is half way through taking a body or shape out.
    bool _stepping = false;
    std::vector<PhysicsContact*> _heldSeparations;
    void sendHeldSeparations();
    void dropHeldSeparations();

    friend class PhysicsBody;
    friend class PhysicsJoint;
};

} // namespace talp
