// The actions that animate one node property: position, rotation, scale, skew,
// visibility, opacity and colour, at the start, the middle and the end.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ActionTestSupport.h"
#include "talp/actions/ActionInterval.h"
#include "talp/scene/Node.h"

using namespace talp;

namespace {

// Starts single-property actions on the fixture's node, drives them to chosen fractions of their
// run and compares what the node then reports. Many checks go through expectSamples, which pairs a
// small reader function with a list of samples; others run the action under the manager, where the
// first update counts as time zero. The node is not reset between the steps of a test, so a step
// often starts from the values the previous one left. Reordering or removing a step can therefore
// change the numbers expected after it. The tests also pin what reverse() and clone() give.
class Property : public talp::test::ActionTest
{
};

struct Sample
{
    // Fraction of the run from 0 to 1, not seconds: 0.5 is halfway whether the action lasts one
    // second or two.
    float t;
    // In the order the reader returns its values, and of the same length.
    std::vector<float> expected;
};

// Starts the action on the node, applies the times in order and compares what the
// reader gives after each.
void expectSamples(ActionInterval* action, Node* node, const std::function<std::vector<float>(Node*)>& read,
                   const std::vector<Sample>& samples, const char* what)
{
    SCOPED_TRACE(what);
    // Starting captures the node's current values as the origin, so callers set the node up before
    // this call. The action is not stopped afterwards, and the node keeps the values of the last
    // sample.
    action->startWithTarget(node);
    for (const Sample& s : samples) {
        action->update(s.t);
        std::vector<float> got = read(node);
        // A failed ASSERT returns from this helper alone; the calling test goes on with its next
        // step.
        ASSERT_EQ(got.size(), s.expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], s.expected[i], 1e-3f) << "t = " << s.t << ", value " << i;
    }
}

std::vector<float> position(Node* n)
{
    return {n->getPositionX(), n->getPositionY()};
}

std::vector<float> rotation(Node* n)
{
    // A plain 2D rotation shows up as the same number in both parts, so setRotation(30) reads as
    // {30, 30}.
    return {n->getRotationSkewX(), n->getRotationSkewY()};
}

std::vector<float> scale(Node* n)
{
    return {n->getScaleX(), n->getScaleY(), n->getScaleZ()};
}

std::vector<float> skew(Node* n)
{
    return {n->getSkewX(), n->getSkewY()};
}

std::vector<float> opacity(Node* n)
{
    // Opacity is stored as a whole number, so a halfway value of 127.5 reads as 127.
    return {float(n->getOpacity())};
}

std::vector<float> color(Node* n)
{
    const Color3B& c = n->getColor();
    return {float(c.r), float(c.g), float(c.b)};
}

TEST_F(Property, MoveByAndMoveTo)
{
    node->setPosition(Vec2(10, 20));
    // Halfway adds half the delta to the start: 10 + 50 = 60 and 20 - 20 = 0.
    expectSamples(MoveBy::create(2, Vec2(100, -40)), node, position, {{0, {10, 20}}, {0.5f, {60, 0}}, {1, {110, -20}}},
                  "MoveBy");

    node->setPosition(Vec2(10, 20));
    MoveTo* to = MoveTo::create(2, Vec2(110, 120));
    expectSamples(to, node, position, {{0, {10, 20}}, {0.5f, {60, 70}}, {1, {110, 120}}}, "MoveTo");
    // Started again from where it ended it stays in place: it moves to the same absolute point.
    expectSamples(to, node, position, {{0, {110, 120}}, {0.5f, {110, 120}}, {1, {110, 120}}}, "MoveTo again");

    // The reverse of MoveTo is a MoveBy of the delta computed at its last start.
    MoveTo* fresh = MoveTo::create(1, Vec2(30, 40));
    // Without a start there is no computed delta yet, so this is a move by zero and the node stays
    // at (0, 0).
    MoveBy* none = fresh->reverse();
    ASSERT_NE(none, nullptr);
    node->setPosition(Vec2(0, 0));
    expectSamples(none, node, position, {{1, {0, 0}}}, "reverse of a MoveTo never started");
    // This start must come while the node is still at (0, 0): it fixes the delta at (30, 40),
    // which the reverse then takes back from (30, 40). Started at the destination, the delta would
    // be zero.
    fresh->startWithTarget(node);
    node->setPosition(Vec2(30, 40));
    expectSamples(fresh->reverse(), node, position, {{1, {0, 0}}}, "reverse of a started MoveTo");

    node->setPosition(Vec2(0, 0));
    expectSamples(MoveBy::create(1, Vec2(8, 6))->reverse(), node, position, {{1, {-8, -6}}}, "MoveBy reverse");
}

