// Shape geometry against the physics library's own functions, material and mask
// rules, and rescaling (also through zero, which the library cannot take).
#include "PhysicsTestSupport.h"

#include <chipmunk/chipmunk.h>

#include <cmath>

namespace talp {
namespace test {
namespace {

// Adds nothing to PhysicsFixture but a suite name of its own, so the cases here are grouped apart
// while still using place() and steps().
class PhysicsShapes : public PhysicsFixture
{
};

TEST_F(PhysicsShapes, CircleAreaMassAndMomentFollowTheLibrary)
{
    // No material is passed, so mass and moment are 0, while the area is still worked out from the
    // radius: pi * 10 * 10 = 314.159.
    auto* plain = PhysicsShapeCircle::create(10);
    ASSERT_NE(plain, nullptr);
    EXPECT_FLOAT_EQ(plain->getArea(), 314.15927f);
    EXPECT_EQ(plain->getMass(), 0.0f);
    EXPECT_EQ(plain->getMoment(), 0.0f);

    // Density 2 gives a mass of 2 * 314.159 = 628.3185. The moment is taken about the body's
    // origin, so the offset adds to it: its squared length is 25, giving 628.3185 * (100 / 2 +
    // 25), about 47124. That size is why the moment's tolerance is looser than the mass's.
    auto* dense = PhysicsShapeCircle::create(10, PhysicsMaterial(2, 0, 0), Vec2(3, 4));
    ASSERT_NE(dense, nullptr);
    EXPECT_NEAR(dense->getArea(), cpAreaForCircle(0, 10), 1e-3);
    EXPECT_NEAR(dense->getMass(), 628.3185f, 1e-3);
    EXPECT_NEAR(dense->getMoment(), cpMomentForCircle(dense->getMass(), 0, 10, cpv(3, 4)), 1e-1);
    EXPECT_EQ(dense->getOffset(), Vec2(3, 4));
    EXPECT_EQ(dense->getType(), PhysicsShape::Type::CIRCLE);
}

TEST_F(PhysicsShapes, PolygonAreaMomentAndCentroidEqualTheLibrary)
{
    // The cross products of neighbouring points add up to 1200 + 950 = 2150, so the area is 1075
    // and the mass at density 1.5 is 1612.5.
    const Vec2 points[] = {Vec2(0, 0), Vec2(40, 0), Vec2(50, 30), Vec2(10, 25)};
    const cpVect verts[] = {cpv(0, 0), cpv(40, 0), cpv(50, 30), cpv(10, 25)};
    auto* shape = PhysicsShapePolygon::create(points, 4, PhysicsMaterial(1.5f, 0, 0));
    ASSERT_NE(shape, nullptr);

    EXPECT_NEAR(shape->getArea(), cpAreaForPoly(4, verts, 0), 1e-3);
    EXPECT_NEAR(PhysicsShapePolygon::calculateArea(points, 4), cpAreaForPoly(4, verts, 0), 1e-3);
    EXPECT_NEAR(shape->getMass(), 1.5 * cpAreaForPoly(4, verts, 0), 1e-2);
    EXPECT_NEAR(PhysicsShapePolygon::calculateMoment(7, points, 4), cpMomentForPoly(7, 4, verts, cpvzero, 0), 1e-1);
    // The shape's own mass is fed to the library, so only the moment is compared. It comes to
    // about 1.69 million, where neighbouring floats are 0.125 apart, hence a tolerance of a whole
    // unit.
    EXPECT_NEAR(shape->getMoment(), cpMomentForPoly(shape->getMass(), 4, verts, cpvzero, 0), 1.0);

    const cpVect centroid = cpCentroidForPoly(4, verts);
    EXPECT_NEAR(shape->getCenter().x, centroid.x, 1e-4);
    EXPECT_NEAR(shape->getCenter().y, centroid.y, 1e-4);
    EXPECT_NEAR(PhysicsShape::getPolygonCenter(points, 4).x, centroid.x, 1e-4);
    EXPECT_EQ(shape->getPointsCount(), 4);
    // An index past the last point yields the zero vector instead of reading beyond the points.
    EXPECT_EQ(shape->getPoint(99), Vec2::ZERO);
}

TEST_F(PhysicsShapes, BoxIsCentredOnItsOffset)
{
    auto* box = PhysicsShapeBox::create(Size(20, 10), PhysicsMaterial(), Vec2(5, 0));
    ASSERT_NE(box, nullptr);
    EXPECT_NEAR(box->getOffset().x, 5, 1e-5);
    EXPECT_NEAR(box->getOffset().y, 0, 1e-5);
    const Size size = box->getSize();
    EXPECT_NEAR(size.width, 20, 1e-4);
    EXPECT_NEAR(size.height, 10, 1e-4);
    EXPECT_NEAR(box->getArea(), 200, 1e-3);
}

TEST_F(PhysicsShapes, PolygonsWithoutAreaAreRefusedOrWeighNothing)
{
    // Too few points for a polygon give a null result, so callers must check what create()
    // returns.
    const Vec2 two[] = {Vec2(0, 0), Vec2(1, 1)};
    EXPECT_EQ(PhysicsShapePolygon::create(two, 2), nullptr);
    EXPECT_EQ(PhysicsShapePolygon::create(nullptr, 0), nullptr);

    // Collinear points: the library's moment would be 0 / 0.
    const Vec2 line[] = {Vec2(0, 0), Vec2(1, 0), Vec2(2, 0)};
    // Three points are enough for creation to succeed even though they enclose nothing, so the
    // zero area has to be handled later, in the moment and the centre.
    auto* flat = PhysicsShapePolygon::create(line, 3, PhysicsMaterial(1, 0, 0));
    ASSERT_NE(flat, nullptr);
    EXPECT_FALSE(std::isnan(flat->getMoment()));
    EXPECT_FALSE(std::isnan(flat->getCenter().x));
    EXPECT_EQ(PhysicsShapePolygon::calculateMoment(1, line, 3), 0.0f);
}

TEST_F(PhysicsShapes, EdgeOutlinesReportTheirPoints)
{
    const Vec2 points[] = {Vec2(0, 0), Vec2(10, 0), Vec2(10, 10)};
    auto* chain = PhysicsShapeEdgeChain::create(points, 3);
    auto* outline = PhysicsShapeEdgePolygon::create(points, 3);
    ASSERT_NE(chain, nullptr);
    ASSERT_NE(outline, nullptr);
    // An open chain joins neighbours only, so 3 points make 2 segments; the closed outline also
    // joins the last point to the first and makes 3. Both still report 3 points.
    EXPECT_EQ(chain->getLibraryShapes().size(), 2u);
    EXPECT_EQ(chain->getPointsCount(), 3);
    EXPECT_EQ(outline->getLibraryShapes().size(), 3u);
    EXPECT_EQ(outline->getPointsCount(), 3);
    // The caller provides the buffer, which needs room for getPointsCount() entries.
    Vec2 out[3];
    chain->getPoints(out);
    EXPECT_EQ(out[2], Vec2(10, 10));
    EXPECT_EQ(chain->getMass(), PHYSICS_INFINITY);

    // One point makes no segment. The shape is still created, but it reports 0 points rather than
    // 1, and its centre falls back to zero.
    auto* lonely = PhysicsShapeEdgeChain::create(points, 1);
    ASSERT_NE(lonely, nullptr);
    EXPECT_EQ(lonely->getPointsCount(), 0);
    EXPECT_EQ(lonely->getCenter(), Vec2::ZERO);

    auto* box = PhysicsShapeEdgeBox::create(Size(20, 10), PhysicsMaterial(), 1, Vec2(3, 4));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getPointsCount(), 4);
    EXPECT_NEAR(box->getOffset().x, 3, 1e-5);
    EXPECT_NEAR(box->getOffset().y, 4, 1e-5);

