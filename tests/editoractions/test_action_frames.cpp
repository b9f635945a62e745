// Keyframes of the older UI animations: the action each kind builds, its easing wrapper, and
// the values the widget takes when the action runs.
#include <gtest/gtest.h>

#include "talp/actions/ActionEase.h"
#include "talp/actions/ActionInterval.h"
#include "talp/editor/actions/ActionFrame.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Node.h"

using namespace talp;

namespace {

// Each test sets up keyframe objects on the stack, asks getAction for the action they stand for,
// and checks either that action's dynamic type or the state of a node it was run on. No scene or
// scheduler takes part: an action is started on a node and moved straight to a fraction of its
// length.
class ActionFrames : public ::testing::Test
{
protected:
    // The tests never release the nodes and actions they get, so the pool is emptied here to keep
    // one test's objects from piling up into the next.
    void TearDown() override { ReleasePoolStack::getInstance()->getCurrentPool()->clear(); }

    // Runs an action to its fraction on a fresh node.
    Node* runTo(ActionInterval* action, float fraction)
    {
        // startWithTarget has to come before update, because an interval action takes its starting
        // values from the target there. A fraction of 1 gives the end state, whatever the
        // duration.
        Node* node = Node::create();
        action->startWithTarget(node);
        action->update(fraction);
        return node;
    }
};

// Being a plain function once instantiated, it fits the function pointer in the case table below.
template <class Wrapper> bool isA(ActionInterval* action)
{
    return dynamic_cast<Wrapper*>(action) != nullptr;
}

TEST_F(ActionFrames, EasingCodesPickTheirWrapper)
{
    struct Case
    {
        int code;
        bool (*is)(ActionInterval*);
    };
    // An easing wrapper holds the move inside itself, so this cast succeeds only when getAction
    // returned the move unwrapped. Codes 0, 31 and -2 lie outside 1 to 30 and expect that; -1 is
    // left out because it selects custom easing.
    auto bare = [](ActionInterval* a) { return dynamic_cast<MoveTo*>(a) != nullptr; };
    // Every code from 1 to 30, in the order sine, quadratic, cubic, quartic, quintic,
    // exponential, circle, elastic, back and bounce, each as in, out, in-out.
    const Case cases[] = {
        {0, bare},
        {31, bare},
        {-2, bare},
        {1, isA<EaseSineIn>},
        {2, isA<EaseSineOut>},
        {3, isA<EaseSineInOut>},
        {4, isA<EaseQuadraticActionIn>},
        {5, isA<EaseQuadraticActionOut>},
        {6, isA<EaseQuadraticActionInOut>},
        {7, isA<EaseCubicActionIn>},
        {8, isA<EaseCubicActionOut>},
        {9, isA<EaseCubicActionInOut>},
        {10, isA<EaseQuarticActionIn>},
        {11, isA<EaseQuarticActionOut>},
        {12, isA<EaseQuarticActionInOut>},
        {13, isA<EaseQuinticActionIn>},
        {14, isA<EaseQuinticActionOut>},
        {15, isA<EaseQuinticActionInOut>},
        {16, isA<EaseExponentialIn>},
        {17, isA<EaseExponentialOut>},
        {18, isA<EaseExponentialInOut>},
        {19, isA<EaseCircleActionIn>},
        {20, isA<EaseCircleActionOut>},
        {21, isA<EaseCircleActionInOut>},
        {22, isA<EaseElasticIn>},
        {23, isA<EaseElasticOut>},
        {24, isA<EaseElasticInOut>},
        {25, isA<EaseBackIn>},
        {26, isA<EaseBackOut>},
        {27, isA<EaseBackInOut>},
        {28, isA<EaseBounceIn>},
        {29, isA<EaseBounceOut>},
        {30, isA<EaseBounceInOut>},
    };
    // A new frame for each case keeps one code from affecting the next.
    for (const Case& c : cases) {
        studio::ActionMoveFrame frame;
        frame.setEasingType(c.code);
        ActionInterval* action = frame.getAction(1.0f);
        ASSERT_NE(action, nullptr) << c.code;
        EXPECT_TRUE(c.is(action)) << "easing code " << c.code;
    }
}

// Code -1 wraps the action in a Bezier ease only when four parameters are present. With two, the
// bare ScaleTo comes back rather than null, so the animation still plays, without easing.
TEST_F(ActionFrames, CustomEasingNeedsFourParameters)
{
    studio::ActionScaleFrame frame;
    frame.setEasingType(-1);
    frame.setEasingParameter({0.1f, 0.2f});
    EXPECT_NE(dynamic_cast<ScaleTo*>(frame.getAction(1.0f)), nullptr);
    frame.setEasingParameter({0.0f, 0.0f, 1.0f, 1.0f});
    EXPECT_NE(dynamic_cast<EaseBezierAction*>(frame.getAction(1.0f)), nullptr);
    frame.setEasingParameter({});
    EXPECT_TRUE(frame.getEasingParameter().empty());
}

TEST_F(ActionFrames, KindsReachTheirValues)
{
    studio::ActionMoveFrame move;
    move.setPosition(Vec2(30, 40));
    Node* moved = runTo(move.getAction(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(moved->getPositionX(), 30);
    EXPECT_FLOAT_EQ(moved->getPositionY(), 40);

    studio::ActionScaleFrame scale; // a new frame scales to 1, 1
    // The node starts at 3 so that ending at 1 proves the action changed it. runTo makes its own
    // fresh node, so the steps are written out here.
    Node* scaled = Node::create();
    scaled->setScale(3.0f);
    ActionInterval* toOne = scale.getAction(1.0f);
    toOne->startWithTarget(scaled);
    toOne->update(1.0f);
    EXPECT_FLOAT_EQ(scaled->getScaleX(), 1.0f);

    studio::ActionFadeFrame fade;
    EXPECT_EQ(fade.getOpacity(), 255);
    // The frame keeps 300 as given. The narrowing shows up only on the node, where 300 - 256
    // leaves 44.
    fade.setOpacity(300);
    EXPECT_EQ(fade.getOpacity(), 300);
    Node* faded = runTo(fade.getAction(1.0f), 1.0f);
    EXPECT_EQ(faded->getOpacity(), 44); // 300 taken as a byte

    studio::ActionTintFrame tint;
    EXPECT_EQ(tint.getColor().g, 255);
    tint.setColor(Color3B(10, 20, 30));
    Node* tinted = runTo(tint.getAction(1.0f), 1.0f);
    EXPECT_EQ(tinted->getColor().b, 30);

    // The base kind has no action of its own, so both forms of getAction return null and callers
    // must be ready for that.
    studio::ActionFrame plain;
    EXPECT_EQ(plain.getAction(1.0f), nullptr);
    EXPECT_EQ(plain.getAction(1.0f, &move), nullptr);
}

TEST_F(ActionFrames, RotationFromASourceFrameTurnsByTheDifference)
{
    studio::ActionRotationFrame from;
    from.setRotation(30);
    studio::ActionRotationFrame to;
    to.setRotation(90);

    // With a source frame the result is relative: 90 - 30 gives a turn by 60.
    ActionInterval* by = to.getAction(1.0f, &from);
    ASSERT_NE(dynamic_cast<RotateBy*>(by), nullptr);
    Node* node = Node::create();
    // Starting at 100 separates the two kinds of rotation: turning by 60 ends at 160, while
    // turning to the frame's own value would end at 90.
    node->setRotation(100);
    by->startWithTarget(node);
    by->update(1.0f);
    EXPECT_FLOAT_EQ(node->getRotation(), 160);

    // A null source falls back to the absolute form, the same as passing no source, and ends at
    // 90.
    EXPECT_NE(dynamic_cast<RotateTo*>(to.getAction(1.0f, nullptr)), nullptr);
    EXPECT_FLOAT_EQ(runTo(to.getAction(1.0f), 1.0f)->getRotation(), 90);
}

} // namespace
