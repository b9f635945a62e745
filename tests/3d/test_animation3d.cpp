// Animation curves at chosen times, animations from model files and their
// cache, and the action that plays them on a sprite's bones with cross-fades.
#include "Render3D.h"

#include "talp/3d/Animate3D.h"
#include "talp/3d/Animation3D.h"
#include "talp/3d/AnimationCurve.h"
#include "talp/3d/Skeleton3D.h"
#include "talp/3d/Sprite3D.h"
#include "talp/platform/FileUtils.h"

#include <cmath>

namespace talp {
namespace test {
namespace {

TEST(AnimationCurveTest, ValuesAtChosenTimes)
{
    const float times[] = {0.0f, 1.0f};
    const float values[] = {0, 0, 0, 2, 4, 6};
    AnimationCurve<3>* curve = AnimationCurve<3>::create(times, values, 2);
    ASSERT_NE(curve, nullptr);
    struct Case
    {
        float time;
        EvaluateType type;
        float x;
    } cases[] = {
        {-1.0f, EvaluateType::LINEAR, 0.0f}, {0.25f, EvaluateType::LINEAR, 0.5f},  {2.0f, EvaluateType::LINEAR, 2.0f},
        {0.5f, EvaluateType::NEAREST, 0.0f}, {0.51f, EvaluateType::NEAREST, 2.0f}, {1.0f, EvaluateType::NEAREST, 2.0f},
    };
    for (const Case& c : cases) {
        // The -9 is a marker that no key holds, so an evaluate that writes nothing shows up as a
        // failure.
        float out[3] = {-9, -9, -9};
        curve->evaluate(c.time, out, c.type);
        EXPECT_FLOAT_EQ(out[0], c.x) << c.time;
        // In both keys the third component is three times the first, which lets one expected x
        // check the far end of the array too.
        EXPECT_FLOAT_EQ(out[2], c.x * 3) << c.time;
    }
    // A kind the curve does not know, or a user function that is not set, writes nothing.
    float out[3] = {-9, -9, -9};
    curve->evaluate(0.5f, out, EvaluateType(7));
    curve->evaluate(0.5f, out, EvaluateType::USER_FUNCTION);
    EXPECT_FLOAT_EQ(out[0], -9.0f);
    float seen = 0.0f;
    // The function holds references to locals of this test, so the curve may call it only while
    // seen is in scope.
    curve->setEvaluateFun([&](float t, float* dst) {
        seen = t;
        dst[0] = 42.0f;
    });
    curve->evaluate(0.3f, out, EvaluateType::USER_FUNCTION);
    EXPECT_FLOAT_EQ(seen, 0.3f);
    EXPECT_FLOAT_EQ(out[0], 42.0f);

    const float one[] = {7, 8, 9};
    // With a count of 1 only the first entry of times belongs to the curve. There is no interval
    // to blend over, and the lone key is the value at 0.6 as well.
    AnimationCurve<3>* single = AnimationCurve<3>::create(times, one, 1);
    single->evaluate(0.6f, out, EvaluateType::LINEAR);
    EXPECT_FLOAT_EQ(out[1], 8.0f);
}

TEST(AnimationCurveTest, EqualAndUnorderedKeyTimesStayFinite)
{
    // The two keys at 0.5 enclose an interval of length zero. Dividing by that length would give
    // infinity or NaN, which the loop below looks for on both sides of the pair and right at it.
    const float times[] = {0.0f, 0.5f, 0.5f, 1.0f};
    const float values[] = {0, 1, 2, 3};
    AnimationCurve<1>* curve = AnimationCurve<1>::create(times, values, 4);
    for (float t : {0.25f, 0.5f, 0.75f}) {
        float out = -1.0f;
        curve->evaluate(t, &out, EvaluateType::LINEAR);
        EXPECT_TRUE(std::isfinite(out)) << t;
    }
    float out = -1.0f;
    curve->evaluate(0.75f, &out, EvaluateType::LINEAR);
    // The later of the two equal keys opens the next interval: 0.75 lies halfway between value 2
    // at 0.5 and value 3 at 1.0, which gives 2.5.
    EXPECT_FLOAT_EQ(out, 2.5f);

    // Out of order: no interval holds the time, and nothing outside the keys is read.
    const float unordered[] = {0.0f, 0.9f, 0.1f, 1.0f};
    AnimationCurve<1>* bad = AnimationCurve<1>::create(unordered, values, 4);
    for (float t = 0.05f; t < 1.0f; t += 0.1f) {
        // Either v keeps its -1 because nothing was written, or it is a blend of the keys and so
        // lies between 0 and 3. A value read from outside the array would most likely fall outside
        // both.
        float v = -1.0f;
        bad->evaluate(t, &v, EvaluateType::LINEAR);
        EXPECT_TRUE(v == -1.0f || (v >= 0.0f && v <= 3.0f)) << t;
    }
    // A curve needs at least one key; a count of zero yields null instead of an empty curve.
    EXPECT_EQ(AnimationCurve<1>::create(times, values, 0), nullptr);
}

TEST(AnimationCurveTest, QuaternionSlerpEnds)
{
    // The second key, (0, 0, s, s), is a quarter turn about z. Halfway to it is a turn of 45
    // degrees, and a quaternion holds half the angle: z = sin(22.5 degrees) = 0.383 and w = 0.924.
    // A plain linear blend would give 0.354 and 0.854 and fail.
    const float s = std::sqrt(0.5f);
    const float times[] = {0.0f, 1.0f};
    const float values[] = {0, 0, 0, 1, 0, 0, s, s};
    AnimationCurve<4>* curve = AnimationCurve<4>::create(times, values, 2);
    float q[4] = {};
    curve->evaluate(0.5f, q, EvaluateType::QUAT_SLERP);
    EXPECT_NEAR(q[2], std::sin(float(M_PI) / 8), 1e-4f);
    EXPECT_NEAR(q[3], std::cos(float(M_PI) / 8), 1e-4f);
    curve->evaluate(1.0f, q, EvaluateType::QUAT_SLERP);
    EXPECT_FLOAT_EQ(q[2], s);
}

// Built on the drawing fixture because these tests create sprites from model files, and one of
// them checks the pixels as well.
class Animate3DTest : public Render3DTest
{
};

TEST_F(Animate3DTest, AnimationsAreCachedByFullPathAndName)
{
    Animation3D* move = Animation3D::create(fixture3D("bin/v05.c3b"), "move");
    ASSERT_NE(move, nullptr);
    EXPECT_FLOAT_EQ(move->getDuration(), 2.0f);
    EXPECT_EQ(Animation3D::create(fixture3D("bin/v05.c3b"), "move"), move);
    FileUtils::getInstance()->addSearchPath(fixtures3D());
    // The relative name reaches the same file through the search path added above. Getting the
    // same pointer back shows that the cache goes by the resolved path and not by the string
    // passed in.
    EXPECT_EQ(Animation3D::create("bin/v05.c3b", "move"), move);
    Animation3D* other = Animation3D::create(fixture3D("bin/v05.c3b"), "other");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, move);
    EXPECT_EQ(Animation3D::create(fixture3D("bin/v05.c3b"), "nothere"), nullptr);
    EXPECT_EQ(Animation3D::create(fixture3D("bin/missing.c3b")), nullptr);

