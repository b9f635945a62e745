// Camera actions (the look-at transform, orbit eye positions) and spline
// movement over control points.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "talp/actions/ActionCamera.h"
#include "talp/actions/ActionCatmullRom.h"
#include "talp/foundation/Mat4.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/DrawNode.h"
#include "talp/scene/Node.h"

using namespace talp;

namespace {

constexpr float kPi = 3.1415927f;

class CameraSplineTest : public ::testing::Test
{
protected:
    // Objects from the create() calls stay in the current pool until this clear, so tests use them
    // without deleting them.
    void TearDown() override { ReleasePoolStack::getInstance()->getCurrentPool()->clear(); }
};

// The size given to create() adds no points; count() grows with each append.
PointArray* points(std::initializer_list<Vec2> list)
{
    PointArray* array = PointArray::create(int(list.size()));
    for (const Vec2& p : list)
        array->appendPoint(p);
    return array;
}

// The spline formula written out term by term.
Vec2 splineAt(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float tension, float u)
{
    // The four weights sum to 1, so shifting all the control points shifts the result equally. At
    // u = 0 the result is p1 and at u = 1 it is p2; p0 and p3 only shape the tangents, and tension
    // 1 makes s zero and removes them.
    const double s = (1 - tension) / 2.0;
    const double b1 = s * (-u * u * u + 2 * u * u - u);
    const double b2 = s * (-u * u * u + u * u) + (2 * u * u * u - 3 * u * u + 1);
    const double b3 = s * (u * u * u - 2 * u * u + u) + (-2 * u * u * u + 3 * u * u);
    const double b4 = s * (u * u * u - u * u);
    return Vec2(float(p0.x * b1 + p1.x * b2 + p2.x * b3 + p3.x * b4),
                float(p0.y * b1 + p1.y * b2 + p2.y * b3 + p3.y * b4));
}

// Failures are reported at these lines, not at the caller, and don't stop the test.
void expectNear(const Vec2& got, const Vec2& want, float tolerance = 1e-3f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
}

Vec3 apply(const Mat4& m, const Vec3& p)
{
    // With w = 1 the matrix's translation applies to the point.
    Vec4 v(p.x, p.y, p.z, 1);
    Vec4 r = m * v;
    return Vec3(r.x, r.y, r.z);
}

TEST_F(CameraSplineTest, OrbitCameraMovesTheEyeOverTheSphere)
{
    auto* node = Node::create();
    // Radius 1 with no growth, and a zenith angle that sweeps from 0 to 180 degrees at azimuth 0.
    // Halfway, at 90 degrees, the eye lies on the X axis.
    auto* orbit = OrbitCamera::create(2, 1, 0, 0, 180, 0, 0);
    ASSERT_NE(orbit, nullptr);
    orbit->startWithTarget(node);

    struct Case
    {
        float t;
        Vec3 eye;
    } cases[] = {
        {0.0f, Vec3(0, 0, FLT_EPSILON)},
        {0.5f, Vec3(FLT_EPSILON, 0, 0)},
        {1.0f, Vec3(0, 0, -FLT_EPSILON)},
    };
    for (const Case& c : cases) {
        orbit->update(c.t);
        // Eye distances are multiples of FLT_EPSILON, about 1.2e-7, so the tolerance has to be far
        // smaller than that to tell positions apart.
        EXPECT_NEAR(orbit->getEye().x, c.eye.x, 1e-12) << "t " << c.t;
        EXPECT_NEAR(orbit->getEye().y, c.eye.y, 1e-12) << "t " << c.t;
        EXPECT_NEAR(orbit->getEye().z, c.eye.z, 1e-12) << "t " << c.t;
    }

    // Half a turn about the view's Y axis mirrors x through the anchor (here the origin).
    const Vec3 p = apply(node->getNodeToParentTransform(), Vec3(10, 5, 0));
    EXPECT_NEAR(p.x, -10, 1e-3);
    EXPECT_NEAR(p.y, 5, 1e-3);
}

TEST_F(CameraSplineTest, OrbitCameraRadiusAndAnglesByFormula)
{
    auto* node = Node::create();
    auto* orbit = OrbitCamera::create(1, 2, 2, 30, 60, 10, 80);
    orbit->startWithTarget(node);
    const float t = 0.25f;
    orbit->update(t);
    // At t = 0.25 the radius is 2.5 units of FLT_EPSILON, the zenith 45 degrees and the azimuth 30
    // degrees. Each value is start plus delta times t.
    const float r = (2 + 2 * t) * FLT_EPSILON;
    const float za = (30 + 60 * t) * 0.017453292f, xa = (10 + 80 * t) * 0.017453292f;
    EXPECT_NEAR(orbit->getEye().x, std::sin(za) * std::cos(xa) * r, 1e-12);
    EXPECT_NEAR(orbit->getEye().y, std::sin(za) * std::sin(xa) * r, 1e-12);
    EXPECT_NEAR(orbit->getEye().z, std::cos(za) * r, 1e-12);
}

TEST_F(CameraSplineTest, OrbitCameraTakesNaNStartsFromTheCurrentEye)
{
    // NAN marks a start value to be filled in from the current eye; the zero deltas then hold the
    // eye where it was.
    auto* orbit = OrbitCamera::create(1, NAN, 0, NAN, 0, NAN, 0);
    orbit->setEye(0, 2 * FLT_EPSILON, 0); // on the Y axis: zenith 90°, azimuth 90°
    float radius, zenith, azimuth;
    orbit->sphericalRadius(&radius, &zenith, &azimuth);
    // The eye's true distance from the centre.
    EXPECT_NEAR(radius, 2 * FLT_EPSILON, 1e-12);
    EXPECT_NEAR(zenith, kPi / 2, 1e-5);
    EXPECT_NEAR(azimuth, kPi / 2, 1e-5);

    // The start values are resolved from the eye when the action starts, so setEye has to come
    // first.
    orbit->startWithTarget(Node::create());
    orbit->update(0.5f);
    EXPECT_NEAR(orbit->getEye().y, 2 * FLT_EPSILON, 1e-12);
    EXPECT_NEAR(orbit->getEye().x, 0, 1e-12);
    EXPECT_NEAR(orbit->getEye().z, 0, 1e-12);

    // Behind the centre (x < 0) the azimuth is measured from the other side.
    orbit->setEye(-FLT_EPSILON, 0, 0);
    orbit->sphericalRadius(&radius, &zenith, &azimuth);
    EXPECT_NEAR(azimuth, kPi, 1e-5);
}

TEST_F(CameraSplineTest, ActionCameraLooksAboutTheAnchorPoint)
{
    auto* node = Node::create();
    node->setContentSize(Size(40, 20));
    node->setAnchorPoint(Vec2(0.5f, 0.5f));
    node->setPosition(0, 0);
    auto* camera = new ActionCamera();
    // Made with new rather than create(), so it must be put in the pool by hand for TearDown to
    // release it.
    camera->autorelease();
    EXPECT_EQ(camera->getEye(), Vec3(0, 0, FLT_EPSILON));
    EXPECT_EQ(camera->getUp(), Vec3(0, 1, 0));
    camera->startWithTarget(node);
    // Looking from behind: the picture turns about the anchor's vertical line.
    camera->setEye(Vec3(0, 0, -1));
    // A node with the same size, anchor and position but no camera gives the undisturbed transform
    // to compare with.
    const Mat4 base = [&] {
        Node* plain = Node::create();
        plain->setContentSize(Size(40, 20));
        plain->setAnchorPoint(Vec2(0.5f, 0.5f));
        plain->setPosition(0, 0);
        return plain->getNodeToParentTransform();
    }();
    const Vec3 anchorInParent = apply(base, Vec3(20, 10, 0));
    EXPECT_NEAR(apply(node->getNodeToParentTransform(), Vec3(20, 10, 0)).x, anchorInParent.x, 1e-3);
    // A point 10 to the right of the anchor lands 10 to its left, while the anchor itself stays
    // put.
    EXPECT_NEAR(apply(node->getNodeToParentTransform(), Vec3(30, 10, 0)).x, anchorInParent.x - 10, 1e-3);

    // A clone is a default camera; the reverse plays it backwards.
    ActionCamera* copy = camera->clone();
    EXPECT_EQ(copy->getEye(), Vec3(0, 0, FLT_EPSILON));
    EXPECT_NE(camera->reverse(), nullptr);
}

TEST_F(CameraSplineTest, PointArrayEditsAndClampedReads)
{
    PointArray* array = points({{1, 1}, {2, 2}, {3, 3}});
    ASSERT_EQ(array->count(), 3);
    array->insertPointAt(Vec2(0, 0), 0);
    // An index equal to count() is accepted and appends. The edits run from 0,1,2,3 to 0,1,2,3,9,
    // then 0,1,5,3,9 after the replacement and 0,1,5,9 after the removal.
    array->insertPointAt(Vec2(9, 9), 4);
    array->replacePointAt(Vec2(5, 5), 2);
    array->removePointAt(3);
    ASSERT_EQ(array->count(), 4);
    EXPECT_EQ(array->pointAt(0), Vec2(0, 0));
    EXPECT_EQ(array->pointAt(1), Vec2(1, 1));
    EXPECT_EQ(array->pointAt(2), Vec2(5, 5));
    EXPECT_EQ(array->pointAt(3), Vec2(9, 9));
    // Reads clamp to the nearest end instead of failing, unlike the edits below.
    EXPECT_EQ(array->pointAt(-3), Vec2(0, 0));
    EXPECT_EQ(array->pointAt(array->count() + 5), Vec2(9, 9));

    // Out-of-range edits are refused and change nothing.
    array->replacePointAt(Vec2(7, 7), 4);
    array->replacePointAt(Vec2(7, 7), -1);
    array->removePointAt(10);
    // Inserting at 4 would append here; 6 lies beyond the end and is refused.
    array->insertPointAt(Vec2(7, 7), 6);
    EXPECT_EQ(array->count(), 4);
    EXPECT_EQ(array->pointAt(3), Vec2(9, 9));

    PointArray* reversed = array->reversed();
    PointArray* copy = array->clone();
    ASSERT_EQ(reversed->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(reversed->pointAt(i), array->pointAt(3 - i));
        EXPECT_EQ(copy->pointAt(i), array->pointAt(i));
    }
    // The clone holds its own points, so changing it must leave the source as it was.
    copy->replacePointAt(Vec2(-1, -1), 0);
    EXPECT_EQ(array->pointAt(0), Vec2(0, 0));

    // Both the vector and its points are heap-allocated and handed over to the array; the test
    // deletes neither.
    auto* owned = new std::vector<Vec2*>{new Vec2(4, 4), new Vec2(6, 6)};
    array->replacePoints(owned);
    ASSERT_EQ(array->count(), 2);
    EXPECT_EQ(array->pointAt(1), Vec2(6, 6));

    PointArray* empty = PointArray::create(0);
    // With no points to clamp to, a read gives the origin.
    EXPECT_EQ(empty->pointAt(0), Vec2(0, 0));

    // The draw node reads control points through count() and pointAt().
    const std::vector<Vec2> read = DrawNode::controlPoints(array);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], Vec2(4, 4));
}

