// Sizes, rectangles and affine transforms; the affine results are checked
// against glm's 3x3 matrices.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "talp/foundation/AffineTransform.h"
#include "talp/foundation/Geometry.h"

using namespace talp;

namespace {

// Default absolute tolerance. Composed and inverted transforms are mostly given 1e-4 instead, as
// their elements grow larger: near 100, neighbouring floats are already about 8e-6 apart.
constexpr float kTol = 1e-5f;

// The affine transform as the 3x3 matrix acting on column vectors (x, y, 1).
glm::mat3 toGlm(const AffineTransform& t)
{
    // glm takes its values column by column, so (a, b), (c, d) and (tx, ty) become the three
    // columns. A point maps to x' = a*x + c*y + tx and y' = b*x + d*y + ty.
    return glm::mat3(t.a, t.b, 0, t.c, t.d, 0, t.tx, t.ty, 1);
}

// g is indexed by column first, so g[1][0] is the second column's x entry and belongs to c. The
// bottom row is not compared, since the six fields have no place for it.
void expectSameAffine(const AffineTransform& t, const glm::mat3& g, float tol = kTol)
{
    EXPECT_NEAR(t.a, g[0][0], tol);
    EXPECT_NEAR(t.b, g[0][1], tol);
    EXPECT_NEAR(t.c, g[1][0], tol);
    EXPECT_NEAR(t.d, g[1][1], tol);
    EXPECT_NEAR(t.tx, g[2][0], tol);
    EXPECT_NEAR(t.ty, g[2][1], tol);
}

glm::mat3 glmTranslate(float x, float y)
{
    return glm::mat3(1, 0, 0, 0, 1, 0, x, y, 1);
}
// The first column is where the x axis goes, (cos a, sin a), so positive angles turn
// counter-clockwise.
glm::mat3 glmRotate(float a)
{
    return glm::mat3(std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1);
}

// Identity, a skewed scale, a rotation with translation, and a mirrored scale. All can be
// inverted, which the inverse checks need: the second has determinant 2 * 1.5 - 0.5 * -0.3 = 3.15,
// the last -3.
const AffineTransform kSamples[] = {
    {1, 0, 0, 1, 0, 0},
    {2, 0.5f, -0.3f, 1.5f, 10, -20},
    {0.8f, -0.6f, 0.6f, 0.8f, 3, 4},
    {-1, 0, 0, 3, 0.25f, 100},
};

} // namespace

TEST(SizeOps, ArithmeticAndLayout)
{
    static_assert(sizeof(Size) == 8, "same layout as Vec2");
    EXPECT_EQ(Size(), Size::ZERO);
    EXPECT_EQ(Size(1, 2) + Size(3, 4), Size(4, 6));
    EXPECT_EQ(Size(5, 5) - Size(1, 2), Size(4, 3));
    EXPECT_EQ(Size(1.5f, -2) * 2.0f, Size(3, -4));
    EXPECT_EQ(Size(Vec2(7, 8)), Size(7, 8));
    const Vec2 asPoint = Size(7, 8);
    EXPECT_EQ(asPoint, Vec2(7, 8));
    EXPECT_TRUE(Size(1, 1).equals(Size(1 + 1e-8f, 1)));
    EXPECT_FALSE(Size(1, 1).equals(Size(1.001f, 1)));
}

TEST(RectOps, EdgesAndContainsPoint)
{
    const Rect r(0, 0, 10, 10);
    EXPECT_EQ(r.getMinX(), 0);
    EXPECT_EQ(r.getMaxX(), 10);
    EXPECT_EQ(r.getMidY(), 5);
    struct Case
    {
        Vec2 p;
        bool inside;
    };
    // The border belongs to the rectangle, corners included, while a step of 0.001 beyond it is
    // already outside.
    const Case cases[] = {
        {{10, 10}, true},      {{0, 0}, true},        {{0, 10}, true},      {{5, 5}, true},
        {{10.001f, 5}, false}, {{-0.001f, 5}, false}, {{5, 10.01f}, false}, {{5, -1}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.containsPoint(c.p), c.inside) << c.p.x << "," << c.p.y;

    // Negative sizes are not normalised: such a rectangle contains nothing.
    const Rect negative(10, 0, -10, 10);
    // The x range would have to start at 10 and end at 0, which no x satisfies, neither the 5
    // between them nor either end.
    for (const Vec2& p : {Vec2(5, 5), Vec2(10, 5), Vec2(0, 5), Vec2(10, 0)})
        EXPECT_FALSE(negative.containsPoint(p));

    EXPECT_EQ(Rect(), Rect::ZERO);
    EXPECT_EQ(Rect(Vec2(1, 2), Size(3, 4)), Rect(1, 2, 3, 4));
}

TEST(RectOps, IntersectsRect)
{
    const Rect r(0, 0, 10, 10);
    struct Case
    {
        Rect other;
        bool hit;
    };
    const Case cases[] = {
        {{10, 10, 5, 5}, true},    // corner contact
        {{10, 0, 5, 5}, true},     // edge contact
        {{10.5f, 0, 5, 5}, false}, // gap on the right
        {{-6, 0, 5, 5}, false},    // gap on the left
        {{0, 10.5f, 5, 5}, false}, // gap above
        {{0, -5.5f, 5, 5}, false}, // gap below
        {{2, 2, 2, 2}, true},      // inside
        {{-5, -5, 30, 30}, true},  // around
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.intersectsRect(c.other), c.hit) << c.other.origin.x << "," << c.other.origin.y;
        EXPECT_EQ(c.other.intersectsRect(r), c.hit); // symmetric
    }
}

