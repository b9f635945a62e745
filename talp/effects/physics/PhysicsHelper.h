// Conversions between the engine's value types and the physics library's, and
// the guards that keep values the library would reject away from it.
#pragma once

#include <chipmunk/chipmunk.h>

#include <cfloat>
#include <cmath>

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Vec2.h"

namespace talp {

// The largest finite float: marks infinite mass, moment, density and the unlimited velocity limits.
constexpr float PHYSICS_INFINITY = FLT_MAX;

namespace physics {

inline cpVect toCp(const Vec2& v)
{
    return cpv(v.x, v.y);
}
inline Vec2 toVec2(const cpVect& v)
{
    return Vec2(static_cast<float>(v.x), static_cast<float>(v.y));
}

// Finite and not NaN.
inline bool isFinite(double v)
{
    return std::isfinite(v);
}
// What the library accepts for a mass, moment, friction, elasticity or force: a non-negative number.
inline bool isNonNegative(double v)
{
    return v >= 0.0 && !std::isnan(v);
}

} // namespace physics
} // namespace talp
