// Oriented box: a centre, three unit axes and the half sizes along them.
#pragma once

#include "talp/3d/AABB.h"

namespace talp {

class OBB
{
public:
    OBB();
    explicit OBB(const AABB& aabb);
    // The box around the points along their principal axes; no points give the zero box.
    OBB(const Vec3* verts, int num);
    OBB(const OBB& obb) = default;
    OBB& operator=(const OBB& obb) = default;

    bool containPoint(const Vec3& point) const;
    void set(const Vec3& center, const Vec3& xAxis, const Vec3& yAxis, const Vec3& zAxis, const Vec3& extents);
    void reset();
    // Writes eight corners, in the order of AABB::getCorners.
    void getCorners(Vec3* verts) const;
    bool intersects(const OBB& box) const;
    void transform(const Mat4& mat);

    Vec3 _center;
    Vec3 _xAxis;
    Vec3 _yAxis;
    Vec3 _zAxis;
    Vec3 _extents;

protected:
    float projectPoint(const Vec3& point, const Vec3& axis) const;
    void getInterval(const OBB& box, const Vec3& axis, float& min, float& max) const;
    Vec3 getEdgeDirection(int index) const;
    Vec3 getFaceDirection(int index) const;
};

} // namespace talp