TEST_F(Property, MovesOnOneNodeAddUp)
{
    node->runAction(MoveBy::create(1, Vec2(100, 0)));
    node->runAction(MoveBy::create(1, Vec2(0, 100)));
    // Five updates for a one-second action, because the first one only marks time zero and the
    // other four add up to 1 s.
    frames(5, 0.25f);
    EXPECT_EQ(node->getPosition(), Vec2(100, 100));

    // A move made by a script meanwhile is kept.
    node->setPosition(Vec2(0, 0));
    node->runAction(MoveBy::create(1, Vec2(40, 0)));
    frames(3, 0.25f);
    // Three updates have brought the move to t = 0.5, x = 20. The offset of 7 has to survive the
    // next update, which goes to t = 0.75 and x = 30; a move that wrote start plus delta alone
    // would put y back to 0.
    node->setPosition(node->getPosition() + Vec2(0, 7));
    manager->update(0.25f);
    EXPECT_NEAR(node->getPositionX(), 30.0f, 1e-4f);
    EXPECT_NEAR(node->getPositionY(), 7.0f, 1e-4f);
    frames(2, 0.25f);
    EXPECT_EQ(node->getPosition(), Vec2(40, 7));
}

TEST_F(Property, Jumps)
{
    // Two jumps share the run, so each lasts half of it: the peaks of 50 fall at t = 0.25 and
    // 0.75, and the node is on the ground at 0.5.
    expectSamples(JumpBy::create(2, Vec2(0, 0), 50, 2), node, position,
                  {{0, {0, 0}}, {0.25f, {0, 50}}, {0.5f, {0, 0}}, {0.75f, {0, 50}}, {1, {0, 0}}}, "JumpBy in place");

    node->setPosition(Vec2(10, 10));
    // At the middle the height adds to the straight path: x = 10 + 50, y = 10 + 10 + 40.
    expectSamples(JumpBy::create(1, Vec2(100, 20), 40, 1), node, position,
                  {{0, {10, 10}}, {0.5f, {60, 60}}, {1, {110, 30}}}, "JumpBy forward");
    // Starts from (110, 30), where the jump above ended. The delta is negated but the height is
    // not, so the middle is again 30 - 10 + 40 = 60.
    expectSamples(JumpBy::create(1, Vec2(100, 20), 40, 1)->reverse(), node, position, {{0.5f, {60, 60}}, {1, {10, 10}}},
                  "JumpBy reverse");

    // A negative count suppresses the whole movement, the delta included: even at t = 1 the node
    // is still at (10, 10), which the two following checks use as their start.
    expectSamples(JumpBy::create(1, Vec2(100, 20), 40, -3), node, position, {{0.3f, {10, 10}}, {1, {10, 10}}},
                  "negative count stays");
    expectSamples(JumpTo::create(1, Vec2(100, 20), 40, -3), node, position, {{0.3f, {10, 10}}, {1, {10, 10}}},
                  "negative count JumpTo stays");

    JumpTo* to = JumpTo::create(1, Vec2(0, 10), 20, 1);
    // The destination is absolute: x goes from 10 to 0 and y ends where it began, with the height
    // of 20 on top at the middle.
    expectSamples(to, node, position, {{0, {10, 10}}, {0.5f, {5, 30}}, {1, {0, 10}}}, "JumpTo");
    EXPECT_EQ(to->reverse(), nullptr);
    node->setPosition(Vec2(50, 10));
    expectSamples(to->clone(), node, position, {{1, {0, 10}}}, "JumpTo clone goes to the same point");
}

