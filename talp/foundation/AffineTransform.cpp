/*
 * Applies, combines and inverts 2D affine transforms, and does the point and rectangle work for
 * Mat4 as well. Rectangles go through the point functions corner by corner and are then boxed
 * again, so a rotated rectangle comes back as its upright bounds. The functions return new values,
 * except the two matrix converters, which write through a pointer.
 */
#include "talp/foundation/AffineTransform.h"

#include <algorithm>
#include <cstring>

namespace talp {

const AffineTransform AffineTransform::IDENTITY = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

Vec2 applyAffineTransformToPoint(const Vec2& point, const AffineTransform& t)
{
    Vec2 p;
    p.x = static_cast<float>(static_cast<double>(t.a) * point.x + static_cast<double>(t.c) * point.y + t.tx);
    p.y = static_cast<float>(static_cast<double>(t.b) * point.x + static_cast<double>(t.d) * point.y + t.ty);
    return p;
}

// Leaves out tx and ty, since a size has no position. Results can be negative: with a=0, b=1,
// c=-1, d=0, a size of 4 by 2 becomes -2 by 4.
Size applyAffineTransformToSize(const Size& size, const AffineTransform& t)
{
    Size s;
    s.width = static_cast<float>(static_cast<double>(t.a) * size.width + static_cast<double>(t.c) * size.height);
    s.height = static_cast<float>(static_cast<double>(t.b) * size.width + static_cast<double>(t.d) * size.height);
    return s;
}

// Bounding rectangle of four points.
static Rect boundingRect(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4)
{
    const float minX = std::min(std::min(p1.x, p2.x), std::min(p3.x, p4.x));
    const float maxX = std::max(std::max(p1.x, p2.x), std::max(p3.x, p4.x));
    const float minY = std::min(std::min(p1.y, p2.y), std::min(p3.y, p4.y));
    const float maxY = std::max(std::max(p1.y, p2.y), std::max(p3.y, p4.y));
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

// All four corners are needed because a rotation can make any of them the extreme one. With a=0,
// b=1, c=-1, d=0, the rectangle (0, 0, 4, 2) becomes (-2, 0, 2, 4).
Rect applyAffineTransformToRect(const Rect& rect, const AffineTransform& t)
{
    const float top = rect.getMinY();
    const float left = rect.getMinX();
    const float right = rect.getMaxX();
    const float bottom = rect.getMaxY();
    return boundingRect(
        applyAffineTransformToPoint(Vec2(left, top), t), applyAffineTransformToPoint(Vec2(right, top), t),
        applyAffineTransformToPoint(Vec2(left, bottom), t), applyAffineTransformToPoint(Vec2(right, bottom), t));
}

AffineTransform translateAffineTransform(const AffineTransform& t, float tx, float ty)
{
    // The offset passes through t's linear part: with a=d=2, b=c=0 and t.tx=10, moving by (3, 0)
    // gives tx = 10 + 2*3 = 16.
    return AffineTransformMake(t.a, t.b, t.c, t.d, t.tx + t.a * tx + t.c * ty, t.ty + t.b * tx + t.d * ty);
}

// The angle is in radians and the rotation applies before t, so tx and ty stay as they are. A
// quarter turn of the identity sends (1, 0) to (0, 1).
AffineTransform rotateAffineTransform(const AffineTransform& t, float angle)
{
    const float s = std::sin(angle);
    const float k = std::cos(angle);
    return AffineTransformMake(t.a * k + t.c * s, t.b * k + t.d * s, t.c * k - t.a * s, t.d * k - t.b * s, t.tx, t.ty);
}

AffineTransform scaleAffineTransform(const AffineTransform& t, float sx, float sy)
{
    return AffineTransformMake(t.a * sx, t.b * sx, t.c * sy, t.d * sy, t.tx, t.ty);
}

AffineTransform concatAffineTransforms(const AffineTransform& t1, const AffineTransform& t2)
{
    // Order matters: doubling and then moving by 5 takes x=3 to 11, while moving first and then
    // doubling takes it to 16.
    return AffineTransformMake(t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d, t1.c * t2.a + t1.d * t2.c,
                               t1.c * t2.b + t1.d * t2.d, t1.tx * t2.a + t1.ty * t2.c + t2.tx,
                               t1.tx * t2.b + t1.ty * t2.d + t2.ty);
}

bool affineTransformEqualToTransform(const AffineTransform& t1, const AffineTransform& t2)
{
    // Exact comparison without tolerance, so transforms that differ by rounding are unequal, and a
    // NaN equals nothing.
    return t1.a == t2.a && t1.b == t2.b && t1.c == t2.c && t1.d == t2.d && t1.tx == t2.tx && t1.ty == t2.ty;
}

AffineTransform invertAffineTransform(const AffineTransform& t)
{
    // Holds the reciprocal of the determinant. For a=d=2, b=c=0, tx=10 it is 0.25, giving a=0.5
    // and tx=-5, which takes 16 back to 3.
    const float determinant = 1.0f / (t.a * t.d - t.b * t.c);
    return AffineTransformMake(determinant * t.d, -determinant * t.b, -determinant * t.c, determinant * t.a,
                               determinant * (t.c * t.ty - t.d * t.tx), determinant * (t.b * t.tx - t.a * t.ty));
}

Vec2 applyTransformToPoint(const Vec2& point, const Mat4& m)
{
    Vec3 v;
    m.transformVector(point.x, point.y, 0.0f, 1.0f, &v);
    return Vec2(v.x, v.y);
}

Rect applyTransformToRect(const Rect& rect, const Mat4& m)
{
    const float top = rect.getMinY();
    const float left = rect.getMinX();
    const float right = rect.getMaxX();
    const float bottom = rect.getMaxY();
    return boundingRect(applyTransformToPoint(Vec2(left, top), m), applyTransformToPoint(Vec2(right, top), m),
                        applyTransformToPoint(Vec2(left, bottom), m), applyTransformToPoint(Vec2(right, bottom), m));
}

Mat4 concatTransforms(const Mat4& m1, const Mat4& m2)
{
    // Works on a copy, because multiply() changes the matrix it is called on.
    Mat4 result(m1);
    result.multiply(m2);
    return result;
}

void affineToGLMatrix(const AffineTransform& t, float* m)
{
    // The target must have room for 16 floats. The layout is column by column, so the translation
    // lands in 12 and 13; the ones in 10 and 15 leave z and w unchanged.
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = t.a;
    m[1] = t.b;
    m[4] = t.c;
    m[5] = t.d;
    m[12] = t.tx;
    m[13] = t.ty;
    m[10] = 1.0f;
    m[15] = 1.0f;
}

// Reads just the six entries that affineToGLMatrix fills from the transform; whatever depth or
// perspective the matrix holds is lost.
void glMatrixToAffine(const float* m, AffineTransform* t)
{
    t->a = m[0];
    t->b = m[1];
    t->c = m[4];
    t->d = m[5];
    t->tx = m[12];
    t->ty = m[13];
}

} // namespace talp
