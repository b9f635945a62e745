// Two-component float vector: positions, directions and anchor points in 2D.
#pragma once

#include "talp/foundation/MathBase.h"

namespace talp {

class Vec2
{
public:
    float x;
    float y;

    constexpr Vec2() : x(0.0f), y(0.0f) {}
    constexpr Vec2(float xx, float yy) : x(xx), y(yy) {}
    explicit Vec2(const float* array) : x(array[0]), y(array[1]) {}
    // The vector from p1 to p2.
    constexpr Vec2(const Vec2& p1, const Vec2& p2) : x(p2.x - p1.x), y(p2.y - p1.y) {}
    constexpr Vec2(const Vec2& copy) = default;
    Vec2& operator=(const Vec2& other) = default;

    bool isZero() const { return x == 0.0f && y == 0.0f; }
    bool isOne() const { return x == 1.0f && y == 1.0f; }

    // Angle in radians between two vectors, 0 .. pi.
    static float angle(const Vec2& v1, const Vec2& v2);

    void add(const Vec2& v)
    {
        x += v.x;
        y += v.y;
    }
    static void add(const Vec2& v1, const Vec2& v2, Vec2* dst);
    void subtract(const Vec2& v)
    {
        x -= v.x;
        y -= v.y;
    }
    static void subtract(const Vec2& v1, const Vec2& v2, Vec2* dst);

    void clamp(const Vec2& min, const Vec2& max);
    static void clamp(const Vec2& v, const Vec2& min, const Vec2& max, Vec2* dst);

    float distance(const Vec2& v) const
    {
        const float dx = v.x - x;
        const float dy = v.y - y;
        return std::sqrt(dx * dx + dy * dy);
    }
    float distanceSquared(const Vec2& v) const
    {
        const float dx = v.x - x;
        const float dy = v.y - y;
        return dx * dx + dy * dy;
    }

    float dot(const Vec2& v) const { return x * v.x + y * v.y; }
    static float dot(const Vec2& v1, const Vec2& v2) { return v1.x * v2.x + v1.y * v2.y; }

    float length() const { return std::sqrt(x * x + y * y); }
    float lengthSquared() const { return x * x + y * y; }

    void negate()
    {
        x = -x;
        y = -y;
    }

    // Unchanged when already of unit length (bits kept) or (almost) zero.
    void normalize()
    {
        float n = x * x + y * y;
        if (n == 1.0f) return;
        n = std::sqrt(n);
        if (n < MATH_TOLERANCE) return;
        n = 1.0f / n;
        x *= n;
        y *= n;
    }
    Vec2 getNormalized() const
    {
        Vec2 v(*this);
        v.normalize();
        return v;
    }

    void scale(float scalar)
    {
        x *= scalar;
        y *= scalar;
    }
    void scale(const Vec2& s)
    {
        x *= s.x;
        y *= s.y;
    }

    // Rotates this point about a pivot (counter-clockwise for positive angles).
    void rotate(const Vec2& point, float angle);

    void set(float xx, float yy)
    {
        x = xx;
        y = yy;
    }
    void set(const float* array)
    {
        x = array[0];
        y = array[1];
    }
    void set(const Vec2& v) { *this = v; }
    void set(const Vec2& p1, const Vec2& p2)
    {
        x = p2.x - p1.x;
        y = p2.y - p1.y;
    }
    void setZero() { x = y = 0.0f; }

    // Moves towards target at most by elapsed / response of the remaining way.
    void smooth(const Vec2& target, float elapsedTime, float responseTime);

