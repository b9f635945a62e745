/*
 * Keeps an axis-aligned box as its smallest and largest corner and grows, tests and transforms it.
 * An empty box has inverted bounds, so the first point or box added replaces them without a
 * special case. That holds for coordinates within the empty bound of 99999 on either side.
 */
#include "talp/3d/AABB.h"

#include <algorithm>
#include <cfloat>

namespace talp {

AABB::AABB()
{
    reset();
}

AABB::AABB(const Vec3& min, const Vec3& max) : _min(min), _max(max) {}

Vec3 AABB::getCenter() const
{
    return Vec3((_min.x + _max.x) * 0.5f, (_min.y + _max.y) * 0.5f, (_min.z + _max.z) * 0.5f);
}

void AABB::getCorners(Vec3* dst) const
{
    // The caller provides room for eight corners: the first four lie on the largest z, the last
    // four on the smallest.
    dst[0].set(_min.x, _max.y, _max.z);
    dst[1].set(_min.x, _min.y, _max.z);
    dst[2].set(_max.x, _min.y, _max.z);
    dst[3].set(_max.x, _max.y, _max.z);
    dst[4].set(_max.x, _max.y, _min.z);
    dst[5].set(_max.x, _min.y, _min.z);
    dst[6].set(_min.x, _min.y, _min.z);
    dst[7].set(_min.x, _max.y, _min.z);
}

bool AABB::intersects(const AABB& aabb) const
{
    // Touching counts as meeting: x ranges 0 to 1 and 1 to 2 overlap at 1.
    return _min.x <= aabb._max.x && _max.x >= aabb._min.x && _min.y <= aabb._max.y && _max.y >= aabb._min.y &&
           _min.z <= aabb._max.z && _max.z >= aabb._min.z;
}

bool AABB::containPoint(const Vec3& p) const
{
    return p.x >= _min.x && p.y >= _min.y && p.z >= _min.z && p.x <= _max.x && p.y <= _max.y && p.z <= _max.z;
}

void AABB::merge(const AABB& box)
{
    _min.x = std::min(_min.x, box._min.x);
    _min.y = std::min(_min.y, box._min.y);
    _min.z = std::min(_min.z, box._min.z);
    _max.x = std::max(_max.x, box._max.x);
    _max.y = std::max(_max.y, box._max.y);
    _max.z = std::max(_max.z, box._max.z);
}

void AABB::set(const Vec3& min, const Vec3& max)
{
    _min = min;
    _max = max;
}

// The empty bound is a fixed large value rather than the largest float, so that sums and
// transforms of an empty box's corners stay finite.
constexpr float kEmptyBound = 99999.0f;

void AABB::reset()
{
    _min.set(kEmptyBound, kEmptyBound, kEmptyBound);
    _max.set(-kEmptyBound, -kEmptyBound, -kEmptyBound);
}

bool AABB::isEmpty() const
{
    return _min.x > _max.x || _min.y > _max.y || _min.z > _max.z;
}

void AABB::updateMinMax(const Vec3* point, ssize_t num)
{
    for (ssize_t i = 0; i < num; ++i) {
        const Vec3& p = point[i];
        // Both bounds are tested for every point, because the first point of an empty box must set
        // both: x = 5 replaces 99999 and -99999.
        if (p.x < _min.x) _min.x = p.x;
        if (p.y < _min.y) _min.y = p.y;
        if (p.z < _min.z) _min.z = p.z;
        if (p.x > _max.x) _max.x = p.x;
        if (p.y > _max.y) _max.y = p.y;
        if (p.z > _max.z) _max.z = p.z;
    }
}

void AABB::transform(const Mat4& mat)
{
    // Moving the inverted corners of an empty box would turn it into a huge real one.
    if (isEmpty()) return;
    Vec3 corners[8];
    getCorners(corners);
    for (Vec3& c : corners)
        mat.transformPoint(&c);
    // The result encloses the moved corners, so rotation can enlarge it: a square of side 2 turned
    // by 45 degrees becomes about 2.83 wide, and turning it back does not shrink it.
    reset();
    updateMinMax(corners, 8);
}

} // namespace talp
