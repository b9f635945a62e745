// Boxes and rays: the empty box, transforms, oriented boxes and picking.
#include "talp/3d/AABB.h"
#include "talp/3d/OBB.h"
#include "talp/3d/Ray.h"
#include "talp/foundation/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace talp {
namespace {

// Compares by component with an absolute tolerance, for results that went through roots or
// rotations. Where a value must come through unchanged the tests use EXPECT_EQ instead.
void expectVec(const Vec3& a, const Vec3& b, float tol = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(AABBTest, EmptyPointsAndLargeCoordinates)
{
    // An empty box is inverted, its minimum above its maximum, so that the first ordinary point
    // added replaces both bounds.
    AABB box;
    EXPECT_TRUE(box.isEmpty());
    const Vec3 p(1, 2, 3);
    box.updateMinMax(&p, 1);
    EXPECT_FALSE(box.isEmpty());
    Vec3 corners[8];
    box.getCorners(corners);
    for (const Vec3& c : corners)
        EXPECT_EQ(c, p);
    // The empty bound is 99999: a point beyond it leaves that bound in place on its axis.
    box.reset();
    EXPECT_EQ(box._min, Vec3(99999, 99999, 99999));
    EXPECT_EQ(box._max, Vec3(-99999, -99999, -99999));
    const Vec3 far(200000, -300000, 5);
    // On x, min(99999, 200000) keeps 99999; on y, max(-99999, -300000) keeps -99999. Only z, with
    // 5 inside the bound, collapses to the point.
    box.updateMinMax(&far, 1);
    EXPECT_EQ(box._min, Vec3(99999, -300000, 5));
    EXPECT_EQ(box._max, Vec3(200000, -99999, 5));
    EXPECT_EQ(AABB()._min, Vec3(99999, 99999, 99999));
    // An empty box stays empty when moved.
    AABB empty;
    Mat4 m;
    m.translate(1, 2, 3);
    // Taking the moved corners of the inverted box as points would yield a real box of about
    // 200000 a side, so transform has to leave an empty box alone.
    empty.transform(m);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(AABBTest, ContainsMergesAndTransforms)
{
    AABB box(Vec3(-1, -1, -1), Vec3(1, 1, 1));
    // The faces belong to the box: a point at exactly 1 is inside.
    EXPECT_TRUE(box.containPoint(Vec3(1, 0, 0)));
    EXPECT_FALSE(box.containPoint(Vec3(1.01f, 0, 0)));
    Vec3 corners[8];
    box.getCorners(corners);
    expectVec(corners[0], Vec3(-1, 1, 1));
    expectVec(corners[6], Vec3(-1, -1, -1));
    AABB other(Vec3(0, 0, 0), Vec3(3, 0.5f, 0.5f));
    AABB merged = box;
    merged.merge(other);
    expectVec(merged._max, Vec3(3, 1, 1));

    Mat4 rot;
    Mat4::createRotationZ(float(M_PI) / 4, &rot);
    // The result is again aligned to the axes and encloses the turned box. The corner (1, 1) goes
    // to (0, 1.414), so x and y grow to the root of 2, while z is untouched by a turn about it.
    box.transform(rot);
    const float r = std::sqrt(2.0f);
    expectVec(box._min, Vec3(-r, -r, -1));
    expectVec(box._max, Vec3(r, r, 1));
}

// A box whose sides all differ, so that any corner, the centre or an edge taken from the
// wrong bound shows.
TEST(AABBTest, CornersCentreAndExtentOfAnUnevenBox)
{
    const AABB box(Vec3(-1, -2, -3), Vec3(4, 5, 6));
    Vec3 corners[8];
    box.getCorners(corners);
    // The order is fixed: four corners on the upper z face, from low x and high y round by way of
    // low y, then four on the lower z face starting at high x and high y. Code that picks corners
    // by index relies on it.
    const Vec3 expected[8] = {{-1, 5, 6}, {-1, -2, 6}, {4, -2, 6},   {4, 5, 6},
                              {4, 5, -3}, {4, -2, -3}, {-1, -2, -3}, {-1, 5, -3}};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        expectVec(corners[i], expected[i]);
    }
    // All three sums of the bounds happen to be 3, as in -1 + 4, so the centre is the same on each
    // axis.
    expectVec(box.getCenter(), Vec3(1.5f, 1.5f, 1.5f));

    AABB merged = box;
    merged.merge(AABB(Vec3(-7, 0, 0), Vec3(0, 9, 1)));
    expectVec(merged._min, Vec3(-7, -2, -3));
    expectVec(merged._max, Vec3(4, 9, 6));

    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        Vec3 shift(0, 0, 0);
        // These are the side lengths of the box, 4 - -1 = 5 and so on. Moving a copy by a full
        // side lays its lower face exactly on the upper face of the original.
        const float size[3] = {5, 7, 9};
        (&shift.x)[axis] = size[axis];
        EXPECT_TRUE(box.intersects(AABB(box._min + shift, box._max + shift))); // touching faces
        (&shift.x)[axis] += 0.01f;
        // A gap of 0.01 along a single axis is enough to part the boxes. The next check moves the
        // copy to the lower side and swaps the operands, so both comparisons on that axis are
        // exercised.
        EXPECT_FALSE(box.intersects(AABB(box._min + shift, box._max + shift)));
        EXPECT_FALSE(AABB(box._min - shift, box._max - shift).intersects(box));
    }

    // Scaled and moved, the box keeps its shape.
    Mat4 m;
    m.translate(10, 20, 30);
    // The scale is applied to the box first and the translation after it: x runs from -1 * 2 + 10
    // = 8 to 4 * 2 + 10 = 18. The other order would give 18 for the lower x.
    m.scale(2, 3, 4);
    AABB moved = box;
    moved.transform(m);
    expectVec(moved._min, Vec3(8, 14, 18));
    expectVec(moved._max, Vec3(18, 35, 54));
}

TEST(OBBTest, FromBoxesAndPoints)
{
    const AABB box(Vec3(-1, -2, -3), Vec3(1, 2, 3));
    // An oriented box made from an aligned one returns its corners in the same order, which is
    // what allows the comparison by index.
    const OBB obb(box);
    Vec3 a[8], b[8];
    box.getCorners(a);
    obb.getCorners(b);
    for (int i = 0; i < 8; ++i)
        expectVec(a[i], b[i]);
    EXPECT_TRUE(obb.containPoint(Vec3(1, 2, 3)));
    EXPECT_FALSE(obb.containPoint(Vec3(1, 2, 3.1f)));

    const Vec3 one(4, 5, 6);
    const OBB single(&one, 1);
    expectVec(single._center, one);
    expectVec(single._extents, Vec3(0, 0, 0));
    expectVec(single._xAxis, Vec3(1, 0, 0));
    // With a count of zero the pointer must not be read, and the box comes out with no extent.
    const OBB none(nullptr, 0);
    expectVec(none._extents, Vec3(0, 0, 0));

    // Points along a tilted line: the principal axis follows the line.
    Vec3 line[5];
    for (int i = 0; i < 5; ++i)
        line[i].set(float(i), float(i), 0.0f);
    const OBB tilted(line, 5);
    const float d = 1.0f / std::sqrt(2.0f);
    // Which of the three axes follows the line, and in which direction, is not fixed, so the best
    // match of all three is taken without its sign.
    const float along =
        std::max({std::fabs(tilted._xAxis.dot(Vec3(d, d, 0))), std::fabs(tilted._yAxis.dot(Vec3(d, d, 0))),
                  std::fabs(tilted._zAxis.dot(Vec3(d, d, 0)))});
    EXPECT_NEAR(along, 1.0f, 1e-4f);
    // The segment from (0, 0) to (4, 4) is 4 sqrt(2) long: half of it along the axis, nothing across.
    EXPECT_NEAR(std::max({tilted._extents.x, tilted._extents.y, tilted._extents.z}), 2.0f * std::sqrt(2.0f), 1e-3f);
    // The same line with some thickness across it: points inside are held, points beside or
    // past it are not.
    Vec3 band[20];
    for (int i = 0; i < 20; ++i) {
        const float across = (i & 1) ? 0.5f : -0.5f, up = (i & 2) ? 0.5f : -0.5f;
        // Integer division puts four points at each of the places 0 to 4 on the diagonal. For i =
        // 5 the place is 1, across is 0.5 and up is -0.5, giving (1.5, 0.5, -0.5).
        band[i].set(float(i / 4) + across, float(i / 4) - across, up);
    }
    const OBB thick(band, 20);
    for (const Vec3& inside : {Vec3(2, 2, 0), Vec3(0.5f, 0.5f, 0.1f), Vec3(3.5f, 3.6f, -0.2f)})
        EXPECT_TRUE(thick.containPoint(inside)) << inside.x << " " << inside.y << " " << inside.z;
    // The band is about 0.71 wide to each side of the diagonal and 0.5 high to each side of z 0.
    // (0, 4, 0) lies 2.83 off the diagonal, (5, 5, 0) is past its end, and 1.5 is too high.
    for (const Vec3& outside : {Vec3(0, 4, 0), Vec3(5, 5, 0), Vec3(2, 2, 1.5f)})
        EXPECT_FALSE(thick.containPoint(outside)) << outside.x << " " << outside.y << " " << outside.z;
}

TEST(OBBTest, SeparatingAxesAndTransform)
{
    const OBB a(AABB(Vec3(-1, -1, -1), Vec3(1, 1, 1)));
    OBB touching(AABB(Vec3(1, -1, -1), Vec3(3, 1, 1)));
    OBB apart(AABB(Vec3(1.001f, -1, -1), Vec3(3.001f, 1, 1)));
    EXPECT_TRUE(a.intersects(touching));
    EXPECT_FALSE(a.intersects(apart));
    Mat4 turn;
    Mat4::createRotationZ(float(M_PI) / 4, &turn);
    OBB turned = apart;
    turned.transform(turn);
    // Turned 45 degrees about the origin, the far box swings to touch the first.
    expectVec(turned._center, Vec3(2.001f / std::sqrt(2.0f), 2.001f / std::sqrt(2.0f), 0));
    // Along the diagonal the first box reaches to its corner at 1.414, while the near face of the
    // turned box lies at 2.001 - 1 = 1.001, so no axis separates them.
    EXPECT_TRUE(a.intersects(turned));
    Mat4 mirror;
    mirror.scale(2, 1, -1);
    OBB m = a;
    m.transform(mirror);
    expectVec(m._extents, Vec3(2, 1, -1));
}

TEST(RayTest, SlabsFacingTheOrigin)
{
    const AABB box(Vec3(-1, -1, -1), Vec3(1, 1, 1));
    EXPECT_TRUE(Ray(Vec3(0, 0, -5), Vec3(0, 0, 1)).intersects(box));
    // Only faces turned towards the origin of the ray are tried, so a ray that starts inside the
    // box hits nothing.
    EXPECT_FALSE(Ray(Vec3(0, 0, 0), Vec3(0, 0, 1)).intersects(box));
    // This ray runs along the face at x 1 and would enter right at an edge, which does not count
    // as a hit.
    EXPECT_FALSE(Ray(Vec3(1, 0, -5), Vec3(0, 0, 1)).intersects(box));
    // A direction of zero length never reaches a face. In the next line the box lies behind the
    // ray.
    EXPECT_FALSE(Ray(Vec3(0, 0, -5), Vec3(0, 0, 0)).intersects(box));
    EXPECT_FALSE(Ray(Vec3(0, 0, 5), Vec3(0, 0, 1)).intersects(box));
    EXPECT_TRUE(Ray(Vec3(5, 0.5f, 0), Vec3(-1, 0, 0)).intersects(box));
    const OBB obb(box);
    // Checks agreement only: a straight hit, a ray aimed at a corner, and one that passes by at y
    // 2 must be judged alike for both kinds of box.
    for (const Ray& r :
         {Ray(Vec3(0, 0, -5), Vec3(0, 0, 1)), Ray(Vec3(3, 3, 3), Vec3(-1, -1, -1)), Ray(Vec3(0, 2, -5), Vec3(0, 0, 1))})
        EXPECT_EQ(r.intersects(obb), r.intersects(box));
    Ray moved(Vec3(0, 0, 0), Vec3(0, 0, 2));
    Mat4 t;
    t.translate(0, 0, -5);
    moved.transform(t);
    expectVec(moved._origin, Vec3(0, 0, -5));
    // The translation moves the origin and leaves the direction as it was, apart from the length
    // of 2 being normalized to 1.
    expectVec(moved._direction, Vec3(0, 0, 1));
    EXPECT_TRUE(moved.intersects(box));
}

} // namespace
} // namespace talp
