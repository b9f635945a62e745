/*
 * Tests a rectangle against a circle and builds bounding boxes from edge coordinates.
 */
#include "talp/foundation/Rect.h"

#include <algorithm>

namespace talp {

const Rect Rect::ZERO(0.0f, 0.0f, 0.0f, 0.0f);

bool Rect::intersectsCircle(const Vec2& center, float radius) const
{
    const float halfWidth = size.width / 2.0f;
    const float halfHeight = size.height / 2.0f;
    const float dx = std::fabs(center.x - getMidX());
    const float dy = std::fabs(center.y - getMidY());

    if (dx > halfWidth + radius || dy > halfHeight + radius) return false;
    // Past the reject above, a centre within either span of the rectangle means contact.
    if (dx <= halfWidth || dy <= halfHeight) return true;

    // Only corner regions remain: half sizes 5 and 5, offsets 8 and 9, radius 5 give 3 and 4, and
    // 25 <= 25 touches.
    const float cornerX = dx - halfWidth;
    const float cornerY = dy - halfHeight;
    return cornerX * cornerX + cornerY * cornerY <= radius * radius;
}

Rect Rect::unionWithRect(const Rect& rect) const
{
    Rect result(*this);
    result.merge(rect);
    return result;
}

void Rect::merge(const Rect& rect)
{
    // An empty rectangle still counts as a point and can stretch the box.
    const float minX = std::min(getMinX(), rect.getMinX());
    const float minY = std::min(getMinY(), rect.getMinY());
    const float maxX = std::max(getMaxX(), rect.getMaxX());
    const float maxY = std::max(getMaxY(), rect.getMaxY());
    setRect(minX, minY, maxX - minX, maxY - minY);
}

} // namespace talp
