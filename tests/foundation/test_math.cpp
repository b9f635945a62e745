// Vectors, matrices and quaternions checked against glm as an independent reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#define GLM_FORCE_RADIANS
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "talp/foundation/Mat4.h"
#include "talp/foundation/MathUtil.h"
#include "talp/foundation/Quaternion.h"
#include "talp/foundation/Vec2.h"
#include "talp/foundation/Vec3.h"
#include "talp/foundation/Vec4.h"

using namespace talp;

namespace {

// Default tolerance. expectSameMatrix scales it with the element, while expectSameRotation uses it
// as it is, because the components of a unit quaternion never exceed 1.
constexpr float kMathTol = 1e-4f;

// Both are column-major, so the raw arrays compare element by element.
void expectSameMatrix(const Mat4& ours, const glm::mat4& ref, float tol = kMathTol)
{
    const float* r = glm::value_ptr(ref);
    for (int i = 0; i < 16; ++i) {
        // Relative for elements above 1 and absolute below: an element of 1000 may be off by 0.1,
        // while one near 0 still gets the full tolerance instead of almost none.
        const float scale = std::max(1.0f, std::fabs(r[i]));
        EXPECT_NEAR(ours.m[i], r[i], tol * scale) << "element " << i;
    }
}

glm::mat4 toGlm(const Mat4& m)
{
    return glm::make_mat4(m.m);
}

void expectSameRotation(const Quaternion& q, const glm::quat& ref, float tol = kMathTol)
{
    // q and -q are the same rotation.
    const float sign = (q.x * ref.x + q.y * ref.y + q.z * ref.z + q.w * ref.w) < 0 ? -1.0f : 1.0f;
    // The sign comes from the dot product of the two. For q = (0, 0, 0, 1) and a reference of (0,
    // 0, 0, -1) it is -1, so the reference is flipped and the pair passes.
    EXPECT_NEAR(q.x, sign * ref.x, tol);
    EXPECT_NEAR(q.y, sign * ref.y, tol);
    EXPECT_NEAR(q.z, sign * ref.z, tol);
    EXPECT_NEAR(q.w, sign * ref.w, tol);
}

// Deterministic pseudo-random general matrices (well conditioned enough to invert).
class MatrixSamples : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed seed makes SetUp fill the list with the same eight matrices before each test, so
        // a failing index can be reproduced.
        uint32_t seed = 12345;
        auto next = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            // Takes 16 bits of the state and maps 0..65535 to -2..2. The low eight bits are
            // dropped, since they repeat with short periods in this kind of generator.
            return static_cast<float>((seed >> 8) & 0xffff) / 65535.0f * 4.0f - 2.0f;
        };
        for (int k = 0; k < 8; ++k) {
            Mat4 m;
            for (float& v : m.m)
                v = next();
            // Indices 0, 5, 10 and 15 are the diagonal. Their values move from -2..2 to 2..6,
            // while the other elements stay within -2..2.
            for (int d = 0; d < 4; ++d)
                m.m[5 * d] += 4.0f; // diagonally dominant
            samples.push_back(m);
        }
    }
    std::vector<Mat4> samples;
};

TEST(Mat4Layout, SixteenValueSetterTakesRowsAndStoresColumns)
{
    // The arguments read like a matrix on paper. The 2, second in the first row, is therefore
    // stored in m[4], the top of the second column.
    Mat4 a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const float expected[16] = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
    EXPECT_EQ(0, std::memcmp(a.m, expected, sizeof(expected)));

    Mat4 b;
    b.set(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(a, b);

    // The same matrix built row by row in glm (glm stores columns).
    glm::mat4 ref = glm::transpose(glm::mat4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));
    // Tolerance 0 is right here, because the values are only moved and never computed.
    expectSameMatrix(a, ref, 0.0f);

    Mat4 id;
    EXPECT_EQ(id, Mat4::IDENTITY);
    EXPECT_TRUE(id.isIdentity());
    Mat4 t;
    Mat4::createTranslation(1, 2, 3, &t);
    // The translation is the fourth column, which column-major storage puts at indices 12 to 14.
    EXPECT_EQ(t.m[12], 1);
    EXPECT_EQ(t.m[13], 2);
    EXPECT_EQ(t.m[14], 3);
}

TEST_F(MatrixSamples, MultiplyMatchesReference)
{
    // Multiplies each sample by its neighbour, which gives seven pairs. Writing i + 1 < size()
    // rather than i < size() - 1 avoids unsigned wrap-around if the list were empty.
    for (size_t i = 0; i + 1 < samples.size(); ++i) {
        const Mat4& a = samples[i];
        const Mat4& b = samples[i + 1];
        Mat4 dst;
        Mat4::multiply(a, b, &dst);
        expectSameMatrix(dst, toGlm(a) * toGlm(b));
        expectSameMatrix(a * b, toGlm(a) * toGlm(b));

        Mat4 inPlace(a);
        inPlace.multiply(b); // this = this * b
        expectSameMatrix(inPlace, toGlm(a) * toGlm(b));
    }
}

