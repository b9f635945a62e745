// What each reader makes of the edge cases of its form.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "TreeWriter.h"
#include "talp/editor/armature/ArmatureDataManager.h"
#include "talp/editor/armature/DataReaderHelper.h"

using namespace talp;
using namespace talp::studio;

namespace {

// The readers store what they parse in the shared manager, so results are looked up there.
// Destroying it after each test keeps names such as "a" from carrying over.
class ArmatureReaders : public ::testing::Test
{
protected:
    void TearDown() override { ArmatureDataManager::destroyInstance(); }
    ArmatureDataManager* manager() { return ArmatureDataManager::getInstance(); }

    void xml(const std::string& text)
    {
        LoadContext context;
        context.filename = "t.xml";
        DataReaderHelper::addDataFromXml(text, &context);
    }
    // The base path matters for particle displays: it is put in front of their plist names.
    void json(const std::string& text, const std::string& base = "")
    {
        LoadContext context;
        context.filename = "t.json";
        context.baseFilePath = base;
        DataReaderHelper::addDataFromJson(text, &context);
    }
    // Documents are written as JSON for legibility and turned into the binary tree form first, so
    // one text can be run through both readers.
    void binary(const std::string& jsonText)
    {
        auto bytes = test::writeBinaryTree(jsonText, false);
        LoadContext context;
        context.filename = "t.csb";
        DataReaderHelper::addDataFromBinary(bytes.data(), bytes.size(), &context);
    }
    // Looks only in the animation named "a" and does not check for null, so a document used with
    // these helpers must contain that animation, movement and track.
    MovementData* movement(const std::string& name) { return manager()->getAnimationData("a")->getMovement(name); }
    FrameData* frame(const std::string& mov, const std::string& bone, int i)
    {
        return movement(mov)->getMovementBoneData(bone)->getFrameData(i);
    }
};

// Wraps the frames in a track for "arm", followed by a second track of the same name whose x of 99
// would show if the repeat replaced or extended the first.
std::string xmlFrames(const std::string& rootVersion, const std::string& frames, const std::string& movAttrs = "")
{
    return "<skeleton version=\"" + rootVersion +
           "\"><armatures><armature name=\"a\"><b name=\"arm\"/></armature>"
           "</armatures><animations><animation name=\"a\"><mov name=\"m\" " +
           movAttrs + "><b name=\"arm\">" + frames +
           "</b><b name=\"arm\"><f x=\"99\"/></b></mov></animation></animations></skeleton>";
}

TEST_F(ArmatureReaders, XmlFramesConvertAxesAnglesColoursAndTiming)
{
    xml(xmlFrames("1.9",
                  "<f x=\"1\" y=\"10\" talp_x=\"50\" kX=\"170\" kY=\"90\" dr=\"2\" bd=\"8\" twE=\"2\">"
                  "<colorTransform a=\"0\" aM=\"100\" r=\"-20\" rM=\"100\" g=\"0\" gM=\"50\" b=\"0\" bM=\"0\"/></f>"
                  "<f kX=\"-170\" dr=\"3\" twE=\"abc\" bd=\"0\"/>",
                  "lp=\"0\" twE=\"NaN\""));
    MovementBoneData* track = movement("m")->getMovementBoneData("arm");
    ASSERT_EQ(track->frames.size(), 3); // two frames and the closing one
    FrameData* f0 = track->getFrameData(0);
    EXPECT_FLOAT_EQ(f0->x, 1); // before 2.0 the plain names count
    EXPECT_FLOAT_EQ(f0->y, -10);
    // The y axis is flipped on reading, so y and kY change sign: 90 degrees becomes -pi/2. kX
    // keeps its sign.
    EXPECT_NEAR(f0->skewY, -1.5707963f, 1e-6);
    // From 170 to -170 degrees would be a turn of 340. Shifting the first frame to 170 - 360 =
    // -190 leaves a turn of only 20.
    EXPECT_NEAR(f0->skewX, (170.0 - 360.0) * 0.017453292, 1e-4); // unwrapped toward the next frame
    // The XML value 2 is stored as easing 3, so numbers from this form cannot be compared directly
    // with the stored type.
    EXPECT_EQ(f0->easingType, 3);
    EXPECT_EQ(f0->blendFunc, (BlendFunc{770, 1}));
    EXPECT_EQ(f0->a, 254); // 2.55 x 100 falls just short of 255
    // The multiplier is a percentage and the offset is added to it: 100 percent less 20 gives 234.
    // For green, 50 percent is 127.5, cut to 127.
    EXPECT_EQ(f0->r, 234);
    EXPECT_EQ(f0->g, 127);
    EXPECT_TRUE(f0->hasColor);
    FrameData* f1 = track->getFrameData(1);
    // Easing text that is no number falls back to 0, here for "abc" and below for the movement's
    // "NaN".
    EXPECT_EQ(f1->easingType, 0);
    EXPECT_EQ(f1->blendFunc, (BlendFunc{1, 771}));
    // Start frames are running sums of the durations: 0, then 2, then 2 + 3 = 5 for the closing
    // frame, which is also the track's length.
    EXPECT_EQ(f1->frameIndex, 2);
    EXPECT_EQ(track->getFrameData(2)->frameIndex, 5);
    EXPECT_FLOAT_EQ(track->duration, 5);
    EXPECT_FALSE(movement("m")->loop);
    EXPECT_EQ(movement("m")->easingType, 0);
    EXPECT_FLOAT_EQ(track->getFrameData(0)->x, 1) << "the repeated track is skipped";
}

TEST_F(ArmatureReaders, XmlFromVersionTwoReadsThePrefixedPositions)
{
    xml(xmlFrames("2.0", "<f x=\"1\" talp_x=\"50\" talp_y=\"4\" dr=\"1\"/>", "dl=\"3\""));
    // From 2.0 on talp_x wins over a plain x in the same frame, and talp_y is still flipped.
    EXPECT_FLOAT_EQ(frame("m", "arm", 0)->x, 50);
    EXPECT_FLOAT_EQ(frame("m", "arm", 0)->y, -4);
    xml("<s><armatures/><animations><animation name=\"b\"><mov name=\"m\"><b name=\"x\" dl=\"3\"/>"
        "<b name=\"y\" dl=\"0\"/></mov></animation></animations><TextureAtlas><SubTexture name=\"t\" pX=\"10\" "
        "width=\"20\" pY=\"5\" height=\"40\"><con><con_vt x=\"3\" y=\"4\"/></con></SubTexture></TextureAtlas></s>");
    MovementData* m = manager()->getAnimationData("b")->getMovement("m");
    // The stored delay is one less than the attribute, 3 - 1 = 2, but a 0 stays 0 and does not
    // become -1.
    EXPECT_FLOAT_EQ(m->getMovementBoneData("x")->delay, 2);
    EXPECT_FLOAT_EQ(m->getMovementBoneData("y")->delay, 0);
    TextureData* t = manager()->getTextureData("t");
    ASSERT_TRUE(t);
    // Pivots become fractions of the size, with y measured from the other edge: 10 / 20 = 0.5 and
    // (40 - 5) / 40 = 0.875. Contour points have their y flipped as well.
    EXPECT_FLOAT_EQ(t->pivotX, 0.5f);
    EXPECT_FLOAT_EQ(t->pivotY, 0.875f);
    EXPECT_FLOAT_EQ(t->contours.at(0)->vertices[0].y, -4);
}

TEST_F(ArmatureReaders, JsonDefaultsScalesAndOldVersions)
{
    std::string doc = "\xEF\xBB\xBF"
                      R"({"content_scale": 2,
      "armature_data": [{"name": "a", "version": 0.25, "bone_data": [{"name": "arm", "x": 3, "cX": 2,
        "display_data": [{"displayType": 0, "name": "s", "skin_data": [{"x": 1}]},
                         {"displayType": 2, "plist": "fx/fire.plist"}, {"displayType": 7}]}]}],
      "animation_data": [{"name": "a", "mov_data": [
        {"name": "m", "sc": 2, "lp": 1, "mov_bone_data": [{"name": "arm", "frame_data": [{"dr": 2, "x": 1}, {"dr": 3}]}]},
        {"name": "n", "dr": 10, "sc": 2}]}],
      "texture_data": [{"name": "t", "contour_data": [{"vertex": [{"x": 1, "y": 1}, {"x": 2, "y": 2}, {"x": 3, "y": 3}]}]}]})";
    json(doc, "hero/");
    BoneData* bone = manager()->getArmatureData("a")->getBoneData("arm");
    ASSERT_TRUE(bone); // the byte-order mark is skipped
    // The content scale of 2 applies to positions, 3 x 2 = 6, but not to scale factors: cX stays
    // 2.
    EXPECT_FLOAT_EQ(bone->x, 6);
    EXPECT_FLOAT_EQ(bone->scaleX, 2);
    auto* sprite = static_cast<SpriteDisplayData*>(bone->getDisplayData(0));
    EXPECT_FLOAT_EQ(sprite->skinData.x, 2);
    // The skin gives only x. In this form a missing skew reads as 1, not 0.
    EXPECT_FLOAT_EQ(sprite->skinData.skewX, 1);
    EXPECT_EQ(bone->getDisplayData(1)->displayName, "hero/fx/fire.plist");
    // An unknown display type is kept with its number, so the entry still takes up its place in
    // the display list.
    EXPECT_EQ(bone->getDisplayData(2)->displayType, 7);
    // A movement without a "dr" entry ignores its "sc" and keeps scale 1. The second movement has
    // both and gets 2.
    EXPECT_FLOAT_EQ(movement("m")->scale, 1);
    // The number 1 does not count as true for "lp" in this form.
    EXPECT_FALSE(movement("m")->loop);
    EXPECT_FLOAT_EQ(movement("n")->scale, 2);
    MovementBoneData* track = movement("m")->getMovementBoneData("arm");
    // Version 0.25 gives durations instead of start frames, so the reader sums them and adds a
    // closing frame: indexes 0, 2 and 5.
    ASSERT_EQ(track->frames.size(), 3);
    EXPECT_EQ(track->getFrameData(1)->frameIndex, 2);
    EXPECT_EQ(track->getFrameData(2)->frameIndex, 5);
    EXPECT_FLOAT_EQ(track->getFrameData(2)->x, 0);
    EXPECT_FLOAT_EQ(track->getFrameData(0)->x, 2);
    TextureData* t = manager()->getTextureData("t");
    // A missing pivot is 0 here, whereas the binary reader uses 0.5.
    EXPECT_FLOAT_EQ(t->pivotX, 0);
    // Contour points are stored in reverse, so the last one listed comes first. They are not
    // multiplied by the content scale, or this would be 6.
    EXPECT_FLOAT_EQ(t->contours.at(0)->vertices[0].x, 3);
}

