/*
 * Checks the easing curves in three ways: against a table of worked values, by comparing two
 * routes to the same curve, and by shape. The table test sends each row both through curveByType,
 * which picks a curve by its integer code, and through the named function, so a wrong code and a
 * wrong formula fail on different lines. The remaining tests cover what the table leaves out:
 * unknown codes, the optional float list that carries Bezier points or an elastic period,
 * overshoot and continuity, and the curves shaped by a rate. The tests share only constant data
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "talp/actions/TweenFunction.h"

using namespace talp;

namespace {

// Ties one code to one function and to five expected results. values[i] belongs to kTimes[i], so
// changing either order means changing both.
struct CurveRow
{
    TweenCurveType type;
    // The named function the type code stands for.
    float (*named)(float);
    // The curve at t = 0, 0.3, 0.5, 0.7 and 1.
    float values[5];
};

// The elastic curves with the period a code without a list gets.
float elasticIn(float t)
{
    // The named pointer in CurveRow takes a single float, so the curves with a period argument
    // need these wrappers. The 0.3 has to equal the period curveByType falls back to when its list
    // is null, since both results are held against the same row.
    return curveElasticIn(t, 0.3f);
}
float elasticOut(float t)
{
    return curveElasticOut(t, 0.3f);
}
float elasticInOut(float t)
{
    return curveElasticInOut(t, 0.3f);
}

// Worked out in double precision from the closed forms of the curves.
const CurveRow kCurveRows[] = {
    {TweenCurveType::LINEAR, curveLinear, {0, 0.3, 0.5, 0.7, 1}},
    {TweenCurveType::SINE_IN, curveSineIn, {0, 0.1089935, 0.2928932, 0.5460095, 1}},
    {TweenCurveType::SINE_OUT, curveSineOut, {0, 0.4539905, 0.7071068, 0.8910065, 1}},
    {TweenCurveType::SINE_IN_OUT, curveSineInOut, {0, 0.2061074, 0.5, 0.7938926, 1}},
    {TweenCurveType::QUAD_IN, curveQuadIn, {0, 0.09, 0.25, 0.49, 1}},
    {TweenCurveType::QUAD_OUT, curveQuadOut, {0, 0.51, 0.75, 0.91, 1}},
    {TweenCurveType::QUAD_IN_OUT, curveQuadInOut, {0, 0.18, 0.5, 0.82, 1}},
    {TweenCurveType::CUBIC_IN, curveCubicIn, {0, 0.027, 0.125, 0.343, 1}},
    {TweenCurveType::CUBIC_OUT, curveCubicOut, {0, 0.657, 0.875, 0.973, 1}},
    {TweenCurveType::CUBIC_IN_OUT, curveCubicInOut, {0, 0.108, 0.5, 0.892, 1}},
    {TweenCurveType::QUART_IN, curveQuartIn, {0, 0.0081, 0.0625, 0.2401, 1}},
    {TweenCurveType::QUART_OUT, curveQuartOut, {0, 0.7599, 0.9375, 0.9919, 1}},
    {TweenCurveType::QUART_IN_OUT, curveQuartInOut, {0, 0.0648, 0.5, 0.9352, 1}},
    {TweenCurveType::QUINT_IN, curveQuintIn, {0, 0.00243, 0.03125, 0.16807, 1}},
    {TweenCurveType::QUINT_OUT, curveQuintOut, {0, 0.83193, 0.96875, 0.99757, 1}},
    {TweenCurveType::QUINT_IN_OUT, curveQuintInOut, {0, 0.03888, 0.5, 0.96112, 1}},
    {TweenCurveType::EXPO_IN, curveExpoIn, {0, 0.0068125, 0.03025, 0.124, 0.999}},
    {TweenCurveType::EXPO_OUT, curveExpoOut, {0, 0.875, 0.96875, 0.9921875, 1}},
    {TweenCurveType::EXPO_IN_OUT, curveExpoInOut, {0.0004882812, 0.03125, 0.5, 0.96875, 0.9995117}},
    {TweenCurveType::CIRC_IN, curveCircIn, {0, 0.0460608, 0.1339746, 0.2858572, 1}},
    {TweenCurveType::CIRC_OUT, curveCircOut, {0, 0.7141428, 0.8660254, 0.9539392, 1}},
    {TweenCurveType::CIRC_IN_OUT, curveCircInOut, {0, 0.1, 0.5, 0.9, 1}},
    {TweenCurveType::ELASTIC_IN, elasticIn, {0, -0.00390625, -0.015625, 0.125, 1}},
    {TweenCurveType::ELASTIC_OUT, elasticOut, {0, 0.875, 1.015625, 1.003906, 1}},
    {TweenCurveType::ELASTIC_IN_OUT, elasticInOut, {0, -0.015625, 0.5, 1.015625, 1}},
    {TweenCurveType::BACK_IN, curveBackIn, {0, -0.08019954, -0.0876975, 0.09286774, 1}},
    {TweenCurveType::BACK_OUT, curveBackOut, {0, 0.9071323, 1.087697, 1.0802, 1}},
    {TweenCurveType::BACK_IN_OUT, curveBackInOut, {0, -0.07883348, 0.5, 1.078833, 1}},
    {TweenCurveType::BOUNCE_IN, curveBounceIn, {0, 0.069375, 0.234375, 0.319375, 1}},
    {TweenCurveType::BOUNCE_OUT, curveBounceOut, {0, 0.680625, 0.765625, 0.930625, 1}},
    {TweenCurveType::BOUNCE_IN_OUT, curveBounceInOut, {0, 0.045, 0.5, 0.955, 1}},
};

// The sample times for the columns of CurveRow::values. Both end points are included because not
// every curve reaches 0 and 1: EXPO_IN ends at 0.999, and EXPO_IN_OUT starts at 2^-11, about
// 0.000488.
const float kTimes[5] = {0.0f, 0.3f, 0.5f, 0.7f, 1.0f};

} // namespace

TEST(TweenCurves, EveryCodeMatchesItsFormula)
{
    for (const CurveRow& row : kCurveRows) {
        const int code = static_cast<int>(row.type);
        for (int i = 0; i < 5; i++) {
            const float t = kTimes[i];
            // The tolerance covers the float arithmetic of the curves and the rounding of the
            // table to about seven digits.
            EXPECT_NEAR(curveByType(code, t, nullptr), row.values[i], 2e-5f) << "code " << code << " at t = " << t;
            EXPECT_NEAR(row.named(t), row.values[i], 2e-5f) << "code " << code << " at t = " << t;
        }
    }
}

TEST(TweenCurves, UnknownCodesFallBackToSineInOut)
{
    // -1 is left out on purpose: it selects the custom Bezier curve tested below.
    for (int code : {31, 10000, -2, -1000}) {
        EXPECT_FLOAT_EQ(curveByType(code, 0.5f, nullptr), 0.5f) << code;
        // The midpoint alone would prove little, as the in-out curves in the table all give 0.5
        // there. At 0.3 they differ: 0.2061 for sine against 0.18 for quad.
        EXPECT_FLOAT_EQ(curveByType(code, 0.3f, nullptr), curveSineInOut(0.3f)) << code;
    }
}

TEST(TweenCurves, CustomBezierReadsTheYValuesOfItsList)
{
    // Without a list there are no control points, and the code returns t itself.
    for (float t : {0.0f, 0.2f, 0.5f, 0.9f})
        EXPECT_FLOAT_EQ(curveByType(-1, t, nullptr), t);

    // Control points (0,0) (0.4,0) (0.6,1) (1,1): the x values must be ignored.
    const float smooth[8] = {0.0f, 0.0f, 0.4f, 0.0f, 0.6f, 1.0f, 1.0f, 1.0f};
    // With the y values 0, 0, 1, 1 the Bezier sum 3t²(1-t) + t³ shortens to 3t² - 2t³. At t = 0.25
    // that is 0.1875 - 0.03125 = 0.15625.
    for (float t : {0.1f, 0.25f, 0.5f, 0.8f})
        EXPECT_NEAR(curveByType(-1, t, smooth), 3 * t * t - 2 * t * t * t, 1e-6f) << t;

    // Evenly spaced control values make a straight line, so t comes back. The next check is (1 +
    // 3*2 + 3*3 + 4) / 8 = 2.5, which also shows that the end values need not be 0 and 1.
    EXPECT_NEAR(curveBezier(0.0f, 1.0f / 3, 2.0f / 3, 1.0f, 0.37f), 0.37f, 1e-6f);
    EXPECT_NEAR(curveBezier(1.0f, 2.0f, 3.0f, 4.0f, 0.5f), 2.5f, 1e-6f);
}

TEST(TweenCurves, ElasticPeriodComesFromTheList)
{
    const float list[1] = {0.5f};
    for (float t : {0.2f, 0.6f}) {
        EXPECT_EQ(curveByType(22, t, list), curveElasticIn(t, 0.5f));
        EXPECT_EQ(curveByType(23, t, list), curveElasticOut(t, 0.5f));
        EXPECT_EQ(curveByType(24, t, list), curveElasticInOut(t, 0.5f));
        // Shows that the list is really read: with the period ignored, 0.5 and the default would
        // give the same value.
        EXPECT_NE(curveByType(23, t, list), curveByType(23, t, nullptr));
    }
    // A period of 0 would divide by zero: the in-out curve uses 0.45 instead.
    for (float t : {0.1f, 0.4f, 0.8f})
        EXPECT_EQ(curveElasticInOut(t, 0.0f), curveElasticInOut(t, 0.45000002f));
    // The end points are passed through whatever the period.
    for (float p : {0.1f, 0.3f, 2.0f}) {
        EXPECT_EQ(curveElasticIn(0.0f, p), 0.0f);
        EXPECT_EQ(curveElasticOut(1.0f, p), 1.0f);
        EXPECT_EQ(curveElasticInOut(1.0f, p), 1.0f);
    }
}

TEST(TweenCurves, BackAndBounceShapes)
{
    // lowest starts above the dip and highest below the overshoot, so the samples at steps of 0.01
    // replace both.
    float lowest = 1.0f, lowestAt = 0.0f, highest = 0.0f;
    for (int i = 0; i <= 100; i++) {
        const float t = i / 100.0f;
        if (curveBackIn(t) < lowest) {
            lowest = curveBackIn(t);
            lowestAt = t;
        }
        highest = std::max(highest, curveBackOut(t));
    }
    EXPECT_NEAR(lowest, -0.1f, 0.002f);
    // The lowest point lies near t = 0.42; 0.011 leaves room for the sample on either side of it.
    EXPECT_NEAR(lowestAt, 0.42f, 0.011f);
    EXPECT_GT(highest, 1.09f);

    EXPECT_NEAR(curveBounceOut(1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(curveBounceIn(0.0f), 0.0f, 1e-6f);
    // Each bounce ends where the next one starts: no jumps at the branch points.
    for (double edge : {1.0 / 2.75, 2.0 / 2.75, 2.5 / 2.75}) {
        const float x = static_cast<float>(edge);
        // The first arc is 7.5625t², whose slope at 1/2.75 is 5.5. A step of 1e-4 therefore moves
        // the curve by about 0.00055, far below the 3e-3 at which a jump would be reported.
        EXPECT_NEAR(curveBounceOut(x - 1e-4f), curveBounceOut(x + 1e-4f), 3e-3f) << edge;
    }
}

TEST(TweenCurves, RateCurves)
{
    // in is t^rate and out is t^(1/rate). inOut is half of (2t)^rate in the first half and 1 minus
    // half of (2-2t)^rate in the second: for t = 0.75 and rate 3, 1 - 0.125/2 = 0.9375. The last
    // row has a rate below 1, which swaps the in and out results of the row with t = 0.25 and rate
    // 2.
    struct Row
    {
        float t, rate, in, out, inOut;
    };
    const Row rows[] = {
        {0.5f, 2.0f, 0.25f, 0.70710677f, 0.5f},
        {0.25f, 2.0f, 0.0625f, 0.5f, 0.125f},
        {0.75f, 3.0f, 0.421875f, 0.9085603f, 0.9375f},
        {0.25f, 0.5f, 0.5f, 0.0625f, 0.35355338f},
    };
    for (const Row& r : rows) {
        EXPECT_NEAR(curveRateIn(r.t, r.rate), r.in, 1e-6f) << r.t << " " << r.rate;
        EXPECT_NEAR(curveRateOut(r.t, r.rate), r.out, 1e-6f) << r.t << " " << r.rate;
        EXPECT_NEAR(curveRateInOut(r.t, r.rate), r.inOut, 1e-6f) << r.t << " " << r.rate;
    }
}
