// Half-line for picking against boxes.
#pragma once

#include "talp/3d/AABB.h"
#include "talp/3d/OBB.h"

namespace talp {

class Ray
{
public:
    Ray();
    Ray(const Vec3& origin, const Vec3& direction);
    Ray(const Ray& ray) = default;
    Ray& operator=(const Ray& ray) = default;

    // Only the faces turned towards the origin are tested: a ray starting inside
    // or on the box reports no hit.
    bool intersects(const AABB& aabb) const;
    bool intersects(const OBB& obb) const;
    void set(const Vec3& origin, const Vec3& direction);
    void transform(const Mat4& matrix);

    Vec3 _origin;
    Vec3 _direction;
};

} // namespace talp
