// 2D extent (width, height) in points or pixels; same layout as Vec2.
#pragma once

#include "talp/foundation/Vec2.h"

namespace talp {

// Holds two floats that pass freely to and from Vec2: the constructor, the assignment and the
// conversion operator are all implicit, so either type can stand where the other is expected.
// Arithmetic works on each component separately and returns a new value. Comparison comes in two
// strengths, exact through the operators and tolerant through equals.
class Size
{
public:
    float width;
    float height;

    constexpr Size() : width(0.0f), height(0.0f) {}
    constexpr Size(float w, float h) : width(w), height(h) {}
    constexpr Size(const Size& other) = default;
    constexpr Size(const Vec2& point) : width(point.x), height(point.y) {}
    Size& operator=(const Size& other) = default;
    Size& operator=(const Vec2& point)
    {
        width = point.x;
        height = point.y;
        return *this;
    }
    operator Vec2() const { return Vec2(width, height); }

    Size operator+(const Size& right) const { return Size(width + right.width, height + right.height); }
    Size operator-(const Size& right) const { return Size(width - right.width, height - right.height); }
    Size operator*(float a) const { return Size(width * a, height * a); }
    Size operator/(float a) const { return Size(width / a, height / a); }
    bool operator==(const Size& s) const { return width == s.width && height == s.height; }
    bool operator!=(const Size& s) const { return !(*this == s); }

    void setSize(float w, float h)
    {
        width = w;
        height = h;
    }
    // Both dimensions within FLT_EPSILON (strict).
    bool equals(const Size& target) const
    {
        // Two different floats of 1.0 or more are at least FLT_EPSILON apart, so at such sizes
        // only identical values pass.
        return std::fabs(width - target.width) < FLT_EPSILON && std::fabs(height - target.height) < FLT_EPSILON;
    }

    static const Size ZERO;
};

} // namespace talp
