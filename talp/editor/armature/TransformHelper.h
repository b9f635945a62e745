// Conversions between armature transform values (x, y, skews in radians,
// scales) and matrices. Stateless, so the data loader thread may use it too.
#pragma once

#include "talp/foundation/AffineTransform.h"
#include "talp/foundation/Mat4.h"
#include "talp/foundation/Vec2.h"

namespace talp {
class Sprite;
namespace studio {

class BaseData;

class TransformHelper
{
public:
    static AffineTransform toAffineTransform(const BaseData& data);
    static void toMat4(const BaseData& data, Mat4& matrix);
    static void fromAffineTransform(const AffineTransform& matrix, BaseData& data);
    static void fromMat4(const Mat4& matrix, BaseData& data);
    static void addTransformData(BaseData& target, const BaseData& source);
    static void subtractTransformData(BaseData& target, const BaseData& source);
    // Rewrites the data in the space of the parent's transform.
    static void makeRelativeToParent(BaseData& data, const BaseData& parentData);
};

// The hit test of a sprite display: the point (world space) inside the sprite's
// content rectangle, edges included; outPoint gets it in node space.
bool spriteContainsPoint(Sprite* sprite, const Vec2& point, Vec2* outPoint = nullptr);

} // namespace studio
} // namespace talp
