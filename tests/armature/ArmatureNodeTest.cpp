// The armature node with real skins: drawing read back from the GL surface,
// colliders, hit tests, data lifetime and bone re-parenting.
#include <gtest/gtest.h>

#include "ArmatureFixtures.h"
#include "talp/editor/armature/Armature.h"
#include "talp/editor/armature/ArmatureDataManager.h"
#include "talp/editor/armature/BatchNode.h"
#include "talp/editor/armature/ColliderDetector.h"
#include "talp/editor/armature/Skin.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/scene/SpriteFrameCache.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;
using namespace talp::studio;

namespace {

// Three bones in a chain, of which only body has something to draw. Both frames put body at (20,
// 10), so the pose is the same at whatever time a test samples it. The file's display name,
// part.png, is the name under which SetUp registers its sprite frame.
const char* kDollJson = R"({
  "armature_data": [{"data_kind": "armature", "version": 0.5, "name": "doll", "bone_data": [
    {"name": "body", "display_data": [{"name": "part.png", "displayType": 0, "skin_data": [{"x": 0, "kX": 0, "kY": 0}]}]},
    {"name": "arm", "parent": "body"},
    {"name": "hand", "parent": "arm"}]}],
  "animation_data": [{"name": "doll", "mov_data": [
    {"name": "idle", "dr": 2, "drTW": 2, "to": 0, "lp": true, "mov_bone_data": [
      {"name": "body", "frame_data": [{"fi": 0, "x": 20, "y": 10, "dI": 0}, {"fi": 1, "x": 20, "y": 10, "dI": 0}]}]}]}],
  "texture_data": [{"name": "part", "pX": 0.5, "pY": 0.5,
    "contour_data": [{"vertex": [{"x": 8, "y": 0}, {"x": 0, "y": 0}]}]}]
})";

// Gives each test a 64 by 64 headless surface, an opaque red 8 by 8 sprite frame and the doll file
// loaded into the data manager. The solid colour lets tests find a skin by reading pixels back.
class ArmatureNode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::attachHeadlessView("armature", 64, 64)) << "no headless GL surface";
        std::vector<unsigned char> red(8 * 8 * 4);
        // Four bytes a pixel: red and alpha are set while green and blue keep the zero of the
        // vector, which reads back as 0xFF0000FF.
        for (size_t i = 0; i < red.size(); i += 4) {
            red[i] = 255;
            red[i + 3] = 255;
        }
        texture = new Texture2D();
        texture->initWithData(red.data(), red.size(), PixelFormat::RGBA8888, 8, 8, Size(8, 8));
        SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, 8, 8)),
                                                        "part.png");
        path = test::scratchFolder() + "doll.json";
        test::writeFile(path, std::string(kDollJson));
        ArmatureDataManager::getInstance()->addArmatureFileInfo(path);
    }
    void TearDown() override
    {
        // Clearing the pool first lets go of the armatures the test created while the manager, the
        // cached frame and the texture still exist.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        ArmatureDataManager::destroyInstance();
        SpriteFrameCache::getInstance()->removeSpriteFrameByName("part.png");
        // Balances the new in SetUp.
        texture->release();
    }

    Texture2D* texture = nullptr;
    std::string path;
};

TEST_F(ArmatureNode, DrawsItsSkinsWhereTheirBonesAre)
{
    Armature* armature = Armature::create("doll");
    ASSERT_TRUE(armature);
    armature->getAnimation()->play("idle");
    armature->setPosition(10, 20);
    // A step of zero applies the pose of the first frame without moving the animation on.
    armature->update(0);
    Bone* body = armature->getBone("body");
    ASSERT_EQ(body->getDisplayRenderNodeType(), TP_DISPLAY_SPRITE);
    test::renderNode(armature);
    // The skin is centred on its bone: (10 + 20, 20 + 10).
    EXPECT_EQ(test::readPixel(30, 30).rgba(), 0xFF0000FFu);
    EXPECT_EQ(test::readPixel(5, 5).a, 0);
    // 8 * 8 = 64 red pixels over the whole surface: the skin is drawn once, unscaled and uncut.
    EXPECT_EQ(test::countPixels(0, 0, 64, 64, [](const test::Pixel& p) { return p.r == 255; }), 64);
    // Neither the bone nor the armature asks for a blend; the texture is not premultiplied.
    auto* skin = static_cast<Skin*>(body->getDisplayRenderNode());
    EXPECT_EQ(skin->getBlendFunc(), (BlendFunc{770, 771}));
    body->setBlendFunc(BlendFunc{1, 1});
    // The blend set on the bone is looked for on the skin only after another draw.
    test::renderNode(armature);
    EXPECT_EQ(skin->getBlendFunc(), (BlendFunc{1, 1}));
}

