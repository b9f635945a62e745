// Constraints and the timelines beyond bones and slots on the rig fixture: world
// positions worked out by hand, pixels for draw order and deform, and what the
// runtime does not play refused at load.
#include "SkeletonTestSupport.h"

#include "talp/skeleton/SkeletonAnimation.h"
#include "talp/skeleton/SkeletonResource.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace skeleton_test;
using spine::SkeletonAnimation;

namespace {

const float kNear = 1e-2f;
const float kDegree = 3.14159265358979f / 180;

class SkeletonRig : public SkeletonTest
{
protected:
    void SetUp() override
    {
        SkeletonTest::SetUp();
        if (IsSkipped()) return;
        anim = SkeletonAnimation::createWithFile(fixture("rig.json"), fixture("hero.atlas"));
        ASSERT_NE(anim, nullptr) << capturedLog();
        anim->update(0);
    }

    spine::Bone& bone(const char* name)
    {
        spine::Bone* b = anim->findBone(name);
        EXPECT_NE(b, nullptr) << name;
        return *b;
    }

    void play(const char* name, float time)
    {
        ASSERT_NE(anim->setAnimation(0, name, false), nullptr) << name;
        anim->update(time);
    }

    std::vector<float> meshWorld(const char* slotName)
    {
        const spine::Slot* slot = anim->findSlot(slotName);
        const auto* mesh = static_cast<const spine::MeshAttachment*>(slot->attachment);
        std::vector<float> w(size_t(mesh->worldVerticesLength()));
        mesh->computeWorldVertices(*slot, w.data());
        return w;
    }