TEST_F(Property, Beziers)
{
    BezierConfig c;
    // For BezierBy all three points are offsets from the node's start. At t = 0.25 the weights of
    // the two control points are 0.421875 and 0.140625 and that of the end is 0.015625, so y = 10
    // + 42.1875 + 14.0625 = 66.25.
    c.endPosition = Vec2(100, 0);
    c.controlPoint_1 = Vec2(0, 100);
    c.controlPoint_2 = Vec2(100, 100);
    node->setPosition(Vec2(10, 10));
    expectSamples(BezierBy::create(1, c), node, position,
                  {{0, {10, 10}}, {0.25f, {25.625f, 66.25f}}, {0.5f, {60, 85}}, {1, {110, 10}}}, "BezierBy");
    // The reverse follows the same curve back.
    expectSamples(BezierBy::create(1, c)->reverse(), node, position,
                  {{0, {110, 10}}, {0.25f, {94.375f, 66.25f}}, {0.5f, {60, 85}}, {1, {10, 10}}}, "BezierBy reverse");

    BezierConfig abs;
    // The same curve in absolute points, each shifted by the start (10, 10). The expected samples
    // match those of BezierBy because the reverse above has brought the node back to (10, 10).
    abs.endPosition = Vec2(110, 10);
    abs.controlPoint_1 = Vec2(10, 110);
    abs.controlPoint_2 = Vec2(110, 110);
    BezierTo* to = BezierTo::create(1, abs);
    // A quarter of the way the first control point pulls harder than the second.
    expectSamples(to, node, position, {{0, {10, 10}}, {0.25f, {25.625f, 66.25f}}, {0.5f, {60, 85}}, {1, {110, 10}}},
                  "BezierTo");
    EXPECT_EQ(to->reverse(), nullptr);
    node->setPosition(Vec2(10, 10));
    expectSamples(to->clone(), node, position, {{1, {110, 10}}}, "BezierTo clone");
}

TEST_F(Property, RotateToTakesTheShortWay)
{
    struct Case
    {
        // The start and requested angles, then the node's angle at t = 0.5 and t = 1. The end may
        // differ from the requested angle by whole turns: 350 to 10 has a difference of -340,
        // taken as +20, so it ends at 370.
        float from, to, mid, end;
    } cases[] = {
        {350, 10, 360, 370},     // +20, not -340
        {-190, 170, -190, -190}, // the difference of 360 wraps to 0
        {0, 720, 180, 360},      // the destination is not reduced: one full turn
        {370, 20, 15, 20},       // the start is reduced to 10
        {10, 350, 0, -10},       // -20
    };
    for (const Case& k : cases) {
        node->setRotation(k.from);
        std::string what = "RotateTo " + std::to_string(k.from) + " -> " + std::to_string(k.to);
        expectSamples(RotateTo::create(1, k.to), node, rotation, {{0.5f, {k.mid, k.mid}}, {1, {k.end, k.end}}},
                      what.c_str());
    }

    node->setRotation(0);
    // With two angles each axis gets its own difference, here 40 and 90 from 0.
    expectSamples(RotateTo::create(1, 40, 90), node, rotation, {{0.5f, {20, 45}}, {1, {40, 90}}}, "RotateTo x, y");

    node->setRotation3D(Vec3(0, 0, 0));
    RotateTo* r3 = RotateTo::create(1, Vec3(90, 200, 45));
    r3->startWithTarget(node);
    r3->update(0.5f);
    Vec3 r = node->getRotation3D();
    EXPECT_NEAR(r.x, 45, 1e-3f);
    EXPECT_NEAR(r.y, -80, 1e-3f); // 200 the short way is -160
    EXPECT_NEAR(r.z, 22.5f, 1e-3f);

    EXPECT_EQ(RotateTo::create(1, 10)->reverse(), nullptr);
    // Starting from 100 on both axes, the clone needs different differences, -60 and -10, to reach
    // the two goals.
    node->setRotation(100);
    expectSamples(RotateTo::create(1, 40, 90)->clone(), node, rotation, {{1, {40, 90}}}, "RotateTo clone");
}

