// Record arithmetic, transform conversions and the format quirks of each reader.
#include <gtest/gtest.h>

#include <cmath>

#include "TreeWriter.h"
#include "talp/editor/armature/ArmatureDataManager.h"
#include "talp/editor/armature/DataReaderHelper.h"
#include "talp/editor/armature/TransformHelper.h"

using namespace talp;
using namespace talp::studio;

namespace {
constexpr float kTwoPi = 6.2831855f;

// Opposite skews of equal size describe a plain rotation, so one value tests both axes: what
// subtract makes of skewX must come back mirrored in skewY.
FrameData frameWithSkew(float skew)
{
    FrameData f;
    f.skewX = skew;
    f.skewY = -skew;
    return f;
}
} // namespace

TEST(ArmatureData, SubtractBringsSkewDifferencesIntoAHalfTurn)
{
    struct Case
    {
        float difference;
        bool limit;
        float expected;
    } cases[] = {
        {4.0f, true, 4.0f - kTwoPi},
        {-4.0f, true, -4.0f + kTwoPi},
        {3.0f, true, 3.0f},
        {4.0f, false, 4.0f},
    };
    // With the limit on, a difference beyond half a turn is replaced by the shorter way round: 4.0
    // becomes 4.0 - 6.2831855 = -2.2831855, while 3.0 is below pi and stays. With it off, 4.0
    // passes through unchanged.
    for (const auto& c : cases) {
        FrameData from = frameWithSkew(0), to = frameWithSkew(c.difference), delta;
        delta.subtract(&from, &to, c.limit);
        EXPECT_FLOAT_EQ(delta.skewX, c.expected) << c.difference << " limit " << c.limit;
        EXPECT_FLOAT_EQ(delta.skewY, -c.expected) << c.difference;
    }
    FrameData from, to, delta;
    // Both skews are equal here, so the whole difference comes from extraTurns. The full turn
    // survives although the limit is on, and skewY receives it with the opposite sign.
    to.extraTurns = 1;
    delta.subtract(&from, &to, true);
    EXPECT_FLOAT_EQ(delta.skewX, kTwoPi);
    EXPECT_FLOAT_EQ(delta.skewY, -kTwoPi);
}

TEST(ArmatureData, SubtractColourOnlyWhenSomeSideHasOne)
{
    FrameData from, to, delta;
    delta.subtract(&from, &to, true);
    EXPECT_FALSE(delta.hasColor);
    EXPECT_EQ(delta.a, 0);
    // A colour on one side is enough. The other record keeps its default alpha of 255, so the
    // difference is 255 - 100 = 155.
    from.hasColor = true;
    from.a = 100;
    delta.subtract(&from, &to, true);
    EXPECT_TRUE(delta.hasColor);
    EXPECT_EQ(delta.a, 155);
    from.hasColor = false;
    from.a = 255;
    delta.subtract(&from, &to, true); // once set, differences keep being computed
    EXPECT_TRUE(delta.hasColor);
    EXPECT_EQ(delta.a, 0);
}

TEST(ArmatureData, SmallOperations)
{
    EXPECT_EQ(DisplayData::changeDisplayToTexture("arm/hand.png"), "arm/hand");
    // Only the last extension is cut, so earlier dots stay in the name. A name that is nothing but
    // an extension becomes empty.
    EXPECT_EQ(DisplayData::changeDisplayToTexture("a.b.png"), "a.b");
    EXPECT_EQ(DisplayData::changeDisplayToTexture("hand"), "hand");
    EXPECT_EQ(DisplayData::changeDisplayToTexture(".png"), "");

    BaseData base;
    base.a = 300;
    // The record holds colours as ints, but the returned colour has one byte per channel: 300 -
    // 256 = 44.
    EXPECT_EQ(base.getColor().a, 44);

    FrameData source;
    source.easingParamCount = 3;
    source.easingParameters = new float[3]{1, 2, 3};
    source.duration = 7;
    FrameData copy;
    copy.copy(&source);
    ASSERT_EQ(copy.easingParamCount, 3);
    // The copy needs an array of its own. With a shared pointer, a change to one record's
    // parameters would show up in the other.
    EXPECT_NE(copy.easingParameters, source.easingParameters);
    EXPECT_FLOAT_EQ(copy.easingParameters[2], 3);
    base.x = 5;
    copy.copy(&base); // a plain record brings only the base values
    EXPECT_FLOAT_EQ(copy.x, 5);
    EXPECT_EQ(copy.duration, 7);

    AnimationData animation;
    auto* run1 = MovementData::create();
    run1->name = "run";
    auto* run2 = MovementData::create();
    run2->name = "run";
    animation.addMovement(run1);
    animation.addMovement(run2);
    EXPECT_EQ(animation.getMovementCount(), 1);
    // The second movement replaces the first under the shared name, yet the name list grows with
    // each add. Its size can therefore exceed the movement count.
    EXPECT_EQ(animation.getMovement("run"), run2);
    EXPECT_EQ(animation.movementNames.size(), 2u);
}

TEST(ArmatureTransforms, ValuesAndMatricesConvertBothWays)
{
    BaseData d;
    d.x = 10;
    d.y = 20;
    d.scaleX = 2;
    d.scaleY = 3;
    AffineTransform t = TransformHelper::toAffineTransform(d);
    EXPECT_FLOAT_EQ(t.a, 2);
    EXPECT_NEAR(t.b, 0, 1e-6);
    EXPECT_NEAR(t.c, 0, 1e-6);
    EXPECT_FLOAT_EQ(t.d, 3);
    EXPECT_FLOAT_EQ(t.tx, 10);
    BaseData back;
    TransformHelper::fromAffineTransform(t, back);
    EXPECT_NEAR(back.scaleX, 2, 1e-5);
    EXPECT_NEAR(back.scaleY, 3, 1e-5);
    EXPECT_NEAR(back.skewX, 0, 1e-5);

    BaseData r;
    r.skewX = 0.7f;
    r.skewY = -0.7f;
    r.scaleX = 1.5f;
    BaseData g = r;
    g.skewY = -0.7000001f; // just off the rotation branch
    // Exactly opposite skews and nearly opposite ones take different branches in
    // toAffineTransform. Both must yield the same matrix, or a pose would jump as a skew drifts
    // off the exact match.
    AffineTransform a = TransformHelper::toAffineTransform(r), b = TransformHelper::toAffineTransform(g);
    EXPECT_NEAR(a.a, b.a, 1e-5);
    EXPECT_NEAR(a.b, b.b, 1e-5);
    EXPECT_NEAR(a.c, b.c, 1e-5);
    TransformHelper::fromAffineTransform(a, back);
    EXPECT_NEAR(back.skewX, 0.7f, 1e-5);
    EXPECT_NEAR(back.skewY, -0.7f, 1e-5);

    // Relative to a parent moved by (5, 0) and turned a quarter clockwise.
    BaseData child, parent;
    child.x = 5;
    child.y = 4;
    parent.x = 5;
    parent.skewX = 1.5707964f;
    parent.skewY = -1.5707964f;
    TransformHelper::makeRelativeToParent(child, parent);
    // The offset from the parent is (5 - 5, 4 - 0) = (0, 4). Undoing the parent's quarter turn
    // moves it onto the negative x axis, at (-4, 0).
    EXPECT_NEAR(child.x, -4, 1e-4);
    EXPECT_NEAR(child.y, 0, 1e-4);
}
