/*
 * Checks that the ease wrappers reshape time and leave the rest to the action they wrap. A table
 * pairs each listed ease with its curve function and the kind its reverse should have, and two
 * tests walk through it using Probe, which records the times it is given and tags its copies
 * through its id. The remaining tests cover rates, periods, Bezier control values, null inner
 * actions, a run under the manager and eased times that are infinite or NaN. Stepping follows one
 * rule throughout: the first step marks time zero, whatever its length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Probe.h"
#include "talp/actions/ActionCatmullRom.h"
#include "talp/actions/ActionEase.h"
#include "talp/actions/ActionInterval.h"
#include "talp/actions/ActionManager.h"
#include "talp/actions/TweenFunction.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Node.h"

using namespace talp;
using talp::test::Probe;

namespace {

class EaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        node = Node::create();
        // Holds the node for the whole test, independently of the release pool.
        node->retain();
    }
    void TearDown() override
    {
        node->release();
        // Lets go of the autoreleased probes and eases of this test, so none of them pile up for
        // the next one.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    Node* node = nullptr;
};

// True for T and for classes derived from it, and false for a null pointer, since dynamic_cast
// then gives null.
template <typename T> bool isA(const Action* a)
{
    return dynamic_cast<const T*>(a) != nullptr;
}

// One row of the table: how to wrap an action in an ease, the curve it must follow, and a check on
// its reverse. Adding a row puts a new ease through both table tests.
struct EaseKind
{
    // Shown in the trace of a failure, as the rows share the same assertions.
    const char* name;
    std::function<ActionEase*(ActionInterval*)> make;
    std::function<float(float)> curve;
    // Whether the reverse is of the expected kind.
    std::function<bool(const Action*)> reversedKind;
};

// Builds a row for an ease whose create needs nothing but the inner action. The class name doubles
// as the text of the row, and Rev is the class expected from reverse(). Eases with a rate or
// period are written out by hand, because the same number has to go to both create and the curve.
#define KIND(Cls, Curve, Rev)                                                                                           \
    EaseKind                                                                                                            \
    {                                                                                                                   \
#Cls,                                                                                                           \
            [](ActionInterval * a)                                                                                      \
                 -> ActionEase* { return Cls::create(a); },                                                             \
                                                         [](float                                                       \
                                                                t) { return Curve(t); },                                \
                                                                                      [](const Action*                  \
                                                                                             r) { return isA<Rev>(r); } \
    }

const std::vector<EaseKind>& easeKinds()
{
    // Two patterns of reversal are recorded. Exponential, sine, bounce, back and elastic swap In
    // and Out, while the quadratic, quartic, quintic, circle and cubic actions and the rate eases
    // keep their own class. A static local, so the table is built once, on first use.
    static const std::vector<EaseKind> kinds = {
        KIND(EaseExponentialIn, curveExpoIn, EaseExponentialOut),
        KIND(EaseExponentialOut, curveExpoOut, EaseExponentialIn),
        KIND(EaseExponentialInOut, curveExpoInOut, EaseExponentialInOut),
        KIND(EaseSineIn, curveSineIn, EaseSineOut),
        KIND(EaseSineOut, curveSineOut, EaseSineIn),
        KIND(EaseSineInOut, curveSineInOut, EaseSineInOut),
        KIND(EaseBounceIn, curveBounceIn, EaseBounceOut),
        KIND(EaseBounceOut, curveBounceOut, EaseBounceIn),
        KIND(EaseBounceInOut, curveBounceInOut, EaseBounceInOut),
        KIND(EaseBackIn, curveBackIn, EaseBackOut),
        KIND(EaseBackOut, curveBackOut, EaseBackIn),
        KIND(EaseBackInOut, curveBackInOut, EaseBackInOut),
        KIND(EaseQuadraticActionIn, curveQuadIn, EaseQuadraticActionIn),
        KIND(EaseQuadraticActionOut, curveQuadOut, EaseQuadraticActionOut),
        KIND(EaseQuadraticActionInOut, curveQuadInOut, EaseQuadraticActionInOut),
        KIND(EaseQuarticActionIn, curveQuartIn, EaseQuarticActionIn),
        KIND(EaseQuarticActionOut, curveQuartOut, EaseQuarticActionOut),
        KIND(EaseQuarticActionInOut, curveQuartInOut, EaseQuarticActionInOut),
        KIND(EaseQuinticActionIn, curveQuintIn, EaseQuinticActionIn),
        KIND(EaseQuinticActionOut, curveQuintOut, EaseQuinticActionOut),
        KIND(EaseQuinticActionInOut, curveQuintInOut, EaseQuinticActionInOut),
        KIND(EaseCircleActionIn, curveCircIn, EaseCircleActionIn),
        KIND(EaseCircleActionOut, curveCircOut, EaseCircleActionOut),
        KIND(EaseCircleActionInOut, curveCircInOut, EaseCircleActionInOut),
        KIND(EaseCubicActionIn, curveCubicIn, EaseCubicActionIn),
        KIND(EaseCubicActionOut, curveCubicOut, EaseCubicActionOut),
        KIND(EaseCubicActionInOut, curveCubicInOut, EaseCubicActionInOut),
        {"EaseIn", [](ActionInterval* a) -> ActionEase* { return EaseIn::create(a, 2.5f); },
         [](float t) { return curveRateIn(t, 2.5f); }, [](const Action* r) { return isA<EaseIn>(r); }},
        {"EaseOut", [](ActionInterval* a) -> ActionEase* { return EaseOut::create(a, 2.5f); },
         [](float t) { return curveRateOut(t, 2.5f); }, [](const Action* r) { return isA<EaseOut>(r); }},
        {"EaseInOut", [](ActionInterval* a) -> ActionEase* { return EaseInOut::create(a, 2.5f); },
         [](float t) { return curveRateInOut(t, 2.5f); }, [](const Action* r) { return isA<EaseInOut>(r); }},
        {"EaseElasticIn", [](ActionInterval* a) -> ActionEase* { return EaseElasticIn::create(a, 0.4f); },
         [](float t) { return curveElasticIn(t, 0.4f); }, [](const Action* r) { return isA<EaseElasticOut>(r); }},
        {"EaseElasticOut", [](ActionInterval* a) -> ActionEase* { return EaseElasticOut::create(a, 0.4f); },
         [](float t) { return curveElasticOut(t, 0.4f); }, [](const Action* r) { return isA<EaseElasticIn>(r); }},
        {"EaseElasticInOut", [](ActionInterval* a) -> ActionEase* { return EaseElasticInOut::create(a, 0.4f); },
         [](float t) { return curveElasticInOut(t, 0.4f); }, [](const Action* r) { return isA<EaseElasticInOut>(r); }},
    };
    return kinds;
}

TEST_F(EaseTest, EveryKindFeedsItsInnerActionTheEasedTime)
{
    for (const EaseKind& kind : easeKinds()) {
        SCOPED_TRACE(kind.name);
        Probe* inner = Probe::create(2.0f);
        ActionEase* ease = kind.make(inner);
        ASSERT_NE(ease, nullptr);
        EXPECT_EQ(ease->getDuration(), 2.0f);
        EXPECT_EQ(ease->getInnerAction(), inner);

        ease->startWithTarget(node);
        EXPECT_EQ(inner->starts, 1);
        EXPECT_EQ(inner->getTarget(), node);
        // The ease keeps its own clock; the inner action is only ever updated.
        for (int i = 0; i < 5; i++)
            ease->step(0.5f);
        // Five steps of 0.5 s cover a 2 s action because the first marks time zero, giving the
        // fractions 0, 0.25, 0.5, 0.75 and 1 used below.
        EXPECT_TRUE(ease->isDone());
        const std::vector<float> expected = {kind.curve(0.0f), kind.curve(0.25f), kind.curve(0.5f), kind.curve(0.75f),
                                             kind.curve(1.0f)};
        // An exact count: an extra update, for instance one sent on start, would shift the
        // comparison that follows.
        ASSERT_EQ(inner->times.size(), expected.size());
        for (size_t i = 0; i < expected.size(); i++)
            EXPECT_FLOAT_EQ(inner->times[i], expected[i]) << "update " << i;
        // Zero because the inner action is never stepped; stepping it as well would apply a second
        // clock on top of the eased time.
        EXPECT_EQ(inner->getElapsed(), 0.0f);

        ease->stop();
        // Stopping has to be passed on exactly once, and both the ease and its inner action must
        // drop the target.
        EXPECT_EQ(inner->stops, 1);
        EXPECT_EQ(inner->getTarget(), nullptr);
        EXPECT_EQ(ease->getTarget(), nullptr);
    }
}

TEST_F(EaseTest, ReverseAndClonePairTheKindsAroundTheInnerCopies)
{
    for (const EaseKind& kind : easeKinds()) {
        SCOPED_TRACE(kind.name);
        // The id of 7 tells the copies apart: Probe negates it in reverse() and adds 100 in
        // clone().
        ActionEase* ease = kind.make(Probe::create(1.5f, 7));

        ActionEase* reversed = ease->reverse();
        ASSERT_NE(reversed, nullptr);
        EXPECT_TRUE(kind.reversedKind(reversed));
        auto* reversedInner = dynamic_cast<Probe*>(reversed->getInnerAction());
        ASSERT_NE(reversedInner, nullptr);
        // -7 shows that the inner action itself was reversed, and not merely wrapped again or
        // cloned.
        EXPECT_EQ(reversedInner->id, -7);
        EXPECT_EQ(reversed->getDuration(), 1.5f);

        ActionEase* copy = ease->clone();
        ASSERT_NE(copy, nullptr);
        // Stricter than isA: the copy must be of exactly the same class, not one derived from it.
        EXPECT_EQ(typeid(*copy), typeid(*ease));
        auto* copiedInner = dynamic_cast<Probe*>(copy->getInnerAction());
        ASSERT_NE(copiedInner, nullptr);
        EXPECT_EQ(copiedInner->id, 107);

        // The copy eases exactly as the original does.
        copy->startWithTarget(node);
        // Uses up the step that marks time zero, so the next one counts in full: 0.6 s of 1.5 s is
        // the fraction 0.4.
        copy->step(0.0f);
        copy->step(0.6f);
        ASSERT_EQ(copiedInner->times.size(), 2u);
        EXPECT_FLOAT_EQ(copiedInner->times[1], kind.curve(0.4f));
    }
}

TEST_F(EaseTest, RatesAndPeriodsCarriedIntoReverseAndClone)
{
    auto* in = EaseIn::create(Probe::create(1.0f), 4.0f);
    // The reverse of a rate ease has the inverse rate, 1/4 for 4, while a clone keeps it. For
    // EaseInOut below, the rate stays 3 in the reverse as well.
    EXPECT_FLOAT_EQ(static_cast<EaseIn*>(in->reverse())->getRate(), 0.25f);
    EXPECT_FLOAT_EQ(in->clone()->getRate(), 4.0f);
    auto* out = EaseOut::create(Probe::create(1.0f), 0.5f);
    EXPECT_FLOAT_EQ(static_cast<EaseOut*>(out->reverse())->getRate(), 2.0f);
    auto* inOut = EaseInOut::create(Probe::create(1.0f), 3.0f);
    EXPECT_FLOAT_EQ(static_cast<EaseInOut*>(inOut->reverse())->getRate(), 3.0f);

    auto* elastic = EaseElasticOut::create(Probe::create(1.0f), 0.7f);
    // The reverse is an EaseElasticIn, so it is read through the shared elastic base; the period
    // is carried over unchanged.
    EXPECT_FLOAT_EQ(static_cast<EaseElastic*>(elastic->reverse())->getPeriod(), 0.7f);
    EXPECT_FLOAT_EQ(elastic->clone()->getPeriod(), 0.7f);
    // Left out, the period defaults to 0.3.
    EXPECT_FLOAT_EQ(EaseElasticIn::create(Probe::create(1.0f))->getPeriod(), 0.3f);
    EXPECT_FLOAT_EQ(EaseElasticInOut::create(Probe::create(1.0f))->getPeriod(), 0.3f);

    // A changed rate takes effect on the next update.
    Probe* inner = Probe::create(1.0f);
    auto* rated = EaseIn::create(inner, 2.0f);
    rated->setRate(3.0f);
    rated->update(0.5f);
    // 0.5 to the power of 3 is 0.125; the rate given at creation would have produced 0.25.
    EXPECT_FLOAT_EQ(inner->times.back(), 0.125f);
}

TEST_F(EaseTest, BezierUsesItsControlValuesAndReversesThem)
{
    Probe* inner = Probe::create(1.0f);
    auto* bezier = EaseBezierAction::create(inner);
    ASSERT_NE(bezier, nullptr);
    // Before any values are set it runs straight through.
    bezier->update(0.3f);
    EXPECT_NEAR(inner->times.back(), 0.3f, 1e-6f);

    // Four control values in order from start to end. The update after it must use them in place
    // of the straight line.
    bezier->setBezierParamer(0.0f, 0.5f, 0.9f, 1.0f);
    bezier->update(0.4f);
    EXPECT_FLOAT_EQ(inner->times.back(), curveBezier(0.0f, 0.5f, 0.9f, 1.0f, 0.4f));

    auto* reversed = dynamic_cast<EaseBezierAction*>(bezier->reverse());
    ASSERT_NE(reversed, nullptr);
    auto* reversedInner = static_cast<Probe*>(reversed->getInnerAction());
    reversed->update(0.4f);
    // The reverse holds the same four values in the opposite order, so it runs from 1 down to 0.
    EXPECT_FLOAT_EQ(reversedInner->times.back(), curveBezier(1.0f, 0.9f, 0.5f, 0.0f, 0.4f));

    // Unlike the reverse, the clone keeps the order of the values.
    auto* copy = bezier->clone();
    auto* copyInner = static_cast<Probe*>(copy->getInnerAction());
    copy->update(0.4f);
    EXPECT_FLOAT_EQ(copyInner->times.back(), curveBezier(0.0f, 0.5f, 0.9f, 1.0f, 0.4f));
}

TEST_F(EaseTest, PlainWrapperPassesTimeThroughAndHasNoCopies)
{
    Probe* inner = Probe::create(1.0f);
    ActionEase* ease = ActionEase::create(inner);
    ASSERT_NE(ease, nullptr);
    ease->update(0.3f);
    EXPECT_FLOAT_EQ(inner->times.back(), 0.3f);
    // The plain wrapper produces no copies of its own, so callers must expect null from both calls
    // even though the inner action supports them.
    EXPECT_EQ(ease->clone(), nullptr);
    EXPECT_EQ(ease->reverse(), nullptr);
}

TEST_F(EaseTest, MissingInnerActionGivesNull)
{
    // A null inner action is refused at creation, so a caller has to check the result before using
    // it. The same holds for eases that take a rate, a default period or control values.
    EXPECT_EQ(ActionEase::create(nullptr), nullptr);
    EXPECT_EQ(EaseIn::create(nullptr, 2.0f), nullptr);
    EXPECT_EQ(EaseElasticIn::create(nullptr), nullptr);
    EXPECT_EQ(EaseBezierAction::create(nullptr), nullptr);
    EXPECT_EQ(EaseSineIn::create(nullptr), nullptr);

    // An inner action without a reverse leaves nothing to wrap: the reverse is null too.
    struct NoReverse : Probe
    {
        // The narrower return type is allowed for an override. clone() is still the one from
        // Probe.
        NoReverse* reverse() const override { return nullptr; }
    };
    // Probe::create would make a Probe, so its steps are repeated here by hand: construct, set the
    // duration, hand over to the pool.
    auto* lonely = new NoReverse();
    lonely->initWithDuration(1.0f);
    lonely->autorelease();
    EXPECT_EQ(EaseBackIn::create(lonely)->reverse(), nullptr);
    EXPECT_EQ(EaseIn::create(lonely, 2.0f)->reverse(), nullptr);
}

TEST_F(EaseTest, EaseInMovesAQuarterWayAtHalfTimeUnderTheManager)
{
    ActionManager* manager = new ActionManager();
    Probe* move = Probe::create(1.0f);
    manager->addAction(EaseIn::create(move, 2.0f), node, false);
    // The update that marks time zero; without it the one after would play that part and the node
    // would still be at 0.
    manager->update(0.0f);
    manager->update(0.5f);
    // Halfway in time eases to 0.5 squared, 0.25, and Probe places the node at 100 times that.
    EXPECT_FLOAT_EQ(node->getPosition().x, 25.0f);
    manager->update(0.5f);
    EXPECT_FLOAT_EQ(node->getPosition().x, 100.0f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    // The finished ease stopped its inner action with itself.
    EXPECT_EQ(move->stops, 1);
    // Balances the new above, as the manager was not given to the pool.
    manager->release();
}

// A rate or period a script may give makes an ease's output infinite or NaN (0 to a negative
// power, a period of 0): the colour, opacity and path actions under it never cast that to an
// integer (undefined, and then a signed overflow in the path's point index).
TEST_F(EaseTest, AnInfiniteOrNaNEasedTimeIsNeverCastToAnInteger)
{
    // Makes a fresh path for each call, so no two eases share an inner action. Its three points
    // form a right angle, which gives the path more than one segment to index.
    auto path = [] {
        auto* points = PointArray::create(3);
        points->appendPoint(Vec2(0, 0));
        points->appendPoint(Vec2(10, 0));
        points->appendPoint(Vec2(10, 10));
        return CatmullRomTo::create(1, points);
    };
    struct Case
    {
        const char* name;
        std::function<ActionInterval*()> make;
    };
    // With a rate of -1 the eased time is 1/t: infinite at 0, then 4, 2 and finally 1. Times past
    // the end of the path are thus covered along with the infinite one.
    const Case cases[] = {
        {"tint_by_eased_in_at_rate_minus_one", [] { return EaseIn::create(TintBy::create(1, -10, 20, 30), -1); }},
        {"tint_to_eased_out_at_rate_minus_two", [] { return EaseOut::create(TintTo::create(1, 9, 9, 9), -2); }},
        {"fade_eased_in_at_rate_minus_one", [] { return EaseIn::create(FadeTo::create(1, 0), -1); }},
        {"path_eased_elastic_at_period_zero", [path] { return EaseElasticIn::create(path(), 0); }},
        {"path_eased_in_at_rate_minus_one", [path] { return EaseIn::create(path(), -1); }},
    };
    for (const Case& c : cases) {
        ActionInterval* action = c.make();
        ASSERT_NE(action, nullptr) << c.name;
        // A known finite start for each case, so a bad position left by one row cannot carry over
        // and blame the next.
        node->setPosition(Vec2(1, 2));
        action->startWithTarget(node);
        // Zero comes first because a negative power is infinite there; the later times check that
        // the action still copes after having been given such a value.
        for (float t : {0.0f, 0.25f, 0.5f, 1.0f})
            action->update(t);
        action->stop();
        // isfinite is false for both NaN and infinity, so one check covers the two outcomes.
        EXPECT_TRUE(std::isfinite(node->getPositionX())) << c.name;
    }
}

} // namespace
