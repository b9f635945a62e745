// A float moving from a start to an end value along a curve as progress runs 0 → 1.
#pragma once

namespace talp {

enum tCDInterpolationType
{
    kIT_Linear = 0,
    kIT_SCurve = 1,
    kIT_Exponential = 2
};
constexpr int InterpolationLinear = kIT_Linear;
constexpr int InterpolationSCurve = kIT_SCurve;
constexpr int InterpolationExponential = kIT_Exponential;

class CDFloatInterpolator
{
public:
    CDFloatInterpolator(int type, float startVal, float endVal);

    // The end value exactly for t ≥ 1 or a t that is not a number.
    float interpolate(float t) const;

    float start() const { return _start; }
    void setStart(float value) { _start = value; }
    float end() const { return _end; }
    void setEnd(float value) { _end = value; }
    int interpolationType() const { return _interpolationType; }
    void setInterpolationType(int type) { _interpolationType = type; }

private:
    float _start;
    float _end;
    int _interpolationType;
};

} // namespace talp
