// Four-component float vector: homogeneous points that matrices transform.
#pragma once

#include "talp/foundation/MathBase.h"

namespace talp {

// Plain value type whose w takes part in every operation here: length and dot run over four
// components, so a point with w = 1 counts that 1 too.
class Vec4
{
public:
    float x;
    float y;
    float z;
    float w;

    constexpr Vec4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    constexpr Vec4(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
    // array must hold at least four floats, read in the order x, y, z, w.
    explicit Vec4(const float* array) : x(array[0]), y(array[1]), z(array[2]), w(array[3]) {}
    constexpr Vec4(const Vec4& copy) = default;
    Vec4& operator=(const Vec4& other) = default;

    void set(float xx, float yy, float zz, float ww)
    {
        x = xx;
        y = yy;
        z = zz;
        w = ww;
    }
    void set(const float* array)
    {
        x = array[0];
        y = array[1];
        z = array[2];
        w = array[3];
    }

    bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 0.0f; }
    float dot(const Vec4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
    // The dot product of the vector with itself is its squared length, w included: (1, 2, 2, 4)
    // gives 25, hence 5.
    float length() const { return std::sqrt(dot(*this)); }

    Vec4 operator+(const Vec4& v) const { return Vec4(x + v.x, y + v.y, z + v.z, w + v.w); }
    Vec4 operator-(const Vec4& v) const { return Vec4(x - v.x, y - v.y, z - v.z, w - v.w); }
    Vec4 operator-() const { return Vec4(-x, -y, -z, -w); }
    Vec4 operator*(float s) const { return Vec4(x * s, y * s, z * s, w * s); }
    // Exact comparison per component, so results of rounding arithmetic can differ here although
    // they look equal.
    bool operator==(const Vec4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const Vec4& v) const { return !(*this == v); }

    static const Vec4 ZERO;
    static const Vec4 ONE;
    static const Vec4 UNIT_X;
    static const Vec4 UNIT_Y;
    static const Vec4 UNIT_Z;
    static const Vec4 UNIT_W;
};

} // namespace talp