TEST_F(MatrixSamples, RawMultiplyAllowsDestinationToAliasEitherFactor)
{
    const Mat4& a = samples[0];
    const Mat4& b = samples[1];
    const glm::mat4 ref = toGlm(a) * toGlm(b);

    Mat4 first(a);
    // The destination is also an input. Elements written straight into it would be read again as
    // factors for later ones, so the whole product has to be worked out from the old values.
    MathUtil::multiplyMatrix(first.m, b.m, first.m);
    expectSameMatrix(first, ref);

    Mat4 second(b);
    MathUtil::multiplyMatrix(a.m, second.m, second.m);
    expectSameMatrix(second, ref);

    Mat4 self(a);
    // The hardest case: both factors and the destination are the same array.
    MathUtil::multiplyMatrix(self.m, self.m, self.m);
    expectSameMatrix(self, toGlm(a) * toGlm(a));

    Mat4 scaled;
    MathUtil::multiplyMatrix(a.m, 2.5f, scaled.m);
    expectSameMatrix(scaled, toGlm(a) * 2.5f);
}

TEST_F(MatrixSamples, InverseTransposeDeterminantMatchReference)
{
    for (const Mat4& m : samples) {
        const glm::mat4 g = toGlm(m);
        // The tolerance is relative because a 4x4 determinant sums products of four elements, so
        // its size, and the rounding error with it, differs widely from sample to sample.
        EXPECT_NEAR(m.determinant(), glm::determinant(g), 1e-3f * std::fabs(glm::determinant(g)));

        // inverse() works in place, so it gets a copy; m is still needed for the product and for
        // getInversed(), which returns a new matrix.
        Mat4 inv(m);
        ASSERT_TRUE(inv.inverse());
        expectSameMatrix(inv, glm::inverse(g));
        expectSameMatrix(m * inv, glm::mat4(1.0f));
        expectSameMatrix(m.getInversed(), glm::inverse(g));

        expectSameMatrix(m.getTransposed(), glm::transpose(g), 0.0f);
        Mat4 t;
        MathUtil::transposeMatrix(m.m, t.m);
        expectSameMatrix(t, glm::transpose(g), 0.0f);
    }
}

TEST(Mat4Inverse, SingularMatrixStaysUnchanged)
{
    // Zero second row.
    Mat4 m(1, 2, 3, 4, 0, 0, 0, 0, 9, 10, 11, 12, 13, 14, 15, 17);
    const Mat4 before(m);
    // Exact comparison works because each term of the determinant contains a factor from the zero
    // row.
    EXPECT_EQ(m.determinant(), 0.0f);
    EXPECT_FALSE(m.inverse());
    EXPECT_EQ(m, before);
    // getInversed() has no way to report failure: for a singular matrix it returns an unchanged
    // copy. Callers who need to know must use inverse() and its result.
    EXPECT_EQ(m.getInversed(), before);

    Mat4 tiny;
    tiny.scale(1e-13f, 1e-13f, 1e-13f); // determinant 1e-39, below the almost-zero limit
    const Mat4 tinyBefore(tiny);
    EXPECT_FALSE(tiny.inverse());
    EXPECT_EQ(tiny, tinyBefore);
}