TEST_F(ArmatureReaders, BinaryDiffersFromJsonWhereItsOwnRulesSay)
{
    binary(R"({"armature_data": [{"k": 0, "version": 1.1, "name": "a", "bone_data": [
        {"name": "arm", "color": {"a": 1, "r": 2, "g": 3, "b": 4, "x": 5}}]}],
      "animation_data": [{"name": "a", "mov_data": [{"name": "m", "sc": 2, "lp": "true",
        "mov_bone_data": [{"name": "arm", "frame_data": [{"fi": 4, "twEP": [0.5, 1, 2], "tweenFrame": true}]}]}]}],
      "texture_data": [{"name": "t", "width": 10}]})");
    ArmatureData* armature = manager()->getArmatureData("a");
    ASSERT_TRUE(armature);
    EXPECT_FLOAT_EQ(armature->version, 1.1f);
    BoneData* bone = armature->getBoneData("arm");
    // The flag is set by the presence of a colour entry alone, even when its values are not taken
    // over and the alpha stays at its default.
    EXPECT_TRUE(bone->hasColor);
    EXPECT_EQ(bone->a, 255); // five children: not a colour of four
    // There is no "dr" here either, yet the scale is taken, unlike in the JSON reader.
    EXPECT_FLOAT_EQ(movement("m")->scale, 2);
    // The text "true" does not switch looping on.
    EXPECT_FALSE(movement("m")->loop);
    FrameData* f = frame("m", "arm", 0);
    // At version 1.1 the start frame is read directly from "fi" instead of being summed from
    // durations.
    EXPECT_EQ(f->frameIndex, 4);
    ASSERT_EQ(f->easingParamCount, 3);
    EXPECT_FLOAT_EQ(f->easingParameters[0], 0.5f);
    EXPECT_TRUE(f->isTween);
    EXPECT_FLOAT_EQ(manager()->getTextureData("t")->pivotX, 0.5f);
}