TEST_F(Property, RotateBy)
{
    node->setRotation(30);
    expectSamples(RotateBy::create(1, 90), node, rotation, {{0, {30, 30}}, {0.5f, {75, 75}}, {1, {120, 120}}},
                  "RotateBy");
    // Not reduced: a start of 400 stays 400.
    node->setRotation(400);
    // The full 720 degrees are turned, with no short way taken: halfway is 400 + 360 = 760.
    expectSamples(RotateBy::create(1, 720), node, rotation, {{0.5f, {760, 760}}}, "RotateBy large");
    node->setRotation(0);
    expectSamples(RotateBy::create(1, 10, 20), node, rotation, {{0.5f, {5, 10}}, {1, {10, 20}}}, "RotateBy x, y");
    // Relies on the node being at (10, 20) from the line before.
    expectSamples(RotateBy::create(1, 10, 20)->reverse(), node, rotation, {{1, {0, 0}}}, "RotateBy reverse");

    node->setRotation3D(Vec3(10, 20, 30));
    RotateBy* by3 = RotateBy::create(1, Vec3(10, 20, 30));
    expectSamples(
        by3, node,
        [](Node* n) {
            Vec3 v = n->getRotation3D();
            return std::vector<float>{v.x, v.y, v.z};
        },
        {{1, {20, 40, 60}}}, "RotateBy 3D");
    // Started from (20, 40, 60), where by3 left the node, so undoing the same angles must land on
    // the first rotation.
    RotateBy* back = by3->reverse();
    back->startWithTarget(node);
    back->update(1);
    Vec3 v = node->getRotation3D();
    EXPECT_NEAR(v.x, 10, 1e-3f);
    EXPECT_NEAR(v.y, 20, 1e-3f);
    EXPECT_NEAR(v.z, 30, 1e-3f);
}

TEST_F(Property, ScaleToAndScaleBy)
{
    expectSamples(ScaleTo::create(1, 2), node, scale, {{0, {1, 1, 1}}, {0.5f, {1.5f, 1.5f, 1.5f}}, {1, {2, 2, 2}}},
                  "ScaleTo s");
    node->setScale(1);
    node->setScaleZ(3);
    // The form with two factors has a z goal of 1, so z runs from 3 down to 1 and is 2 at the
    // middle.
    expectSamples(ScaleTo::create(1, 3, 5), node, scale, {{0.5f, {2, 3, 2}}, {1, {3, 5, 1}}}, "ScaleTo sx, sy");
    expectSamples(ScaleTo::create(1, 1, 2, 4), node, scale, {{1, {1, 2, 4}}}, "ScaleTo sx, sy, sz");
    EXPECT_EQ(ScaleTo::create(1, 2)->reverse(), nullptr);

    node->setScale(1.5f);
    node->setScaleZ(1);
    ScaleBy* by = ScaleBy::create(1, 2);
    // A single factor multiplies z as well: 1 becomes 2, while x and y go from 1.5 to 3. Halfway
    // is the mean of start and end, 2.25 for x.
    expectSamples(by, node, scale, {{0.5f, {2.25f, 2.25f, 1.5f}}, {1, {3, 3, 2}}}, "ScaleBy");
    // The reverse uses the inverse factor, 1/2, so it restores the first scale when run from where
    // the action ended.
    expectSamples(by->reverse(), node, scale, {{1, {1.5f, 1.5f, 1}}}, "ScaleBy reverse");
    // With two factors z is left alone: 1.5 becomes 3 and 6, and z stays 1.
    expectSamples(ScaleBy::create(1, 2, 4)->clone(), node, scale, {{1, {3, 6, 1}}}, "ScaleBy clone");
}