TEST(Mat4Create, ProjectionsAndViewMatchReference)
{
    struct LookAt
    {
        glm::vec3 eye, target, up;
    };
    // The up vectors need be neither of unit length nor perpendicular to the view direction. They
    // must not be parallel to it, though, since the cross product that gives the side axis would
    // then be zero.
    const LookAt cases[] = {
        {{0, 0, 10}, {0, 0, 0}, {0, 1, 0}},
        {{3, -2, 7}, {1, 4, -1}, {0, 2, 0}}, // up not normalised
        {{480, 320, 554.256f}, {480, 320, 0}, {0, 1, 0}},
        {{-5, 5, 5}, {0, 0, 0}, {0.3f, 1, 0.2f}},
    };
    for (const auto& c : cases) {
        Mat4 view;
        Mat4::createLookAt(Vec3(c.eye.x, c.eye.y, c.eye.z), Vec3(c.target.x, c.target.y, c.target.z),
                           Vec3(c.up.x, c.up.y, c.up.z), &view);
        expectSameMatrix(view, glm::lookAt(c.eye, c.target, c.up), 2e-4f);
    }

    struct Persp
    {
        float fov, aspect, zNear, zFar;
    };
    for (const Persp& p : {Persp{60, 1.5f, 10, 1000}, Persp{45, 4.0f / 3, 0.1f, 100}, Persp{120, 0.5f, 1, 2}}) {
        Mat4 proj;
        Mat4::createPerspective(p.fov, p.aspect, p.zNear, p.zFar, &proj);
        // createPerspective takes its angle in degrees and glm in radians. In both it is the
        // vertical field of view, and the aspect is width over height.
        expectSameMatrix(proj, glm::perspective(glm::radians(p.fov), p.aspect, p.zNear, p.zFar));
    }

    Mat4 ortho;
    Mat4::createOrthographicOffCenter(0, 960, 0, 640, -1024, 1024, &ortho);
    expectSameMatrix(ortho, glm::ortho(0.0f, 960.0f, 0.0f, 640.0f, -1024.0f, 1024.0f));
    // Bottom (7) lies above top (-2), which flips the y axis: its scale is 2 / (-2 - 7), a
    // negative number. Bounds in this order must not be rejected or sorted.
    Mat4::createOrthographicOffCenter(-3, 5, 7, -2, 0.5f, 20, &ortho);
    expectSameMatrix(ortho, glm::ortho(-3.0f, 5.0f, 7.0f, -2.0f, 0.5f, 20.0f));
    // Width and height are centred on the origin, so 200 by 100 spans -100..100 and -50..50.
    Mat4::createOrthographic(200, 100, 1, 10, &ortho);
    expectSameMatrix(ortho, glm::ortho(-100.0f, 100.0f, -50.0f, 50.0f, 1.0f, 10.0f));
}

