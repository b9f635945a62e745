/*
 * Builds, combines, inverts and interpolates rotations held as four floats. The matrix and
 * axis-angle constructors go through set into the two createFrom functions. Rotating a vector and
 * slerp rely on unit-length input and do not check it; normalize restores that length, while lerp
 * leaves its result as blended.
 */
#include "talp/foundation/Quaternion.h"

#include "talp/foundation/Mat4.h"

namespace talp {

Quaternion::Quaternion(const Mat4& m)
{
    set(m);
}

Quaternion::Quaternion(const Vec3& axis, float angle)
{
    set(axis, angle);
}

const Quaternion& Quaternion::identity()
{
    static const Quaternion value(0.0f, 0.0f, 0.0f, 1.0f);
    return value;
}

const Quaternion& Quaternion::zero()
{
    static const Quaternion value(0.0f, 0.0f, 0.0f, 0.0f);
    return value;
}

void Quaternion::createFromRotationMatrix(const Mat4& m, Quaternion* dst)
{
    m.getRotation(dst);
}

void Quaternion::createFromAxisAngle(const Vec3& axis, float angle, Quaternion* dst)
{
    // The half angle is what the product formulas expect: a turn of pi about z gives (0, 0, 1, 0).
    const float halfAngle = angle * 0.5f;
    const float sinHalfAngle = std::sin(halfAngle);

    Vec3 normal(axis);
    normal.normalize();
    dst->x = normal.x * sinHalfAngle;
    dst->y = normal.y * sinHalfAngle;
    dst->z = normal.z * sinHalfAngle;
    dst->w = std::cos(halfAngle);
}

bool Quaternion::inverse()
{
    float n = x * x + y * y + z * z + w * w;
    if (n == 1.0f) {
        conjugate();
        return true;
    }
    if (n < MATH_TOLERANCE) return false;

    // n is the squared length, so the conjugate divided by it is the inverse: (0, 0, 0, 2) has n =
    // 4 and becomes (0, 0, 0, 0.5).
    n = 1.0f / n;
    x = -x * n;
    y = -y * n;
    z = -z * n;
    w = w * n;
    return true;
}

void Quaternion::multiply(const Quaternion& q1, const Quaternion& q2, Quaternion* dst)
{
    // All four results are held in locals before any write, because the member multiply passes
    // this as both q1 and dst.
    const float rx = q1.w * q2.x + q1.x * q2.w + q1.y * q2.z - q1.z * q2.y;
    const float ry = q1.w * q2.y - q1.x * q2.z + q1.y * q2.w + q1.z * q2.x;
    const float rz = q1.w * q2.z + q1.x * q2.y - q1.y * q2.x + q1.z * q2.w;
    const float rw = q1.w * q2.w - q1.x * q2.x - q1.y * q2.y - q1.z * q2.z;
    dst->x = rx;
    dst->y = ry;
    dst->z = rz;
    dst->w = rw;
}

void Quaternion::normalize()
{
    float n = x * x + y * y + z * z + w * w;
    if (n == 1.0f) return;
    n = std::sqrt(n);
    if (n < MATH_EPSILON) return;
    n = 1.0f / n;
    x *= n;
    y *= n;
    z *= n;
    w *= n;
}

void Quaternion::set(const Mat4& m)
{
    createFromRotationMatrix(m, this);
}

void Quaternion::set(const Vec3& axis, float angle)
{
    createFromAxisAngle(axis, angle, this);
}

float Quaternion::toAxisAngle(Vec3* axis) const
{
    Quaternion q(x, y, z, w);
    // w is the cosine of the half angle only at unit length; the copy keeps this object unchanged.
    q.normalize();
    axis->x = q.x;
    axis->y = q.y;
    axis->z = q.z;
    axis->normalize();
    return 2.0f * std::acos(q.w);
}

void Quaternion::lerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst)
{
    if (t == 0.0f) {
        *dst = q1;
        return;
    }
    if (t == 1.0f) {
        *dst = q2;
        return;
    }
    // A straight blend shortens the result: halfway from (0, 0, 0, 1) to (0, 0, 1, 0) is (0, 0,
    // 0.5, 0.5), about 0.71 long.
    const float t1 = 1.0f - t;
    dst->x = t1 * q1.x + t * q2.x;
    dst->y = t1 * q1.y + t * q2.y;
    dst->z = t1 * q1.z + t * q2.z;
    dst->w = t1 * q1.w + t * q2.w;
}

// P(q) of the interpolation polynomial, for a square q.
static float slerpPolynomial(float q, float v)
{
    // At q = 1 the correction vanishes and the result is exactly 1.
    return 1.0f +
           (q - 1.0f) * v *
               (-0.33333334f +
                (q - 4.0f) * v * (0.033333335f + (q - 9.0f) * v * (-0.0015873016f + (q - 16.0f) * v * 4.409171e-5f)));
}

void Quaternion::slerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst)
{
    if (t == 0.0f) {
        *dst = q1;
        return;
    }
    if (t == 1.0f) {
        *dst = q2;
        return;
    }
    if (q1 == q2) {
        *dst = q1;
        return;
    }

    // Interpolates along the shorter arc; the polynomial stands in for sin/acos.
    const float c = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
    // q and -q are the same rotation, so a negative dot product flips q1's weight.
    const float alpha = c >= 0.0f ? 1.0f : -1.0f;
    const float h = 1.0f + alpha * c;

    // Splits the arc at its midpoint. Afterwards f2a or f2b weighs the nearer end and f1 the
    // midpoint: t = 0.25 gives f2a = 0.5, f2b = 0, f1 = 0.5.
    float f2b = t - 0.5f;
    float u = std::fabs(f2b);
    const float f2a = u - f2b;
    f2b += u;
    u += u;
    const float f1 = 1.0f - u;

    // Estimates 1 / sqrt(2h), then refines it with one Newton step; h = 2, equal rotations, gives
    // about 0.5. That r scales the sum of both ends to a unit midpoint, and v becomes one minus
    // the cosine of half the arc.
    float r = 1.09f - (0.476537f - 0.0903321f * h) * h;
    r = r * (1.5f - h * r * r);
    const float v = 1.0f - h * r;

    const float p1 = f1 * r * slerpPolynomial(f1 * f1, v);
    const float p2 = slerpPolynomial(u * u, v);
    const float a = alpha * (p1 + f2a * p2);
    const float b = p1 + f2b * p2;

    float qx = a * q1.x + b * q2.x;
    float qy = a * q1.y + b * q2.y;
    float qz = a * q1.z + b * q2.z;
    float qw = a * q1.w + b * q2.w;

    // One Newton step towards unit length.
    const float k = 1.5f - 0.5f * (qx * qx + qy * qy + qz * qz + qw * qw);
    dst->x = qx * k;
    dst->y = qy * k;
    dst->z = qz * k;
    dst->w = qw * k;
}

Vec3 Quaternion::operator*(const Vec3& v) const
{
    const Vec3 qvec(x, y, z);
    Vec3 uv;
    Vec3 uuv;
    // Expands q * v * conjugate(q) into two cross products, which holds for unit length only: (0,
    // 0, 1, 0) takes (1, 0, 0) to (-1, 0, 0).
    Vec3::cross(qvec, v, &uv);
    Vec3::cross(qvec, uv, &uuv);
    uv *= 2.0f * w;
    uuv *= 2.0f;
    return v + uv + uuv;
}

} // namespace talp
