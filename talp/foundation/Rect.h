// Axis-aligned rectangle: origin plus size. Negative sizes are kept as given.
#pragma once

#include "talp/foundation/Size.h"

namespace talp {

class Rect
{
public:
    Vec2 origin;
    Size size;

    constexpr Rect() {}
    constexpr Rect(float x, float y, float width, float height) : origin(x, y), size(width, height) {}
    constexpr Rect(const Vec2& pos, const Size& dimension) : origin(pos), size(dimension) {}
    constexpr Rect(const Rect& other) = default;
    Rect& operator=(const Rect& other) = default;

    void setRect(float x, float y, float width, float height)
    {
        origin.x = x;
        origin.y = y;
        size.width = width;
        size.height = height;
    }

    float getMinX() const { return origin.x; }
    float getMidX() const { return origin.x + size.width / 2.0f; }
    float getMaxX() const { return origin.x + size.width; }
    float getMinY() const { return origin.y; }
    float getMidY() const { return origin.y + size.height / 2.0f; }
    float getMaxY() const { return origin.y + size.height; }

    bool equals(const Rect& rect) const { return origin.equals(rect.origin) && size.equals(rect.size); }
    // All four edges belong to the rectangle.
    bool containsPoint(const Vec2& point) const
    {
        return point.x >= getMinX() && point.x <= getMaxX() && point.y >= getMinY() && point.y <= getMaxY();
    }
    // Touching along an edge or at a corner counts as intersecting.
    bool intersectsRect(const Rect& rect) const
    {
        return !(getMaxX() < rect.getMinX() || rect.getMaxX() < getMinX() || rect.getMinY() > getMaxY() ||
                 getMinY() > rect.getMaxY());
    }
    bool intersectsCircle(const Vec2& center, float radius) const;
    // Bounding box of both, as a new rectangle.
    Rect unionWithRect(const Rect& rect) const;
    // This becomes the bounding box of both.
    void merge(const Rect& rect);

    bool operator==(const Rect& r) const { return origin == r.origin && size == r.size; }
    bool operator!=(const Rect& r) const { return !(*this == r); }

    static const Rect ZERO;
};

} // namespace talp