TEST_F(ArmatureNode, ABatchNodeDrawsItsArmaturesAndOtherChildren)
{
    BatchNode* batch = BatchNode::create();
    ASSERT_TRUE(batch);
    // Indexed with i / 2, so passes 0 and 2 of the loop take the first and second place, while
    // pass 1 adds the plain sprite.
    Vec2 places[] = {Vec2(0, 0), Vec2(25, 25)};
    for (int i = 0; i < 3; ++i) {
        if (i == 1) {
            // A plain node between the armatures closes the first group.
            Sprite* plain = Sprite::createWithTexture(texture);
            plain->setPosition(54, 10);
            batch->addChild(plain, 0, 0);
            continue;
        }
        Armature* armature = Armature::create("doll");
        armature->getAnimation()->play("idle");
        armature->setPosition(places[i / 2]);
        armature->update(0);
        batch->addChild(armature, 0, i);
        // Joining the batch is enough to set the link; nothing has been drawn yet.
        EXPECT_EQ(armature->getBatchNode(), batch);
    }
    test::renderNode(batch);
    // Each armature shows its body at its own place plus (20, 10): (0, 0) gives (20, 10) and (25,
    // 25) gives (45, 35). The sprite stands at (54, 10). The three squares do not overlap, so the
    // red pixels add up to 3 * 64.
    EXPECT_EQ(test::readPixel(20, 10).rgba(), 0xFF0000FFu);
    EXPECT_EQ(test::readPixel(45, 35).rgba(), 0xFF0000FFu);
    EXPECT_EQ(test::readPixel(54, 10).rgba(), 0xFF0000FFu);
    EXPECT_EQ(test::countPixels(0, 0, 64, 64, [](const test::Pixel& p) { return p.r == 255; }), 3 * 64);
    // Tag 2 is the loop index of the second armature.
    auto* last = static_cast<Armature*>(batch->getChildByTag(2));
    batch->removeChild(last, true);
    // last can still be read after its removal because the pool, cleared in TearDown, has not let
    // go of it yet.
    EXPECT_EQ(last->getBatchNode(), nullptr);
}

TEST_F(ArmatureNode, CollidersAndHitTestsFollowTheShownDisplay)
{
    Armature* armature = Armature::create("doll");
    armature->getAnimation()->play("idle");
    armature->update(0);
    Bone* body = armature->getBone("body");
    ColliderDetector* detector = body->getColliderDetector();
    ASSERT_TRUE(detector);
    const auto& vertices = detector->getColliderBodyList().at(0)->getTransformedVertices();
    // Has to stop the test here, as the lines below index both points.
    ASSERT_EQ(vertices.size(), 2u);
    // The contour, stored last point first, carried to the bone at (20, 10).
    EXPECT_NEAR(vertices[0].x, 20, 1e-4);
    EXPECT_NEAR(vertices[0].y, 10, 1e-4);
    EXPECT_NEAR(vertices[1].x, 28, 1e-4);

    // Points are given in the space around the armature, so its own position counts: body is
    // centred on (120, 110) and its 8 pixel skin spans x from 116 to 124. 124 is still a hit and
    // 130 is not.
    armature->setPosition(100, 100);
    EXPECT_EQ(armature->getBoneAtPoint(120, 110), body);
    EXPECT_EQ(armature->getBoneAtPoint(124, 110), body); // the right edge counts
    EXPECT_EQ(armature->getBoneAtPoint(130, 110), nullptr);

    // Index -1 shows no display, and a bone that shows nothing must not collide either.
    body->changeDisplayWithIndex(-1, false);
    EXPECT_FALSE(detector->getActive());
}

TEST_F(ArmatureNode, KeepsItsDataWhenTheFileIsRemoved)
{
    Armature* armature = Armature::create("doll");
    ArmatureDataManager::getInstance()->removeArmatureFileInfo(path);
    // The manager has forgotten the doll, yet the armature created before still reaches its data,
    // and its animation can be started and stepped below.
    EXPECT_EQ(ArmatureDataManager::getInstance()->getArmatureData("doll"), nullptr);
    ASSERT_TRUE(armature->getArmatureData());
    EXPECT_EQ(armature->getArmatureData()->name, "doll");
    armature->getAnimation()->play("idle");
    armature->update(1.0f / 60);
    // Both frames have x = 20, so the value holds wherever the step of 1/60 lands between them.
    EXPECT_NEAR(armature->getBone("body")->getWorldInfo()->x, 20, 1e-4);
}

