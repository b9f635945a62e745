// The skeleton runtime on the fixture skeleton: poses worked out by hand, a
// cross-fade, events and listeners, drawing, and malformed files refused.
#include "SkeletonTestSupport.h"

#include "talp/skeleton/SkeletonAnimation.h"

#include <cmath>
#include <vector>

using namespace skeleton_test;
using spine::SkeletonAnimation;

namespace {

// Checks the skeleton runtime directly in C++ against values worked out from the hero fixture.
// Most cases follow one path: start an animation, advance it by a time step, then compare bones,
// slots, listener calls or pixels with the result. Times passed to update are steps that add up,
// so the order of the calls within a test matters. The later tests load their own files, for
// shared data, refused input and weighted meshes. This tolerance absorbs float rounding in the
// trigonometry.
const float kEps = 1e-3f;

// Loads the hero for each test and keeps pointers to two of its bones. The bones belong to the
// animation, and the animation is not retained here, so none of these pointers may be used once
// the base TearDown has cleared the release pool.
class SkeletonRuntime : public SkeletonTest
{
protected:
    void SetUp() override
    {
        SkeletonTest::SetUp();
        if (IsSkipped()) return;
        anim = SkeletonAnimation::createWithFile(fixture("hero.json"), fixture("hero.atlas"));
        ASSERT_NE(anim, nullptr) << capturedLog();
        hip = anim->findBone("hip");
        arm = anim->findBone("arm");
        ASSERT_NE(hip, nullptr);
        ASSERT_NE(arm, nullptr);
        // The listeners keep the address of this fixture and write one text entry for each call,
        // in the order the calls arrive. That lets a test compare both the calls and their order
        // as a single string.
        anim->setStartListener([this](int t) { log.push_back("start " + std::to_string(t)); });
        anim->setEndListener([this](int t) { log.push_back("end " + std::to_string(t)); });
        anim->setCompleteListener(
            [this](int t, int n) { log.push_back("complete " + std::to_string(t) + " " + std::to_string(n)); });
        anim->setEventListener([this](int t, const spine::Event* e) {
            char buf[128];
            // The event is turned into text while the callback runs, so its pointer is not kept.
            // snprintf cuts an entry that would pass the buffer and still ends it with a zero.
            std::snprintf(buf, sizeof(buf), "event %d %s %d %.2f %s", t, e->data->name.c_str(), e->intValue,
                          e->floatValue, e->stringValue.c_str());
            log.push_back(buf);
        });
    }

    // Joins the entries with " | " and empties the log, so every check covers only the calls since
    // the one before it; no calls give an empty string.
    std::string takeLog()
    {
        std::string out;
        for (const auto& l : log)
            out += (out.empty() ? "" : " | ") + l;
        log.clear();
        return out;
    }

    SkeletonAnimation* anim = nullptr;
    spine::Bone* hip = nullptr;
    spine::Bone* arm = nullptr;
    std::vector<std::string> log;
};

// No update comes before these checks, so loading alone must already have computed the world
// transforms. For the quarter turn of the arm, a and c are the cosine and sine of 90 degrees, 0
// and 1, and b and d are -1 and 0.
TEST_F(SkeletonRuntime, SetupPoseWorldTransforms)
{
    EXPECT_NEAR(hip->worldX, 10, kEps);
    EXPECT_NEAR(hip->worldY, 20, kEps);
    // The arm sits 40 along the hip and turns a quarter: its x axis points up.
    EXPECT_NEAR(arm->worldX, 50, kEps);
    EXPECT_NEAR(arm->worldY, 20, kEps);
    EXPECT_NEAR(arm->a, 0, kEps);
    EXPECT_NEAR(arm->b, -1, kEps);
    EXPECT_NEAR(arm->c, 1, kEps);
    EXPECT_NEAR(arm->d, 0, kEps);
}

// hip: rotate 0 -> 90 and translate (0, 0) -> (10, -20) over one second; arm: scale x 1 -> 2.
TEST_F(SkeletonRuntime, WalkPosesBonesAtChosenTimes)
{
    struct Row
    {
        // A step added to the time already played, not a time in the animation.
        float advance;
        float rotation, x, y, armScaleX, armWorldX, armWorldY;
    };
    const float c45 = std::cos(3.14159265f / 4), c225 = std::cos(3.14159265f / 8), s225 = std::sin(3.14159265f / 8);
    // At 0.5 the hip has moved half of (10, -20) from (10, 20), to (15, 10), and turned 45
    // degrees. The arm stays 40 along the hip, so its world position is the hip's plus 40 times
    // the cosine and sine of that angle.
    const Row rows[] = {
        {0.5f, 45, 15, 10, 1.5f, 15 + 40 * c45, 10 + 40 * c45},
        {0.75f, 22.5f, 12.5f, 15, 1.25f, 12.5f + 40 * c225, 15 + 40 * s225}, // 1.25 wraps to 0.25
    };
    anim->setAnimation(0, "walk", true);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.advance);
        anim->update(r.advance);
        EXPECT_NEAR(hip->rotation, r.rotation, kEps);
        EXPECT_NEAR(hip->x, r.x, kEps);
        EXPECT_NEAR(hip->y, r.y, kEps);
        EXPECT_NEAR(arm->scaleX, r.armScaleX, kEps);
        EXPECT_NEAR(arm->worldX, r.armWorldX, kEps);
        EXPECT_NEAR(arm->worldY, r.armWorldY, kEps);
    }
}

