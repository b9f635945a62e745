/*
 * Records a touch's id and passes its position to _points.
 */
#include "talp/scene/Touch.h"

namespace talp {

void Touch::setTouchInfo(int id, float x, float y)
{
    _id = id;
    _points.moveTo(x, y, true);
}

} // namespace talp
