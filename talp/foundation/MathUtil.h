// Raw routines on column-major 16-float matrices and float vectors; the
// matrix and vector members are built on them.
#pragma once

#include "talp/foundation/Vec3.h"

namespace talp {

class MathUtil
{
public:
    static void addMatrix(const float* m, float scalar, float* dst);
    static void addMatrix(const float* m1, const float* m2, float* dst);
    static void subtractMatrix(const float* m1, const float* m2, float* dst);
    static void multiplyMatrix(const float* m, float scalar, float* dst);
    // dst = m1 * m2; dst may be m1 or m2.
    static void multiplyMatrix(const float* m1, const float* m2, float* dst);
    static void negateMatrix(const float* m, float* dst);
    static void transposeMatrix(const float* m, float* dst);
    // First three components of m * (x, y, z, w).
    static void transformVec4(const float* m, float x, float y, float z, float w, Vec3* dst);
    static void transformVec4(const float* m, const float* v, float* dst);
    static void crossVec3(const float* v1, const float* v2, float* dst);

    // Moves x towards target by the share elapsed / (elapsed + response).
    static void smooth(float* x, float target, float elapsedTime, float responseTime);
    static float lerp(float from, float to, float alpha) { return from * (1.0f - alpha) + to * alpha; }
};

} // namespace talp
