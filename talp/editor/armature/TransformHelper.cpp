/*
 * Converts the x, y, skew and scale values of armature data to 2D matrices and back, and adds or
 * subtracts such values field by field. Each direction has one shared route: toMat4 builds on
 * toAffineTransform, and both reverse conversions go through decompose. makeRelativeToParent
 * chains the two directions around a matrix product. Results leave through the return value or the
 * reference argument.
 */
#include "talp/editor/armature/TransformHelper.h"

#include <cmath>

#include "talp/editor/armature/ArmatureDatas.h"
#include "talp/foundation/Rect.h"
#include "talp/scene/Sprite.h"

namespace talp {
namespace studio {

AffineTransform TransformHelper::toAffineTransform(const BaseData& d)
{
    AffineTransform t;
    // Equal and opposite skews are a rotation by skewY, and both branches agree on it: skewX
    // -pi/2, skewY pi/2 and scales of 1 give a 0, b 1, c -1, d 0, up to rounding.
    if (d.skewX == -d.skewY) {
        // A pure rotation needs one sine and one cosine.
        float sine = std::sin(d.skewX), cosine = std::cos(d.skewX);
        t.a = d.scaleX * cosine;
        t.b = -d.scaleX * sine;
        t.c = d.scaleY * sine;
        t.d = d.scaleY * cosine;
    } else {
        t.a = d.scaleX * std::cos(d.skewY);
        t.b = d.scaleX * std::sin(d.skewY);
        t.c = d.scaleY * std::sin(d.skewX);
        t.d = d.scaleY * std::cos(d.skewX);
    }
    t.tx = d.x;
    t.ty = d.y;
    return t;
}

void TransformHelper::toMat4(const BaseData& data, Mat4& matrix)
{
    AffineTransform t = toAffineTransform(data);
    // The elements not written below keep their identity values, so z passes through unchanged.
    matrix = Mat4::IDENTITY;
    matrix.m[0] = t.a;
    matrix.m[1] = t.b;
    matrix.m[4] = t.c;
    matrix.m[5] = t.d;
    matrix.m[12] = t.tx;
    matrix.m[13] = t.ty;
}

namespace {
void decompose(float a, float b, float c, float d, float tx, float ty, BaseData& data)
{
    // (0, 1) and (1, 0) carried through the linear part.
    Vec2 p1(c, d), p2(a, b);
    // Measured from the y axis: c -1, d 0 has the angle pi, which gives skewX -pi/2 again. The
    // scales below are lengths and so not negative: scaleX -1 without skew comes back as scaleX 1
    // with skewY pi.
    data.skewX = -(std::atan2(p1.y, p1.x) - 1.5707964f);
    data.skewY = std::atan2(p2.y, p2.x);
    data.scaleX = std::sqrt(a * a + b * b);
    data.scaleY = std::sqrt(c * c + d * d);
    data.x = tx;
    data.y = ty;
}
} // namespace

void TransformHelper::fromAffineTransform(const AffineTransform& m, BaseData& data)
{
    decompose(m.a, m.b, m.c, m.d, m.tx, m.ty, data);
}

void TransformHelper::fromMat4(const Mat4& m, BaseData& data)
{
    decompose(m.m[0], m.m[1], m.m[4], m.m[5], m.m[12], m.m[13], data);
}

void TransformHelper::addTransformData(BaseData& t, const BaseData& s)
{
    t.x += s.x;
    t.y += s.y;
    t.skewX += s.skewX;
    t.skewY += s.skewY;
    t.scaleX += s.scaleX;
    t.scaleY += s.scaleY;
}

// Scales are subtracted, not divided, so two equal scales leave 0 and not the neutral 1;
// Tween::play adds the 1 back itself.
void TransformHelper::subtractTransformData(BaseData& t, const BaseData& s)
{
    t.x -= s.x;
    t.y -= s.y;
    t.skewX -= s.skewX;
    t.skewY -= s.skewY;
    t.scaleX -= s.scaleX;
    t.scaleY -= s.scaleY;
}

// The parent's transform must be invertible. With plain offsets, data at x 30 under a parent at x
// 10 becomes x 20.
void TransformHelper::makeRelativeToParent(BaseData& data, const BaseData& parentData)
{
    AffineTransform a = toAffineTransform(data);
    AffineTransform p = toAffineTransform(parentData);
    fromAffineTransform(concatAffineTransforms(a, invertAffineTransform(p)), data);
}

bool spriteContainsPoint(Sprite* sprite, const Vec2& point, Vec2* outPoint)
{
    if (!sprite) return false;
    Vec2 local = sprite->convertToNodeSpace(point);
    // Written before the rectangle test, so a miss also reports its local point; a null sprite
    // leaves outPoint untouched.
    if (outPoint) *outPoint = local;
    const Size& size = sprite->getContentSize();
    return Rect(0, 0, size.width, size.height).containsPoint(local);
}

} // namespace studio
} // namespace talp