    const Animation3D::Curve* b1 = move->getBoneCurve("b1");
    ASSERT_NE(b1, nullptr);
    EXPECT_NE(b1->rotationCurve, nullptr);
    EXPECT_EQ(b1->scaleCurve, nullptr); // the flagged keys carried no scale
    // A bone without keys in this animation yields null, so a caller has to check the curve before
    // using it.
    EXPECT_EQ(move->getBoneCurve("root"), nullptr);
    EXPECT_NE(Animation3D::create(fixture3D("text/v12.c3t"), "move"), nullptr);
}

TEST_F(Animate3DTest, RangesSpeedAndWeight)
{
    Animation3D* anim = Animation3D::create(fixture3D("text/v03.c3t"), "move");
    ASSERT_NE(anim, nullptr);
    // The animation lasts 2 s. Start and length are kept as fractions of that: 1.5 s is 0.75, and
    // of the 1 s asked for only 0.5 s is left, which is 0.25. The duration stays in seconds and is
    // cut in the same way.
    Animate3D* part = Animate3D::create(anim, 1.5f, 1.0f);
    ASSERT_NE(part, nullptr);
    EXPECT_FLOAT_EQ(part->getStart(), 0.75f);
    EXPECT_FLOAT_EQ(part->getLength(), 0.25f);
    EXPECT_FLOAT_EQ(part->getDuration(), 0.5f);
    // Frames 15 to 45 at 30 per second are 0.5 s to 1.5 s: start 0.5 / 2 = 0.25, length 1 / 2 =
    // 0.5, duration 1 s.
    Animate3D* frames = Animate3D::createWithFrames(anim, 15, 45, 30.0f);
    ASSERT_NE(frames, nullptr);
    EXPECT_FLOAT_EQ(frames->getStart(), 0.25f);
    EXPECT_FLOAT_EQ(frames->getLength(), 0.5f);
    EXPECT_FLOAT_EQ(frames->getDuration(), 1.0f);
    EXPECT_EQ(Animate3D::create(anim, 2.5f, 1.0f), nullptr); // starts past the end
    EXPECT_EQ(Animate3D::create(nullptr), nullptr);
    EXPECT_EQ(Animate3D::create(Animation3D::create(fixture3D("text/v03.c3t"), "other"), 0.0f, 1.0f)->getDuration(),
              1.0f);

    // The sign of a speed is kept, as it sets the direction, while a weight loses its sign.
    // reverse then returns an action with the speed negated, -2 to 2, and with the same range and
    // weight.
    frames->setSpeed(-2.0f);
    frames->setWeight(-0.5f);
    EXPECT_FLOAT_EQ(frames->getSpeed(), -2.0f);
    EXPECT_FLOAT_EQ(frames->getWeight(), 0.5f);
    Animate3D* forwards = frames->reverse();
    EXPECT_FLOAT_EQ(forwards->getSpeed(), 2.0f);
    EXPECT_FLOAT_EQ(forwards->getStart(), 0.25f);
    EXPECT_FLOAT_EQ(forwards->getWeight(), 0.5f);
}

TEST_F(Animate3DTest, SpriteRunsAnAnimationAtChosenTimes)
{
    Sprite3D* quad = Sprite3D::create(fixture3D("text/v03.c3t"));
    ASSERT_NE(quad, nullptr);
    Animation3D* anim = Animation3D::create(fixture3D("text/v03.c3t"), "move");
    Animate3D* play = Animate3D::create(anim, 0.5f, 1.0f); // curve time 0.25 .. 0.75
    ASSERT_NE(play, nullptr);
    play->startWithTarget(quad);
    EXPECT_EQ(Animate3D::getRunningAnimate(quad), play);
    // The first step after a start only sets the clock going, so it leaves the action at t 0
    // whatever time is passed.
    play->step(0.0f);
    Skeleton3D* skeleton = quad->getSkeleton();
    skeleton->updateBoneMatrix();
    Bone3D* b0 = skeleton->getBoneByName("b0");
    Bone3D* b1 = skeleton->getBoneByName("b1");
    // b0 moves from x 0 to x 2 over the whole curve, so its x is twice the curve time: 0.25 gives
    // 0.5 here, and 0.5 gives 1.0 after the next step.
    EXPECT_NEAR(b0->getLocalMat().m[12], 0.5f, 1e-5f); // t 0: curve time 0.25
    play->step(0.5f);
    // Run after each step and before the local matrices are read, so that they show the pose of
    // that step.
    skeleton->updateBoneMatrix();
    EXPECT_NEAR(b0->getLocalMat().m[12], 1.0f, 1e-5f); // t 0.5: curve time 0.5
    Quaternion q;
    b1->getLocalMat().getRotation(&q);
    // b1 turns a quarter about z over the whole curve. At curve time 0.5 it stands at 45 degrees,
    // hence the sine of half of that. Its offset of 1 from b0 is unaffected.
    EXPECT_NEAR(q.z, std::sin(float(M_PI) / 8), 1e-4f);
    EXPECT_NEAR(b1->getLocalMat().m[12], 1.0f, 1e-5f);

    // Drawn at that time: the left edge follows b0 one unit (ten pixels) right.
    quad->setPosition(32, 32);
    // The quad reaches from -1 to 1 in model units. Scaled by 10 about x 32 its left edge would
    // rest at 22; with b0 moved by 1 it lies at 32 + 10 * (-1 + 1) = 32.
    quad->setScale(10);
    // Without blending the texture's colour lands unmixed with the background, as the narrow
    // limits of isRed expect.
    quad->setBlendFunc(BlendFunc::DISABLE);
    play->step(0.0f);
    render(quad);
    const PixelBox px = coveredPixels(isRed);
    EXPECT_NEAR(px.x0, 32, 1);

    // A negative speed mirrors t within the range and does not reset the time already run. The
    // next step brings t to 1, and 0.25 + (1 - 1) * 0.5 = 0.25, the start of the range.
    play->setSpeed(-1.0f);
    play->step(0.5f); // t 1, reversed: curve time 0.25
    skeleton->updateBoneMatrix();
    EXPECT_NEAR(b0->getLocalMat().m[12], 0.5f, 1e-5f);
    EXPECT_TRUE(play->isDone());
    play->stop();
    EXPECT_EQ(Animate3D::getRunningAnimate(quad), nullptr);
}

TEST_F(Animate3DTest, SecondAnimationFadesIn)
{
    Sprite3D* quad = Sprite3D::create(fixture3D("bin/v04.c3b"));
    ASSERT_NE(quad, nullptr);
    Animation3D* anim = Animation3D::create(fixture3D("bin/v04.c3b"), "move");
    Animate3D* first = Animate3D::create(anim);
    Animate3D* second = Animate3D::create(anim);
    first->startWithTarget(quad);
    first->step(0.0f);
    // The sprite is already running an action, so this one enters at weight 0 and the first begins
    // to fade out. The first remains the one reported as running until the fade is complete.
    second->startWithTarget(quad);
    EXPECT_EQ(second->getState(), Animate3D::Animate3DState::FadeIn);
    EXPECT_FLOAT_EQ(second->getWeight(), 0.0f);
    EXPECT_EQ(first->getState(), Animate3D::Animate3DState::FadeOut);
    EXPECT_EQ(Animate3D::getRunningAnimate(quad), first);

    // Progress counts from each action's second update; 0.1 s of it completes the fade.
    for (Animate3D* a : {first, second})
        a->step(0.0f);
    for (Animate3D* a : {first, second})
        a->step(0.05f);
    EXPECT_FLOAT_EQ(second->getWeight(), 0.0f);
    for (Animate3D* a : {first, second})
        a->step(0.05f);
    // Of the updates so far, one of 0.05 s counts towards the fade of 0.1 s: 0.05 / 0.1 = 0.5. The
    // two weights add up to 1 along the way.
    EXPECT_NEAR(second->getWeight(), 0.5f, 1e-4f);
    EXPECT_NEAR(first->getWeight(), 0.5f, 1e-4f);
    for (Animate3D* a : {first, second})
        a->step(0.06f);
    // The counted time is now 0.05 + 0.06 = 0.11 s, past the end of the fade, so the weights are
    // held at 1 and 0. Only at this point does the sprite's running action change over.
    EXPECT_FLOAT_EQ(second->getWeight(), 1.0f);
    EXPECT_EQ(second->getState(), Animate3D::Animate3DState::Running);
    EXPECT_EQ(Animate3D::getRunningAnimate(quad), second);
    EXPECT_FLOAT_EQ(first->getWeight(), 0.0f);
    EXPECT_FALSE(first->isDone()); // faded out, still running

    // Restarting the running one changes nothing.
    second->startWithTarget(quad);
    EXPECT_EQ(second->getState(), Animate3D::Animate3DState::Running);
    first->stop();
    second->stop();
}

// Both actions are stopped in the middle of a cross-fade, the outgoing one first. The lookup by
// sprite has to come back empty even though neither fade reached its end, where the records would
// otherwise change hands.
TEST_F(Animate3DTest, StoppedActionsLeaveNoRecordBehind)
{
    Sprite3D* quad = Sprite3D::create(fixture3D("bin/v03.c3b"));
    ASSERT_NE(quad, nullptr);
    Animation3D* anim = Animation3D::create(fixture3D("bin/v03.c3b"), "move");
    Animate3D* first = Animate3D::create(anim);
    first->retain();
    Animate3D* second = Animate3D::create(anim);
    first->startWithTarget(quad);
    second->startWithTarget(quad); // first fades out, still named as running
    first->stop();
    first->release(); // gone
    second->stop();   // stopped before its fade completed
    EXPECT_EQ(Animate3D::getRunningAnimate(quad), nullptr);

    // A node that is no 3D sprite runs the action without bones.
    Node* plain = Node::create();
    Animate3D* third = Animate3D::create(anim);
    third->startWithTarget(plain);
    // The first step sets the clock going and the second moves it by a full second, so bone
    // updates are really attempted on a target that has none.
    third->step(0.0f);
    third->step(1.0f);
    third->stop();
}

} // namespace
} // namespace test
} // namespace talp
