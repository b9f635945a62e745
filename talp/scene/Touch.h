// One touch point, in view coordinates as reported and in GL coordinates on request.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/foundation/Vec2.h"
#include "talp/scene/PointerPoints.h"

namespace talp {

class Touch : public Ref
{
public:
    Touch() = default;

    Vec2 getLocation() const { return _points.getLocation(); }
    Vec2 getPreviousLocation() const { return _points.getPreviousLocation(); }
    Vec2 getStartLocation() const { return _points.getStartLocation(); }
    Vec2 getDelta() const { return _points.getDelta(); }
    Vec2 getLocationInView() const { return _points.point; }
    Vec2 getPreviousLocationInView() const { return _points.previous; }
    Vec2 getStartLocationInView() const { return _points.start; }

    // The first report of a touch also becomes its start and previous point.
    void setTouchInfo(int id, float x, float y);
    int getID() const { return _id; }

private:
    int _id = 0;
    PointerPoints _points;
};

} // namespace talp