TEST(RectOps, MergeAndEquals)
{
    Rect a(0, 0, 1, 1);
    // The result covers the gap between the two as well: it runs from 0 to 5 + 1 = 6 on both axes.
    a.merge(Rect(5, 5, 1, 1));
    EXPECT_EQ(a, Rect(0, 0, 6, 6));

    Rect b(0, 0, 10, 10);
    b.merge(Rect(2, 3, 1, 1));
    EXPECT_EQ(b, Rect(0, 0, 10, 10));

    Rect c(3, 3, 1, 1);
    // On x the union runs from -2 to 3 + 1 = 4, on y from 3 to 4 + 5 = 9, so both sides are 6
    // long.
    c.merge(Rect(-2, 4, 1, 5));
    EXPECT_EQ(c, Rect(-2, 3, 6, 6));
    EXPECT_EQ(Rect(0, 0, 1, 1).unionWithRect(Rect(5, 5, 1, 1)), Rect(0, 0, 6, 6));

    EXPECT_TRUE(Rect(1, 2, 3, 4).equals(Rect(1 + 1e-8f, 2, 3, 4 - 1e-8f)));
    // A difference of 0.0001 in a single field, whether of the size or of the origin, is already
    // too much.
    EXPECT_FALSE(Rect(1, 2, 3, 4).equals(Rect(1, 2, 3.0001f, 4)));
    EXPECT_FALSE(Rect(1, 2, 3, 4).equals(Rect(1, 2.0001f, 3, 4)));
}

TEST(RectOps, IntersectsCircle)
{
    const Rect r(0, 0, 10, 10);
    EXPECT_TRUE(r.intersectsCircle(Vec2(5, 5), 1));
    // The nearest point of the rectangle is (10, 5), at distance 2 here and 3 in the next check,
    // on either side of the radius 2.5.
    EXPECT_TRUE(r.intersectsCircle(Vec2(12, 5), 2.5f));
    EXPECT_FALSE(r.intersectsCircle(Vec2(13, 5), 2.5f));
    // The distance to the corner (10, 10) is sqrt(8), about 2.83. Comparing each axis alone would
    // wrongly report a hit, as 2 is less than 2.5 on both.
    EXPECT_FALSE(r.intersectsCircle(Vec2(12, 12), 2.5f)); // past the corner
    EXPECT_TRUE(r.intersectsCircle(Vec2(12, 12), 3));
}

TEST(AffineOps, MatchReference)
{
    for (const AffineTransform& t : kSamples) {
        const glm::mat3 g = toGlm(t);

        const Vec2 p = applyAffineTransformToPoint(Vec2(3, -7), t);
        // The third component 1 brings the translation column in.
        const glm::vec3 gp = g * glm::vec3(3, -7, 1);
        EXPECT_NEAR(p.x, gp.x, kTol);
        EXPECT_NEAR(p.y, gp.y, kTol);

        // The translation / rotation happens before t.
        expectSameAffine(translateAffineTransform(t, 2, -5), g * glmTranslate(2, -5));
        expectSameAffine(rotateAffineTransform(t, 0.7f), g * glmRotate(0.7f));

        // Each sample is paired with every sample, itself included. For column vectors the
        // transform applied first stands on the right, so concatenating t and u has to equal u *
        // t, not t * u.
        for (const AffineTransform& u : kSamples) {
            // t1 then t2.
            expectSameAffine(concatAffineTransforms(t, u), toGlm(u) * g, 1e-4f);
        }

        const AffineTransform inv = invertAffineTransform(t);
        expectSameAffine(inv, glm::inverse(g), 1e-4f);
        const AffineTransform id = concatAffineTransforms(t, inv);
        expectSameAffine(id, glm::mat3(1.0f), 1e-5f);
    }
}

