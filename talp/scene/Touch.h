// One touch point, in view coordinates as reported and in GL coordinates on request.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/foundation/Vec2.h"

namespace talp {

class Touch : public Ref
{
public:
    Touch() = default;

    Vec2 getLocation() const;
    Vec2 getPreviousLocation() const;
    Vec2 getStartLocation() const;
    Vec2 getDelta() const;
    Vec2 getLocationInView() const { return _point; }
    Vec2 getPreviousLocationInView() const { return _prevPoint; }
    Vec2 getStartLocationInView() const { return _startPoint; }

    // The first report of a touch also becomes its start and previous point.
    void setTouchInfo(int id, float x, float y);
    int getID() const { return _id; }

private:
    int _id = 0;
    bool _startPointCaptured = false;
    Vec2 _startPoint;
    Vec2 _point;
    Vec2 _prevPoint;
};

} // namespace talp