// A mix time is set for one ordered pair of animations and refused when either name is unknown.
// During the fade both animations advance: walk goes from 0.5 to 0.75 while jump reaches 0.25,
// half of the 0.5 second mix.
TEST_F(SkeletonRuntime, MixesWalkIntoJump)
{
    ASSERT_TRUE(anim->setMix("walk", "jump", 0.5f));
    EXPECT_FALSE(anim->setMix("walk", "swim", 0.5f));
    anim->setAnimation(0, "walk", true);
    anim->update(0.5f);
    anim->setAnimation(0, "jump", false);
    anim->update(0.25f);
    // Half way: walk at 0.75 gives 67.5 degrees, jump holds -30: 67.5 + (-30 - 67.5) / 2.
    EXPECT_NEAR(hip->rotation, 18.75f, kEps);
    // jump keys no translation, so walk's stays: (7.5, -15) from the setup.
    EXPECT_NEAR(hip->x, 17.5f, kEps);
    EXPECT_NEAR(hip->y, 5, kEps);
    const spine::Slot* body = anim->findSlot("body");
    EXPECT_NEAR(body->color.g, 0.5f, kEps) << "colour fades half way to ff000080";
    // Alpha 80 in hexadecimal is 128 / 255 = 0.502, so half way from 1 is 0.751 and not exactly
    // 0.75; the tolerance is wider for that.
    EXPECT_NEAR(body->color.a, 0.75f, 0.01f);
    EXPECT_EQ(anim->findSlot("cape")->attachment, nullptr) << "jump clears the cape at 0.25";
    // The fade has now run its full 0.5 seconds, so jump alone sets the rotation and the entry for
    // walk is let go.
    anim->update(0.25f);
    EXPECT_NEAR(hip->rotation, -30, kEps);
    EXPECT_EQ(anim->getCurrent(0)->previous, nullptr) << "the fade is over";
}

// Follows one track through loops, a replacement and a queued animation. The steps add up to 0.4,
// 0.6, 1.1 and 2.1 seconds of walk, so the step key is passed once in each loop and a completion
// comes each time a whole second is passed.
TEST_F(SkeletonRuntime, FiresEventsAndListeners)
{
    anim->setAnimation(0, "walk", true);
    EXPECT_EQ(takeLog(), "start 0");
    anim->update(0.4f);
    EXPECT_EQ(takeLog(), "");
    anim->update(0.2f);
    EXPECT_EQ(takeLog(), "event 0 step 7 0.50 left") << "the key overrides int, the rest are the event's own";
    anim->update(0.5f);
    EXPECT_EQ(takeLog(), "complete 0 1");
    anim->update(1.0f);
    EXPECT_EQ(takeLog(), "event 0 step 7 0.50 left | complete 0 2");
    // Replacing a running animation reports its end before the start of the new one, both inside
    // the call and without an update.
    anim->setAnimation(0, "jump", false);
    EXPECT_EQ(takeLog(), "end 0 | start 0");
    // With no delay given, walk waits for jump to finish. Jump is half a second long, so the next
    // update completes it exactly and the change comes only with the update after that.
    anim->addAnimation(0, "walk", true);
    anim->update(0.5f);
    EXPECT_EQ(takeLog(), "complete 0 1");
    anim->update(0.1f);
    EXPECT_EQ(takeLog(), "end 0 | start 0") << "walk follows once jump's last frame is shown";
    EXPECT_EQ(anim->getCurrent(0)->animation->name, "walk");
    EXPECT_NEAR(anim->getCurrent(0)->time, 0.1f, kEps) << "it starts where jump's end was passed";
    // From 0.1 this takes walk to 0.55, just past the step key.
    anim->update(0.45f);
    EXPECT_EQ(takeLog(), "event 0 step 7 0.50 left");
}