TEST_F(Property, SkewToAndSkewBy)
{
    expectSamples(SkewTo::create(1, 30, 60), node, skew, {{0, {0, 0}}, {0.5f, {15, 30}}, {1, {30, 60}}}, "SkewTo");
    // x is reduced by 180 and y by 360 before the short way is taken.
    node->setSkewX(200);
    node->setSkewY(370);
    expectSamples(SkewTo::create(1, 10, 20), node, skew, {{0, {20, 10}}, {1, {10, 20}}}, "SkewTo reduced");
    node->setSkewX(0);
    node->setSkewY(0);
    // A difference of 300 is more than half a turn, so it is taken as -60 and the node ends there,
    // not at 300.
    expectSamples(SkewTo::create(1, 300, 0), node, skew, {{1, {-60, 0}}}, "SkewTo short way");
    EXPECT_EQ(SkewTo::create(1, 1, 1)->reverse(), nullptr);

    node->setSkewX(5);
    node->setSkewY(5);
    SkewBy* by = SkewBy::create(1, 10, -20);
    expectSamples(by, node, skew, {{0.5f, {10, -5}}, {1, {15, -15}}}, "SkewBy");
    // Needs the node at (15, -15) from the step above; it also puts back the (5, 5) that the clone
    // then starts from.
    expectSamples(by->reverse(), node, skew, {{1, {5, 5}}}, "SkewBy reverse");
    expectSamples(by->clone(), node, skew, {{1, {15, -15}}}, "SkewBy clone");
}

TEST_F(Property, BlinkTogglesAndRestores)
{
    Blink* blink = Blink::create(1, 5);
    node->runAction(blink);
    std::vector<bool> seen;
    manager->update(0.05f); // t = 0
    // Stops at 0.95 s, one update short of the end, so the restore that comes with finishing
    // cannot affect the samples.
    for (int i = 0; i < 19; ++i) {
        manager->update(0.05f);
        seen.push_back(node->isVisible());
    }
    // Hidden in the first half of each 0.2 s slice, shown in the second.
    std::vector<bool> expected;
    for (int i = 1; i <= 19; ++i) {
        float m = std::fmod(i * 0.05f, 0.2f);
        expected.push_back(m > 0.1f + 1e-4f);
    }
    int checked = 0;
    for (int i = 0; i < 19; ++i) {
        // Samples on a multiple of 0.1 s sit where visibility flips, and rounding may put them on
        // either side. The odd multiples of 0.05 s, such as 0.05 and 0.15, remain.
        float r = std::fmod((i + 1) * 0.05f, 0.1f);
        if (r < 1e-3f || r > 0.1f - 1e-3f) continue; // on a half-slice boundary
        EXPECT_EQ(seen[i], expected[i]) << "frame " << i + 1;
        ++checked;
    }
    // Of the 19 samples the ten odd ones are compared; this catches a tolerance that would skip
    // them and let the loop pass empty.
    EXPECT_EQ(checked, 10);
    // The first update reaches 1 s and the second leaves room for rounding in the summed frame
    // times.
    frames(2, 0.05f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_TRUE(node->isVisible());

    // A node that was hidden is hidden again at the end.
    node->setVisible(false);
    node->runAction(Blink::create(1, 5)->clone());
    frames(25, 0.05f);
    EXPECT_FALSE(node->isVisible());

    // Zero (or negative) blinks hide the node on every update and restore it on stop.
    node->setVisible(true);
    Blink* none = Blink::create(1, -2);
    none->startWithTarget(node);
    none->update(0.5f);
    EXPECT_FALSE(node->isVisible());
    none->stop();
    EXPECT_TRUE(node->isVisible());
    EXPECT_NE(none->reverse(), nullptr);
}

TEST_F(Property, Fades)
{
    expectSamples(FadeTo::create(1, 55), node, opacity, {{0, {255}}, {0.5f, {155}}, {1, {55}}}, "FadeTo");
    EXPECT_EQ(FadeTo::create(1, 55)->reverse(), nullptr);
    node->setOpacity(0);
    expectSamples(FadeIn::create(1), node, opacity, {{0, {0}}, {0.5f, {127}}, {1, {255}}}, "FadeIn");
    expectSamples(FadeOut::create(1), node, opacity, {{0, {255}}, {0.5f, {127}}, {1, {0}}}, "FadeOut");
}

TEST_F(Property, FadeAndItsReverseReturnToTheStartOpacity)
{
    node->setOpacity(100);
    FadeIn* in = FadeIn::create(1);
    // The reverse is made before the fade in has started, so it cannot copy the start opacity
    // here. It has to look it up through its link when its own turn comes, and so returns to 100
    // and not to 0.
    node->runAction(Sequence::createWithTwoActions(in, in->reverse()));
    frames(5, 0.25f); // the fade in ends halfway
    EXPECT_EQ(node->getOpacity(), 255);
    frames(5, 0.25f);
    EXPECT_EQ(node->getOpacity(), 100);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);

    node->setOpacity(200);
    FadeOut* out = FadeOut::create(1);
    node->runAction(Sequence::createWithTwoActions(out, out->reverse()));
    frames(5, 0.25f);
    EXPECT_EQ(node->getOpacity(), 0);
    frames(5, 0.25f);
    EXPECT_EQ(node->getOpacity(), 200);
}