    // Density on an edge (no area) changes only the density.
    box->setDensity(1);
    EXPECT_EQ(box->getMass(), PHYSICS_INFINITY);
    EXPECT_EQ(box->getDensity(), 1.0f);
}

TEST_F(PhysicsShapes, RecenterPointsMovesTheCentroidToTheCentre)
{
    // The array is changed in place. The centroid of this square is (1, 1), so every point moves
    // by (9, 9) and the centroid lands on (10, 10).
    Vec2 square[] = {Vec2(0, 0), Vec2(2, 0), Vec2(2, 2), Vec2(0, 2)};
    PhysicsShape::recenterPoints(square, 4, Vec2(10, 10));
    EXPECT_EQ(square[0], Vec2(9, 9));
    EXPECT_EQ(square[1], Vec2(11, 9));
    EXPECT_EQ(square[2], Vec2(11, 11));
    EXPECT_EQ(square[3], Vec2(9, 11));
}

TEST_F(PhysicsShapes, MaterialValuesTheLibraryRejectsAreRefused)
{
    // The material's arguments are density, restitution, friction, in that order, as the checks
    // below show.
    auto* circle = PhysicsShapeCircle::create(5, PhysicsMaterial(1, 0.3f, 0.4f));
    ASSERT_NE(circle, nullptr);
    circle->setFriction(-1);
    circle->setRestitution(-0.5f);
    circle->setRestitution(NAN);
    circle->setDensity(-2);
    circle->setMass(-1);
    circle->setMoment(-1);
    EXPECT_FLOAT_EQ(circle->getFriction(), 0.4f);
    EXPECT_FLOAT_EQ(circle->getRestitution(), 0.3f);
    EXPECT_FLOAT_EQ(circle->getDensity(), 1.0f);
    // The library holds doubles, so the expected value is a float literal widened to double; a
    // plain 0.4 differs from 0.4f by about 6e-9 and would fail this comparison.
    EXPECT_DOUBLE_EQ(cpShapeGetFriction(circle->getLibraryShapes()[0]), 0.4f);
    EXPECT_DOUBLE_EQ(cpShapeGetElasticity(circle->getLibraryShapes()[0]), 0.3f);
}

TEST_F(PhysicsShapes, OnlyNegativeGroupsReachTheLibraryFilter)
{
    auto* circle = PhysicsShapeCircle::create(5);
    circle->setGroup(-3);
    // The library's group type is unsigned, so -3 wraps to a very large number; the expected value
    // needs the same cast.
    EXPECT_EQ(cpShapeGetFilter(circle->getLibraryShapes()[0]).group, static_cast<cpGroup>(-3));
    circle->setGroup(2);
    EXPECT_EQ(circle->getGroup(), 2);
    // The positive group is stored on the shape only, and the filter keeps the -3 set before it
    // rather than being cleared.
    EXPECT_EQ(cpShapeGetFilter(circle->getLibraryShapes()[0]).group, static_cast<cpGroup>(-3));
}

TEST_F(PhysicsShapes, ContainsPointIsStrict)
{
    auto* circle = PhysicsShapeCircle::create(10);
    EXPECT_TRUE(circle->containsPoint(Vec2(0, 9)));
    // This point is exactly one radius from the centre, and the boundary counts as outside.
    EXPECT_FALSE(circle->containsPoint(Vec2(10, 0)));
    EXPECT_FALSE(circle->containsPoint(Vec2(11, 0)));
    // A polygon outside any space still answers from its own geometry.
    auto* box = PhysicsShapeBox::create(Size(20, 10));
    EXPECT_TRUE(box->containsPoint(Vec2(1, 1)));
    EXPECT_FALSE(box->containsPoint(Vec2(30, 1)));
    // The box reaches 5 up from its centre, so a height of 6 is just outside although x is well
    // within.
    EXPECT_FALSE(box->containsPoint(Vec2(1, 6)));
}

TEST_F(PhysicsShapes, ScalingFollowsTheRules)
{
    auto* circle = PhysicsShapeCircle::create(10, PhysicsMaterial(1, 0, 0), Vec2(1, 0));
    // The offset scales along with the radius. Doubling both gives four times the area, pi * 400 =
    // 1256.637, and at density 1 the mass follows it.
    circle->setScale(2, 2);
    EXPECT_FLOAT_EQ(circle->getRadius(), 20);
    EXPECT_EQ(circle->getOffset(), Vec2(2, 0));
    EXPECT_NEAR(circle->getArea(), 1256.6371f, 1e-3);
    EXPECT_NEAR(circle->getMass(), 1256.6371f, 1e-3);

    circle->setScale(2, 1); // not uniform: ignored
    EXPECT_FLOAT_EQ(circle->getRadius(), 20);
    circle->setScale(2.0000001f, 2); // within the epsilon: ignored
    EXPECT_EQ(circle->getScaleX(), 2.0f);

    const Vec2 tri[] = {Vec2(0, 0), Vec2(10, 0), Vec2(0, 10)};
    auto* poly = PhysicsShapePolygon::create(tri, 3);
    // Copied by value before rescaling, so it still holds the old vertex when compared below.
    const cpVect before0 = cpPolyShapeGetVert(poly->getLibraryShapes()[0], 0);
    poly->setScale(-1, 1);
    // Mirroring one axis reverses the winding, so the vertices are stored in reverse order to stay
    // counter-clockwise: old index 0 of three is now index 2.
    const cpVect mirrored = cpPolyShapeGetVert(poly->getLibraryShapes()[0], 2);
    EXPECT_DOUBLE_EQ(mirrored.x, -before0.x);
    EXPECT_DOUBLE_EQ(mirrored.y, before0.y);
    EXPECT_GT(poly->getArea(), 0.0f); // still counter-clockwise
    // Only y changes sign from the previous scale, so the winding flips once more.
    poly->setScale(-1, -1);
    EXPECT_GT(poly->getArea(), 0.0f);
}

// Zero-sized geometry is legal input; it must simulate without the library aborting.
TEST_F(PhysicsShapes, ZeroSizedShapesSimulate)
{
    place(PhysicsBody::createEdgeSegment(Vec2(-100, 0), Vec2(100, 0)), Vec2::ZERO);
    // Both ends coincide, so this segment has no length and no direction of its own.
    place(PhysicsBody::createEdgeSegment(Vec2(5, 5), Vec2(5, 5)), Vec2::ZERO);
    PhysicsBody* bodies[] = {PhysicsBody::createBox(Size::ZERO), PhysicsBody::createCircle(0),
                             PhysicsBody::createBox(Size(10, 0))};
    float x = -50;
    for (PhysicsBody* body : bodies) {
        ASSERT_NE(body, nullptr);
        // A body that can turn needs a positive moment, since the library works with its inverse;
        // zero area must not lead to zero here.
        EXPECT_GT(body->getMoment(), 0.0f);
        // The bodies start at x = -20, 10 and 40, apart from each other and above the long segment
        // at height 0.
        place(body, Vec2(x += 30, 20));
    }
    steps(120);
    for (PhysicsBody* body : bodies)
        EXPECT_FALSE(std::isnan(body->getPosition().y));
    // Zero is accepted as a radius, but a negative or NaN one gives no shape.
    EXPECT_EQ(PhysicsShapeCircle::create(-1), nullptr);
    EXPECT_EQ(PhysicsShapeCircle::create(NAN), nullptr);
}

// A node that appears by scaling up from 0: the geometry must never become
// infinite or NaN, and the body's mass and moment come back.
TEST_F(PhysicsShapes, ScaleThroughZeroKeepsTheBodySimulable)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, so each body is made inside the loop, just before it is used.
        PhysicsBody* (*make)();
    };
    const Case cases[] = {
        {"box", [] { return PhysicsBody::createBox(Size(20, 20)); }},
        {"circle", [] { return PhysicsBody::createCircle(10); }},
        {"polygon",
         [] {
             const Vec2 tri[] = {Vec2(0, 0), Vec2(10, 0), Vec2(0, 10)};
             return PhysicsBody::createPolygon(tri, 3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsBody* body = c.make();
        // Taken before any scaling, as the values the body must return to at scale 1.
        const float mass = body->getMass();
        const float moment = body->getMoment();
        Node* node = place(body, Vec2(0, 200));
        // Leaving 0 is the hard step, as a ratio of new to old scale would divide by zero. The
        // list does it twice, to 0.5 and to 1, the second time from -0.0, which compares equal to
        // 0 but would turn a quotient to negative infinity.
        for (float s : {0.0f, 0.5f, 0.0f, -0.0f, 1.0f}) {
            node->setScale(s);
            steps(2);
            EXPECT_FALSE(std::isnan(body->getMass()));
            EXPECT_GT(body->getMoment(), 0.0f);
            EXPECT_FALSE(std::isnan(body->getPosition().y));
        }
        EXPECT_NEAR(body->getMass(), mass, mass * 1e-4);
        EXPECT_NEAR(body->getMoment(), moment, moment * 1e-3);
        // The library's body carries its own copy of the mass, which has to come back too.
        EXPECT_NEAR(cpBodyGetMass(body->getLibraryBody()), mass, mass * 1e-4);
        // Every case starts at the same place, so this one is taken out before the next body is
        // put there.
        node->removeFromParent();
    }
}

} // namespace
} // namespace test
} // namespace talp