TEST(AffineOps, InvertingZeroScaleGivesNonFiniteValues)
{
    // a*d - b*c is 0 here, so its reciprocal is not finite. The function returns only a transform
    // and no failure flag, so a caller that may meet a zero scale has to test for it.
    const AffineTransform zero = {0, 0, 0, 0, 1, 2};
    const AffineTransform inv = invertAffineTransform(zero);
    EXPECT_FALSE(std::isfinite(inv.a) && std::isfinite(inv.d) && std::isfinite(inv.tx) && std::isfinite(inv.ty));
}

TEST(AffineOps, RectBoundsOfTransformedCorners)
{
    const AffineTransform rot90 = rotateAffineTransform(AffineTransform::IDENTITY, MATH_PIOVER2);
    // A quarter turn sends the corners (0,0), (2,0), (0,1), (2,1) to (0,0), (0,2), (-1,0), (-1,2),
    // whose bounds start at (-1, 0) and measure 1 by 2.
    const Rect r = applyAffineTransformToRect(Rect(0, 0, 2, 1), rot90);
    EXPECT_NEAR(r.size.width, 1, kTol);
    EXPECT_NEAR(r.size.height, 2, kTol);
    EXPECT_NEAR(r.origin.x, -1, kTol);
    EXPECT_NEAR(r.origin.y, 0, kTol);

    const AffineTransform moved = {2, 0, 0, 3, 10, 20};
    // The origin becomes (2*1 + 10, 3*1 + 20) = (12, 23). A size takes only the scale and not the
    // translation, so 2 by 2 becomes 4 by 6.
    const Rect m = applyAffineTransformToRect(Rect(1, 1, 2, 2), moved);
    EXPECT_EQ(m, Rect(12, 23, 4, 6));
    const Size s = applyAffineTransformToSize(Size(2, 2), moved);
    EXPECT_EQ(s, Size(4, 6));
}

TEST(AffineOps, MatrixConversionsAndFourByFourCompanions)
{
    const AffineTransform t = kSamples[1];
    float gl[16];
    affineToGLMatrix(t, gl);
    // Column-major: the translation sits at indices 12 and 13, and the 1 at index 10 passes z
    // through unchanged.
    const float expected[16] = {t.a, t.b, 0, 0, t.c, t.d, 0, 0, 0, 0, 1, 0, t.tx, t.ty, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(gl[i], expected[i]) << i;

    // Filled with 9s so that a field the conversion fails to write shows up in the comparison.
    AffineTransform back = {9, 9, 9, 9, 9, 9};
    glMatrixToAffine(gl, &back);
    EXPECT_TRUE(affineTransformEqualToTransform(back, t));

    // Elements outside the 2D part are ignored when going back.
    Mat4 full(gl);
    full.m[2] = 5;
    full.m[14] = 7;
    glMatrixToAffine(full.m, &back);
    EXPECT_TRUE(affineTransformEqualToTransform(back, t));

    const Mat4 m(gl);
    const Vec2 viaMat = applyTransformToPoint(Vec2(3, -7), m);
    const Vec2 viaAffine = applyAffineTransformToPoint(Vec2(3, -7), t);
    EXPECT_NEAR(viaMat.x, viaAffine.x, kTol);
    EXPECT_NEAR(viaMat.y, viaAffine.y, kTol);
    EXPECT_TRUE(applyTransformToRect(Rect(0, 0, 4, 2), m).equals(applyAffineTransformToRect(Rect(0, 0, 4, 2), t)));

    // No division by w.
    Mat4 projective;
    // This element adds x to w, so the point (2, 3) gets w = 2 + 1 = 3. Dividing by it would give
    // (2/3, 1).
    projective.m[3] = 1;
    EXPECT_EQ(applyTransformToPoint(Vec2(2, 3), projective), Vec2(2, 3));

    Mat4 a, b;
    Mat4::createTranslation(1, 2, 3, &a);
    Mat4::createRotationZ(0.5f, &b);
    // The argument order means the opposite of concatAffineTransforms: a * b applies b to a point
    // first, while the affine version applies its first argument first.
    EXPECT_EQ(concatTransforms(a, b), a * b);
}