TEST_F(Property, FadeLinkToAMissingActionFallsBack)
{
    // Linked to a fade that has not started: the plain target.
    node->setOpacity(100);
    // in is never started, so it has no start opacity to offer and out goes to 0 like a plain fade
    // out.
    FadeIn* in = FadeIn::create(1);
    FadeTo* out = in->reverse();
    expectSamples(out, node, opacity, {{1, {0}}}, "link not started");

    // Linked to a fade that is gone: the plain target, and no read of freed memory.
    FadeOut* first = FadeOut::create(1);
    first->retain();
    FadeTo* back = first->reverse();
    // Keeps the reverse alive through the pool clear below, which is meant to take first away.
    back->retain();
    // The node is at opacity 0 here, left by the check above, so first remembers 0. The later
    // result of 255 thus shows that the fallback was used and not the remembered value.
    first->startWithTarget(node);
    first->release();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    node->setOpacity(10);
    expectSamples(back, node, opacity, {{1, {255}}}, "link destroyed");
    back->release();

    // Relinking, and the clone of a linked fade keeps no link.
    FadeTo* target = FadeTo::create(1, 80);
    node->setOpacity(40);
    // The start at 40 is what the link supplies, not the target's own goal of 80. relinked
    // therefore runs from 200 to 40, with 120 halfway.
    target->startWithTarget(node);
    node->setOpacity(200);
    FadeOut* relinked = FadeOut::create(1);
    relinked->setReverseAction(target);
    expectSamples(relinked, node, opacity, {{0.5f, {120}}, {1, {40}}}, "set reverse action");
    expectSamples(relinked->clone(), node, opacity, {{1, {0}}}, "clone keeps no link");
}

