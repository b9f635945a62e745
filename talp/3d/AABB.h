// Axis-aligned box: the bounds of mesh parts, meshes and 3D sprites.
#pragma once

#include "talp/foundation/Mat4.h"
#include "talp/foundation/Vec3.h"

#include <sys/types.h>

namespace talp {

class AABB
{
public:
    // The empty box is inverted to the float limits, so any point replaces it.
    AABB();
    AABB(const Vec3& min, const Vec3& max);
    AABB(const AABB& box) = default;
    AABB& operator=(const AABB& box) = default;

    Vec3 getCenter() const;
    // Corners 0-3 are the face at max z, 4-7 the face at min z.
    void getCorners(Vec3* dst) const;
    bool intersects(const AABB& aabb) const;
    bool containPoint(const Vec3& point) const;
    void merge(const AABB& box);
    void set(const Vec3& min, const Vec3& max);
    void reset();
    bool isEmpty() const;
    void updateMinMax(const Vec3* point, ssize_t num);
    void transform(const Mat4& mat);

    Vec3 _min;
    Vec3 _max;
};

} // namespace talp
