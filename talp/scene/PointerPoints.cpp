/*
 * Tracks a pointer's start, previous and current point in view coordinates; moveTo() shifts the
 * current point into previous before storing the new one, and the getters convert to GL
 * coordinates when asked, getDelta() by subtracting two converted points.
 */
#include "talp/scene/PointerPoints.h"

#include "talp/scene/Director.h"

namespace talp {

void PointerPoints::moveTo(float x, float y, bool firstIsPrevious)
{
    previous = point;
    point.x = x;
    point.y = y;
    if (!startCaptured) {
        start = point;
        startCaptured = true;
        if (firstIsPrevious) previous = point;
    }
}

Vec2 PointerPoints::getLocation() const
{
    return Director::getInstance()->convertToGL(point);
}

Vec2 PointerPoints::getPreviousLocation() const
{
    return Director::getInstance()->convertToGL(previous);
}

Vec2 PointerPoints::getStartLocation() const
{
    return Director::getInstance()->convertToGL(start);
}

Vec2 PointerPoints::getDelta() const
{
    return getLocation() - getPreviousLocation();
}

} // namespace talp