TEST_F(CameraSplineTest, CardinalSplineToFollowsTheFormulaSegmentBySegment)
{
    const Vec2 p[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    for (float tension : {0.0f, 0.5f, 1.0f}) {
        auto* node = Node::create();
        auto* spline = CardinalSplineTo::create(3, points({p[0], p[1], p[2], p[3]}), tension);
        spline->startWithTarget(node);

        spline->update(0);
        expectNear(node->getPosition(), p[0]);
        // Four points: a third of the time per segment; at 0.5, segment 1 at its middle.
        spline->update(0.5f);
        expectNear(node->getPosition(), splineAt(p[0], p[1], p[2], p[3], tension, 0.5f));
        spline->update(0.1f);
        // At 0.1 the path is in segment 0 with u = 0.3. There is no point before the first, so
        // p[0] stands in as its own predecessor.
        expectNear(node->getPosition(), splineAt(p[0], p[0], p[1], p[2], tension, 0.1f * 3));
        spline->update(0.9f);
        // At 0.9 the path is in segment 2, which began at 2/3, so u = 0.7. The last point is
        // repeated as its own successor.
        expectNear(node->getPosition(), splineAt(p[1], p[2], p[3], p[3], tension, (0.9f - 2.0f / 3) * 3));
        spline->update(1);
        // The end must be exact, so this compares without a tolerance.
        EXPECT_EQ(node->getPosition(), p[3]);
    }
    // Tension 1: the Hermite blend with flat tangents.
    auto* node = Node::create();
    auto* flat = CardinalSplineTo::create(1, points({{0, 0}, {10, 0}}), 1);
    flat->startWithTarget(node);
    flat->update(0.25f);
    // At u = 0.25 the blend is 0.1875 - 0.03125 = 0.15625, which puts x at 1.5625.
    expectNear(node->getPosition(), Vec2(10 * (-2 * 0.015625f + 3 * 0.0625f), 0), 1e-4f);
}

TEST_F(CameraSplineTest, OutsideMovesShiftTheRestOfThePath)
{
    auto* node = Node::create();
    auto* spline = CatmullRomTo::create(1, points({{0, 0}, {50, 0}, {50, 50}}));
    spline->startWithTarget(node);
    spline->update(0.25f);
    // Three points make two segments, so time 0.25 is the middle of the first. The tension of 0.5
    // is the one the Catmull-Rom action has to match.
    const Vec2 p1 = splineAt({0, 0}, {0, 0}, {50, 0}, {50, 50}, 0.5f, 0.5f);
    expectNear(node->getPosition(), p1);

    // Another action moves the node by (5, -3) between steps.
    node->setPosition(node->getPosition() + Vec2(5, -3));
    spline->update(0.75f);
    // Time 0.75 is the middle of the second segment, and the outside move is carried along as a
    // constant offset.
    expectNear(node->getPosition(), splineAt({0, 0}, {50, 0}, {50, 50}, {50, 50}, 0.5f, 0.5f) + Vec2(5, -3));
    spline->update(1);
    // The offset lasts to the end: (50, 50) plus (5, -3).
    expectNear(node->getPosition(), Vec2(55, 47));
}

TEST_F(CameraSplineTest, CardinalSplineByRunsFromTheStartAndReversesHome)
{
    auto* node = Node::create();
    node->setPosition(10, 20);
    // The points are offsets from where the node stands at the start, so the last one, (100, 100),
    // leads from (10, 20) to (110, 120).
    auto* by = CardinalSplineBy::create(1, points({{0, 0}, {100, 0}, {100, 100}}), 0.3f);
    by->startWithTarget(node);
    by->update(0);
    expectNear(node->getPosition(), Vec2(10, 20));
    by->update(1);
    expectNear(node->getPosition(), Vec2(110, 120));

    // Reversing negates the steps and takes them in the opposite order. The steps (100, 0) then
    // (0, 100) become (0, -100) then (-100, 0), which add up to the points checked below.
    CardinalSplineBy* back = by->reverse();
    ASSERT_NE(back, nullptr);
    PointArray* r = back->getPoints();
    ASSERT_EQ(r->count(), 3);
    EXPECT_EQ(r->pointAt(0), Vec2(0, 0));
    EXPECT_EQ(r->pointAt(1), Vec2(0, -100));
    EXPECT_EQ(r->pointAt(2), Vec2(-100, -100));
    // Starts from where the forward run ended, so the relative path leads back to (10, 20).
    back->startWithTarget(node);
    back->update(1);
    expectNear(node->getPosition(), Vec2(10, 20));

    auto* rom = CatmullRomBy::create(1, points({{0, 0}, {100, 0}, {100, 100}}));
    // The cast checks that reversing keeps the Catmull-Rom type rather than falling back to the
    // cardinal base.
    auto* romBack = dynamic_cast<CatmullRomBy*>(rom->reverse());
    ASSERT_NE(romBack, nullptr);
    EXPECT_EQ(romBack->getPoints()->pointAt(1), Vec2(0, -100));
    EXPECT_NE(dynamic_cast<CatmullRomTo*>(CatmullRomTo::create(1, points({{0, 0}, {1, 1}}))->clone()), nullptr);

    auto* to = CardinalSplineTo::create(1, points({{0, 0}, {5, 5}, {9, 0}}), 0.2f);
    PointArray* toBack = to->reverse()->getPoints();
    // Absolute points are only put in the opposite order; nothing is negated.
    EXPECT_EQ(toBack->pointAt(0), Vec2(9, 0));
    EXPECT_EQ(toBack->pointAt(2), Vec2(0, 0));
}

TEST_F(CameraSplineTest, ASplineOfFewerThanTwoPointsLeavesTheTargetAlone)
{
    // Covers no points and a single one. The lone point differs from the node's position, so a
    // jump to it would show.
    for (PointArray* array : {PointArray::create(0), points({{30, 30}})}) {
        auto* node = Node::create();
        node->setPosition(4, 5);
        auto* spline = CardinalSplineTo::create(1, array, 0.5f);
        spline->startWithTarget(node);
        spline->update(0.5f);
        spline->update(1);
        EXPECT_EQ(node->getPosition(), Vec2(4, 5));
    }
    // A null list still yields an action, and starting and stepping it must not crash.
    auto* none = CatmullRomBy::create(1, nullptr);
    ASSERT_NE(none, nullptr);
    none->startWithTarget(Node::create());
    none->update(0.5f);
}

} // namespace
