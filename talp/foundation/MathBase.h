// Shared constants and small helpers of the math value types.
#pragma once

#include <cfloat>
#include <cmath>

namespace talp {

// "Almost zero" for lengths, scales and determinants (the float 1.999999982e-37).
constexpr float MATH_FLOAT_SMALL = 2.0e-37f;
constexpr float MATH_TOLERANCE = 2.0e-37f;
// General tolerance of projections, decomposition and quaternion normalisation.
constexpr float MATH_EPSILON = 0.000001f;
constexpr float MATH_PI = 3.14159265358979323846f;
constexpr float MATH_PIOVER2 = 1.57079632679489661923f;
constexpr float MATH_DEG_TO_RAD_FACTOR = 0.0174532925f;
constexpr float MATH_RAD_TO_DEG_FACTOR = 57.29577951f;

constexpr float mathDegToRad(float degrees)
{
    return degrees * MATH_DEG_TO_RAD_FACTOR;
}
constexpr float mathRadToDeg(float radians)
{
    return radians * MATH_RAD_TO_DEG_FACTOR;
}

} // namespace talp