// A request that cannot be met returns null or false instead of failing the program, and an
// unknown animation name is logged as well.
TEST_F(SkeletonRuntime, UnknownNamesAndTracksAreRefused)
{
    EXPECT_EQ(anim->setAnimation(0, "swim", true), nullptr);
    EXPECT_NE(capturedLog().find("Spine: Animation not found: swim"), std::string::npos);
    EXPECT_EQ(anim->setAnimation(-1, "walk", true), nullptr);
    // kMaxTracks is the first number past the range; -1 above is the last one before it.
    EXPECT_EQ(anim->setAnimation(spine::AnimationState::kMaxTracks, "walk", true), nullptr);
    EXPECT_EQ(anim->findBone("tail"), nullptr);
    EXPECT_EQ(anim->findSlot("tail"), nullptr);
    EXPECT_FALSE(anim->setSkin("winter"));
    EXPECT_TRUE(anim->setSkin("default"));
    EXPECT_FALSE(anim->setAttachment("cape", "hat"));
    // An empty name is a valid request that takes the attachment off the slot, unlike the unknown
    // name before it, which is refused.
    EXPECT_TRUE(anim->setAttachment("cape", ""));
    EXPECT_EQ(anim->findSlot("cape")->attachment, nullptr);
    // The cape was taken off by the call above, so finding it here shows that the slot setup pose
    // puts attachments back.
    anim->setSlotsToSetupPose();
    EXPECT_NE(anim->findSlot("cape")->attachment, nullptr);
    anim->clearTrack(5);
    anim->clearTracks();
    EXPECT_EQ(anim->getCurrent(0), nullptr);
}

TEST_F(SkeletonRuntime, FlipMirrorsTheSkeleton)
{
    // Every flip, each mirroring its own axis: the hip at (10, 20), the arm 40 along it pointing up.
    struct Case
    {
        bool x, y;
        // Flipping x changes the sign of world x and of b, flipping y that of world y and of c.
        // From the setup values b = -1 and c = 1, a flip of x alone gives b = 1 and leaves c at 1.
        float hipX, hipY, signX, signY, armX, armY, armB, armC;
    };
    const Case cases[] = {
        {false, false, 10, 20, 1, 1, 50, 20, -1, 1},
        {true, false, -10, 20, -1, 1, -50, 20, 1, 1},
        {false, true, 10, -20, 1, -1, 50, -20, -1, -1},
        {true, true, -10, -20, -1, -1, -50, -20, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("flip x ") + (c.x ? "on" : "off") + ", y " + (c.y ? "on" : "off"));
        anim->setFlippedX(c.x);
        anim->setFlippedY(c.y);
        // A step of zero recomputes the world transforms without moving any animation on.
        anim->update(0);
        EXPECT_NEAR(hip->worldX, c.hipX, kEps);
        EXPECT_NEAR(hip->worldY, c.hipY, kEps);
        EXPECT_EQ(hip->worldSignX, c.signX);
        EXPECT_EQ(hip->worldSignY, c.signY);
        EXPECT_NEAR(arm->worldX, c.armX, kEps);
        EXPECT_NEAR(arm->worldY, c.armY, kEps);
        EXPECT_NEAR(arm->a, 0, kEps);
        EXPECT_NEAR(arm->b, c.armB, kEps);
        EXPECT_NEAR(arm->c, c.armC, kEps);
        EXPECT_NEAR(arm->d, 0, kEps);
    }

    // A root off the origin is mirrored too: its own place, and its children's with it.
    spine::Bone* root = anim->findBone("root");
    ASSERT_NE(root, nullptr);
    // This is the local position; nothing in world space changes until updateWorldTransform runs
    // in the loop below.
    root->x = 3;
    root->y = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("root off the origin, flip x ") + (c.x ? "on" : "off") + ", y " +
                     (c.y ? "on" : "off"));
        anim->setFlippedX(c.x);
        anim->setFlippedY(c.y);
        anim->getSkeleton()->updateWorldTransform();
        EXPECT_NEAR(root->worldX, c.signX * 3, kEps);
        EXPECT_NEAR(root->worldY, c.signY * 4, kEps);
        // The root's offset is mirrored along with the bone's own place: with x flipped, the hip's
        // world x is -10 - 3 = -13, while its y is 20 + 4 = 24.
        EXPECT_NEAR(hip->worldX, c.hipX + c.signX * 3, kEps);
        EXPECT_NEAR(hip->worldY, c.hipY + c.signY * 4, kEps);
        EXPECT_NEAR(arm->worldX, c.armX + c.signX * 3, kEps);
        EXPECT_NEAR(arm->worldY, c.armY + c.signY * 4, kEps);
    }
}

