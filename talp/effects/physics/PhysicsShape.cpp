/*
 * Wraps library collision shapes for bodies and derives area, mass and moment from their geometry.
 * A create call validates its input, makes library shapes on one shared static body, registers
 * them with the wrapper and applies the material; setBody later moves them to a real body. Scaling
 * rebuilds the geometry from stored unscaled values, then derives area, mass and moment in that
 * order. A space that is stepping is locked, so changes to shapes inside it are queued and
 * finished by syncLibraryShape, which finds the wrapper through the library shape's user data.
 */
#include "talp/effects/physics/PhysicsShape.h"

#include <chipmunk/chipmunk_unsafe.h>

#include <algorithm>
#include <new>

#include "talp/effects/physics/PhysicsBody.h"
#include "talp/effects/physics/PhysicsLibraryPool.h"
#include "talp/foundation/Log.h"

namespace talp {

using physics::toCp;
using physics::toVec2;

// Density 0 means that a circle or polygon made with this material has mass 0 until a density or
// mass is set.
const PhysicsMaterial PHYSICSSHAPE_MATERIAL_DEFAULT(0.0f, 0.5f, 0.5f);

namespace {

// setScale ignores a change no larger than this on both axes, which spares a rebuild of the
// geometry.
constexpr float kScaleEpsilon = 1.1920929e-7f;
// Below this a scale is treated as zero: the geometry keeps this size, area and mass are 0.
constexpr float kDegenerateScale = 1e-4f;

// The centroid of a polygon, or the mean of its points when they enclose no area
// (the library divides by the area).
cpVect centroidOf(const std::vector<cpVect>& verts)
{
    if (verts.empty()) return cpvzero;
    // The sign of the area follows the winding, so the absolute value is tested. Three points on a
    // line, such as (0,0), (1,0) and (2,0), have area 0 and take the mean below, (1,0).
    if (verts.size() >= 3 && std::fabs(cpAreaForPoly(static_cast<int>(verts.size()), verts.data(), 0.0)) > 0.0) {
        return cpCentroidForPoly(static_cast<int>(verts.size()), verts.data());
    }
    cpVect sum = cpvzero;
    for (const cpVect& v : verts)
        sum = cpvadd(sum, v);
    return cpvmult(sum, 1.0 / static_cast<double>(verts.size()));
}

// A null pointer or a count of 0 or less gives an empty list, so callers can test the size of the
// result instead of checking both arguments.
std::vector<cpVect> toCpVerts(const Vec2* points, int count)
{
    std::vector<cpVect> verts;
    if (!points || count <= 0) return verts;
    verts.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        verts.push_back(toCp(points[i]));
    return verts;
}

// A mass from a density: infinite density stays the infinity marker, never IEEE infinity.
float massFor(float density, float area)
{
    if (density == PHYSICS_INFINITY) return PHYSICS_INFINITY;
    const float m = density * area;
    // Density 2 over area 50 gives 100, while a product too large for a float becomes the marker,
    // which the moment code compares against by equality.
    return physics::isFinite(m) ? m : PHYSICS_INFINITY;
}

} // namespace

// ---------------------------------------------------------------- base

PhysicsShape::PhysicsShape()
{
    // Makes sure the shared static body exists before a derived init creates library shapes on it.
    sharedStaticBody();
}

PhysicsShape::~PhysicsShape()
{
    for (cpShape* s : _libraryShapes) {
        // The owner is cleared first because a queued syncLibraryShape may run after this object
        // is gone; a null owner tells it to free the shape instead of reading a destroyed wrapper.
        cpShapeSetUserData(s, nullptr);
        cpSpace* space = cpShapeGetSpace(s);
        if (space && cpSpaceIsLocked(space)) {
            // Freed by the post-step sync, which sees the owner gone.
            cpSpaceAddPostStepCallback(space, &PhysicsShape::syncLibraryShape, s, nullptr);
            continue;
        }
        // A shape has to leave its space before it is freed, or the space would keep a dangling
        // pointer.
        if (space) cpSpaceRemoveShape(space, s);
        physics::freeLibraryShape(s);
    }
}

cpBody* PhysicsShape::sharedStaticBody()
{
    // Created on the first call and shared by all wrappers without a body, because a library shape
    // is made with a body from the start.
    static cpBody* body = cpBodyNewStatic();
    return body;
}

// Reads the owner's state when it runs, not when it was queued. The library keeps one post-step
// callback per key, here the shape, so a setBody followed by destruction within one step still
// ends in a single run that sees the final state.
void PhysicsShape::syncLibraryShape(cpSpace* space, void* libraryShape, void* /*unused*/)
{
    auto* s = static_cast<cpShape*>(libraryShape);
    auto* owner = static_cast<PhysicsShape*>(cpShapeGetUserData(s));
    cpBody* wanted = (owner && owner->_body) ? owner->_body->getLibraryBody() : sharedStaticBody();
    // True when the owner has a body and that body is in this very space; the shared static body
    // does not count.
    const bool belongs = owner && owner->_body && cpBodyGetSpace(wanted) == space;

    if (cpSpaceContainsShape(space, s)) {
        // Already in the right space on the right body, so it is left alone and keeps its cached
        // contacts.
        if (belongs && cpShapeGetBody(s) == wanted) return;
        cpSpaceRemoveShape(space, s);
    }
    if (!owner) {
        physics::freeLibraryShape(s);
        return;
    }
    // After the removal above, a space still set here is a different one, and a shape active there
    // must not be given another body.
    if (cpShapeGetSpace(s)) return;
    // The library accepts a new body only for a shape outside any space, so this comes after the
    // removal and before the add.
    if (cpShapeGetBody(s) != wanted) cpShapeSetBody(s, wanted);
    if (belongs) cpSpaceAddShape(space, s);
}

// Takes ownership: the destructor frees what is listed here. The user data is the way back from a
// library shape to its wrapper. All categories are open in the filter, so the wrapper's bitmasks
// are not enforced by the library's own filtering.
void PhysicsShape::addLibraryShape(cpShape* shape)
{
    if (!shape) return;
    cpShapeSetUserData(shape, this);
    cpShapeSetFilter(shape, cpShapeFilterNew(static_cast<cpGroup>(_group), CP_ALL_CATEGORIES, CP_ALL_CATEGORIES));
    _libraryShapes.push_back(shape);
}

void PhysicsShape::setBody(PhysicsBody* body)
{
    // Setting the same body again does nothing, but null goes on even without a body, so the
    // shapes end up on the shared static body.
    if (body && body == _body) return;
    if (_body) _body->removeShape(this, true);

    cpBody* target = body ? body->getLibraryBody() : sharedStaticBody();
    // Stored before the loop because a queued syncLibraryShape takes its target from _body, not
    // from the local variable.
    _body = body;
    for (cpShape* s : _libraryShapes) {
        cpSpace* space = cpShapeGetSpace(s);
        if (space && cpSpaceIsLocked(space)) {
            // The library cannot move a shape that is in a stepping space; it follows after the step.
            cpSpaceAddPostStepCallback(space, &PhysicsShape::syncLibraryShape, s, nullptr);
            continue;
        }
        // The shape is taken out of its old space and given the new body, but it is not added to a
        // space here.
        if (space) cpSpaceRemoveShape(space, s);
        cpShapeSetBody(s, target);
    }
}

void PhysicsShape::setMass(float mass)
{
    if (!physics::isNonNegative(mass)) return;
    if (_body) {
        // The old mass is withdrawn and the new one added in separate calls, so the body receives
        // the infinity marker itself rather than a difference that hides it. _mass is overwritten
        // last because the withdrawal needs the old value.
        _body->addMass(-_mass);
        _body->addMass(mass);
    }
    _mass = mass;
}

void PhysicsShape::setMoment(float moment)
{
    if (!physics::isNonNegative(moment)) return;
    // The same exchange as in setMass: withdraw the old share, add the new one, then store it.
    if (_body) {
        _body->addMoment(-_moment);
        _body->addMoment(moment);
    }
    _moment = moment;
}

void PhysicsShape::setDensity(float density)
{
    if (!physics::isNonNegative(density)) return;
    _material.density = density;
    // Infinite density needs no area. Otherwise the mass changes only when there is an area:
    // density 2 on area 50 gives 100, while a shape of area 0 records the density and keeps its
    // mass. Edges rely on this to stay infinitely heavy when their material is applied.
    if (density == PHYSICS_INFINITY) {
        setMass(PHYSICS_INFINITY);
    } else if (_area > 0.0f) {
        setMass(massFor(density, _area));
    }
}

void PhysicsShape::setRestitution(float restitution)
{
    // Unlike density, restitution and friction have no infinity marker, so non-finite values are
    // refused and the old value stays in force.
    if (!physics::isNonNegative(restitution) || !physics::isFinite(restitution)) {
        logError("PhysicsShape::setRestitution: restitution must be a number >= 0, got %f", restitution);
        return;
    }
    _material.restitution = restitution;
    for (cpShape* s : _libraryShapes)
        cpShapeSetElasticity(s, restitution);
}

void PhysicsShape::setFriction(float friction)
{
    if (!physics::isNonNegative(friction) || !physics::isFinite(friction)) {
        logError("PhysicsShape::setFriction: friction must be a number >= 0, got %f", friction);
        return;
    }
    _material.friction = friction;
    for (cpShape* s : _libraryShapes)
        cpShapeSetFriction(s, friction);
}

void PhysicsShape::setMaterial(const PhysicsMaterial& material)
{
    // Each setter checks its own value, so a refused one leaves that property as it was while the
    // others still apply.
    setDensity(material.density);
    setRestitution(material.restitution);
    setFriction(material.friction);
}

void PhysicsShape::setGroup(int group)
{
    // Only negative groups go to the library: shapes sharing one never meet.
    if (group < 0) {
        for (cpShape* s : _libraryShapes) {
            // The cast turns a negative group into a large unsigned number; equal groups stay
            // equal, which is all the library compares.
            cpShapeSetFilter(s, cpShapeFilterNew(static_cast<cpGroup>(group), CP_ALL_CATEGORIES, CP_ALL_CATEGORIES));
        }
    }
    _group = group;
}

// The point is in world coordinates. A wrapper with several segments contains it as soon as one of
// them does.
bool PhysicsShape::containsPoint(const Vec2& point) const
{
    for (cpShape* s : _libraryShapes) {
        // The library transforms a shape's geometry only when its space steps.
        if (!cpShapeGetSpace(s)) cpShapeCacheBB(s);
        // The query returns a signed distance, negative inside: for a circle of radius 10 at the
        // origin, (7,0) gives -3 and (10,0) gives 0, which does not count.
        if (cpShapePointQuery(s, toCp(point), nullptr) < 0) return true;
    }
    return false;
}

// Moves a tiny factor out to the threshold and keeps its sign, so mirroring survives: 0.5 stays
// 0.5, 0 becomes 0.0001 and -0.00001 becomes -0.0001.
float PhysicsShape::geometryScale(float scale)
{
    if (std::fabs(scale) >= kDegenerateScale) return scale;
    return scale < 0.0f ? -kDegenerateScale : kDegenerateScale;
}

bool PhysicsShape::isDegenerateScale() const
{
    // Tests the committed scale, so within setScale it is meaningful only after updateScale has
    // run.
    return std::fabs(_scaleX) < kDegenerateScale || std::fabs(_scaleY) < kDegenerateScale;
}

void PhysicsShape::setScale(float scaleX, float scaleY)
{
    if (!physics::isFinite(scaleX) || !physics::isFinite(scaleY)) return;
    if (std::fabs(_scaleX - scaleX) <= kScaleEpsilon && std::fabs(_scaleY - scaleY) <= kScaleEpsilon) return;
    // A circle cannot become an ellipse, so unequal factors are ignored and the old scale stays.
    if (_type == Type::CIRCLE && scaleX != scaleY) return;

    // The request is parked in the _newScale fields, where the virtual updateScale reads it.
    // Geometry has to be rebuilt before the area is measured, the mass needs the area, and the
    // moment needs the mass.
    _newScaleX = scaleX;
    _newScaleY = scaleY;
    updateScale();

    // A shape scaled to nothing weighs nothing; the body falls back to its placeholders.
    _area = isDegenerateScale() ? 0.0f : calculateArea();
    // Written directly rather than through setMass, so the totals of an attached body are not
    // adjusted here.
    _mass = massFor(_material.density, _area);
    _moment = isDegenerateScale() ? 0.0f : calculateDefaultMoment();
}

// Commits the requested scale. Overrides rebuild their geometry from the _newScale fields first
// and call this last.
void PhysicsShape::updateScale()
{
    _scaleX = _newScaleX;
    _scaleY = _newScaleY;
}

// Shifts the points in place so that their centroid lands on center. The corners (0,0), (4,0),
// (4,2), (0,2) have centroid (2,1), so with a zero center the first becomes (-2,-1) and the third
// (2,1).
void PhysicsShape::recenterPoints(Vec2* points, int count, const Vec2& center)
{
    if (!points || count <= 0) return;
    const cpVect c = centroidOf(toCpVerts(points, count));
    for (int i = 0; i < count; ++i) {
        points[i] = toVec2(cpvsub(toCp(points[i]), c));
        if (center != Vec2::ZERO) points[i] += center;
    }
}

Vec2 PhysicsShape::getPolygonCenter(const Vec2* points, int count)
{
    return toVec2(centroidOf(toCpVerts(points, count)));
}

// ---------------------------------------------------------------- circle

PhysicsShapeCircle* PhysicsShapeCircle::create(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    // The result is autoreleased, so a caller who wants to keep it must retain it. When init
    // fails, the destructor also frees any library shape already registered.
    auto* shape = new (std::nothrow) PhysicsShapeCircle();
    if (shape && shape->init(radius, material, offset)) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

bool PhysicsShapeCircle::init(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    if (!physics::isNonNegative(radius) || !physics::isFinite(radius) || !physics::isFinite(offset.x) ||
        !physics::isFinite(offset.y)) {
        logError("PhysicsShapeCircle::create: radius must be a number >= 0 and the offset finite");
        return false;
    }
    _type = Type::CIRCLE;
    // The unscaled values are kept so that every later scale starts from them rather than from the
    // last scaled result.
    _baseRadius = radius;
    _baseOffset = offset;
    cpShape* s = physics::newCircleShape(sharedStaticBody(), radius, toCp(offset));
    if (!s) return false;
    addLibraryShape(s);
    // Order matters: the area reads the radius from the registered library shape, the mass uses
    // the area, and the moment uses the mass.
    _area = calculateArea();
    _mass = massFor(material.density, _area);
    _moment = calculateDefaultMoment();
    setMaterial(material);
    return true;
}

float PhysicsShapeCircle::calculateArea(float radius)
{
    return 3.1415927f * radius * radius;
}

float PhysicsShapeCircle::calculateMoment(float mass, float radius, const Vec2& offset)
{
    if (mass == PHYSICS_INFINITY) return PHYSICS_INFINITY;
    // The moment of a solid disc plus mass times squared distance from the body's origin. Mass 2,
    // radius 3 and offset (4,0) give 2 * (4.5 + 16) = 41.
    return mass * (0.5f * radius * radius + offset.x * offset.x + offset.y * offset.y);
}

float PhysicsShapeCircle::calculateDefaultMoment()
{
    if (_mass == PHYSICS_INFINITY) return PHYSICS_INFINITY;
    return calculateMoment(_mass, getRadius(), getOffset());
}

float PhysicsShapeCircle::getRadius() const
{
    // Reads the live, scaled radius. front() needs a registered shape, which a successful init
    // guarantees.
    return static_cast<float>(cpCircleShapeGetRadius(_libraryShapes.front()));
}

Vec2 PhysicsShapeCircle::getOffset()
{
    return toVec2(cpCircleShapeGetOffset(_libraryShapes.front()));
}

float PhysicsShapeCircle::calculateArea()
{
    return calculateArea(getRadius());
}

void PhysicsShapeCircle::updateScale()
{
    // From the unscaled geometry: factors relative to a zero scale would be infinite.
    const float factor = std::fabs(geometryScale(_newScaleX));
    cpShape* s = _libraryShapes.front();
    cpCircleShapeSetOffset(s, cpvmult(toCp(_baseOffset), factor));
    cpCircleShapeSetRadius(s, _baseRadius * factor);
    PhysicsShape::updateScale();
}

// ---------------------------------------------------------------- polygon and box

PhysicsShapePolygon* PhysicsShapePolygon::create(const Vec2* points, int count, const PhysicsMaterial& material,
                                                 const Vec2& offset, float radius)
{
    auto* shape = new (std::nothrow) PhysicsShapePolygon();
    if (shape && shape->init(points, count, material, offset, radius)) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

bool PhysicsShapePolygon::init(const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset,
                               float radius)
{
    if (!points || count < 3) {
        logError("PhysicsShapePolygon::create: a polygon needs at least 3 points, got %d", points ? count : 0);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (!physics::isFinite(points[i].x) || !physics::isFinite(points[i].y)) {
            logError("PhysicsShapePolygon::create: point %d is not finite", i);
            return false;
        }
    }
    if (!physics::isNonNegative(radius) || !physics::isFinite(radius)) {
        logError("PhysicsShapePolygon::create: radius must be a number >= 0");
        return false;
    }
    // PhysicsShapeBox sets its type before calling this shared init, so only an unset type becomes
    // POLYGON.
    if (_type == Type::UNKNOWN) _type = Type::POLYGON;
    std::vector<cpVect> verts = toCpVerts(points, count);
    // The offset is baked into the vertices through the transform, so later readers get it with
    // each point and scaling scales it too.
    cpShape* s =
        physics::newPolyShape(sharedStaticBody(), count, verts.data(), cpTransformTranslate(toCp(offset)), radius);
    if (!s) return false;
    addLibraryShape(s);
    // The base vertices are read back from the library shape, since its order and count need not
    // match the input; updateScale sends them back in this form.
    const int n = cpPolyShapeGetCount(s);
    _baseVerts.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        _baseVerts[static_cast<size_t>(i)] = cpPolyShapeGetVert(s, i);

    _area = calculateArea();
    _mass = massFor(material.density, _area);
    _moment = calculateDefaultMoment();
    setMaterial(material);
    return true;
}

float PhysicsShapePolygon::calculateArea(const Vec2* points, int count)
{
    const std::vector<cpVect> verts = toCpVerts(points, count);
    // Fewer than three points, including null input, enclose nothing.
    if (verts.size() < 3) return 0.0f;
    return static_cast<float>(cpAreaForPoly(count, verts.data(), 0.0));
}

float PhysicsShapePolygon::calculateMoment(float mass, const Vec2* points, int count, const Vec2& offset, float radius)
{
    if (mass == PHYSICS_INFINITY) return PHYSICS_INFINITY;
    const std::vector<cpVect> verts = toCpVerts(points, count);
    if (verts.size() < 3) return 0.0f;
    const double moment = cpMomentForPoly(mass, count, verts.data(), toCp(offset), radius);
    // A polygon without area gives 0 / 0.
    return physics::isFinite(moment) ? static_cast<float>(moment) : 0.0f;
}

float PhysicsShapePolygon::calculateDefaultMoment()
{
    if (_mass == PHYSICS_INFINITY) return PHYSICS_INFINITY;
    cpShape* s = _libraryShapes.front();
    const int n = cpPolyShapeGetCount(s);
    std::vector<cpVect> verts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        verts[static_cast<size_t>(i)] = cpPolyShapeGetVert(s, i);
    // The offset argument is zero because the vertices already contain it; passing it again would
    // count it twice.
    const double moment = cpMomentForPoly(_mass, n, verts.data(), cpvzero, cpPolyShapeGetRadius(s));
    return physics::isFinite(moment) ? static_cast<float>(moment) : 0.0f;
}

Vec2 PhysicsShapePolygon::getPoint(int i) const
{
    cpShape* s = _libraryShapes.front();
    if (i < 0 || i >= cpPolyShapeGetCount(s)) return Vec2::ZERO;
    return toVec2(cpPolyShapeGetVert(s, i));
}

// The caller's array must have room for getPointsCount() entries. The points are the current
// scaled vertices in the body's frame.
void PhysicsShapePolygon::getPoints(Vec2* outPoints) const
{
    if (!outPoints) return;
    cpShape* s = _libraryShapes.front();
    const int n = cpPolyShapeGetCount(s);
    for (int i = 0; i < n; ++i)
        outPoints[i] = toVec2(cpPolyShapeGetVert(s, i));
}

int PhysicsShapePolygon::getPointsCount() const
{
    return cpPolyShapeGetCount(_libraryShapes.front());
}

Vec2 PhysicsShapePolygon::getCenter()
{
    cpShape* s = _libraryShapes.front();
    const int n = cpPolyShapeGetCount(s);
    std::vector<cpVect> verts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        verts[static_cast<size_t>(i)] = cpPolyShapeGetVert(s, i);
    return toVec2(centroidOf(verts));
}

float PhysicsShapePolygon::calculateArea()
{
    cpShape* s = _libraryShapes.front();
    const int n = cpPolyShapeGetCount(s);
    std::vector<cpVect> verts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        verts[static_cast<size_t>(i)] = cpPolyShapeGetVert(s, i);
    // The rounding radius adds a rim to the area: a square of side 2 with radius 1 gives 4 + 8 +
    // 3.14, about 15.14.
    return static_cast<float>(cpAreaForPoly(n, verts.data(), cpPolyShapeGetRadius(s)));
}

void PhysicsShapePolygon::updateScale()
{
    const double fx = geometryScale(_newScaleX);
    const double fy = geometryScale(_newScaleY);
    std::vector<cpVect> verts = _baseVerts;
    for (cpVect& v : verts)
        v = cpv(v.x * fx, v.y * fy);
    // A mirror turns the winding; the library wants it counter-clockwise.
    if (fx * fy < 0 && verts.size() > 1) std::reverse(verts.begin(), verts.end());
    // The raw setter computes no convex hull, so the vertices must arrive in valid order. The
    // rounding radius is not scaled.
    cpPolyShapeSetVertsRaw(_libraryShapes.front(), static_cast<int>(verts.size()), verts.data());
    PhysicsShape::updateScale();
}

PhysicsShapeBox* PhysicsShapeBox::create(const Size& size, const PhysicsMaterial& material, const Vec2& offset,
                                         float radius)
{
    if (!physics::isFinite(size.width) || !physics::isFinite(size.height)) {
        logError("PhysicsShapeBox::create: the size must be finite");
        return nullptr;
    }
    // Half sizes put the box around the offset: 100 by 40 gives corners at x = -50 and 50, y = -20
    // and 20.
    const float w = size.width / 2;
    const float h = size.height / 2;
    const Vec2 verts[4] = {Vec2(-w, -h), Vec2(-w, h), Vec2(w, h), Vec2(w, -h)};
    auto* shape = new (std::nothrow) PhysicsShapeBox();
    // Must come before init, which would otherwise mark the shape as a plain polygon.
    if (shape) shape->_type = Type::BOX;
    if (shape && shape->init(verts, 4, material, offset, radius)) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

// Measures the scaled vertices without the rounding radius: a 100 by 40 box scaled by (2, 1)
// reports 200 by 40.
Size PhysicsShapeBox::getSize() const
{
    cpShape* s = _libraryShapes.front();
    if (cpPolyShapeGetCount(s) < 3) return Size::ZERO;
    // The library may reorder the corners; the box stays axis-aligned in its body's frame.
    cpBB bb = cpBBNewForExtents(cpPolyShapeGetVert(s, 0), 0, 0);
    for (int i = 1; i < cpPolyShapeGetCount(s); ++i)
        bb = cpBBExpand(bb, cpPolyShapeGetVert(s, i));
    return Size(static_cast<float>(bb.r - bb.l), static_cast<float>(bb.t - bb.b));
}

// ---------------------------------------------------------------- edges

PhysicsShapeEdgeSegment* PhysicsShapeEdgeSegment::create(const Vec2& a, const Vec2& b, const PhysicsMaterial& material,
                                                         float border)
{
    auto* shape = new (std::nothrow) PhysicsShapeEdgeSegment();
    if (shape && shape->init(a, b, material, border)) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

bool PhysicsShapeEdgeSegment::init(const Vec2& a, const Vec2& b, const PhysicsMaterial& material, float border)
{
    if (!physics::isNonNegative(border) || !physics::isFinite(border)) {
        logError("PhysicsShapeEdgeSegment::create: border must be a number >= 0");
        return false;
    }
    _type = Type::EDGESEGMENT;
    cpShape* s = physics::newSegmentShape(sharedStaticBody(), toCp(a), toCp(b), border);
    if (!s) return false;
    addLibraryShape(s);
    _baseA = toCp(a);
    _baseB = toCp(b);
    // An edge has no area, so setMaterial below cannot replace this mass with one computed from a
    // finite density.
    _mass = PHYSICS_INFINITY;
    _moment = PHYSICS_INFINITY;
    setMaterial(material);
    return true;
}

Vec2 PhysicsShapeEdgeSegment::getPointA() const
{
    return toVec2(cpSegmentShapeGetA(_libraryShapes.front()));
}

Vec2 PhysicsShapeEdgeSegment::getPointB() const
{
    return toVec2(cpSegmentShapeGetB(_libraryShapes.front()));
}

Vec2 PhysicsShapeEdgeSegment::getCenter()
{
    return (getPointA() + getPointB()) * 0.5f;
}

void PhysicsShapeEdgeSegment::updateScale()
{
    const double fx = geometryScale(_newScaleX);
    const double fy = geometryScale(_newScaleY);
    // Only the endpoints are scaled; the border thickness stays as created.
    cpSegmentShapeSetEndpoints(_libraryShapes.front(), cpv(_baseA.x * fx, _baseA.y * fy),
                               cpv(_baseB.x * fx, _baseB.y * fy));
    PhysicsShape::updateScale();
}

bool PhysicsShapeEdgeSegments::initSegments(const Vec2* points, int count, bool closed, const PhysicsMaterial& material,
                                            float border)
{
    if (!physics::isNonNegative(border) || !physics::isFinite(border)) {
        return refuse("PhysicsShape edge: border must be a number >= 0");
    }
    _closed = closed;
    // Four points make four segments when closed and three when open. Null or empty input makes
    // none, and the shape is still created.
    const int segments = (!points || count <= 0) ? 0 : (closed ? count : count - 1);
    for (int i = 0; i < segments; ++i) {
        const cpVect a = toCp(points[i]);
        // The modulo joins the last point to the first: with four closed points, i = 3 links point
        // 3 to point 0. An open chain stops before it wraps.
        const cpVect b = toCp(points[(i + 1) % count]);
        cpShape* s = physics::newSegmentShape(sharedStaticBody(), a, b, border);
        // Segments made so far are already registered, so the destructor frees them when the
        // create method deletes the shape.
        if (!s) return false;
        cpShapeSetElasticity(s, 1.0);
        cpShapeSetFriction(s, 1.0);
        addLibraryShape(s);
        // Pushed in step with addLibraryShape, because updateScale pairs both lists by index.
        _baseEnds.emplace_back(a, b);
    }
    _mass = PHYSICS_INFINITY;
    _moment = PHYSICS_INFINITY;
    setMaterial(material);
    return true;
}

// Writes the start of each segment, and for an open chain also the end of the last, so three
// segments fill four entries. The array must hold getPointsCount() points.
void PhysicsShapeEdgeSegments::getPoints(Vec2* outPoints) const
{
    if (!outPoints) return;
    size_t i = 0;
    for (; i < _libraryShapes.size(); ++i)
        outPoints[i] = toVec2(cpSegmentShapeGetA(_libraryShapes[i]));
    if (!_closed && !_libraryShapes.empty()) outPoints[i] = toVec2(cpSegmentShapeGetB(_libraryShapes.back()));
}

int PhysicsShapeEdgeSegments::getPointsCount() const
{
    const int n = static_cast<int>(_libraryShapes.size());
    if (n == 0) return 0;
    return _closed ? n : n + 1;
}

Vec2 PhysicsShapeEdgeSegments::getCenter()
{
    std::vector<Vec2> points(static_cast<size_t>(getPointsCount()));
    if (points.empty()) return Vec2::ZERO;
    getPoints(points.data());
    // An open chain is treated as if its ends were joined; when its points enclose no area, the
    // result is their mean.
    return toVec2(centroidOf(toCpVerts(points.data(), static_cast<int>(points.size()))));
}

void PhysicsShapeEdgeSegments::updateScale()
{
    const double fx = geometryScale(_newScaleX);
    const double fy = geometryScale(_newScaleY);
    for (size_t i = 0; i < _libraryShapes.size(); ++i) {
        const cpVect a = _baseEnds[i].first;
        const cpVect b = _baseEnds[i].second;
        cpSegmentShapeSetEndpoints(_libraryShapes[i], cpv(a.x * fx, a.y * fy), cpv(b.x * fx, b.y * fy));
    }
    PhysicsShape::updateScale();
}

PhysicsShapeEdgePolygon* PhysicsShapeEdgePolygon::create(const Vec2* points, int count, const PhysicsMaterial& material,
                                                         float border)
{
    auto* shape = new (std::nothrow) PhysicsShapeEdgePolygon();
    // initSegments serves several kinds of edge and does not set the type, so each create method
    // does it.
    if (shape) shape->_type = Type::EDGEPOLYGON;
    if (shape && shape->initSegments(points, count, true, material, border)) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

PhysicsShapeEdgeBox* PhysicsShapeEdgeBox::create(const Size& size, const PhysicsMaterial& material, float border,
                                                 const Vec2& offset)
{
    const float w = size.width / 2;
    const float h = size.height / 2;
    // The offset goes straight into the corners: size 100 by 40 at (10,0) runs from (-40,-20) to
    // (60,20).
    const Vec2 corners[4] = {Vec2(offset.x - w, offset.y - h), Vec2(offset.x + w, offset.y - h),
                             Vec2(offset.x + w, offset.y + h), Vec2(offset.x - w, offset.y + h)};
    auto* shape = new (std::nothrow) PhysicsShapeEdgeBox();
    if (shape) shape->_type = Type::EDGEBOX;
    if (shape && shape->initSegments(corners, 4, true, material, border)) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

PhysicsShapeEdgeChain* PhysicsShapeEdgeChain::create(const Vec2* points, int count, const PhysicsMaterial& material,
                                                     float border)
{
    auto* shape = new (std::nothrow) PhysicsShapeEdgeChain();
    if (shape) shape->_type = Type::EDGECHAIN;
    // Passing false leaves the chain open, so the last point is not joined to the first.
    if (shape && shape->initSegments(points, count, false, material, border)) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

} // namespace talp
