/*
 * Computes easing values with functions that keep no state between calls. Animation data enters
 * through curveByType, which checks the type code, takes a period from the parameter list and
 * forwards to one curve; the rate curves have no code and are called directly. The back and
 * elastic curves pass outside 0 to 1 on their way, so a result must not be taken for a clamped
 * fraction.
 */
#include "talp/actions/TweenFunction.h"

#include <cmath>

#include "talp/foundation/MathBase.h"

namespace talp {

namespace {

// The curves are computed in single precision throughout.
constexpr float kTwoPi = 2.0f * MATH_PI;
constexpr float kDefaultPeriod = 0.3f;

// Each PlusOne constant must stay one above its partner: the back curves end on the difference of
// the two, so at t = 1 curveBackIn gives 2.70158 - 1.70158 = 1.
constexpr float kBackOvershoot = 1.70158f;
constexpr float kBackOvershootPlusOne = 2.70158f;
constexpr float kBackInOutOvershoot = 2.5949094f;
constexpr float kBackInOutOvershootPlusOne = 3.5949094f;

// Four arcs of one parabola, where 7.5625 is 2.75 squared, so that neighbouring arcs meet at
// height 1. The later arcs are shifted to their own middle and raised: x = 0.5 falls in the
// second, u is about -0.04545, and the result is 0.015625 + 0.75 = 0.765625.
float bounceStep(float x)
{
    // The branch points are compared in double precision.
    if (x < 1.0 / 2.75) return 7.5625f * x * x;
    if (x < 2.0 / 2.75) {
        const float u = x - 0.54545456f;
        return 7.5625f * u * u + 0.75f;
    }
    if (x < 2.5 / 2.75) {
        const float u = x - 0.8181818f;
        return 7.5625f * u * u + 0.9375f;
    }
    const float u = x - 0.95454544f;
    return 7.5625f * u * u + 0.984375f;
}

} // namespace

float curveLinear(float t)
{
    return t;
}

float curveSineIn(float t)
{
    return 1.0f - cosf(t * MATH_PIOVER2);
}

float curveSineOut(float t)
{
    return sinf(t * MATH_PIOVER2);
}

float curveSineInOut(float t)
{
    return -0.5f * (cosf(MATH_PI * t) - 1.0f);
}

float curveQuadIn(float t)
{
    return t * t;
}

float curveQuadOut(float t)
{
    return -t * (t - 2.0f);
}

float curveQuadInOut(float t)
{
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * t * t;
    const float u = t - 1.0f;
    return -0.5f * (u * (u - 2.0f) - 1.0f);
}

float curveCubicIn(float t)
{
    return t * t * t;
}

float curveCubicOut(float t)
{
    const float u = t - 1.0f;
    return u * u * u + 1.0f;
}

float curveCubicInOut(float t)
{
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * t * t * t;
    const float u = t - 2.0f;
    return 0.5f * (u * u * u + 2.0f);
}

float curveQuartIn(float t)
{
    return t * t * t * t;
}

float curveQuartOut(float t)
{
    const float u = t - 1.0f;
    // The fourth power loses the sign of u, so the term is subtracted from 1 here, where the cubic
    // and quintic forms add it.
    return -(u * u * u * u - 1.0f);
}

float curveQuartInOut(float t)
{
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * t * t * t * t;
    const float u = t - 2.0f;
    return -0.5f * (u * u * u * u - 2.0f);
}

float curveQuintIn(float t)
{
    return t * t * t * t * t;
}

float curveQuintOut(float t)
{
    const float u = t - 1.0f;
    return u * u * u * u * u + 1.0f;
}

float curveQuintInOut(float t)
{
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * t * t * t * t * t;
    const float u = t - 2.0f;
    return 0.5f * (u * u * u * u * u + 2.0f);
}

float curveExpoIn(float t)
{
    // The subtraction would make the start slightly negative (2^-10 - 0.001), so t = 0 is answered
    // apart.
    return t == 0.0f ? 0.0f : powf(2.0f, 10.0f * (t - 1.0f)) - 0.001f;
}

float curveExpoOut(float t)
{
    // The power does not reach zero: without the special case, t = 1 would end at 1 - 2^-10, about
    // 0.999.
    return t == 1.0f ? 1.0f : 1.0f - powf(2.0f, -10.0f * t);
}

float curveExpoInOut(float t)
{
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * powf(2.0f, 10.0f * (t - 1.0f));
    return 0.5f * (2.0f - powf(2.0f, -10.0f * (t - 1.0f)));
}

float curveCircIn(float t)
{
    return -(sqrtf(1.0f - t * t) - 1.0f);
}

float curveCircOut(float t)
{
    const float u = t - 1.0f;
    return sqrtf(1.0f - u * u);
}

float curveCircInOut(float t)
{
    t *= 2.0f;
    if (t < 1.0f) return -0.5f * (sqrtf(1.0f - t * t) - 1.0f);
    const float u = t - 2.0f;
    return 0.5f * (sqrtf(1.0f - u * u) + 1.0f);
}

float curveElasticIn(float t, float period)
{
    if (t == 0.0f || t == 1.0f) return t;
    const float u = t - 1.0f;
    // A shift of a quarter period puts the sine at -1 when u = 0, so the negated product runs into
    // 1 at the end.
    const float s = period / 4.0f;
    return -powf(2.0f, 10.0f * u) * sinf((u - s) * kTwoPi / period);
}

float curveElasticOut(float t, float period)
{
    if (t == 0.0f || t == 1.0f) return t;
    const float s = period / 4.0f;
    return powf(2.0f, -10.0f * t) * sinf((t - s) * kTwoPi / period) + 1.0f;
}

float curveElasticInOut(float t, float period)
{
    if (t == 0.0f || t == 1.0f) return t;
    // A zero period would divide by zero below, so 0.45 takes its place.
    if (period == 0.0f) period = kDefaultPeriod * 1.5f;
    const float u = t * 2.0f - 1.0f;
    // With this shift both branches approach 0.5 at u = 0, so the halves join without a jump.
    const float s = period / 4.0f;
    if (u < 0.0f) return -0.5f * powf(2.0f, 10.0f * u) * sinf((u - s) * kTwoPi / period);
    return powf(2.0f, -10.0f * u) * sinf((u - s) * kTwoPi / period) * 0.5f + 1.0f;
}

float curveBackIn(float t)
{
    // Negative until t passes 1.70158 / 2.70158, about 0.63: t = 0.5 gives about -0.088.
    return t * t * (kBackOvershootPlusOne * t - kBackOvershoot);
}

float curveBackOut(float t)
{
    const float u = t - 1.0f;
    return u * u * (kBackOvershootPlusOne * u + kBackOvershoot) + 1.0f;
}

float curveBackInOut(float t)
{
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * t * t * (kBackInOutOvershootPlusOne * t - kBackInOutOvershoot);
    const float u = t - 2.0f;
    return 0.5f * u * u * (kBackInOutOvershootPlusOne * u + kBackInOutOvershoot) + 1.0f;
}

float curveBounceIn(float t)
{
    return 1.0f - bounceStep(1.0f - t);
}

float curveBounceOut(float t)
{
    return bounceStep(t);
}

float curveBounceInOut(float t)
{
    // The first half is the bounce-in curve and the second the bounce-out curve, each at half
    // height: t = 0.25 gives 0.5 * (1 - 0.765625), about 0.117.
    if (t < 0.5f) return 0.5f * (1.0f - bounceStep(1.0f - t * 2.0f));
    return 0.5f * bounceStep(t * 2.0f - 1.0f) + 0.5f;
}

float curveRateIn(float t, float rate)
{
    return powf(t, rate);
}

float curveRateOut(float t, float rate)
{
    return powf(t, 1.0f / rate);
}

float curveRateInOut(float t, float rate)
{
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * powf(t, rate);
    // With rate 2 and t = 0.75 this is 1 - 0.5 * 0.5^2 = 0.875, the same as curveQuadInOut.
    return 1.0f - 0.5f * powf(2.0f - t, rate);
}

float curveBezier(float a, float b, float c, float d, float t)
{
    const float m = 1.0f - t;
    return m * m * m * a + 3.0f * t * m * m * b + 3.0f * t * t * m * c + t * t * t * d;
}

float curveCustomBezier(float t, const float* params)
{
    if (!params) return t;
    // t serves directly as the bezier parameter, and the x values are not read. The list must hold
    // at least eight floats, as nothing here checks its length.
    return curveBezier(params[1], params[3], params[5], params[7], t);
}

float curveByType(int type, float t, const float* params)
{
    // The bounds repeat the ends of the enum, so a new enumerator needs both a wider range here
    // and a case below.
    if (type < -1 || type > 30) return curveSineInOut(t);
    // Read whatever the type is, so a list that is given must hold at least one float even for
    // curves without parameters.
    const float period = params ? params[0] : kDefaultPeriod;
    switch (static_cast<TweenCurveType>(type)) {
    case TweenCurveType::CUSTOM_BEZIER:
        return curveCustomBezier(t, params);
    case TweenCurveType::LINEAR:
        return curveLinear(t);
    case TweenCurveType::SINE_IN:
        return curveSineIn(t);
    case TweenCurveType::SINE_OUT:
        return curveSineOut(t);
    case TweenCurveType::SINE_IN_OUT:
        return curveSineInOut(t);
    case TweenCurveType::QUAD_IN:
        return curveQuadIn(t);
    case TweenCurveType::QUAD_OUT:
        return curveQuadOut(t);
    case TweenCurveType::QUAD_IN_OUT:
        return curveQuadInOut(t);
    case TweenCurveType::CUBIC_IN:
        return curveCubicIn(t);
    case TweenCurveType::CUBIC_OUT:
        return curveCubicOut(t);
    case TweenCurveType::CUBIC_IN_OUT:
        return curveCubicInOut(t);
    case TweenCurveType::QUART_IN:
        return curveQuartIn(t);
    case TweenCurveType::QUART_OUT:
        return curveQuartOut(t);
    case TweenCurveType::QUART_IN_OUT:
        return curveQuartInOut(t);
    case TweenCurveType::QUINT_IN:
        return curveQuintIn(t);
    case TweenCurveType::QUINT_OUT:
        return curveQuintOut(t);
    case TweenCurveType::QUINT_IN_OUT:
        return curveQuintInOut(t);
    case TweenCurveType::EXPO_IN:
        return curveExpoIn(t);
    case TweenCurveType::EXPO_OUT:
        return curveExpoOut(t);
    case TweenCurveType::EXPO_IN_OUT:
        return curveExpoInOut(t);
    case TweenCurveType::CIRC_IN:
        return curveCircIn(t);
    case TweenCurveType::CIRC_OUT:
        return curveCircOut(t);
    case TweenCurveType::CIRC_IN_OUT:
        return curveCircInOut(t);
    case TweenCurveType::ELASTIC_IN:
        return curveElasticIn(t, period);
    case TweenCurveType::ELASTIC_OUT:
        return curveElasticOut(t, period);
    case TweenCurveType::ELASTIC_IN_OUT:
        return curveElasticInOut(t, period);
    case TweenCurveType::BACK_IN:
        return curveBackIn(t);
    case TweenCurveType::BACK_OUT:
        return curveBackOut(t);
    case TweenCurveType::BACK_IN_OUT:
        return curveBackInOut(t);
    case TweenCurveType::BOUNCE_IN:
        return curveBounceIn(t);
    case TweenCurveType::BOUNCE_OUT:
        return curveBounceOut(t);
    case TweenCurveType::BOUNCE_IN_OUT:
        return curveBounceInOut(t);
    }
    return curveSineInOut(t);
}

} // namespace talp