// The node stands at (40, 40), so a skeleton point is found on screen 40 further along both axes.
// The hip at (10, 20) is read at (50, 60), and the cape, which spans 30 to 50 by 20 to 40, at its
// centre (80, 70).
TEST_F(SkeletonRuntime, DrawsRegionAndMeshThroughTriangleCommands)
{
    anim->setPosition(40, 40);
    talp::test::renderNode(anim);
    // One command for the region and one for the mesh; the count falls to 1 below, once jump has
    // removed the cape.
    EXPECT_EQ(anim->lastCommandCount(), 2u);
    // The region: 32 square around the hip at (10, 20); the mesh: 20 square above the arm.
    const talp::test::Pixel body = talp::test::readPixel(50, 60);
    EXPECT_GT(body.r, 200);
    EXPECT_LT(body.g, 40);
    const talp::test::Pixel cape = talp::test::readPixel(80, 70);
    EXPECT_GT(cape.g, 200);
    EXPECT_LT(cape.r, 40);
    EXPECT_EQ(talp::test::readPixel(100, 100).a, 0);

    // The box covers both attachments in the node's parent space. The body spans -6 to 26 by 4 to
    // 36 and the cape 30 to 50 by 20 to 40, so together they are 56 wide and 36 high from (-6, 4),
    // moved by 40.
    const talp::Rect box = anim->getBoundingBox();
    EXPECT_NEAR(box.origin.x, 34, kEps);
    EXPECT_NEAR(box.origin.y, 44, kEps);
    EXPECT_NEAR(box.size.width, 56, kEps);
    EXPECT_NEAR(box.size.height, 36, kEps);

    // Debug outlines in blue, bone origins as green dots (the root's at the node's position).
    auto blue = [](const talp::test::Pixel& p) { return p.b > 200 && p.r < 60 && p.g < 60; };
    // The plain drawing has no blue at all, so any blue counted after the switch comes from the
    // outlines.
    EXPECT_EQ(talp::test::countPixels(0, 0, kSize, kSize, blue), 0);
    anim->setDebugSlotsEnabled(true);
    talp::test::renderNode(anim);
    EXPECT_GT(talp::test::countPixels(0, 0, kSize, kSize, blue), 100);
    // The body starts at y = 44, so the node's own position lies outside it and stays free of
    // green until the bone dots are drawn.
    EXPECT_EQ(talp::test::readPixel(40, 40).g, 0);
    anim->setDebugBonesEnabled(true);
    talp::test::renderNode(anim);
    EXPECT_GT(talp::test::readPixel(40, 40).g, 200);
    // Both overlays go off again so that they cannot colour the pixels read below.
    anim->setDebugSlotsEnabled(false);
    anim->setDebugBonesEnabled(false);

    // After jump the body is half transparent red and the cape gone.
    anim->setToSetupPose();
    anim->setAnimation(0, "jump", false);
    // Jump clears the cape at 0.25, so 0.3 is past that key.
    anim->update(0.3f);
    talp::test::renderNode(anim);
    EXPECT_EQ(anim->lastCommandCount(), 1u);
    EXPECT_EQ(talp::test::readPixel(80, 70).a, 0);
    // The point is 5 from the hip at (50, 60), well inside a 32 square however the hip is turned,
    // so jump's rotation does not matter here.
    EXPECT_NEAR(talp::test::readPixel(45, 60).r, 128, 3) << "red at alpha 0.5 over nothing";
}

