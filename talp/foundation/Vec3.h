// Three-component float vector: 3D positions, directions and scales.
#pragma once

#include "talp/foundation/MathBase.h"

namespace talp {

// Plain value type of three public floats, so copies share nothing. The compound operators change
// this object in place through add, subtract and scale, while those that return by value leave
// their operands alone.
class Vec3
{
public:
    float x;
    float y;
    float z;

    constexpr Vec3() : x(0.0f), y(0.0f), z(0.0f) {}
    constexpr Vec3(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}
    // Reads three consecutive floats from array; explicit, so a float pointer is not turned into a
    // vector unasked.
    explicit Vec3(const float* array) : x(array[0]), y(array[1]), z(array[2]) {}
    // The vector from p1 to p2.
    constexpr Vec3(const Vec3& p1, const Vec3& p2) : x(p2.x - p1.x), y(p2.y - p1.y), z(p2.z - p1.z) {}
    constexpr Vec3(const Vec3& copy) = default;
    Vec3& operator=(const Vec3& other) = default;

    // 0xRRGGBB to components in 0..1.
    static Vec3 fromColor(unsigned int color);

    // Exact comparison without tolerance: -0.0f counts as zero, 1e-20f does not.
    bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
    bool isOne() const { return x == 1.0f && y == 1.0f && z == 1.0f; }

    static float angle(const Vec3& v1, const Vec3& v2);

    // v may be this object, since each component is read just before its own update: a.add(a)
    // doubles a.
    void add(const Vec3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
    }
    void add(float xx, float yy, float zz)
    {
        x += xx;
        y += yy;
        z += zz;
    }
    static void add(const Vec3& v1, const Vec3& v2, Vec3* dst);
    void subtract(const Vec3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
    }
    static void subtract(const Vec3& v1, const Vec3& v2, Vec3* dst);

    void clamp(const Vec3& min, const Vec3& max);
    static void clamp(const Vec3& v, const Vec3& min, const Vec3& max, Vec3* dst);

    // this = this x v
    void cross(const Vec3& v);
    static void cross(const Vec3& v1, const Vec3& v2, Vec3* dst);

    // Comparing distances needs no root: distanceSquared keeps the same order. From the origin to
    // (3, 4, 0) it gives 25, and this gives 5.
    float distance(const Vec3& v) const { return std::sqrt(distanceSquared(v)); }
    float distanceSquared(const Vec3& v) const
    {
        const float dx = v.x - x;
        const float dy = v.y - y;
        const float dz = v.z - z;
        return dx * dx + dy * dy + dz * dz;
    }

    float dot(const Vec3& v) const { return x * v.x + y * v.y + z * v.z; }
    static float dot(const Vec3& v1, const Vec3& v2) { return v1.x * v2.x + v1.y * v2.y + v1.z * v2.z; }

    float length() const { return std::sqrt(x * x + y * y + z * z); }
    float lengthSquared() const { return x * x + y * y + z * z; }

    void negate()
    {
        x = -x;
        y = -y;
        z = -z;
    }

    // Unchanged when already of unit length or (almost) zero.
    void normalize();
    // Works on a copy, so this object keeps its length. A near-zero vector comes back as it was,
    // so the result is not of unit length in that case.
    Vec3 getNormalized() const
    {
        Vec3 v(*this);
        v.normalize();
        return v;
    }

    void scale(float scalar)
    {
        x *= scalar;
        y *= scalar;
        z *= scalar;
    }

    void set(float xx, float yy, float zz)
    {
        x = xx;
        y = yy;
        z = zz;
    }
    void set(const float* array)
    {
        x = array[0];
        y = array[1];
        z = array[2];
    }
    void set(const Vec3& v) { *this = v; }
    // Points from p1 to p2, as in the two-point constructor: (1, 1, 1) and (4, 5, 1) give (3, 4,
    // 0).
    void set(const Vec3& p1, const Vec3& p2)
    {
        x = p2.x - p1.x;
        y = p2.y - p1.y;
        z = p2.z - p1.z;
    }
    void setZero() { x = y = z = 0.0f; }

    // alpha is not clamped: between x = 0 and x = 8, 0.25 gives 2, while 1.5 runs past the target
    // to 12.
    Vec3 lerp(const Vec3& target, float alpha) const { return *this * (1.0f - alpha) + target * alpha; }
    void smooth(const Vec3& target, float elapsedTime, float responseTime);

    Vec3 operator+(const Vec3& v) const { return Vec3(x + v.x, y + v.y, z + v.z); }
    Vec3& operator+=(const Vec3& v)
    {
        add(v);
        return *this;
    }
    Vec3 operator-(const Vec3& v) const { return Vec3(x - v.x, y - v.y, z - v.z); }
    Vec3& operator-=(const Vec3& v)
    {
        subtract(v);
        return *this;
    }
    Vec3 operator-() const { return Vec3(-x, -y, -z); }
    Vec3 operator*(float s) const { return Vec3(x * s, y * s, z * s); }
    Vec3& operator*=(float s)
    {
        scale(s);
        return *this;
    }
    // s must not be zero; nothing here tests it.
    Vec3 operator/(float s) const { return Vec3(x / s, y / s, z / s); }
    bool operator==(const Vec3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vec3& v) const { return !(*this == v); }
    // Orders by x, then y, then z, so vectors can be keys of sorted containers: (1, 9, 9) comes
    // before (2, 0, 0). NaN components would break that order.
    bool operator<(const Vec3& v) const
    {
        if (x != v.x) return x < v.x;
        if (y != v.y) return y < v.y;
        return z < v.z;
    }

    static const Vec3 ZERO;
    static const Vec3 ONE;
    static const Vec3 UNIT_X;
    static const Vec3 UNIT_Y;
    static const Vec3 UNIT_Z;
};

inline Vec3 operator*(float s, const Vec3& v)
{
    return v * s;
}

} // namespace talp