TEST(Mat4Create, DegeneratePerspectiveLeavesDestinationAlone)
{
    // A perspective scale is built from the tangent of half the angle. The halves are 0, 90 and
    // 180 degrees, where the tangent is zero or unbounded, so no usable matrix exists.
    for (float fov : {0.0f, 180.0f, 360.0f}) {
        Mat4 dst(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
        const Mat4 before(dst);
        Mat4::createPerspective(fov, 1.5f, 1, 100, &dst);
        EXPECT_EQ(dst, before) << "fov " << fov;
    }
}

TEST(Mat4Create, RotationsMatchReference)
{
    // Includes no rotation, a negative angle and one past a half turn: 6 radians is about 344
    // degrees.
    const float angles[] = {0.0f, 0.3f, -1.2f, 3.0f, 6.0f};
    for (float a : angles) {
        Mat4 r;
        Mat4::createRotationX(a, &r);
        expectSameMatrix(r, glm::rotate(glm::mat4(1.0f), a, glm::vec3(1, 0, 0)));
        Mat4::createRotationY(a, &r);
        expectSameMatrix(r, glm::rotate(glm::mat4(1.0f), a, glm::vec3(0, 1, 0)));
        Mat4::createRotationZ(a, &r);
        expectSameMatrix(r, glm::rotate(glm::mat4(1.0f), a, glm::vec3(0, 0, 1)));

        // The length is sqrt(5.25), about 2.29, so this also checks that the axis is normalised
        // inside. glm::rotate does the same, but glm::angleAxis does not, hence the explicit
        // normalize for it below.
        const glm::vec3 axis(1, -2, 0.5f);
        Mat4::createRotation(Vec3(axis.x, axis.y, axis.z), a, &r);
        expectSameMatrix(r, glm::rotate(glm::mat4(1.0f), a, axis));

        // Quaternion form: both libraries build the quaternion from axis and angle.
        Quaternion q(Vec3(axis.x, axis.y, axis.z), a);
        const glm::quat gq = glm::angleAxis(a, glm::normalize(axis));
        expectSameRotation(q, gq);
        Mat4::createRotation(q, &r);
        expectSameMatrix(r, glm::mat4_cast(gq));
    }
}

TEST_F(MatrixSamples, InPlaceFactorsApplyOnTheRight)
{
    // A general base matrix is needed: starting from the identity, multiplying on the left or on
    // the right would give the same result and hide a wrong order.
    const Mat4 base = samples[2];
    const glm::mat4 g = toGlm(base);

    Mat4 m(base);
    m.translate(3, -4, 5);
    expectSameMatrix(m, glm::translate(g, glm::vec3(3, -4, 5)));
    m = base;
    m.translate(Vec3(0.5f, 0, -2));
    expectSameMatrix(m, glm::translate(g, glm::vec3(0.5f, 0, -2)));

    m = base;
    m.scale(Vec3(2, 3, 0.5f));
    expectSameMatrix(m, glm::scale(g, glm::vec3(2, 3, 0.5f)));
    m = base;
    m.scale(1.5f);
    expectSameMatrix(m, glm::scale(g, glm::vec3(1.5f)));

    m = base;
    m.rotateZ(0.7f);
    expectSameMatrix(m, glm::rotate(g, 0.7f, glm::vec3(0, 0, 1)));
    m = base;
    m.rotateX(-0.4f);
    expectSameMatrix(m, glm::rotate(g, -0.4f, glm::vec3(1, 0, 0)));

    const glm::quat gq = glm::angleAxis(1.1f, glm::normalize(glm::vec3(0.2f, 1, -0.3f)));
    m = base;
    m.rotate(Quaternion(gq.x, gq.y, gq.z, gq.w));
    expectSameMatrix(m, g * glm::mat4_cast(gq));

    // A translation applied in place acts before the existing transform on a point.
    Mat4 s;
    Mat4::createScale(2, 2, 2, &s);
    s.translate(1, 0, 0);
    Vec3 p(0, 0, 0);
    // The origin is first moved to (1, 0, 0) and then doubled to (2, 0, 0). With the factors the
    // other way round it would end at (1, 0, 0).
    s.transformPoint(&p);
    EXPECT_EQ(p, Vec3(2, 0, 0));
}

TEST_F(MatrixSamples, TransformVectorMatchesReference)
{
    const Mat4& m = samples[3];
    const glm::mat4 g = toGlm(m);
    const glm::vec4 v(1.5f, -2, 0.25f, 1);

    Vec3 point;
    // With w = 1 the translation column is added in full, as a position needs.
    m.transformVector(v.x, v.y, v.z, 1.0f, &point);
    const glm::vec4 gp = g * glm::vec4(v.x, v.y, v.z, 1.0f);
    EXPECT_NEAR(point.x, gp.x, kMathTol);
    EXPECT_NEAR(point.y, gp.y, kMathTol);
    EXPECT_NEAR(point.z, gp.z, kMathTol);

    Vec3 dir(v.x, v.y, v.z);
    // A direction leaves the translation out, so only the upper 3x3 part acts on it. The result
    // replaces the argument.
    m.transformVector(&dir); // w = 0
    const glm::vec4 gd = g * glm::vec4(v.x, v.y, v.z, 0.0f);
    EXPECT_NEAR(dir.x, gd.x, kMathTol);
    EXPECT_NEAR(dir.y, gd.y, kMathTol);
    EXPECT_NEAR(dir.z, gd.z, kMathTol);

    Vec4 h(3, 1, -1, 0.5f);
    Vec4 out;
    // The given w is used as it is: 0.5 adds half the translation, and out.w comes from the bottom
    // row without a division afterwards.
    m.transformVector(h, &out);
    const glm::vec4 gh = g * glm::vec4(3, 1, -1, 0.5f);
    EXPECT_NEAR(out.x, gh.x, kMathTol);
    EXPECT_NEAR(out.y, gh.y, kMathTol);
    EXPECT_NEAR(out.z, gh.z, kMathTol);
    EXPECT_NEAR(out.w, gh.w, kMathTol);
    m.transformVector(&h); // in place reads all four before writing
    EXPECT_EQ(h, out);
    EXPECT_EQ(m * Vec4(3, 1, -1, 0.5f), out);
    // Multiplying by a Vec3 treats it as a direction, so the result equals dir and not point. To
    // transform a position, use transformPoint or pass w = 1.
    EXPECT_EQ(m * Vec3(v.x, v.y, v.z), dir);

    Vec3 raw;
    MathUtil::transformVec4(m.m, v.x, v.y, v.z, 1.0f, &raw);
    EXPECT_EQ(raw, point);
}

TEST(Mat4Decompose, RecoversScaleRotationTranslation)
{
    const glm::quat rot = glm::angleAxis(0.9f, glm::normalize(glm::vec3(1, 2, 3)));
    struct Case
    {
        glm::vec3 scale;
        glm::quat rotation;
    };
    // For a rotation matrix, the trace plus 1 equals 4*w*w, which nears 0 at a half turn and is
    // then too small to divide by. The rotation has to be read from the largest diagonal element
    // instead, and the last three rows make that x, z and y in turn.
    const Case cases[] = {
        {{2, 3, 4}, rot},
        {{1, 1, 1}, glm::angleAxis(3.1f, glm::vec3(0, 1, 0))},        // near 180 degrees: trace below epsilon
        {{0.5f, 2, 1}, glm::angleAxis(3.14159f, glm::vec3(1, 0, 0))}, // x-dominant branch
        {{1, 2, 3}, glm::angleAxis(3.14159f, glm::vec3(0, 0, 1))},    // z-dominant branch
        {{1, 1, 1}, glm::angleAxis(3.14159f, glm::vec3(0, 1, 0))},    // y-dominant branch
    };
    for (const Case& c : cases) {
        // Scale acts first, then rotation, then translation. The lengths of the first three
        // columns are then the scales, and the fourth column is the translation.
        const glm::mat4 g = glm::translate(glm::mat4(1.0f), glm::vec3(7, -8, 9)) * glm::mat4_cast(c.rotation) *
                            glm::scale(glm::mat4(1.0f), c.scale);
        const Mat4 m(glm::value_ptr(g));
        Vec3 s, t;
        Quaternion q;
        ASSERT_TRUE(m.decompose(&s, &q, &t));
        EXPECT_NEAR(s.x, c.scale.x, kMathTol);
        EXPECT_NEAR(s.y, c.scale.y, kMathTol);
        EXPECT_NEAR(s.z, c.scale.z, kMathTol);
        // Compared exactly, because the translation is only read out of the matrix.
        EXPECT_EQ(t, Vec3(7, -8, 9));
        // The tolerance is wider because near a half turn the small components come from
        // differences of almost equal numbers, which lose digits.
        expectSameRotation(q, c.rotation, 2e-3f);

        Quaternion only;
        ASSERT_TRUE(m.getRotation(&only));
        // getRotation and createFromRotationMatrix must agree with decompose exactly, not just as
        // equivalent rotations with opposite signs.
        EXPECT_EQ(only, q);
        Quaternion fromMatrix;
        Quaternion::createFromRotationMatrix(m, &fromMatrix);
        EXPECT_EQ(fromMatrix, q);
    }
}

TEST(Mat4Decompose, MirroredAndDegenerateAxes)
{
    // Mirrored Z: negative z scale, proper rotation.
    const glm::quat rot = glm::angleAxis(0.5f, glm::vec3(0, 0, 1));
    const glm::mat4 g = glm::mat4_cast(rot) * glm::scale(glm::mat4(1.0f), glm::vec3(2, 2, -3));
    const Mat4 mirrored(glm::value_ptr(g));
    Vec3 s;
    Quaternion q;
    // The scales 2, 2 and -3 give determinant -12. A rotation has determinant +1 and column
    // lengths are never negative, so the minus sign has to be put on one of the scales. Here z
    // takes it, and the rotation stays proper.
    ASSERT_TRUE(mirrored.decompose(&s, &q, nullptr));
    EXPECT_NEAR(s.x, 2, kMathTol);
    EXPECT_NEAR(s.y, 2, kMathTol);
    EXPECT_NEAR(s.z, -3, kMathTol);
    expectSameRotation(q, rot);

    // Zero X axis: scale and translation written, rotation refused.
    Mat4 flat;
    // set takes rows, so the zeros that open the first three rows form the X axis, and 5, 6, 7 at
    // the row ends are the translation.
    flat.set(0, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1);
    Vec3 fs(9, 9, 9), ft;
    // Distinct start values show whether a refused rotation overwrites its output.
    Quaternion fq(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_FALSE(flat.decompose(&fs, &fq, &ft));
    EXPECT_EQ(fs, Vec3(0, 1, 1));
    EXPECT_EQ(ft, Vec3(5, 6, 7));
    EXPECT_EQ(fq, Quaternion(0.1f, 0.2f, 0.3f, 0.4f));

    // Only the cheap parts asked for.
    Vec3 onlyScale;
    // Only the rotation needs to divide by the axis lengths. Without that output the same matrix
    // succeeds, and any output may be null.
    EXPECT_TRUE(flat.decompose(&onlyScale, nullptr, nullptr));
    EXPECT_TRUE(flat.decompose(nullptr, nullptr, nullptr));
}

TEST(QuaternionOps, MultiplyNormalizeInverseMatchReference)
{
    const glm::quat a = glm::angleAxis(0.8f, glm::normalize(glm::vec3(1, 0.5f, -0.2f)));
    const glm::quat b = glm::angleAxis(-2.1f, glm::normalize(glm::vec3(-0.3f, 1, 2)));
    const Quaternion qa(a.x, a.y, a.z, a.w);
    const Quaternion qb(b.x, b.y, b.z, b.w);

    Quaternion product;
    Quaternion::multiply(qa, qb, &product);
    expectSameRotation(product, a * b);
    expectSameRotation(qa * qb, a * b);

    // Composition agrees with the matrices.
    Mat4 ma, mb, mp;
    Mat4::createRotation(qa, &ma);
    Mat4::createRotation(qb, &mb);
    Mat4::createRotation(product, &mp);
    // The product has to act like ma * mb: qb turns the vector first, then qa.
    expectSameMatrix(mp, toGlm(ma) * toGlm(mb));

    Quaternion big(2, 4, -4, 1);
    big.normalize();
    // glm's constructor takes w first, so this is the same quaternion as Quaternion(2, 4, -4, 1).
    const glm::quat gbig = glm::normalize(glm::quat(1, 2, 4, -4));
    expectSameRotation(big, gbig);

    Quaternion inv = qa.getInversed();
    expectSameRotation(inv, glm::inverse(a));
    // The inverse is the conjugate over the squared length: -2 / 4 = -0.5. A unit quaternion would
    // not show a missing division, since its squared length is 1.
    Quaternion scaledInv(0, 0, 2, 0);
    ASSERT_TRUE(scaledInv.inverse());
    EXPECT_FLOAT_EQ(scaledInv.z, -0.5f);

    // Rotating a vector matches the matrix.
    const Vec3 v(1, 2, 3);
    const Vec3 rv = qa * v;
    const glm::vec3 grv = a * glm::vec3(1, 2, 3);
    EXPECT_NEAR(rv.x, grv.x, kMathTol);
    EXPECT_NEAR(rv.y, grv.y, kMathTol);
    EXPECT_NEAR(rv.z, grv.z, kMathTol);

    Vec3 axis;
    const float angle = qa.toAxisAngle(&axis);
    EXPECT_NEAR(angle, 0.8f, kMathTol);
    // Two unit vectors have a dot product of 1 only when they point the same way, so an axis
    // returned with the opposite sign would fail.
    EXPECT_NEAR(axis.dot(Vec3(1, 0.5f, -0.2f).getNormalized()), 1.0f, kMathTol);
}

TEST(QuaternionOps, IdentityZeroAndNormalizeGuards)
{
    EXPECT_EQ(Quaternion(), Quaternion(0, 0, 0, 1));
    EXPECT_EQ(Quaternion::identity(), Quaternion(0, 0, 0, 1));
    // identity() returns a reference to one shared object, not a fresh one per call.
    EXPECT_EQ(&Quaternion::identity(), &Quaternion::identity());
    EXPECT_TRUE(Quaternion(0, 0, 0, 0).isZero());
    // isZero compares exactly, with no tolerance, unlike normalize, which skips small lengths.
    EXPECT_FALSE(Quaternion(0, 0, 0, 1e-30f).isZero());

    Quaternion tiny(1e-7f, 0, 0, 0); // norm below 1e-6: left alone
    tiny.normalize();
    EXPECT_EQ(tiny, Quaternion(1e-7f, 0, 0, 0));

    Quaternion zero(0, 0, 0, 0);
    // A zero quaternion would need a division by 0, so inverse() refuses and leaves it unchanged.
    EXPECT_FALSE(zero.inverse());
    EXPECT_TRUE(zero.isZero());
}

TEST(QuaternionSlerp, AgreesWithReference)
{
    const Quaternion id;
    const glm::quat z90 = glm::angleAxis(MATH_PIOVER2, glm::vec3(0, 0, 1));
    const Quaternion qz90(z90.x, z90.y, z90.z, z90.w);

    Quaternion half;
    Quaternion::slerp(id, qz90, 0.5f, &half);
    const glm::quat z45 = glm::angleAxis(MATH_PIOVER2 / 2, glm::vec3(0, 0, 1));
    expectSameRotation(half, z45, 1e-3f);

    const glm::quat a = glm::angleAxis(0.4f, glm::normalize(glm::vec3(1, 2, 0.5f)));
    const glm::quat far = glm::angleAxis(2.5f, glm::normalize(glm::vec3(-1, 0.3f, 1)));
    // The last pair holds -far, the same rotation as far with the opposite sign. Its dot product
    // with a is about -0.31, so slerp has to flip one end to take the short way.
    const glm::quat pairs[][2] = {{glm::quat(1, 0, 0, 0), z90}, {a, far}, {far, a}, {a, -far}};
    for (const auto& p : pairs) {
        const Quaternion q1(p[0].x, p[0].y, p[0].z, p[0].w);
        const Quaternion q2(p[1].x, p[1].y, p[1].z, p[1].w);
        for (float t : {0.1f, 0.25f, 0.5f, 0.7f, 0.9f}) {
            Quaternion r;
            Quaternion::slerp(q1, q2, t, &r);
            // glm::slerp does not take the short way; mix() of the hemisphere-corrected end does.
            glm::quat end = p[1];
            if (glm::dot(p[0], end) < 0) end = -end;
            // The approximation stays within about 1e-5 of the exact curve.
            expectSameRotation(r, glm::slerp(p[0], end, t), 1e-4f);
            // Approximated weights do not guarantee unit length by themselves, so the length is
            // checked apart from the direction.
            const float norm = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
            EXPECT_NEAR(norm, 1.0f, 1e-4f) << "t " << t;
        }
    }

    Quaternion r;
    // The ends must come back exactly, not just closely. Two equal inputs must as well: the angle
    // between them is 0, where the textbook formula divides by sin 0.
    Quaternion::slerp(id, qz90, 0.0f, &r);
    EXPECT_EQ(r, id);
    Quaternion::slerp(id, qz90, 1.0f, &r);
    EXPECT_EQ(r, qz90);
    Quaternion::slerp(qz90, qz90, 0.3f, &r);
    EXPECT_EQ(r, qz90);
}

TEST(Vec2Ops, NormalizeEqualsAndArithmetic)
{
    Vec2 zero;
    zero.normalize();
    EXPECT_EQ(zero, Vec2(0, 0));

    // Length exactly 1 comes back bit for bit.
    const Vec2 unit(0.6f, 0.8f);
    // Computed at run time, in single precision, as the vector computes it.
    volatile float x = unit.x, y = unit.y;
    // A precondition of the next check: if the squares did not sum to exactly 1 in float, the
    // bit-for-bit comparison would be testing the wrong case. The volatile reads keep the compiler
    // from working it out beforehand.
    ASSERT_EQ(x * x + y * y, 1.0f);
    const Vec2 n = unit.getNormalized();
    EXPECT_EQ(0, std::memcmp(&n, &unit, sizeof(Vec2)));

    Vec2 v(3, 4);
    v.normalize();
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.y, 0.8f);
    // The square of 1e-38 is far below the smallest float and becomes 0, so there is no length to
    // divide by and the vector stays as it is.
    Vec2 tiny(1e-38f, 0);
    tiny.normalize();
    EXPECT_EQ(tiny, Vec2(1e-38f, 0));

    // Each component must differ by less than FLT_EPSILON, about 1.19e-7: 1e-8 passes, 2e-7 fails,
    // and a difference of exactly that amount fails too.
    EXPECT_TRUE(Vec2(0, 0).equals(Vec2(1e-8f, 0)));
    EXPECT_FALSE(Vec2(0, 0).equals(Vec2(2e-7f, 0)));
    EXPECT_FALSE(Vec2(0, 0).equals(Vec2(0, FLT_EPSILON))); // strict

    Vec2 a(1, 2);
    a.add(Vec2(3, 4));
    EXPECT_EQ(a, Vec2(4, 6));
    a.subtract(Vec2(1, 1));
    EXPECT_EQ(a, Vec2(3, 5));
    a.scale(2);
    EXPECT_EQ(a, Vec2(6, 10));
    a.negate();
    EXPECT_EQ(a, Vec2(-6, -10));
    EXPECT_EQ(Vec2::dot(Vec2(1, 2), Vec2(3, 4)), 11.0f);
    EXPECT_EQ(Vec2(3, 4).length(), 5.0f);
    // The offsets are 3 and 4, so the distance comes out as exactly 5.
    EXPECT_EQ(Vec2(1, 1).getDistance(Vec2(4, 5)), 5.0f);
    EXPECT_EQ(Vec2(0, 0).getMidpoint(Vec2(2, 4)), Vec2(1, 2));
    EXPECT_EQ(Vec2(1, 2) + Vec2(3, 4) * 2.0f - Vec2(1, 1), Vec2(6, 9));
}

TEST(Vec2Ops, RotateAroundMatchesReference)
{
    const Vec2 pivot(2, -1);
    for (float angle : {0.0f, 0.5f, MATH_PIOVER2, -2.0f}) {
        const Vec2 p(5, 3);
        const Vec2 r = p.rotateAround(pivot, angle);
        // Reads from right to left: move the pivot to the origin, turn, and move it back.
        const glm::mat4 g = glm::translate(glm::mat4(1.0f), glm::vec3(2, -1, 0)) *
                            glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0, 0, 1)) *
                            glm::translate(glm::mat4(1.0f), glm::vec3(-2, 1, 0));
        const glm::vec4 gr = g * glm::vec4(5, 3, 0, 1);
        EXPECT_NEAR(r.x, gr.x, kMathTol);
        EXPECT_NEAR(r.y, gr.y, kMathTol);
    }
    // Counter-clockwise for positive angles.
    const Vec2 up = Vec2(1, 0).rotateAround(Vec2::ZERO, MATH_PIOVER2);
    EXPECT_NEAR(up.x, 0, 1e-6f);
    EXPECT_NEAR(up.y, 1, 1e-6f);
}

