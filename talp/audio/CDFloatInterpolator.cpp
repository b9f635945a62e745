/*
 * Maps progress to a value on a linear, S-shaped or exponential curve; an unknown type gives 0
 * below progress 1.
 */
#include "talp/audio/CDFloatInterpolator.h"

#include <cmath>

namespace talp {

CDFloatInterpolator::CDFloatInterpolator(int type, float startVal, float endVal)
    : _start(startVal), _end(endVal), _interpolationType(type)
{
}

float CDFloatInterpolator::interpolate(float t) const
{
    if (!(t < 1.0f)) return _end;
    float delta = _end - _start;
    switch (_interpolationType) {
    case kIT_Linear:
        return _start + delta * t;
    case kIT_SCurve: {
        double tt = t;
        // For t = 0.25 this is 0.0625 * 2.5 = 0.15625.
        float factor = static_cast<float>(tt * tt * (3.0 - 2.0 * tt));
        return _start + delta * factor;
    }
    case kIT_Exponential:
        if (_end > _start) {
            // At t = 0 the formula below gives 2^-10 - 0.001, slightly under zero, so the start is
            // returned exactly.
            if (t == 0.0f) return _start;
            return _start + delta * static_cast<float>(std::pow(2.0, 10.0 * (t - 1.0)) - 0.001);
        }
        return _start + delta * static_cast<float>(1.0 - std::pow(2.0, -10.0 * t));
    default:
        return 0.0f;
    }
}

} // namespace talp