// Two animations are built on one data object, then every reference but the one through a is given
// up. The order matters: a is retained before the pool is cleared, and b is not, so b is not
// touched afterwards.
TEST_F(SkeletonTest, AnimationsKeepSharedDataAlive)
{
    spine::SkeletonResource* data = spine::SkeletonResource::load(fixture("hero.json"), fixture("hero.atlas"));
    ASSERT_NE(data, nullptr);
    data->retain();
    SkeletonAnimation* a = SkeletonAnimation::createWithData(data);
    SkeletonAnimation* b = SkeletonAnimation::createWithData(data);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->retain();
    // The skeleton refers to the shared data, so the three bones are root, hip and arm of the
    // loaded file.
    EXPECT_EQ(a->getSkeleton()->data.bones.size(), 3u);
    EXPECT_EQ(&a->getSkeleton()->data, &b->getSkeleton()->data);
    data->release();
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    // Only the animation holds the data now.
    a->setAnimation(0, "walk", true);
    // Posing reads the keys and bones of the data, so this would use freed memory if a did not
    // hold a reference of its own.
    a->update(0.5f);
    EXPECT_NEAR(a->findBone("hip")->rotation, 45, kEps);
    a->release();
    EXPECT_EQ(SkeletonAnimation::createWithData(nullptr), nullptr);
}

// Each row pairs one bad file with a good partner, so the refusal can only come from the file
// under test. The text must name the fault, since a null result alone would not tell one cause
// from another.
TEST_F(SkeletonTest, MalformedFilesAreRefusedWithALogLine)
{
    struct Row
    {
        const char* json;
        const char* atlas;
        const char* says;
    };
    const Row rows[] = {
        {"truncated.json", "hero.atlas", "not JSON"},
        {"trailing.json", "hero.atlas", "not JSON"},
        {"not_object.json", "hero.atlas", "is not an object"},
        {"bone_parent_later.json", "hero.atlas", "comes later or not at all"},
        {"slot_without_bone.json", "hero.atlas", "no bone 'tail'"},
        {"triangle_past_vertices.json", "hero.atlas", "a triangle names a vertex"},
        {"weights_past_data.json", "hero.atlas", "bad bone count"},
        {"weight_names_missing_bone.json", "hero.atlas", "names a bone the skeleton does not have"},
        {"weight_count_huge.json", "hero.atlas", "bad bone count"},
        {"weight_bone_huge.json", "hero.atlas", "names a bone the skeleton does not have"},
        {"region_not_in_atlas.json", "hero.atlas", "region 'head' not in the atlas"},
        {"unknown_event.json", "hero.atlas", "no event 'jumpstep'"},
        {"keys_out_of_order.json", "hero.atlas", "keys out of order"},
        {"angle_is_text.json", "hero.atlas", "'angle' is not a number"},
        {"bad_colour.json", "hero.atlas", "is not hexadecimal"},
        {"missing.json", "hero.atlas", "cannot read"},
        {"hero.json", "bad_xy.atlas", "bad value of 'xy'"},
        {"hero.json", "outside_page.atlas", "lies outside its page"},
        {"hero.json", "no_size.atlas", "without xy or size"},
        {"hero.json", "three_numbers.atlas", "bad page size"},
        {"hero.json", "missing_image.atlas", "page image not loaded"},
        {"hero.json", "escaping_image.atlas", "outside the atlas folder"},
        {"hero.json", "binary.atlas", "binary data"},
        {"hero.json", "missing.atlas", "cannot read"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.json) + " " + r.atlas);
        // Emptied for each row, so a message left by an earlier row cannot satisfy this one.
        capturedLog().clear();
        EXPECT_EQ(spine::SkeletonResource::load(fixture(r.json), fixture(r.atlas)), nullptr);
        // The same files go through the animation's own creation as well, which must also give
        // null and not an animation without data.
        EXPECT_EQ(SkeletonAnimation::createWithFile(fixture(r.json), fixture(r.atlas)), nullptr);
        EXPECT_NE(capturedLog().find(r.says), std::string::npos) << capturedLog();
        EXPECT_NE(capturedLog().find('\n'), std::string::npos);
    }
    // The text reader takes the length it is given and no more.
    spine::AtlasAttachmentLoader loader(nullptr);
    // The text below has a bone but no attachment, so the loader is made without an atlas.
    spine::SkeletonJson json(loader);
    const std::string whole = R"({"bones":[{"name":"root"}]})";
    EXPECT_NE(json.readText(whole), nullptr);
    // One character less leaves the outer object unclosed. The substring is a string of its own,
    // so this is the same text with a shorter length.
    EXPECT_EQ(json.readText(whole.substr(0, whole.size() - 1)), nullptr);
}