    Vec2 operator+(const Vec2& v) const { return Vec2(x + v.x, y + v.y); }
    Vec2& operator+=(const Vec2& v)
    {
        x += v.x;
        y += v.y;
        return *this;
    }
    Vec2 operator-(const Vec2& v) const { return Vec2(x - v.x, y - v.y); }
    Vec2& operator-=(const Vec2& v)
    {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    Vec2 operator-() const { return Vec2(-x, -y); }
    Vec2 operator*(float s) const { return Vec2(x * s, y * s); }
    Vec2& operator*=(float s)
    {
        x *= s;
        y *= s;
        return *this;
    }
    Vec2 operator/(float s) const { return Vec2(x / s, y / s); }
    Vec2& operator/=(float s)
    {
        x /= s;
        y /= s;
        return *this;
    }
    // Exact comparisons; equals() is the tolerant one.
    bool operator==(const Vec2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const Vec2& v) const { return x != v.x || y != v.y; }
    // Lexicographic order so that points can key ordered containers.
    bool operator<(const Vec2& v) const { return x < v.x || (x == v.x && y < v.y); }
    bool operator>(const Vec2& v) const { return x > v.x || (x == v.x && y > v.y); }

    // Both components within FLT_EPSILON (strict).
    bool equals(const Vec2& target) const
    {
        return std::fabs(x - target.x) < FLT_EPSILON && std::fabs(y - target.y) < FLT_EPSILON;
    }
    bool fuzzyEquals(const Vec2& target, float variance) const
    {
        return x - variance <= target.x && target.x <= x + variance && y - variance <= target.y &&
               target.y <= y + variance;
    }

    float getLength() const { return length(); }
    float getLengthSq() const { return lengthSquared(); }
    float getDistance(const Vec2& other) const { return distance(other); }
    float getDistanceSq(const Vec2& other) const { return distanceSquared(other); }
    // Angle of the vector against the x axis, -pi .. pi.
    float getAngle() const { return std::atan2(y, x); }
    // Signed angle from this vector to other.
    float getAngle(const Vec2& other) const;
    // z component of the 3D cross product.
    float cross(const Vec2& other) const { return x * other.y - y * other.x; }
    Vec2 getPerp() const { return Vec2(-y, x); }
    Vec2 getRPerp() const { return Vec2(y, -x); }
    Vec2 getMidpoint(const Vec2& other) const { return Vec2((x + other.x) * 0.5f, (y + other.y) * 0.5f); }
    Vec2 getClampPoint(const Vec2& minInclusive, const Vec2& maxExclusive) const;
    // Projection of this vector onto other.
    Vec2 project(const Vec2& other) const { return other * (dot(other) / other.dot(other)); }
    // Complex multiplication: rotates this by other's angle and scales by its length.
    Vec2 rotate(const Vec2& other) const { return Vec2(x * other.x - y * other.y, x * other.y + y * other.x); }
    Vec2 unrotate(const Vec2& other) const { return Vec2(x * other.x + y * other.y, y * other.x - x * other.y); }
    Vec2 lerp(const Vec2& other, float alpha) const { return *this * (1.0f - alpha) + other * alpha; }
    // pivot + R(angle) * (this - pivot).
    Vec2 rotateByAngle(const Vec2& pivot, float angle) const { return rotateAround(pivot, angle); }
    Vec2 rotateAround(const Vec2& pivot, float angle) const
    {
        const float s = std::sin(angle);
        const float c = std::cos(angle);
        const float dx = x - pivot.x;
        const float dy = y - pivot.y;
        return Vec2(pivot.x + dx * c - dy * s, pivot.y + dx * s + dy * c);
    }
    static Vec2 forAngle(float a) { return Vec2(std::cos(a), std::sin(a)); }

    // Lines A-B and C-D: false for a degenerate line or parallel lines (s and t
    // untouched), else the hit point is A + s(B - A) = C + t(D - C).
    static bool intersectLines(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D, float* S = nullptr,
                               float* T = nullptr);
    // Whether the segments A-B and C-D meet (touching ends count).
    static bool isSegmentIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D);
    // The intersection point of the lines, or ZERO when there is none.
    static Vec2 getIntersectPoint(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D);

    static const Vec2 ZERO;
    static const Vec2 ONE;
    static const Vec2 UNIT_X;
    static const Vec2 UNIT_Y;
    static const Vec2 ANCHOR_MIDDLE;
    static const Vec2 ANCHOR_BOTTOM_LEFT;
    static const Vec2 ANCHOR_TOP_LEFT;
    static const Vec2 ANCHOR_BOTTOM_RIGHT;
    static const Vec2 ANCHOR_TOP_RIGHT;
    static const Vec2 ANCHOR_MIDDLE_RIGHT;
    static const Vec2 ANCHOR_MIDDLE_LEFT;
    static const Vec2 ANCHOR_MIDDLE_TOP;
    static const Vec2 ANCHOR_MIDDLE_BOTTOM;
};

inline Vec2 operator*(float s, const Vec2& v)
{
    return Vec2(v.x * s, v.y * s);
}

using Point = Vec2;

} // namespace talp
