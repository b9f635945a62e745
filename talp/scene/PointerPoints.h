// Start, previous and current point of a touch or the mouse in view
// coordinates, and the same points turned into GL coordinates.
#pragma once

#include "talp/foundation/Vec2.h"

namespace talp {

struct PointerPoints
{
    // The first position also becomes the start point; with firstIsPrevious
    // it becomes the previous point as well.
    void moveTo(float x, float y, bool firstIsPrevious);

    Vec2 getLocation() const;
    Vec2 getPreviousLocation() const;
    Vec2 getStartLocation() const;
    Vec2 getDelta() const;

    bool startCaptured = false;
    Vec2 start;
    Vec2 point;
    Vec2 previous;
};

} // namespace talp