TEST_F(ArmatureReaders, BoneParentCyclesAreRefusedInEveryForm)
{
    // a <- b <- c <- a, a bone that is its own parent, and bones leading into a cycle without
    // being in it (walked first, the cycle's own bones are then already seen); "ok" has an
    // unbroken chain. The binary form reads an armature's members by position: k, version,
    // name, bones.
    const std::string jsonCycle = R"({"armature_data": [
        {"k": 0, "version": 1, "name": "loop", "bone_data": [{"name": "a", "parent": "c"}, {"name": "b", "parent": "a"},
                                       {"name": "c", "parent": "b"}, {"name": "d"}]},
        {"k": 0, "version": 1, "name": "self", "bone_data": [{"name": "s", "parent": "s"}]},
        {"k": 0, "version": 1, "name": "into", "bone_data": [{"name": "x", "parent": "y"}, {"name": "y", "parent": "x"},
                                       {"name": "hand", "parent": "arm"}, {"name": "arm", "parent": "x"}]},
        {"k": 0, "version": 1, "name": "ok", "bone_data": [{"name": "root"}, {"name": "leg", "parent": "root"},
                                     {"name": "foot", "parent": "leg"}, {"name": "lost", "parent": "nowhere"}]}]})";
    json(jsonCycle);
    EXPECT_EQ(manager()->getArmatureData("loop"), nullptr);
    EXPECT_EQ(manager()->getArmatureData("self"), nullptr);
    EXPECT_EQ(manager()->getArmatureData("into"), nullptr);
    ASSERT_NE(manager()->getArmatureData("ok"), nullptr);
    // All four bones are kept, "lost" included: a parent that does not exist ends the chain and is
    // no cycle.
    EXPECT_EQ(manager()->getArmatureData("ok")->bones.size(), 4u);
    // Emptied between the forms. Otherwise the "ok" armature from the JSON pass could satisfy the
    // check made after the binary one.
    ArmatureDataManager::destroyInstance();

    binary(jsonCycle);
    EXPECT_EQ(manager()->getArmatureData("loop"), nullptr);
    EXPECT_EQ(manager()->getArmatureData("self"), nullptr);
    EXPECT_EQ(manager()->getArmatureData("into"), nullptr);
    EXPECT_NE(manager()->getArmatureData("ok"), nullptr);
    ArmatureDataManager::destroyInstance();

    xml("<skeleton version=\"2.0\"><armatures><armature name=\"loop\"><b name=\"a\" parent=\"b\"/>"
        "<b name=\"b\" parent=\"a\"/></armature><armature name=\"ok\"><b name=\"r\"/><b name=\"l\" parent=\"r\"/>"
        "</armature></armatures></skeleton>");
    // A refused armature does not stop the reader: the one after it in the same document is still
    // loaded.
    EXPECT_EQ(manager()->getArmatureData("loop"), nullptr);
    EXPECT_NE(manager()->getArmatureData("ok"), nullptr);
}

