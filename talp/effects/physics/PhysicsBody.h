// The rigid body of one node: a component that owns one library body, sums the
// mass and moment of its shapes, and trades position, rotation and scale with
// its node around every world step.
#pragma once

#include <vector>

#include "talp/effects/physics/PhysicsShape.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/Mat4.h"
#include "talp/foundation/Vec3.h"
#include "talp/foundation/Vector.h"
#include "talp/scene/Component.h"
#include "talp/scene/PhysicsLink.h"

namespace talp {

class Node;
class PhysicsJoint;
class PhysicsWorld;

extern const PhysicsMaterial PHYSICSBODY_MATERIAL_DEFAULT;

class PhysicsBody : public Component, public PhysicsBodyLink
{
public:
    static const std::string COMPONENT_NAME;

    TP_CREATE_FUNC(PhysicsBody);
    static PhysicsBody* create(float mass);
    static PhysicsBody* create(float mass, float moment);
    static PhysicsBody* createCircle(float radius, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                     const Vec2& offset = Vec2::ZERO);
    static PhysicsBody* createBox(const Size& size, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                  const Vec2& offset = Vec2::ZERO);
    static PhysicsBody* createPolygon(const Vec2* points, int count,
                                      const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                      const Vec2& offset = Vec2::ZERO);
    static PhysicsBody* createEdgeSegment(const Vec2& a, const Vec2& b,
                                          const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                          float border = 1.0f);
    static PhysicsBody* createEdgeBox(const Size& size, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                      float border = 1.0f, const Vec2& offset = Vec2::ZERO);
    static PhysicsBody* createEdgePolygon(const Vec2* points, int count,
                                          const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                          float border = 1.0f);
    static PhysicsBody* createEdgeChain(const Vec2* points, int count,
                                        const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                        float border = 1.0f);

    ~PhysicsBody() override;

    bool init() override;
    void onEnter() override;
    void onExit() override;
    // The node's per-frame component update: nothing, damping is applied by the world per substep.
    void update(float delta) override;
    void setEnabled(bool enable) override;
    // Linear and angular damping over one substep; the world calls it after each library step.
    void applyDamping(float delta);

    // Shapes.
    virtual PhysicsShape* addShape(PhysicsShape* shape, bool addMassAndMoment = true);
    void removeShape(PhysicsShape* shape, bool reduceMassAndMoment = true);
    void removeShape(int tag, bool reduceMassAndMoment = true);
    void removeAllShapes(bool reduceMassAndMoment = true);
    const Vector<PhysicsShape*>& getShapes() const { return _shapes; }
    PhysicsShape* getFirstShape() const { return _shapes.empty() ? nullptr : _shapes.at(0); }
    PhysicsShape* getShape(int tag) const;

    // Mass and moment.
    void addMass(float mass);
    void addMoment(float moment);
    void setMass(float mass);
    float getMass() const { return _mass; }
    void setMoment(float moment);
    float getMoment() const { return _moment; }

    // Motion.
    virtual void applyForce(const Vec2& force, const Vec2& offset = Vec2::ZERO);
    virtual void resetForces();
    virtual void applyImpulse(const Vec2& impulse, const Vec2& offset = Vec2::ZERO);
    virtual void applyTorque(float torque);
    virtual void setVelocity(const Vec2& velocity);
    virtual Vec2 getVelocity();
    virtual void setAngularVelocity(float velocity);
    virtual Vec2 getVelocityAtLocalPoint(const Vec2& point);
    virtual Vec2 getVelocityAtWorldPoint(const Vec2& point);
    virtual float getAngularVelocity();
    virtual void setVelocityLimit(float limit);
    virtual float getVelocityLimit() { return _velocityLimit; }
    virtual void setAngularVelocityLimit(float limit);
    virtual float getAngularVelocityLimit() { return _angularVelocityLimit; }
    void setLinearDamping(float damping);
    float getLinearDamping() const { return _linearDamping; }
    void setAngularDamping(float damping);
    float getAngularDamping() const { return _angularDamping; }

