/*
 * Tests a half-line against boxes for picking. A box aligned to the axes is tried with one
 * hitFace() call per axis, stopping at the first hit. An oriented box is reduced to that case by
 * moving a copy of the ray into the box's own frame, so the const tests leave this ray unchanged.
 */
#include "talp/3d/Ray.h"

namespace talp {

Ray::Ray() : _origin(0, 0, 0), _direction(0, 0, 1) {}

Ray::Ray(const Vec3& origin, const Vec3& direction) : _origin(origin), _direction(direction) {}

void Ray::set(const Vec3& origin, const Vec3& direction)
{
    _origin = origin;
    _direction = direction;
}

namespace {

// One slab face on axis a, the hit point checked strictly on axes b and c.
bool hitFace(const Vec3& o, const Vec3& d, const Vec3& mn, const Vec3& mx, int a, int b, int c)
{
    // Indexing from x relies on Vec3 holding x, y, z as consecutive floats.
    const float* op = &o.x;
    const float* dp = &d.x;
    const float* lo = &mn.x;
    const float* hi = &mx.x;
    if (dp[a] == 0.0f) return false;
    const float face = dp[a] > 0.0f ? lo[a] : hi[a];
    // From z = -5 along +z to a box spanning -1 to 1, the near face is -1 and t = (-1 + 5) / 1 =
    // 4.
    const float t = (face - op[a]) / dp[a];
    if (!(t > 0.0f)) return false;
    const Vec3 p = o + d * t;
    const float* pp = &p.x;
    return lo[b] < pp[b] && pp[b] < hi[b] && lo[c] < pp[c] && pp[c] < hi[c];
}

} // namespace

bool Ray::intersects(const AABB& box) const
{
    return hitFace(_origin, _direction, box._min, box._max, 0, 1, 2) ||
           hitFace(_origin, _direction, box._min, box._max, 1, 2, 0) ||
           hitFace(_origin, _direction, box._min, box._max, 2, 0, 1);
}

bool Ray::intersects(const OBB& obb) const
{
    Mat4 frame;
    frame.m[0] = obb._xAxis.x;
    frame.m[1] = obb._xAxis.y;
    frame.m[2] = obb._xAxis.z;
    frame.m[4] = obb._yAxis.x;
    frame.m[5] = obb._yAxis.y;
    frame.m[6] = obb._yAxis.z;
    frame.m[8] = obb._zAxis.x;
    frame.m[9] = obb._zAxis.y;
    frame.m[10] = obb._zAxis.z;
    frame.m[12] = obb._center.x;
    frame.m[13] = obb._center.y;
    frame.m[14] = obb._center.z;
    Ray local(*this);
    local.transform(frame.getInversed());
    return local.intersects(AABB(-obb._extents, obb._extents));
}

void Ray::transform(const Mat4& matrix)
{
    matrix.transformPoint(&_origin);
    matrix.transformVector(&_direction);
    // Scale in the matrix would otherwise change the direction's length.
    _direction.normalize();
}

} // namespace talp
