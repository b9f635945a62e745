// Rotation quaternion (x, y, z, w), identity (0, 0, 0, 1) by default.
#pragma once

#include "talp/foundation/Vec3.h"

namespace talp {

class Mat4;

class Quaternion
{
public:
    float x;
    float y;
    float z;
    float w;

    constexpr Quaternion() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    constexpr Quaternion(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
    explicit Quaternion(const float* array) : x(array[0]), y(array[1]), z(array[2]), w(array[3]) {}
    // The rotation part of a matrix.
    explicit Quaternion(const Mat4& m);
    // Rotation by angle (radians) about axis.
    Quaternion(const Vec3& axis, float angle);
    constexpr Quaternion(const Quaternion& copy) = default;
    Quaternion& operator=(const Quaternion& other) = default;

    // The shared identity, built on first use.
    static const Quaternion& identity();
    static const Quaternion& zero();

    bool isIdentity() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 1.0f; }
    bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 0.0f; }

    static void createFromRotationMatrix(const Mat4& m, Quaternion* dst);
    static void createFromAxisAngle(const Vec3& axis, float angle, Quaternion* dst);

    void conjugate()
    {
        x = -x;
        y = -y;
        z = -z;
    }
    Quaternion getConjugated() const
    {
        Quaternion q(*this);
        q.conjugate();
        return q;
    }
    // False (unchanged) for a zero quaternion.
    bool inverse();
    Quaternion getInversed() const
    {
        Quaternion q(*this);
        q.inverse();
        return q;
    }

    // this = this * q
    void multiply(const Quaternion& q) { multiply(*this, q, this); }
    static void multiply(const Quaternion& q1, const Quaternion& q2, Quaternion* dst);

    // Unchanged when already of unit norm or when the norm is below 1e-6.
    void normalize();
    Quaternion getNormalized() const
    {
        Quaternion q(*this);
        q.normalize();
        return q;
    }

    void set(float xx, float yy, float zz, float ww)
    {
        x = xx;
        y = yy;
        z = zz;
        w = ww;
    }
    void set(const float* array) { set(array[0], array[1], array[2], array[3]); }
    void set(const Mat4& m);
    void set(const Vec3& axis, float angle);
    void set(const Quaternion& q) { *this = q; }
    void setIdentity() { set(0.0f, 0.0f, 0.0f, 1.0f); }

    // Writes the unit axis and returns the angle in radians.
    float toAxisAngle(Vec3* e) const;

    static void lerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst);
    // Division-free approximation of the spherical interpolation that keeps unit length.
    static void slerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst);

    Quaternion operator*(const Quaternion& q) const
    {
        Quaternion r;
        multiply(*this, q, &r);
        return r;
    }
    Quaternion& operator*=(const Quaternion& q)
    {
        multiply(q);
        return *this;
    }
    // Rotates a vector by this (unit) quaternion.
    Vec3 operator*(const Vec3& v) const;
    bool operator==(const Quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quaternion& q) const { return !(*this == q); }
};

} // namespace talp