    // Switches.
    void setDynamic(bool dynamic);
    bool isDynamic() const { return _dynamic; }
    void setRotationEnable(bool enable);
    bool isRotationEnabled() const { return _rotationEnabled; }
    void setGravityEnable(bool enable);
    bool isGravityEnabled() const { return _gravityEnabled; }
    // Sleeping needs a space that allows it; otherwise the request is refused.
    void setResting(bool rest) const;
    bool isResting() const;
    void setTag(int tag) { _tag = tag; }
    int getTag() const { return _tag; }

    // Collision masks, forwarded to every shape.
    void setCategoryBitmask(int bitmask);
    void setContactTestBitmask(int bitmask);
    void setCollisionBitmask(int bitmask);
    void setGroup(int group);
    int getCategoryBitmask() const;
    int getContactTestBitmask() const;
    int getCollisionBitmask() const;
    int getGroup() const;

    // Transforms: world coordinates, degrees clockwise as nodes use them.
    Vec2 getPosition() const;
    virtual void setPosition(float x, float y);
    float getRotation();
    virtual void setRotation(float rotation);
    void setPositionOffset(const Vec2& offset);
    const Vec2& getPositionOffset() const { return _positionOffset; }
    void setRotationOffset(float rotation);
    float getRotationOffset() const { return _rotationOffset; }
    virtual void setScale(float scaleX, float scaleY);
    Vec2 world2Local(const Vec2& point);
    Vec2 local2World(const Vec2& point);

    Node* getNode() const { return _owner; }
    PhysicsWorld* getWorld() const { return _world; }
    const std::vector<PhysicsJoint*>& getJoints() const { return _joints; }

    // Node tie: attach and detach hooks of the node's component container.
    virtual void onAdd();
    virtual void onRemove();
    PhysicsBody* asBody() override { return this; }
    // Virtual: the scene graph calls it without linking the physics library.
    void removeFromWorld() override;

    // Called by the world around each step; worldToParent is the inverse of parentToWorld,
    // computed once per parent by the world's walk.
    void syncFromNode(const Mat4& worldToParent, const Mat4& nodeToWorld, float scaleX, float scaleY, float rotation);
    void syncToNode(const Mat4& worldToParent, float parentRotation);

    cpBody* getLibraryBody() const { return _cpBody; }

protected:
    PhysicsBody();

    static void velocityHook(cpBody* body, cpVect gravity, cpFloat damping, cpFloat dt);
    static void defaultVelocityHook(cpBody* body, cpVect gravity, cpFloat damping, cpFloat dt);
    void chooseVelocityHook();
    static void applyTypeAfterStep(cpSpace* space, void* key, void* data);
    static void freeLibraryBodyAfterStep(cpSpace* space, void* key, void* data);

    // Sets the library mass, waking the body; only for dynamic bodies and usable masses.
    void setLibraryMass(float mass);
    void setLibraryMoment(float moment);
    void applyLibraryType();
    void unlinkShape(PhysicsShape* shape);
    void setDamping(float linear, float angular);
    static bool anyBodyDamps();

    // What the sync reads and writes every step, side by side right after the node pointer,
    // so that a pass over thousands of bodies touches as few cache lines as it can.
    cpBody* _cpBody = nullptr;
    double _recordedAngle = 0.0;
    Vec2 _positionOffset;
    float _rotationOffset = 0.0f;
    float _recordedRotation = 0.0f;
    float _recordScaleX = 1.0f;
    float _recordScaleY = 1.0f;
    float _recordPosX = 0.0f;
    float _recordPosY = 0.0f;
    Vec3 _ownerCenterOffset;
    Vec2 _offset;

    std::vector<PhysicsJoint*> _joints;
    Vector<PhysicsShape*> _shapes;
    PhysicsWorld* _world = nullptr;
    bool _dynamic = true;
    bool _rotationEnabled = true;
    bool _gravityEnabled = true;
    bool _massDefault = true;
    bool _momentDefault = true;
    float _mass = 1.0f;
    float _area = 0.0f;
    float _density = 0.0f;
    float _moment = 200.0f;
    float _velocityLimit = PHYSICS_INFINITY;
    float _angularVelocityLimit = PHYSICS_INFINITY;
    bool _isDamping = false;
    float _linearDamping = 0.0f;
    float _angularDamping = 0.0f;
    int _tag = 0;
    bool _massSetByUser = false;
    bool _momentSetByUser = false;

    friend class PhysicsWorld;
    friend class PhysicsJoint;
    friend class PhysicsShape;
};

} // namespace talp
