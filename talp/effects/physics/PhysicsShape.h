// Collision shapes of a physics body: each wraps one or more library shapes and
// carries the material, the derived area, mass and moment, and the contact masks.
#pragma once

#include <vector>

#include "talp/effects/physics/PhysicsHelper.h"
#include "talp/foundation/Ref.h"

namespace talp {

class PhysicsBody;

struct PhysicsMaterial
{
    float density = 0.0f;
    float restitution = 0.0f;
    float friction = 0.0f;

    PhysicsMaterial() = default;
    PhysicsMaterial(float aDensity, float aRestitution, float aFriction)
        : density(aDensity), restitution(aRestitution), friction(aFriction)
    {
    }
};

extern const PhysicsMaterial PHYSICSSHAPE_MATERIAL_DEFAULT;

class PhysicsShape : public Ref
{
public:
    enum class Type
    {
        UNKNOWN = 0,
        CIRCLE = 1,
        BOX = 2,
        POLYGON = 3,
        EDGESEGMENT = 4,
        EDGEBOX = 5,
        EDGEPOLYGON = 6,
        EDGECHAIN = 7,
    };

    ~PhysicsShape() override;

    PhysicsBody* getBody() const { return _body; }
    Type getType() const { return _type; }
    float getArea() const { return _area; }
    float getMass() const { return _mass; }
    float getMoment() const { return _moment; }
    const PhysicsMaterial& getMaterial() const { return _material; }
    float getDensity() const { return _material.density; }
    float getRestitution() const { return _material.restitution; }
    float getFriction() const { return _material.friction; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    bool isSensor() const { return _sensor; }

    void setMass(float mass);
    void setMoment(float moment);
    void setDensity(float density);
    void setRestitution(float restitution);
    void setFriction(float friction);
    void setMaterial(const PhysicsMaterial& material);

    void setCategoryBitmask(int bitmask) { _categoryBitmask = bitmask; }
    int getCategoryBitmask() const { return _categoryBitmask; }
    void setContactTestBitmask(int bitmask) { _contactTestBitmask = bitmask; }
    int getContactTestBitmask() const { return _contactTestBitmask; }
    void setCollisionBitmask(int bitmask) { _collisionBitmask = bitmask; }
    int getCollisionBitmask() const { return _collisionBitmask; }
    void setGroup(int group);
    int getGroup() const { return _group; }

    // Strictly inside: a point on the outline is not contained.
    bool containsPoint(const Vec2& point) const;

    virtual float calculateDefaultMoment() { return 0.0f; }
    virtual Vec2 getOffset() { return Vec2::ZERO; }
    virtual Vec2 getCenter() { return getOffset(); }
    virtual float calculateArea() { return 0.0f; }
    virtual void setScale(float scaleX, float scaleY);
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }

    // Attaches the library shapes to the body's library body (the shared static body for null).
    void setBody(PhysicsBody* body);

    const std::vector<cpShape*>& getLibraryShapes() const { return _libraryShapes; }

    static void recenterPoints(Vec2* points, int count, const Vec2& center = Vec2::ZERO);
    static Vec2 getPolygonCenter(const Vec2* points, int count);

    // The static library body that holds the shapes of no body; never freed.
    static cpBody* sharedStaticBody();
    // Brings a library shape back in line with its owner once the space is unlocked:
    // in the space exactly when its body is, on the right library body, freed when its owner is gone.
    static void syncLibraryShape(cpSpace* space, void* libraryShape, void* unused);

protected:
    PhysicsShape();

    void addLibraryShape(cpShape* shape);
    virtual void updateScale();
    // Scale used for the geometry: the library cannot take a zero-sized shape.
    static float geometryScale(float scale);
    bool isDegenerateScale() const;

    PhysicsBody* _body = nullptr;
    std::vector<cpShape*> _libraryShapes;
    Type _type = Type::UNKNOWN;
    float _area = 0.0f;
    float _mass = 0.0f;
    float _moment = 0.0f;
    bool _sensor = false;
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    float _newScaleX = 1.0f;
    float _newScaleY = 1.0f;
    PhysicsMaterial _material;
    int _tag = 0;
    int _categoryBitmask = static_cast<int>(0xFFFFFFFF);
    int _collisionBitmask = static_cast<int>(0xFFFFFFFF);
    int _contactTestBitmask = 0;
    int _group = 0;