TEST(Vec2Ops, IntersectLines)
{
    float s = -1, t = -1;
    // The lines cross at (1, 0), halfway along both: s counts from the first point towards the
    // second, t from the third towards the fourth.
    ASSERT_TRUE(Vec2::intersectLines(Vec2(0, 0), Vec2(2, 0), Vec2(1, -1), Vec2(1, 1), &s, &t));
    EXPECT_FLOAT_EQ(s, 0.5f);
    EXPECT_FLOAT_EQ(t, 0.5f);

    // Lines meet outside the segments: s and t tell the caller.
    ASSERT_TRUE(Vec2::intersectLines(Vec2(0, 0), Vec2(1, 1), Vec2(4, 0), Vec2(3, 1), &s, &t));
    // Both parameters reach (2, 2): 2 * (1, 1) on the first line and (4, 0) + 2 * (-1, 1) on the
    // second. Values above 1 lie beyond the end points, which is why isSegmentIntersect says no
    // although the lines do meet.
    EXPECT_FLOAT_EQ(s, 2.0f);
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_FALSE(Vec2::isSegmentIntersect(Vec2(0, 0), Vec2(1, 1), Vec2(4, 0), Vec2(3, 1)));
    EXPECT_TRUE(Vec2::isSegmentIntersect(Vec2(0, 0), Vec2(2, 0), Vec2(1, -1), Vec2(1, 1)));
    EXPECT_EQ(Vec2::getIntersectPoint(Vec2(0, 0), Vec2(2, 0), Vec2(1, -1), Vec2(1, 1)), Vec2(1, 0));

    struct NoHit
    {
        Vec2 a, b, c, d;
    };
    // Coincident lines share every point, so no single s and t exists and they count as a miss
    // like parallel ones. Two equal points give no direction, hence no line.
    const NoHit misses[] = {
        {{0, 0}, {1, 1}, {0, 1}, {1, 2}}, // parallel
        {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, // coincident
        {{1, 1}, {1, 1}, {0, 0}, {1, 0}}, // A equals B
        {{0, 0}, {1, 0}, {2, 3}, {2, 3}}, // C equals D
    };
    for (const NoHit& m : misses) {
        // Arbitrary start values prove that a miss writes neither output, so callers may keep
        // earlier results in them.
        float ms = 42, mt = 43;
        EXPECT_FALSE(Vec2::intersectLines(m.a, m.b, m.c, m.d, &ms, &mt));
        EXPECT_EQ(ms, 42);
        EXPECT_EQ(mt, 43);
    }
    EXPECT_TRUE(Vec2::intersectLines(Vec2(0, 0), Vec2(2, 0), Vec2(1, -1), Vec2(1, 1))); // outputs optional
}

TEST(Vec3Ops, CrossNormalizeMatchReference)
{
    const Vec3 a(1, 2, 3), b(-4, 0.5f, 2);
    Vec3 c;
    Vec3::cross(a, b, &c);
    const glm::vec3 gc = glm::cross(glm::vec3(1, 2, 3), glm::vec3(-4, 0.5f, 2));
    EXPECT_EQ(c, Vec3(gc.x, gc.y, gc.z));
    Vec3 inPlace(a);
    // Each component of a cross product needs the old values of the other two, so the in-place
    // form must not write x before y and z are worked out.
    inPlace.cross(b);
    EXPECT_EQ(inPlace, c);
    float raw[3];
    // The raw function reads three floats from each address, which relies on x, y and z lying next
    // to each other in Vec3.
    MathUtil::crossVec3(&a.x, &b.x, raw);
    EXPECT_EQ(Vec3(raw), c);

    Vec3 n(a);
    n.normalize();
    const glm::vec3 gn = glm::normalize(glm::vec3(1, 2, 3));
    EXPECT_NEAR(n.x, gn.x, 1e-6f);
    EXPECT_NEAR(n.y, gn.y, 1e-6f);
    EXPECT_NEAR(n.z, gn.z, 1e-6f);
    EXPECT_NEAR(a.length(), glm::length(glm::vec3(1, 2, 3)), 1e-6f);
    EXPECT_EQ(Vec3::dot(a, b), glm::dot(glm::vec3(1, 2, 3), glm::vec3(-4, 0.5f, 2)));

    Vec3 zero;
    zero.normalize();
    // A zero vector has no direction; normalising leaves it at zero rather than dividing by 0 and
    // filling it with NaN.
    EXPECT_EQ(zero, Vec3::ZERO);
    const Vec3 unit(0, 0, 1);
    EXPECT_EQ(unit.getNormalized(), unit);

    Vec3 d;
    Vec3::subtract(a, b, &d);
    EXPECT_EQ(d, Vec3(5, 1.5f, 1));
    Vec3 e(a);
    e.add(b);
    e.scale(2);
    e.negate();
    // The steps build on each other: the sum is (-3, 2.5, 5), doubled (-6, 5, 10), and negated (6,
    // -5, -10).
    EXPECT_EQ(e, Vec3(6, -5, -10));
}

} // namespace