// Each world vertex is the sum of its bones' positions for it, scaled by their weights, so turning
// a bone moves only vertices that have a weight on it.
TEST_F(SkeletonTest, WeightedMeshFollowsItsBones)
{
    SkeletonAnimation* a = SkeletonAnimation::createWithFile(fixture("weighted.json"), fixture("hero.atlas"));
    ASSERT_NE(a, nullptr) << capturedLog();
    const spine::Slot* cape = a->findSlot("cape");
    ASSERT_NE(cape, nullptr);
    ASSERT_EQ(cape->attachment->type, spine::AttachmentType::Mesh);
    // The cast is unchecked and relies on the type tested just above.
    const auto* mesh = static_cast<const spine::MeshAttachment*>(cape->attachment);
    ASSERT_TRUE(mesh->weighted);
    // The mesh writes its world values into memory the caller provides, so the buffer takes its
    // length from the mesh: x and y for each of the four vertices.
    std::vector<float> w(size_t(mesh->worldVerticesLength()));
    mesh->computeWorldVertices(*cape, w.data());
    // Setup: hip at (10, 20) unturned, arm at (50, 20) turned a quarter.
    const float expected[8] = {50, 20, 50, 40, 30, 40, 30, 40};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(w[size_t(i)], expected[i], kEps) << i;
    // Turning the hip moves the vertex bound to it alone, about the hip.
    a->findBone("hip")->rotation = 90;
    // The vertices are computed from the bones' world transforms, so the new rotation has no
    // effect until these are brought up to date.
    a->getSkeleton()->updateWorldTransform();
    mesh->computeWorldVertices(*cape, w.data());
    // The last vertex lies (20, 20) from the hip. A quarter turn makes that (-20, 20), and with
    // the hip at (10, 20) the vertex lands at (-10, 40).
    EXPECT_NEAR(w[6], 10 - 20, kEps);
    EXPECT_NEAR(w[7], 20 + 20, kEps);
}

// Deform offsets belong to weights, not vertices: "nudge" moves the second vertex's weight
// on the hip 10 to the right, which moves that vertex half as far and no other vertex.
TEST_F(SkeletonTest, WeightedDeformMovesEachWeightByItsOwnOffset)
{
    SkeletonAnimation* a = SkeletonAnimation::createWithFile(fixture("weighted.json"), fixture("hero.atlas"));
    ASSERT_NE(a, nullptr) << capturedLog();
    ASSERT_NE(a->setAnimation(0, "nudge", false), nullptr);
    // A step of zero is enough to apply the key at the start of the animation.
    a->update(0);
    const spine::Slot* cape = a->findSlot("cape");
    const auto* mesh = static_cast<const spine::MeshAttachment*>(cape->attachment);
    // The offsets outnumber the output: six weights give 12 values, while the four vertices give 8
    // world values.
    ASSERT_EQ(cape->deform.size(), 12u) << "two values for each of the six weights";
    std::vector<float> w(size_t(mesh->worldVerticesLength()));
    mesh->computeWorldVertices(*cape, w.data());
    // The offset of 10 counts with the hip's weight of one half, so x of the second vertex goes
    // from 50 to 55. The hip is not turned, so the move stays along x.
    const float expected[8] = {50, 20, 55, 40, 30, 40, 30, 40};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(w[size_t(i)], expected[i], kEps) << i;
}

} // namespace
