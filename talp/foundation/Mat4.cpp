/*
 * Builds, combines and takes apart 4x4 float transforms stored column by column, with the axes in
 * the first three columns and the translation in m[12] to m[14]. The static create functions fill
 * a matrix from scratch. The rotate, scale and translate methods put the new transform on the
 * right of the current one, so a vector meets the new transform first. In-place forms pass this as
 * the destination, so the MathUtil routines they use must accept an output that is also an input.
 * Scale, rotation and translation are read back through decompose.
 */
#include "talp/foundation/Mat4.h"

#include <cstring>

#include "talp/foundation/MathUtil.h"
#include "talp/foundation/Quaternion.h"

namespace talp {

const Mat4 Mat4::ZERO(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
const Mat4 Mat4::IDENTITY(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                          1.0f);

// mat must point to 16 floats, already in column order.
Mat4::Mat4(const float* mat)
{
    set(mat);
}

void Mat4::createLookAt(const Vec3& eyePosition, const Vec3& targetPosition, const Vec3& up, Mat4* dst)
{
    createLookAt(eyePosition.x, eyePosition.y, eyePosition.z, targetPosition.x, targetPosition.y, targetPosition.z,
                 up.x, up.y, up.z, dst);
}

// Builds a view matrix, which takes world positions into the eye's space. With the eye at (0, 0,
// 5), the target at the origin and up (0, 1, 0), the axes are the world's own and m[14] is -5, so
// the target lands 5 units down the negative z axis. The eye must differ from the target, and up
// must not be parallel to the line between them, or there is no axis to build from.
void Mat4::createLookAt(float eyePositionX, float eyePositionY, float eyePositionZ, float targetPositionX,
                        float targetPositionY, float targetPositionZ, float upX, float upY, float upZ, Mat4* dst)
{
    const Vec3 eye(eyePositionX, eyePositionY, eyePositionZ);
    const Vec3 target(targetPositionX, targetPositionY, targetPositionZ);
    Vec3 up(upX, upY, upZ);
    up.normalize();

    Vec3 zaxis;
    // Points from the target back to the eye, so the view looks along negative z.
    Vec3::subtract(eye, target, &zaxis);
    zaxis.normalize();

    Vec3 xaxis;
    // up need not be at right angles to the view direction: this gives a side axis perpendicular
    // to both, and the second cross product then derives the true up.
    Vec3::cross(up, zaxis, &xaxis);
    xaxis.normalize();

    Vec3 yaxis;
    Vec3::cross(zaxis, xaxis, &yaxis);
    yaxis.normalize();

    float* m = dst->m;
    // The axes go in as rows, not columns. For perpendicular unit axes the transpose is the
    // inverse, and a view matrix is the inverse of the eye's own placement.
    m[0] = xaxis.x;
    m[1] = yaxis.x;
    m[2] = zaxis.x;
    m[3] = 0.0f;
    m[4] = xaxis.y;
    m[5] = yaxis.y;
    m[6] = zaxis.y;
    m[7] = 0.0f;
    m[8] = xaxis.z;
    m[9] = yaxis.z;
    m[10] = zaxis.z;
    m[11] = 0.0f;
    // Cancels the eye's position along each axis, so the eye itself maps to the origin.
    m[12] = -Vec3::dot(xaxis, eye);
    m[13] = -Vec3::dot(yaxis, eye);
    m[14] = -Vec3::dot(zaxis, eye);
    m[15] = 1.0f;
}

// fieldOfView is the full vertical angle in degrees, and aspectRatio is width over height. The
// planes are positive distances along negative z and must differ.
void Mat4::createPerspective(float fieldOfView, float aspectRatio, float zNearPlane, float zFarPlane, Mat4* dst)
{
    const float fn = 1.0f / (zFarPlane - zNearPlane);
    // Degrees to radians, then halved: 60 degrees gives about 0.5236, whose tangent 0.577 makes
    // factor about 1.732.
    const float theta = fieldOfView * 0.017453292f * 0.5f;
    // tan is undefined at multiples of pi/2: keep dst as it was.
    if (std::fabs(std::fmod(theta, 1.5707964f)) < MATH_EPSILON) return;
    // The test above also turns away an angle of 0, for which the division below would have a zero
    // divisor.
    const float divisor = std::tan(theta);
    const float factor = 1.0f / divisor;

    std::memset(dst->m, 0, sizeof(dst->m));
    dst->m[0] = (1.0f / aspectRatio) * factor;
    dst->m[5] = factor;
    // Together with m[14] this maps the near plane to -1 and the far plane to 1 after the division
    // by w. For near 1 and far 3 the cells are -2 and -3: z = -1 gives -1 over w = 1, and z = -3
    // gives 3 over w = 3.
    dst->m[10] = (-(zFarPlane + zNearPlane)) * fn;
    // Copies -z into w, so the later division shrinks distant points. m[15] has to stay 0 for
    // this.
    dst->m[11] = -1.0f;
    dst->m[14] = -2.0f * zFarPlane * zNearPlane * fn;
}

void Mat4::createOrthographic(float width, float height, float zNearPlane, float zFarPlane, Mat4* dst)
{
    const float halfWidth = width / 2.0f;
    const float halfHeight = height / 2.0f;
    createOrthographicOffCenter(-halfWidth, halfWidth, -halfHeight, halfHeight, zNearPlane, zFarPlane, dst);
}

// Maps the box to -1..1 on each axis, without perspective. For left 0 and right 800, m[0] is
// 0.0025 and m[12] is -1, so x = 0 gives -1 and x = 800 gives 1. The two bounds of each axis must
// differ, as each pair is a divisor.
void Mat4::createOrthographicOffCenter(float left, float right, float bottom, float top, float zNearPlane,
                                       float zFarPlane, Mat4* dst)
{
    std::memset(dst->m, 0, sizeof(dst->m));
    dst->m[0] = 2.0f / (right - left);
    dst->m[5] = 2.0f / (top - bottom);
    // The planes are distances along negative z, hence the reversed difference: z = -zNearPlane
    // comes out as -1 and z = -zFarPlane as 1.
    dst->m[10] = 2.0f / (zNearPlane - zFarPlane);
    dst->m[12] = (left + right) / (left - right);
    dst->m[13] = (bottom + top) / (bottom - top);
    dst->m[14] = (zNearPlane + zFarPlane) / (zNearPlane - zFarPlane);
    dst->m[15] = 1.0f;
}

void Mat4::createScale(const Vec3& scale, Mat4* dst)
{
    createScale(scale.x, scale.y, scale.z, dst);
}

void Mat4::createScale(float xScale, float yScale, float zScale, Mat4* dst)
{
    *dst = IDENTITY;
    dst->m[0] = xScale;
    dst->m[5] = yScale;
    dst->m[10] = zScale;
}

// q must have unit length; it isn't normalized here, and another length would mix scaling into the
// result. For q = (0, 0, 0.7071, 0.7071), zz2 and wz2 are both 1, so the first column becomes (0,
// 1, 0): a quarter turn from x to y.
void Mat4::createRotation(const Quaternion& q, Mat4* dst)
{
    const float x2 = q.x + q.x;
    const float y2 = q.y + q.y;
    const float z2 = q.z + q.z;

    const float xx2 = q.x * x2;
    const float yy2 = q.y * y2;
    const float zz2 = q.z * z2;
    const float xy2 = q.x * y2;
    const float xz2 = q.x * z2;
    const float yz2 = q.y * z2;
    const float wx2 = q.w * x2;
    const float wy2 = q.w * y2;
    const float wz2 = q.w * z2;

    float* m = dst->m;
    m[0] = 1.0f - yy2 - zz2;
    m[1] = xy2 + wz2;
    m[2] = xz2 - wy2;
    m[3] = 0.0f;

    m[4] = xy2 - wz2;
    m[5] = 1.0f - xx2 - zz2;
    m[6] = yz2 + wx2;
    m[7] = 0.0f;

    m[8] = xz2 + wy2;
    m[9] = yz2 - wx2;
    m[10] = 1.0f - xx2 - yy2;
    m[11] = 0.0f;

    m[12] = 0.0f;
    m[13] = 0.0f;
    m[14] = 0.0f;
    m[15] = 1.0f;
}

// angle is in radians. The axis may have any length but zero, as a copy is normalized first.
void Mat4::createRotation(const Vec3& axis, float angle, Mat4* dst)
{
    Vec3 n(axis);
    n.normalize();

    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Weights the part along the axis, which the turn leaves alone. For axis (0, 0, 1) the cells
    // reduce to those of createRotationZ.
    const float t = 1.0f - c;

    float* m = dst->m;
    m[0] = c + t * n.x * n.x;
    m[1] = t * n.x * n.y + s * n.z;
    m[2] = t * n.x * n.z - s * n.y;
    m[3] = 0.0f;
    m[4] = t * n.x * n.y - s * n.z;
    m[5] = c + t * n.y * n.y;
    m[6] = t * n.y * n.z + s * n.x;
    m[7] = 0.0f;
    m[8] = t * n.x * n.z + s * n.y;
    m[9] = t * n.y * n.z - s * n.x;
    m[10] = c + t * n.z * n.z;
    m[11] = 0.0f;
    m[12] = 0.0f;
    m[13] = 0.0f;
    m[14] = 0.0f;
    m[15] = 1.0f;
}

// A positive angle turns y towards z.
void Mat4::createRotationX(float angle, Mat4* dst)
{
    *dst = IDENTITY;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    dst->m[5] = c;
    dst->m[6] = s;
    dst->m[9] = -s;
    dst->m[10] = c;
}

// A positive angle turns z towards x, which is why the minus sign sits in the first column here
// and not in the later one as for the other two axes.
void Mat4::createRotationY(float angle, Mat4* dst)
{
    *dst = IDENTITY;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    dst->m[0] = c;
    dst->m[2] = -s;
    dst->m[8] = s;
    dst->m[10] = c;
}

// A positive angle turns x towards y.
void Mat4::createRotationZ(float angle, Mat4* dst)
{
    *dst = IDENTITY;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    dst->m[0] = c;
    dst->m[1] = s;
    dst->m[4] = -s;
    dst->m[5] = c;
}

void Mat4::createTranslation(const Vec3& translation, Mat4* dst)
{
    createTranslation(translation.x, translation.y, translation.z, dst);
}

void Mat4::createTranslation(float xTranslation, float yTranslation, float zTranslation, Mat4* dst)
{
    *dst = IDENTITY;
    dst->m[12] = xTranslation;
    dst->m[13] = yTranslation;
    dst->m[14] = zTranslation;
}

void Mat4::add(float scalar)
{
    add(scalar, this);
}

void Mat4::add(float scalar, Mat4* dst) const
{
    MathUtil::addMatrix(m, scalar, dst->m);
}

void Mat4::add(const Mat4& mat)
{
    add(*this, mat, this);
}

void Mat4::add(const Mat4& m1, const Mat4& m2, Mat4* dst)
{
    MathUtil::addMatrix(m1.m, m2.m, dst->m);
}

// Any of the outputs may be null. Translation and scale are written before the only failure, which
// is a requested rotation with an axis too short to divide by; rotation is then left untouched.
// The result assumes perpendicular axes, as shear has no output of its own.
bool Mat4::decompose(Vec3* scale, Quaternion* rotation, Vec3* translation) const
{
    if (translation) {
        translation->x = m[12];
        translation->y = m[13];
        translation->z = m[14];
    }
    if (scale == nullptr && rotation == nullptr) return true;

    Vec3 xaxis(m[0], m[1], m[2]);
    Vec3 yaxis(m[4], m[5], m[6]);
    Vec3 zaxis(m[8], m[9], m[10]);
    // Each column is a rotated axis times its scale, so its length is the scale. A length can't
    // show a sign, which is why the determinant is consulted below.
    const float scaleX = xaxis.length();
    const float scaleY = yaxis.length();
    float scaleZ = zaxis.length();

    // A mirrored matrix keeps a proper rotation and shows the flip in z.
    if (determinant() < 0) scaleZ = -scaleZ;

    if (scale) {
        scale->x = scaleX;
        scale->y = scaleY;
        scale->z = scaleZ;
    }
    if (rotation == nullptr) return true;

    if (scaleX < MATH_TOLERANCE || scaleY < MATH_TOLERANCE || std::fabs(scaleZ) < MATH_TOLERANCE) return false;

    xaxis.scale(1.0f / scaleX);
    yaxis.scale(1.0f / scaleY);
    // Dividing by the signed scale flips z for a mirrored matrix and leaves a proper rotation. A
    // scale of (-2, 3, 4) comes back as (2, 3, -4) with a half turn about y.
    zaxis.scale(1.0f / scaleZ);

    // For a pure rotation this sum is 4 * w * w. The identity gives 4, so s is 0.25 and w is 1.
    const float trace = xaxis.x + yaxis.y + zaxis.z + 1.0f;
    if (trace > MATH_EPSILON) {
        const float s = 0.5f / std::sqrt(trace);
        rotation->w = 0.25f / s;
        rotation->x = (yaxis.z - zaxis.y) * s;
        rotation->y = (zaxis.x - xaxis.z) * s;
        rotation->z = (xaxis.y - yaxis.x) * s;
    } else if (xaxis.x > yaxis.y && xaxis.x > zaxis.z) {
        // w is close to zero from here on, meaning about a half turn, and dividing by it would be
        // unstable. The largest diagonal cell picks the largest of x, y and z to divide by
        // instead. A half turn about x gives a root of 2, s = 0.25 and x = 1.
        const float s = 0.5f / std::sqrt(1.0f + xaxis.x - yaxis.y - zaxis.z);
        rotation->w = (yaxis.z - zaxis.y) * s;
        rotation->x = 0.25f / s;
        rotation->y = (yaxis.x + xaxis.y) * s;
        rotation->z = (zaxis.x + xaxis.z) * s;
    } else if (yaxis.y > zaxis.z) {
        const float s = 0.5f / std::sqrt(1.0f + yaxis.y - xaxis.x - zaxis.z);
        rotation->w = (zaxis.x - xaxis.z) * s;
        rotation->x = (yaxis.x + xaxis.y) * s;
        rotation->y = 0.25f / s;
        rotation->z = (zaxis.y + yaxis.z) * s;
    } else {
        const float s = 0.5f / std::sqrt(1.0f + zaxis.z - xaxis.x - yaxis.y);
        rotation->w = (xaxis.y - yaxis.x) * s;
        rotation->x = (zaxis.x + xaxis.z) * s;
        rotation->y = (zaxis.y + yaxis.z) * s;
        rotation->z = 0.25f / s;
    }
    return true;
}

float Mat4::determinant() const
{
    // The a terms are the 2x2 determinants of the first two columns, the b terms those of the last
    // two; the sum pairs each with its complement. For a scale of (-2, 3, 4) only a0 = -6 and b5 =
    // 4 count, giving -24.
    const float a0 = m[0] * m[5] - m[1] * m[4];
    const float a1 = m[0] * m[6] - m[2] * m[4];
    const float a2 = m[0] * m[7] - m[3] * m[4];
    const float a3 = m[1] * m[6] - m[2] * m[5];
    const float a4 = m[1] * m[7] - m[3] * m[5];
    const float a5 = m[2] * m[7] - m[3] * m[6];
    const float b0 = m[8] * m[13] - m[9] * m[12];
    const float b1 = m[8] * m[14] - m[10] * m[12];
    const float b2 = m[8] * m[15] - m[11] * m[12];
    const float b3 = m[9] * m[14] - m[10] * m[13];
    const float b4 = m[9] * m[15] - m[11] * m[13];
    const float b5 = m[10] * m[15] - m[11] * m[14];
    return a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0;
}

// The result can be ignored because decompose fails only when a rotation is asked for. z is
// negative for a mirrored matrix.
void Mat4::getScale(Vec3* scale) const
{
    decompose(scale, nullptr, nullptr);
}

// False when an axis has almost no length; rotation then keeps its old value.
bool Mat4::getRotation(Quaternion* rotation) const
{
    return decompose(nullptr, rotation, nullptr);
}

void Mat4::getTranslation(Vec3* translation) const
{
    decompose(nullptr, nullptr, translation);
}

// The direction getters read columns as they are, so the vectors carry the matrix's scale;
// normalize them if a unit direction is needed.
void Mat4::getUpVector(Vec3* dst) const
{
    dst->set(m[4], m[5], m[6]);
}

void Mat4::getDownVector(Vec3* dst) const
{
    dst->set(-m[4], -m[5], -m[6]);
}

void Mat4::getLeftVector(Vec3* dst) const
{
    dst->set(-m[0], -m[1], -m[2]);
}

void Mat4::getRightVector(Vec3* dst) const
{
    dst->set(m[0], m[1], m[2]);
}

// Forward is negative z, matching the view direction of createLookAt.
void Mat4::getForwardVector(Vec3* dst) const
{
    dst->set(-m[8], -m[9], -m[10]);
}

void Mat4::getBackVector(Vec3* dst) const
{
    dst->set(m[8], m[9], m[10]);
}

// Divides the adjugate by the determinant, built from the same 2x2 terms as determinant(). On
// false the matrix is unchanged.
bool Mat4::inverse()
{
    const float a0 = m[0] * m[5] - m[1] * m[4];
    const float a1 = m[0] * m[6] - m[2] * m[4];
    const float a2 = m[0] * m[7] - m[3] * m[4];
    const float a3 = m[1] * m[6] - m[2] * m[5];
    const float a4 = m[1] * m[7] - m[3] * m[5];
    const float a5 = m[2] * m[7] - m[3] * m[6];
    const float b0 = m[8] * m[13] - m[9] * m[12];
    const float b1 = m[8] * m[14] - m[10] * m[12];
    const float b2 = m[8] * m[15] - m[11] * m[12];
    const float b3 = m[9] * m[14] - m[10] * m[13];
    const float b4 = m[9] * m[15] - m[11] * m[13];
    const float b5 = m[10] * m[15] - m[11] * m[14];

    const float det = a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0;
    // The limit applies to the determinant, not the scale, and that shrinks with the cube of a
    // uniform scale: 0.01 on each axis already gives 0.000001.
    if (std::fabs(det) <= MATH_TOLERANCE) return false;

    // A separate matrix is needed since every cell below still reads the original ones; this is
    // written only by the final multiply.
    Mat4 inv;
    inv.m[0] = m[5] * b5 - m[6] * b4 + m[7] * b3;
    inv.m[1] = -m[1] * b5 + m[2] * b4 - m[3] * b3;
    inv.m[2] = m[13] * a5 - m[14] * a4 + m[15] * a3;
    inv.m[3] = -m[9] * a5 + m[10] * a4 - m[11] * a3;

    inv.m[4] = -m[4] * b5 + m[6] * b2 - m[7] * b1;
    inv.m[5] = m[0] * b5 - m[2] * b2 + m[3] * b1;
    inv.m[6] = -m[12] * a5 + m[14] * a2 - m[15] * a1;
    inv.m[7] = m[8] * a5 - m[10] * a2 + m[11] * a1;

    inv.m[8] = m[4] * b4 - m[5] * b2 + m[7] * b0;
    inv.m[9] = -m[0] * b4 + m[1] * b2 - m[3] * b0;
    inv.m[10] = m[12] * a4 - m[13] * a2 + m[15] * a0;
    inv.m[11] = -m[8] * a4 + m[9] * a2 - m[11] * a0;

    inv.m[12] = -m[4] * b3 + m[5] * b1 - m[6] * b0;
    inv.m[13] = m[0] * b3 - m[1] * b1 + m[2] * b0;
    inv.m[14] = -m[12] * a3 + m[13] * a1 - m[14] * a0;
    inv.m[15] = m[8] * a3 - m[9] * a1 + m[10] * a0;

    multiply(inv, 1.0f / det, this);
    return true;
}

bool Mat4::isIdentity() const
{
    // An exact comparison, so a matrix that drifted from identity by rounding doesn't count.
    return *this == IDENTITY;
}

void Mat4::multiply(float scalar)
{
    multiply(scalar, this);
}

void Mat4::multiply(float scalar, Mat4* dst) const
{
    multiply(*this, scalar, dst);
}

void Mat4::multiply(const Mat4& mat, float scalar, Mat4* dst)
{
    MathUtil::multiplyMatrix(mat.m, scalar, dst->m);
}

void Mat4::multiply(const Mat4& mat)
{
    multiply(*this, mat, this);
}

// The order matters: a vector goes through m2 first and then m1. dst may be m1, as the in-place
// overload shows.
void Mat4::multiply(const Mat4& m1, const Mat4& m2, Mat4* dst)
{
    MathUtil::multiplyMatrix(m1.m, m2.m, dst->m);
}

void Mat4::negate()
{
    MathUtil::negateMatrix(m, m);
}

void Mat4::rotate(const Quaternion& q)
{
    rotate(q, this);
}

void Mat4::rotate(const Quaternion& q, Mat4* dst) const
{
    // The rotation is built in a local matrix, so dst may be this without spoiling the left
    // operand.
    Mat4 r;
    createRotation(q, &r);
    multiply(*this, r, dst);
}

void Mat4::rotate(const Vec3& axis, float angle)
{
    rotate(axis, angle, this);
}

void Mat4::rotate(const Vec3& axis, float angle, Mat4* dst) const
{
    Mat4 r;
    createRotation(axis, angle, &r);
    multiply(*this, r, dst);
}

void Mat4::rotateX(float angle)
{
    rotateX(angle, this);
}

void Mat4::rotateX(float angle, Mat4* dst) const
{
    Mat4 r;
    createRotationX(angle, &r);
    multiply(*this, r, dst);
}

void Mat4::rotateY(float angle)
{
    rotateY(angle, this);
}

void Mat4::rotateY(float angle, Mat4* dst) const
{
    Mat4 r;
    createRotationY(angle, &r);
    multiply(*this, r, dst);
}

void Mat4::rotateZ(float angle)
{
    rotateZ(angle, this);
}

void Mat4::rotateZ(float angle, Mat4* dst) const
{
    Mat4 r;
    createRotationZ(angle, &r);
    multiply(*this, r, dst);
}

void Mat4::scale(float value)
{
    scale(value, value, value, this);
}

void Mat4::scale(float value, Mat4* dst) const
{
    scale(value, value, value, dst);
}

void Mat4::scale(float xScale, float yScale, float zScale)
{
    scale(xScale, yScale, zScale, this);
}

// Being on the right, the scale stretches the three axes and leaves an existing translation as it
// is: one of (5, 0, 0) stays so after scaling by 2.
void Mat4::scale(float xScale, float yScale, float zScale, Mat4* dst) const
{
    Mat4 s;
    createScale(xScale, yScale, zScale, &s);
    multiply(*this, s, dst);
}

void Mat4::scale(const Vec3& s)
{
    scale(s.x, s.y, s.z, this);
}

void Mat4::scale(const Vec3& s, Mat4* dst) const
{
    scale(s.x, s.y, s.z, dst);
}

// Arguments are read row by row but stored by column: m12, from row 1 and column 2, goes to m[4].
// The translation is therefore m14, m24 and m34.
void Mat4::set(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24, float m31,
               float m32, float m33, float m34, float m41, float m42, float m43, float m44)
{
    m[0] = m11;
    m[1] = m21;
    m[2] = m31;
    m[3] = m41;
    m[4] = m12;
    m[5] = m22;
    m[6] = m32;
    m[7] = m42;
    m[8] = m13;
    m[9] = m23;
    m[10] = m33;
    m[11] = m43;
    m[12] = m14;
    m[13] = m24;
    m[14] = m34;
    m[15] = m44;
}

// Copies in storage order without transposing, unlike the overload with 16 values. mat must not
// overlap this matrix, as memcpy requires.
void Mat4::set(const float* mat)
{
    std::memcpy(m, mat, sizeof(m));
}

void Mat4::setIdentity()
{
    *this = IDENTITY;
}

void Mat4::setZero()
{
    std::memset(m, 0, sizeof(m));
}

void Mat4::subtract(const Mat4& mat)
{
    subtract(*this, mat, this);
}

void Mat4::subtract(const Mat4& m1, const Mat4& m2, Mat4* dst)
{
    MathUtil::subtractMatrix(m1.m, m2.m, dst->m);
}

void Mat4::transformVector(const Vec4& vector, Vec4* dst) const
{
    // Passes each vector as an array starting at x, which relies on Vec4 keeping its four floats
    // next to each other.
    MathUtil::transformVec4(m, &vector.x, &dst->x);
}

void Mat4::translate(float x, float y, float z)
{
    translate(x, y, z, this);
}

void Mat4::translate(float x, float y, float z, Mat4* dst) const
{
    // this * T(x, y, z) only changes the last column; same sums as the full product.
    if (dst != this) *dst = *this;
    for (int r = 0; r < 4; ++r) {
        // Works in place because the first three columns aren't written and each row reads its own
        // last cell before replacing it. The offset is measured along the current axes: after a
        // scale of 2, translating by 3 in x adds 6 to m[12].
        dst->m[12 + r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
    }
}

void Mat4::transpose()
{
    MathUtil::transposeMatrix(m, m);
}

// Exact, cell by cell, with no tolerance. A matrix holding a NaN isn't equal even to itself, while
// 0 and -0 compare equal.
bool Mat4::operator==(const Mat4& mat) const
{
    for (int i = 0; i < 16; ++i) {
        if (m[i] != mat.m[i]) return false;
    }
    return true;
}

} // namespace talp
