// Easing curves: each maps a linear time fraction (0 to 1) to an eased one.
// curveByType picks a curve by the type code that animation data carries.
#pragma once

namespace talp {

enum class TweenCurveType
{
    CUSTOM_BEZIER = -1,
    LINEAR = 0,
    SINE_IN = 1,
    SINE_OUT = 2,
    SINE_IN_OUT = 3,
    QUAD_IN = 4,
    QUAD_OUT = 5,
    QUAD_IN_OUT = 6,
    CUBIC_IN = 7,
    CUBIC_OUT = 8,
    CUBIC_IN_OUT = 9,
    QUART_IN = 10,
    QUART_OUT = 11,
    QUART_IN_OUT = 12,
    QUINT_IN = 13,
    QUINT_OUT = 14,
    QUINT_IN_OUT = 15,
    EXPO_IN = 16,
    EXPO_OUT = 17,
    EXPO_IN_OUT = 18,
    CIRC_IN = 19,
    CIRC_OUT = 20,
    CIRC_IN_OUT = 21,
    ELASTIC_IN = 22,
    ELASTIC_OUT = 23,
    ELASTIC_IN_OUT = 24,
    BACK_IN = 25,
    BACK_OUT = 26,
    BACK_IN_OUT = 27,
    BOUNCE_IN = 28,
    BOUNCE_OUT = 29,
    BOUNCE_IN_OUT = 30,
};

// The value of the curve of a type code; codes outside -1..30 give sine in-out.
// The elastic curves read params[0] as the period (0.3 without a list); the custom
// bezier reads params[1], [3], [5], [7]; a null list means the defaults.
float curveByType(int type, float t, const float* params);

float curveLinear(float t);

float curveSineIn(float t);
float curveSineOut(float t);
float curveSineInOut(float t);

float curveQuadIn(float t);
float curveQuadOut(float t);
float curveQuadInOut(float t);

float curveCubicIn(float t);
float curveCubicOut(float t);
float curveCubicInOut(float t);

float curveQuartIn(float t);
float curveQuartOut(float t);
float curveQuartInOut(float t);

float curveQuintIn(float t);
float curveQuintOut(float t);
float curveQuintInOut(float t);

float curveExpoIn(float t);
float curveExpoOut(float t);
float curveExpoInOut(float t);

float curveCircIn(float t);
float curveCircOut(float t);
float curveCircInOut(float t);

float curveElasticIn(float t, float period);
float curveElasticOut(float t, float period);
float curveElasticInOut(float t, float period);

float curveBackIn(float t);
float curveBackOut(float t);
float curveBackInOut(float t);

float curveBounceIn(float t);
float curveBounceOut(float t);
float curveBounceInOut(float t);

float curveRateIn(float t, float rate);
float curveRateOut(float t, float rate);
float curveRateInOut(float t, float rate);

// Cubic bezier through the four values a, b, c, d.
float curveBezier(float a, float b, float c, float d, float t);
// t without a list; else the bezier of params[1], [3], [5], [7] (the y values of
// four control points given as x, y pairs).
float curveCustomBezier(float t, const float* params);

} // namespace talp