    SkeletonAnimation* anim = nullptr;
};

// The end of the lower bone, in world space.
void tip(const spine::Bone& b, float& x, float& y)
{
    x = b.worldX + b.data.length * b.a;
    y = b.worldY + b.data.length * b.c;
}

// upper (length 50) and lower (length 50) reach the goal at (60, 60): the distance
// 84.85 gives a bend of acos(0.44) = 63.90 degrees, and the upper bone turns
// 45 - 63.90 / 2 = 13.05 degrees.
TEST_F(SkeletonRig, TwoBoneIkReachesTheTargetBendingTheChosenWay)
{
    spine::Bone& upper = bone("upper");
    spine::Bone& lower = bone("lower");
    float x, y;
    tip(lower, x, y);
    EXPECT_NEAR(x, 60, kNear);
    EXPECT_NEAR(y, 60, kNear);
    EXPECT_NEAR(upper.appliedRotation, 13.05f, kNear);
    EXPECT_NEAR(lower.appliedRotation, 63.90f, kNear);
    EXPECT_NEAR(lower.worldX, 50 * std::cos(13.05f * kDegree), kNear);
    EXPECT_NEAR(lower.worldY, 50 * std::sin(13.05f * kDegree), kNear);
    // The pose the animations key stays as it was: the constraint changes only what is applied.
    EXPECT_EQ(upper.rotation, 0);
    EXPECT_EQ(lower.rotation, 0);

    // Half way through "bend" the mix is 0.5; at its end the mix is 0 and the bend flips.
    play("bend", 0.5f);
    EXPECT_NEAR(upper.appliedRotation, 13.05f / 2, kNear);
    EXPECT_NEAR(lower.appliedRotation, 63.90f / 2, kNear);
    anim->getSkeleton()->ikConstraints[0].mix = 1;
    anim->getSkeleton()->ikConstraints[0].bendDirection = -1;
    anim->getSkeleton()->updateWorldTransform();
    tip(lower, x, y);
    EXPECT_NEAR(x, 60, kNear);
    EXPECT_NEAR(y, 60, kNear);
    EXPECT_NEAR(upper.appliedRotation, 45 + 63.90f / 2, kNear) << "the elbow on the other side of the line";
    play("bend", 1.0f);
    EXPECT_NEAR(upper.appliedRotation, 0, kNear);
    EXPECT_EQ(anim->getSkeleton()->ikConstraints[0].bendDirection, -1);

    // The setup pose bends the way the file says again, with the reachable target it keys.
    anim->setToSetupPose();
    anim->getSkeleton()->updateWorldTransform();
    EXPECT_EQ(anim->getSkeleton()->ikConstraints[0].bendDirection, 1);
    EXPECT_NEAR(upper.appliedRotation, 13.05f, kNear);
    EXPECT_NEAR(lower.appliedRotation, 63.90f, kNear);

    // Out of reach, the chain points straight at the target.
    bone("goal").x = 300;
    bone("goal").y = 0;
    anim->getSkeleton()->updateWorldTransform();
    EXPECT_NEAR(upper.appliedRotation, 0, kNear);
    EXPECT_NEAR(lower.appliedRotation, 0, kNear);
}

TEST_F(SkeletonRig, OneBoneIkPointsAtItsTarget)
{
    spine::Bone& pointer = bone("pointer");
    EXPECT_NEAR(pointer.appliedRotation, 90, kNear);
    EXPECT_NEAR(pointer.a, 0, kNear);
    EXPECT_NEAR(pointer.c, 1, kNear);
    // Mirrored, it still points at the mirrored target.
    anim->setFlippedX(true);
    anim->setFlippedY(true);
    anim->update(0);
    const spine::Bone& spot = bone("spot");
    const float len = std::hypot(spot.worldX - pointer.worldX, spot.worldY - pointer.worldY);
    EXPECT_NEAR(pointer.a, (spot.worldX - pointer.worldX) / len, kNear);
    EXPECT_NEAR(pointer.c, (spot.worldY - pointer.worldY) / len, kNear);
}

// The follower takes the leader's world rotation (30) plus 10, the leader's point
// (5, 0) = (20, -60) + 5 * 2 * (cos 30, sin 30), and half the way to its scale of 2.
TEST_F(SkeletonRig, TransformConstraintMovesTheBoneAndItsChildren)
{
    const spine::Bone& follower = bone("follower");
    EXPECT_NEAR(follower.worldX, 20 + 10 * std::cos(30 * kDegree), kNear);
    EXPECT_NEAR(follower.worldY, -60 + 10 * std::sin(30 * kDegree), kNear);
    EXPECT_NEAR(follower.a, 1.5f * std::cos(40 * kDegree), kNear);
    EXPECT_NEAR(follower.c, 1.5f * std::sin(40 * kDegree), kNear);
    EXPECT_NEAR(std::hypot(follower.b, follower.d), 1, kNear);
    const spine::Bone& tail = bone("tail");
    EXPECT_NEAR(tail.worldX, follower.worldX + 10 * follower.a, kNear);
    EXPECT_NEAR(tail.worldY, follower.worldY + 10 * follower.c, kNear);

    // Mixes keyed to 0 leave the setup pose.
    play("loosen", 0.1f);
    EXPECT_NEAR(follower.worldX, 0, kNear);
    EXPECT_NEAR(follower.worldY, -50, kNear);
    EXPECT_NEAR(follower.a, 1, kNear);
    EXPECT_NEAR(tail.worldX, 10, kNear);
    anim->clearTracks();
    anim->setToSetupPose();
    anim->update(0);
    EXPECT_NEAR(follower.a, 1.5f * std::cos(40 * kDegree), kNear) << "the setup pose brings the mixes back";
}

TEST_F(SkeletonRig, ShearTimelineTiltsTheYAxis)
{
    const spine::Bone& sheared = bone("sheared");
    play("shear", 0.5f);
    EXPECT_NEAR(bone("sheared").shearY, 15, kNear);
    play("shear", 1.0f);
    EXPECT_NEAR(sheared.a, 1, kNear);
    EXPECT_NEAR(sheared.b, std::cos(120 * kDegree), kNear);
    EXPECT_NEAR(sheared.d, std::sin(120 * kDegree), kNear);
}

TEST_F(SkeletonRig, DeformMovesMeshVerticesPlainAndWeighted)
{
    play("stretch", 0.5f);
    std::vector<float> green = meshWorld("green");
    EXPECT_NEAR(green[4], 25, kNear);
    EXPECT_NEAR(green[5], 25, kNear);
    EXPECT_NEAR(green[0], 0, kNear) << "vertices without offsets stay";
    anim->update(0.5f);
    green = meshWorld("green");
    EXPECT_NEAR(green[4], 30, kNear);
    EXPECT_NEAR(green[5], 30, kNear);
    const std::vector<float> bound = meshWorld("bound");
    EXPECT_NEAR(bound[4], 130, kNear);
    EXPECT_NEAR(bound[5], 30, kNear);
    EXPECT_NEAR(bound[2], 120, kNear);

    // The offsets belong to the mesh shown: another attachment drops them.
    anim->setAttachment("green", "");
    anim->setAttachment("green", "cape");
    green = meshWorld("green");
    EXPECT_NEAR(green[4], 20, kNear);
}

TEST_F(SkeletonRig, DrawOrderAndDeformShowInPixels)
{
    anim->setPosition(60, 60);
    auto isRed = [](const talp::test::Pixel& p) { return p.r > 200 && p.g < 40; };
    auto isGreen = [](const talp::test::Pixel& p) { return p.g > 200 && p.r < 40; };
    talp::test::renderNode(anim);
    EXPECT_TRUE(isGreen(talp::test::readPixel(68, 68))) << "the mesh draws after the region";
    EXPECT_EQ(talp::test::readPixel(82, 84).a, 0);

    play("reorder", 0.6f);
    talp::test::renderNode(anim);
    EXPECT_TRUE(isRed(talp::test::readPixel(68, 68))) << "the key moved the region one place later";
    anim->update(0.5f);
    talp::test::renderNode(anim);
    EXPECT_TRUE(isGreen(talp::test::readPixel(68, 68))) << "a key without offsets is the setup order";

    play("stretch", 1.0f);
    talp::test::renderNode(anim);
    EXPECT_TRUE(isGreen(talp::test::readPixel(82, 84))) << "the moved corner widens the mesh";
}

TEST_F(SkeletonTest, FeaturesThisRuntimeDoesNotPlayAreRefusedByName)
{
    struct Row
    {
        const char* json;
        const char* says;
    };
    const Row rows[] = {
        {"path_constraint.json", "path constraints are not supported"},
        {"path_timeline.json", "path constraint timelines are not supported"},
        {"clipping.json", "clipping attachments are not supported"},
        {"two_colour.json", "slot timelines of kind 'twoColor' are not supported"},
        {"wobble.json", "bone timelines of kind 'wobble' are not supported"},
        {"local_transform.json", "local and relative transform constraints are not supported"},
        {"ik_three_bones.json", "bends one or two bones, not 3"},
        {"ik_not_child.json", "the second bone is not a child of the first"},
        {"ik_target_below.json", "the target is one of its bones or below them"},
        {"deform_past_mesh.json", "deform vertices past the mesh"},
        {"draw_order_off.json", "moves a slot off the order"},
        {"draw_order_offset_huge.json", "moves a slot off the order"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.json);
        capturedLog().clear();
        EXPECT_EQ(spine::SkeletonResource::load(fixture(r.json), fixture("hero.atlas")), nullptr);
        EXPECT_NE(capturedLog().find(r.says), std::string::npos) << capturedLog();
    }
}

TEST_F(SkeletonTest, ATinyDurationSaturatesTheLoopCount)
{
    SkeletonAnimation* a = SkeletonAnimation::createWithFile(fixture("tiny_duration.json"), fixture("hero.atlas"));
    ASSERT_NE(a, nullptr) << capturedLog();
    std::vector<int> loops;
    a->setCompleteListener([&](int, int n) { loops.push_back(n); });
    ASSERT_NE(a->setAnimation(0, "flicker", false), nullptr);
    a->update(1.0f);
    EXPECT_EQ(loops, std::vector<int>{std::numeric_limits<int>::max()});
}

} // namespace