TEST_F(ArmatureNode, BonesChangeParents)
{
    Armature* armature = Armature::create("doll");
    Bone* body = armature->getBone("body");
    Bone* arm = armature->getBone("arm");
    Bone* hand = armature->getBone("hand");
    EXPECT_EQ(hand->getParentBone(), arm);
    // No bone has this name, so hand becomes a top bone. The second, identical call checks that it
    // is not listed twice.
    armature->changeBoneParent(hand, "nobody");
    armature->changeBoneParent(hand, "nobody");
    EXPECT_EQ(armature->getTopBones().size(), 2); // body and hand, hand once
    armature->changeBoneParent(hand, "arm");
    // Back under arm, hand leaves the top list and body is alone there again.
    EXPECT_EQ(armature->getTopBones().size(), 1);
    // Passing true takes the bones below arm along, so hand loses its parent as well and arm ends
    // up with no children.
    body->removeChildBone(arm, true);
    EXPECT_EQ(arm->getParentBone(), nullptr);
    EXPECT_EQ(hand->getParentBone(), nullptr);
    EXPECT_TRUE(arm->getChildBones().empty());

    Armature* blank = Armature::create();
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->getName(), "new_armature");
    // An armature created without a name gets fresh data, which the manager holds under the
    // default name; both must be the same object.
    EXPECT_EQ(ArmatureDataManager::getInstance()->getArmatureData("new_armature"), blank->getArmatureData());
}

// Stands outside the fixture because it brings its own sheet and its own file, and so does its own
// cleanup at the end.
TEST(ArmatureSheets, AFileLoadsTheSheetsItNamesAndRemovesThemWithIt)
{
    ASSERT_TRUE(test::attachHeadlessView("armature", 64, 64)) << "no headless GL surface";
    const std::string dir = test::writeFixtures("armature") + "/";
    test::writeFile(dir + "tree.ExportJson", std::string(R"({
      "armature_data": [{"data_kind": "armature", "version": 0.5, "name": "tree", "bone_data": [
        {"name": "trunk", "display_data": [{"name": "limb.png", "displayType": 0}]}]}],
      "animation_data": [{"name": "tree"}],
      "config_file_path": ["limbs.png"]})"));
    auto* manager = ArmatureDataManager::getInstance();
    manager->addArmatureFileInfo(dir + "tree.ExportJson");
    auto* cache = SpriteFrameCache::getInstance();
    // Drops the temporary references first, so that the counts compared below contain only lasting
    // ones.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    SpriteFrame* limb = cache->getSpriteFrameByName("limb.png");
    ASSERT_TRUE(limb);
    // A sheet is retained once however often it is added.
    unsigned int held = limb->getReferenceCount();
    EXPECT_GE(held, 2u);
    // The file has already loaded this sheet through config_file_path; this adds it a second time
    // by hand.
    manager->addSpriteFrameFromFile(dir + "limbs.plist", dir + "limbs.png", dir + "tree.ExportJson");
    EXPECT_EQ(limb->getReferenceCount(), held);
    const LoadedFileRecord* record = manager->getRelativeData(dir + "tree.ExportJson");
    ASSERT_TRUE(record);
    // The record gets an entry for each add, even though the frames were not retained again.
    EXPECT_EQ(record->plistFiles, (std::vector<std::string>{dir + "limbs.plist", dir + "limbs.plist"}));

    Armature* tree = Armature::create("tree");
    ASSERT_TRUE(tree);
    // The animation of this file has no movements that could choose a display, so the test picks
    // the first one itself.
    tree->getBone("trunk")->changeDisplayWithIndex(0, false);
    ASSERT_TRUE(tree->getBone("trunk")->getDisplayRenderNode());
    tree->setPosition(20, 20);
    tree->update(0);
    test::renderNode(tree);
    EXPECT_EQ(test::readPixel(20, 20).rgba(), 0x0000FFFFu);

    manager->removeArmatureFileInfo(dir + "tree.ExportJson");
    EXPECT_EQ(cache->getSpriteFrameByName("leaf.png"), nullptr);
    // Same order as in the fixture's TearDown: pooled objects go before the manager.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    ArmatureDataManager::destroyInstance();
}

} // namespace