TEST_F(Property, Tints)
{
    node->setColor(Color3B(200, 100, 0));
    // Channels move independently and fractions are dropped: blue is 127.5 halfway and reads as
    // 127.
    expectSamples(TintTo::create(1, 100, 0, 255), node, color,
                  {{0, {200, 100, 0}}, {0.5f, {150, 50, 127}}, {1, {100, 0, 255}}}, "TintTo");
    EXPECT_EQ(TintTo::create(1, 1, 2, 3)->reverse(), nullptr);
    node->setColor(Color3B(0, 0, 0));
    expectSamples(TintTo::create(1, 100, 0, 255)->clone(), node, color, {{1, {100, 0, 255}}}, "TintTo clone");

    node->setColor(Color3B(200, 100, 50));
    TintBy* by = TintBy::create(1, -50, 20, 0);
    expectSamples(by, node, color, {{0.5f, {175, 110, 50}}, {1, {150, 120, 50}}}, "TintBy");
    node->setColor(Color3B(200, 100, 50));
    expectSamples(by->clone(), node, color, {{1, {150, 120, 50}}}, "TintBy clone");
    // Runs from (150, 120, 50), where the clone ended, and takes the same offsets off again.
    expectSamples(by->reverse(), node, color, {{1, {200, 100, 50}}}, "TintBy reverse");
}

TEST_F(Property, UpdateWithoutATargetDoesNothing)
{
    BezierConfig c;
    std::vector<ActionInterval*> all = {MoveBy::create(1, Vec2(1, 1)),
                                        MoveTo::create(1, Vec2(1, 1)),
                                        JumpBy::create(1, Vec2(1, 1), 1, 1),
                                        JumpTo::create(1, Vec2(1, 1), 1, 1),
                                        BezierBy::create(1, c),
                                        BezierTo::create(1, c),
                                        RotateTo::create(1, 10),
                                        RotateBy::create(1, 10),
                                        ScaleTo::create(1, 2),
                                        ScaleBy::create(1, 2),
                                        SkewTo::create(1, 1, 1),
                                        SkewBy::create(1, 1, 1),
                                        Blink::create(1, 2),
                                        FadeTo::create(1, 1),
                                        FadeIn::create(1),
                                        FadeOut::create(1),
                                        TintTo::create(1, 1, 1, 1),
                                        TintBy::create(1, 1, 1, 1)};
    for (ActionInterval* a : all) {
        ASSERT_NE(a, nullptr);
        // Not started yet, so there is no target to write to; this and the following stop must
        // both cope with that.
        a->update(0.5f);
        a->stop();
        // A finished run leaves no target, and a late update still does nothing.
        a->startWithTarget(node);
        a->stop();
        a->update(0.5f);
    }
    // The node still has its initial values, so the starts and immediate stops in the loop left no
    // trace either.
    EXPECT_EQ(node->getPosition(), Vec2(0, 0));
    EXPECT_EQ(node->getOpacity(), 255);
    EXPECT_TRUE(node->isVisible());
}

TEST_F(Property, ZeroDurationAndClonesAreIndependent)
{
    MoveBy* zero = MoveBy::create(0, Vec2(5, 0));
    // A duration of zero is raised to the smallest step above 1, less 1, which keeps the elapsed
    // time divisible by it.
    EXPECT_FLOAT_EQ(zero->getDuration(), FLT_EPSILON);
    node->runAction(zero);
    manager->update(0.1f);
    // Even so short an action spends its first update at time zero; the second one takes it to the
    // end, without overshooting (5, 0).
    EXPECT_EQ(node->getPosition(), Vec2(0, 0));
    manager->update(0.1f);
    EXPECT_EQ(node->getPosition(), Vec2(5, 0));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);

    // A clone run on another node does not disturb the original.
    Node* other = makeNode();
    node->setPosition(Vec2(0, 0));
    MoveTo* move = MoveTo::create(1, Vec2(100, 0));
    node->runAction(move);
    frames(3, 0.25f);
    // move is at t = 0.5 by now. Of the next two updates the clone's first is its time zero, so it
    // is at 0.25 when move finishes, hence x = 25.
    other->runAction(move->clone());
    frames(2, 0.25f);
    EXPECT_EQ(node->getPosition(), Vec2(100, 0));
    EXPECT_EQ(other->getPosition(), Vec2(25, 0));
    frames(4, 0.25f);
    EXPECT_EQ(other->getPosition(), Vec2(100, 0));
}

} // namespace
