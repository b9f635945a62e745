/*
 * Plain float arithmetic behind the matrix and vector types, working on bare pointers with no
 * state kept between calls. Matrix arguments must point to sixteen readable floats and are not
 * checked for null. Element-wise operations write straight through, while those that mix elements
 * gather their inputs or results in locals first, so a caller can pass its own storage as the
 * destination.
 */
#include "talp/foundation/MathUtil.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace talp {

void MathUtil::addMatrix(const float* m, float scalar, float* dst)
{
    for (int i = 0; i < 16; ++i)
        dst[i] = m[i] + scalar;
}

void MathUtil::addMatrix(const float* m1, const float* m2, float* dst)
{
    for (int i = 0; i < 16; ++i)
        dst[i] = m1[i] + m2[i];
}

void MathUtil::subtractMatrix(const float* m1, const float* m2, float* dst)
{
    for (int i = 0; i < 16; ++i)
        dst[i] = m1[i] - m2[i];
}

// Scales all sixteen elements, so m[15] goes from 1 to the scalar too; this is not a geometric
// scale.
void MathUtil::multiplyMatrix(const float* m, float scalar, float* dst)
{
    for (int i = 0; i < 16; ++i)
        dst[i] = m[i] * scalar;
}

void MathUtil::multiplyMatrix(const float* m1, const float* m2, float* dst)
{
    // Column c of the product is m1 times column c of m2. Everything is read
    // before dst is written, so dst may alias either factor. Both paths add in
    // the same order and give the same bits.
#if defined(__SSE__)
    const __m128 a0 = _mm_loadu_ps(m1);
    // Unaligned loads and stores are used, so callers owe no 16-byte alignment.
    const __m128 a1 = _mm_loadu_ps(m1 + 4);
    const __m128 a2 = _mm_loadu_ps(m1 + 8);
    const __m128 a3 = _mm_loadu_ps(m1 + 12);
    __m128 col[4];
    for (int c = 0; c < 4; ++c) {
        const float* b = m2 + 4 * c;
        __m128 r = _mm_mul_ps(a0, _mm_set1_ps(b[0]));
        r = _mm_add_ps(r, _mm_mul_ps(a1, _mm_set1_ps(b[1])));
        r = _mm_add_ps(r, _mm_mul_ps(a2, _mm_set1_ps(b[2])));
        r = _mm_add_ps(r, _mm_mul_ps(a3, _mm_set1_ps(b[3])));
        // Results wait here because storing column 0 at once would, with dst equal to m2, spoil
        // input the later columns may still need.
        col[c] = r;
    }
    for (int c = 0; c < 4; ++c)
        _mm_storeu_ps(dst + 4 * c, col[c]);
#else
    float product[16];
    for (int c = 0; c < 4; ++c) {
        const float b0 = m2[4 * c + 0];
        const float b1 = m2[4 * c + 1];
        const float b2 = m2[4 * c + 2];
        const float b3 = m2[4 * c + 3];
        for (int r = 0; r < 4; ++r) {
            product[4 * c + r] = m1[r] * b0 + m1[4 + r] * b1 + m1[8 + r] * b2 + m1[12 + r] * b3;
        }
    }
    for (int i = 0; i < 16; ++i)
        dst[i] = product[i];
#endif
}

void MathUtil::negateMatrix(const float* m, float* dst)
{
    for (int i = 0; i < 16; ++i)
        dst[i] = -m[i];
}

void MathUtil::transposeMatrix(const float* m, float* dst)
{
    // Element 4c + r comes from 4r + c. The copy makes in-place use work: writing m[4] into dst[1]
    // directly would lose m[1] before dst[4] needs it.
    const float t[16] = {m[0], m[4], m[8],  m[12], m[1], m[5], m[9],  m[13],
                         m[2], m[6], m[10], m[14], m[3], m[7], m[11], m[15]};
    for (int i = 0; i < 16; ++i)
        dst[i] = t[i];
}

// With w = 1 the translation in m[12..14] is added, with w = 0 it drops out. The fourth row is not
// evaluated.
void MathUtil::transformVec4(const float* m, float x, float y, float z, float w, Vec3* dst)
{
    dst->x = x * m[0] + y * m[4] + z * m[8] + w * m[12];
    dst->y = x * m[1] + y * m[5] + z * m[9] + w * m[13];
    dst->z = x * m[2] + y * m[6] + z * m[10] + w * m[14];
}

void MathUtil::transformVec4(const float* m, const float* v, float* dst)
{
    // Copied first so that dst may be v itself.
    const float x = v[0], y = v[1], z = v[2], w = v[3];
    dst[0] = x * m[0] + y * m[4] + z * m[8] + w * m[12];
    dst[1] = x * m[1] + y * m[5] + z * m[9] + w * m[13];
    dst[2] = x * m[2] + y * m[6] + z * m[10] + w * m[14];
    dst[3] = x * m[3] + y * m[7] + z * m[11] + w * m[15];
}

void MathUtil::crossVec3(const float* v1, const float* v2, float* dst)
{
    // Locals let dst be either input. Order matters: (1,0,0) with (0,1,0) gives (0,0,1), swapped
    // it gives (0,0,-1).
    const float x = (v1[1] * v2[2]) - (v1[2] * v2[1]);
    const float y = (v1[2] * v2[0]) - (v1[0] * v2[2]);
    const float z = (v1[0] * v2[1]) - (v1[1] * v2[0]);
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
}

void MathUtil::smooth(float* x, float target, float elapsedTime, float responseTime)
{
    // From 0 towards 10 with elapsed 1 and response 3, x becomes 2.5. A response of 0 lands on the
    // target; the guard keeps zero elapsed time from dividing 0 by 0 then.
    if (elapsedTime > 0) *x += (target - *x) * elapsedTime / (elapsedTime + responseTime);
}

} // namespace talp