TEST_F(ArmatureReaders, HugeDurationsAndColourMultipliersSaturate)
{
    // Durations that sum past the int range, and multipliers that scale past it.
    xml(xmlFrames("1.9", "<f dr=\"2147483647\"><colorTransform a=\"2147483647\" aM=\"2147483647\" r=\"-2147483648\" "
                         "rM=\"-2147483648\"/></f><f dr=\"2147483647\"/><f dr=\"5\"/>"));
    MovementBoneData* track = movement("m")->getMovementBoneData("arm");
    ASSERT_EQ(track->frames.size(), 4);
    // Alpha's product and offset are both far above the int range and red's far below it, so each
    // is clamped to its own end of the range.
    EXPECT_EQ(track->getFrameData(0)->a, INT_MAX);
    EXPECT_EQ(track->getFrameData(0)->r, INT_MIN);
    // The second frame starts at 2147483647 exactly. Adding another such duration would wrap to -2
    // in 32 bits, so the sum stops at the maximum and the later frames all share it.
    EXPECT_EQ(track->getFrameData(1)->frameIndex, INT_MAX);
    EXPECT_EQ(track->getFrameData(2)->frameIndex, INT_MAX);
    EXPECT_EQ(track->getFrameData(3)->frameIndex, INT_MAX);
    ArmatureDataManager::destroyInstance();

    // Version 0.25 is needed to reach the summing of durations, which later versions replace with
    // explicit start frames.
    const std::string old = R"({"armature_data": [{"name": "a", "version": 0.25, "bone_data": [{"name": "arm"}]}],
      "animation_data": [{"name": "a", "mov_data": [{"name": "m", "mov_bone_data": [{"name": "arm",
        "frame_data": [{"dr": 2147483647}, {"dr": 2147483647}, {"dr": 2147483647}]}]}]}]})";
    json(old);
    track = movement("m")->getMovementBoneData("arm");
    ASSERT_EQ(track->frames.size(), 4);
    EXPECT_EQ(track->getFrameData(1)->frameIndex, INT_MAX);
    EXPECT_EQ(track->getFrameData(3)->frameIndex, INT_MAX);
    ArmatureDataManager::destroyInstance();

    // Colours by position come from version 1.1 on, summed durations before 0.3: two armatures.
    binary(R"({"armature_data": [{"k": 0, "version": 1.1, "name": "c", "bone_data": [{"name": "arm",
        "color": {"a": "99999999999", "r": "-99999999999", "g": "3", "b": "4"}}]},
        {"k": 0, "version": 0.25, "name": "a", "bone_data": [{"name": "arm"}]}],
      "animation_data": [{"name": "a", "mov_data": [{"name": "m", "mov_bone_data": [{"name": "arm",
        "frame_data": [{"dr": "2147483647"}, {"dr": "2147483647"}, {"dr": "99999999999"}]}]}]}]})");
    ASSERT_NE(manager()->getArmatureData("c"), nullptr);
    BoneData* bone = manager()->getArmatureData("c")->getBoneData("arm");
    // Here the limit applies while text is turned into a number: 99999999999 does not fit an int
    // and reads as the maximum, its negative as the minimum.
    EXPECT_EQ(bone->a, INT_MAX);
    EXPECT_EQ(bone->r, INT_MIN);
    track = movement("m")->getMovementBoneData("arm");
    ASSERT_EQ(track->frames.size(), 4);
    // The first two durations already exceed the range together. The third is out of range by
    // itself, and adding it leaves the closing frame at the maximum too.
    EXPECT_EQ(track->getFrameData(2)->frameIndex, INT_MAX);
    EXPECT_EQ(track->getFrameData(3)->frameIndex, INT_MAX);
}

} // namespace
