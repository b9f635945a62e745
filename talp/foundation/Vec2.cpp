/*
 * Holds the Vec2 constants and the operations too long for the header: angles, clamping, smoothing
 * and line intersection. The intersection functions build on intersectLines, which solves for the
 * position along each line and leaves the caller to decide whether that position counts.
 */
#include "talp/foundation/Vec2.h"

#include <algorithm>

namespace talp {

const Vec2 Vec2::ZERO(0.0f, 0.0f);
const Vec2 Vec2::ONE(1.0f, 1.0f);
const Vec2 Vec2::UNIT_X(1.0f, 0.0f);
const Vec2 Vec2::UNIT_Y(0.0f, 1.0f);
// Anchors are fractions of a box, with y at 0 for the bottom and 1 for the top.
const Vec2 Vec2::ANCHOR_MIDDLE(0.5f, 0.5f);
const Vec2 Vec2::ANCHOR_BOTTOM_LEFT(0.0f, 0.0f);
const Vec2 Vec2::ANCHOR_TOP_LEFT(0.0f, 1.0f);
const Vec2 Vec2::ANCHOR_BOTTOM_RIGHT(1.0f, 0.0f);
const Vec2 Vec2::ANCHOR_TOP_RIGHT(1.0f, 1.0f);
const Vec2 Vec2::ANCHOR_MIDDLE_RIGHT(1.0f, 0.5f);
const Vec2 Vec2::ANCHOR_MIDDLE_LEFT(0.0f, 0.5f);
const Vec2 Vec2::ANCHOR_MIDDLE_TOP(0.5f, 1.0f);
const Vec2 Vec2::ANCHOR_MIDDLE_BOTTOM(0.5f, 0.0f);

float Vec2::angle(const Vec2& v1, const Vec2& v2)
{
    // The small term keeps atan2 away from (0, 0) for zero vectors.
    const float dz = v1.x * v2.y - v1.y * v2.x;
    return std::atan2(std::fabs(dz) + MATH_FLOAT_SMALL, dot(v1, v2));
}

void Vec2::add(const Vec2& v1, const Vec2& v2, Vec2* dst)
{
    // Each component is read before its own write, so dst may be v1 or v2.
    dst->x = v1.x + v2.x;
    dst->y = v1.y + v2.y;
}

void Vec2::subtract(const Vec2& v1, const Vec2& v2, Vec2* dst)
{
    dst->x = v1.x - v2.x;
    dst->y = v1.y - v2.y;
}

void Vec2::clamp(const Vec2& min, const Vec2& max)
{
    // The upper bound is applied last, so it wins if min exceeds max.
    x = std::min(std::max(x, min.x), max.x);
    y = std::min(std::max(y, min.y), max.y);
}

void Vec2::clamp(const Vec2& v, const Vec2& min, const Vec2& max, Vec2* dst)
{
    *dst = v;
    // dst may be v itself, but not min or max, which the copy above would overwrite.
    dst->clamp(min, max);
}

void Vec2::rotate(const Vec2& point, float angle)
{
    *this = rotateAround(point, angle);
}

void Vec2::smooth(const Vec2& target, float elapsedTime, float responseTime)
{
    // The step is a fraction of the remaining way: times 0.1 and 0.3 move a quarter of it. A
    // response time of 0 lands on target.
    if (elapsedTime > 0) *this += (target - *this) * (elapsedTime / (elapsedTime + responseTime));
}

float Vec2::getAngle(const Vec2& other) const
{
    const Vec2 a2 = getNormalized();
    const Vec2 b2 = other.getNormalized();
    // Positive when other lies counter-clockwise: from (1, 0) to (0, 1) the cross is 1 and the dot
    // 0, giving pi/2.
    const float angle = std::atan2(a2.cross(b2), a2.dot(b2));
    if (std::fabs(angle) < FLT_EPSILON) return 0.0f;
    return angle;
}

Vec2 Vec2::getClampPoint(const Vec2& minInclusive, const Vec2& maxExclusive) const
{
    // A coordinate past the upper bound lands exactly on maxExclusive.
    return Vec2(std::min(std::max(x, minInclusive.x), maxExclusive.x),
                std::min(std::max(y, minInclusive.y), maxExclusive.y));
}

bool Vec2::intersectLines(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D, float* S, float* T)
{
    if ((A.x == B.x && A.y == B.y) || (C.x == D.x && C.y == D.y)) return false;

    const float denom = (D.y - C.y) * (B.x - A.x) - (D.x - C.x) * (B.y - A.y);
    if (denom == 0.0f) return false; // parallel or coincident

    // For A(0,0), B(4,0), C(2,-1), D(2,1) denom is 8 and both S and T come to 4/8 = 0.5, the point
    // (2,0).
    if (S) *S = ((D.x - C.x) * (A.y - C.y) - (D.y - C.y) * (A.x - C.x)) / denom;
    if (T) *T = ((B.x - A.x) * (A.y - C.y) - (B.y - A.y) * (A.x - C.x)) / denom;
    return true;
}

bool Vec2::isSegmentIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D)
{
    float s = 0.0f;
    float t = 0.0f;
    return intersectLines(A, B, C, D, &s, &t) && s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f;
}

Vec2 Vec2::getIntersectPoint(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D)
{
    float s = 0.0f;
    float t = 0.0f;
    // The lines are unbounded, so s may lie outside 0 to 1 and the point beyond either segment.
    if (intersectLines(A, B, C, D, &s, &t)) return Vec2(A.x + s * (B.x - A.x), A.y + s * (B.y - A.y));
    return Vec2::ZERO;
}

} // namespace talp
