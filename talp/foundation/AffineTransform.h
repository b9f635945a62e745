// 2D affine transform (a, b, c, d, tx, ty): (x, y) -> (a·x + c·y + tx, b·x + d·y + ty),
// with its operations and conversions to and from Mat4.
#pragma once

#include "talp/foundation/Mat4.h"
#include "talp/foundation/Rect.h"

namespace talp {

struct AffineTransform
{
    float a, b, c, d;
    float tx, ty;

    static const AffineTransform IDENTITY;
};

inline AffineTransform AffineTransformMake(float a, float b, float c, float d, float tx, float ty)
{
    return AffineTransform{a, b, c, d, tx, ty};
}

// Computed in double precision.
Vec2 applyAffineTransformToPoint(const Vec2& point, const AffineTransform& t);
Size applyAffineTransformToSize(const Size& size, const AffineTransform& t);
// Bounding rectangle of the four transformed corners.
Rect applyAffineTransformToRect(const Rect& rect, const AffineTransform& t);
// The translation happens before t.
AffineTransform translateAffineTransform(const AffineTransform& t, float tx, float ty);
AffineTransform rotateAffineTransform(const AffineTransform& t, float angle);
AffineTransform scaleAffineTransform(const AffineTransform& t, float sx, float sy);
// t1 then t2.
AffineTransform concatAffineTransforms(const AffineTransform& t1, const AffineTransform& t2);
bool affineTransformEqualToTransform(const AffineTransform& t1, const AffineTransform& t2);
// A zero determinant is not caught: the result is then non-finite.
AffineTransform invertAffineTransform(const AffineTransform& t);

// (x, y, 0, 1) through m, no division by w.
Vec2 applyTransformToPoint(const Vec2& point, const Mat4& m);
Rect applyTransformToRect(const Rect& rect, const Mat4& m);
// m1 * m2
Mat4 concatTransforms(const Mat4& m1, const Mat4& m2);

void affineToGLMatrix(const AffineTransform& t, float* m);
void glMatrixToAffine(const float* m, AffineTransform* t);

} // namespace talp