    friend class PhysicsBody;
    friend class PhysicsWorld;
};

class PhysicsShapeCircle : public PhysicsShape
{
public:
    static PhysicsShapeCircle* create(float radius, const PhysicsMaterial& material = PhysicsMaterial(),
                                      const Vec2& offset = Vec2::ZERO);
    static float calculateArea(float radius);
    static float calculateMoment(float mass, float radius, const Vec2& offset = Vec2::ZERO);

    float calculateDefaultMoment() override;
    float getRadius() const;
    Vec2 getOffset() override;
    float calculateArea() override;

protected:
    bool init(float radius, const PhysicsMaterial& material, const Vec2& offset);
    void updateScale() override;

    float _baseRadius = 0.0f;
    Vec2 _baseOffset;
};

class PhysicsShapePolygon : public PhysicsShape
{
public:
    // At least three points: fewer enclose no area.
    static PhysicsShapePolygon* create(const Vec2* points, int count,
                                       const PhysicsMaterial& material = PhysicsMaterial(),
                                       const Vec2& offset = Vec2::ZERO, float radius = 0.0f);
    static float calculateArea(const Vec2* points, int count);
    static float calculateMoment(float mass, const Vec2* points, int count, const Vec2& offset = Vec2::ZERO,
                                 float radius = 0.0f);

    float calculateDefaultMoment() override;
    // Null-safe: an index outside the vertices gives (0, 0).
    Vec2 getPoint(int i) const;
    void getPoints(Vec2* outPoints) const;
    int getPointsCount() const;
    Vec2 getCenter() override;
    float calculateArea() override;

protected:
    bool init(const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset, float radius);
    void updateScale() override;

    std::vector<cpVect> _baseVerts;
};

class PhysicsShapeBox : public PhysicsShapePolygon
{
public:
    static PhysicsShapeBox* create(const Size& size, const PhysicsMaterial& material = PhysicsMaterial(),
                                   const Vec2& offset = Vec2::ZERO, float radius = 0.0f);
    Size getSize() const;
    Vec2 getOffset() override { return getCenter(); }
};

// Edges: fixed boundaries, one library segment per side.
class PhysicsShapeEdgeSegment : public PhysicsShape
{
public:
    static PhysicsShapeEdgeSegment* create(const Vec2& a, const Vec2& b,
                                           const PhysicsMaterial& material = PhysicsMaterial(), float border = 1.0f);
    Vec2 getPointA() const;
    Vec2 getPointB() const;
    Vec2 getCenter() override;

protected:
    bool init(const Vec2& a, const Vec2& b, const PhysicsMaterial& material, float border);
    void updateScale() override;

    cpVect _baseA = cpvzero;
    cpVect _baseB = cpvzero;
};

// Shared by the outlines and chains: segments whose unscaled endpoints are kept.
class PhysicsShapeEdgeSegments : public PhysicsShape
{
public:
    void getPoints(Vec2* outPoints) const;
    int getPointsCount() const;
    Vec2 getCenter() override;

protected:
    // closed: the last point joins the first.
    bool initSegments(const Vec2* points, int count, bool closed, const PhysicsMaterial& material, float border);
    void updateScale() override;

    std::vector<std::pair<cpVect, cpVect>> _baseEnds;
    bool _closed = true;
};

class PhysicsShapeEdgePolygon : public PhysicsShapeEdgeSegments
{
public:
    static PhysicsShapeEdgePolygon* create(const Vec2* points, int count,
                                           const PhysicsMaterial& material = PhysicsMaterial(), float border = 1.0f);
};

class PhysicsShapeEdgeBox : public PhysicsShapeEdgePolygon
{
public:
    static PhysicsShapeEdgeBox* create(const Size& size, const PhysicsMaterial& material = PhysicsMaterial(),
                                       float border = 1.0f, const Vec2& offset = Vec2::ZERO);
    Vec2 getOffset() override { return getCenter(); }
};

class PhysicsShapeEdgeChain : public PhysicsShapeEdgeSegments
{
public:
    static PhysicsShapeEdgeChain* create(const Vec2* points, int count,
                                         const PhysicsMaterial& material = PhysicsMaterial(), float border = 1.0f);
};

} // namespace talp
