/*
 * Holds the Vec3 constants and the longer vector operations, working componentwise except for the
 * cross product, which is delegated to MathUtil. The static forms write their result through dst,
 * and the member forms change the vector in place.
 */
#include "talp/foundation/Vec3.h"

#include <algorithm>

#include "talp/foundation/MathUtil.h"

namespace talp {

const Vec3 Vec3::ZERO(0.0f, 0.0f, 0.0f);
const Vec3 Vec3::ONE(1.0f, 1.0f, 1.0f);
const Vec3 Vec3::UNIT_X(1.0f, 0.0f, 0.0f);
const Vec3 Vec3::UNIT_Y(0.0f, 1.0f, 0.0f);
const Vec3 Vec3::UNIT_Z(0.0f, 0.0f, 1.0f);

Vec3 Vec3::fromColor(unsigned int color)
{
    const float inv = 1.0f / 255.0f;
    // Bits 16 to 23 go to x, 8 to 15 to y and 0 to 7 to z; higher bits are ignored. 0xFF8000 gives
    // about (1, 0.502, 0).
    return Vec3(((color >> 16) & 0xff) * inv, ((color >> 8) & 0xff) * inv, (color & 0xff) * inv);
}

float Vec3::angle(const Vec3& v1, const Vec3& v2)
{
    const float dx = v1.y * v2.z - v1.z * v2.y;
    const float dy = v1.z * v2.x - v1.x * v2.z;
    const float dz = v1.x * v2.y - v1.y * v2.x;
    // The cross product's length is never negative, so the angle is unsigned, 0 to pi. The small
    // term avoids atan2(0, 0) for zero vectors.
    return std::atan2(std::sqrt(dx * dx + dy * dy + dz * dz) + MATH_FLOAT_SMALL, dot(v1, v2));
}

void Vec3::add(const Vec3& v1, const Vec3& v2, Vec3* dst)
{
    dst->x = v1.x + v2.x;
    dst->y = v1.y + v2.y;
    dst->z = v1.z + v2.z;
}

void Vec3::subtract(const Vec3& v1, const Vec3& v2, Vec3* dst)
{
    dst->x = v1.x - v2.x;
    dst->y = v1.y - v2.y;
    dst->z = v1.z - v2.z;
}

void Vec3::clamp(const Vec3& min, const Vec3& max)
{
    x = std::min(std::max(x, min.x), max.x);
    y = std::min(std::max(y, min.y), max.y);
    z = std::min(std::max(z, min.z), max.z);
}

void Vec3::clamp(const Vec3& v, const Vec3& min, const Vec3& max, Vec3* dst)
{
    *dst = v;
    dst->clamp(min, max);
}

void Vec3::cross(const Vec3& v)
{
    // This vector is both operand and destination, so crossVec3 must read its inputs before
    // writing.
    cross(*this, v, this);
}

void Vec3::cross(const Vec3& v1, const Vec3& v2, Vec3* dst)
{
    // Passing the address of x relies on y and z following it directly in memory.
    MathUtil::crossVec3(&v1.x, &v2.x, &dst->x);
}

void Vec3::normalize()
{
    float n = x * x + y * y + z * z;
    // A vector already of unit length keeps its exact bits.
    if (n == 1.0f) return;
    n = std::sqrt(n);
    // A nearly zero vector stays as it is, since dividing by its length would blow up rounding
    // noise or divide by zero.
    if (n < MATH_TOLERANCE) return;
    n = 1.0f / n;
    x *= n;
    y *= n;
    z *= n;
}

void Vec3::smooth(const Vec3& target, float elapsedTime, float responseTime)
{
    // The fraction stays below 1 for a positive response time, so the step does not overshoot
    // target.
    if (elapsedTime > 0) *this += (target - *this) * (elapsedTime / (elapsedTime + responseTime));
}

} // namespace talp
