// The three file forms of one armature load into equal data; bad binary trees
// are refused with a log line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "ArmatureFixtures.h"
#include "TreeWriter.h"
#include "talp/editor/armature/ArmatureDataManager.h"
#include "talp/editor/armature/DataReaderHelper.h"
#include "talp/editor/readers/StudioLoader.h"
#include "talp/foundation/Log.h"

using namespace talp;
using namespace talp::studio;

namespace {

// Compares the transform, order and colour fields shared by bones and frames. The tolerance
// absorbs the conversion from degrees to radians in the XML form. Only EXPECT is used, so one run
// lists every differing field, with where telling which bone or frame it belongs to.
void expectBase(const BaseData* a, const BaseData* b, const std::string& where)
{
    SCOPED_TRACE(where);
    EXPECT_NEAR(a->x, b->x, 1e-4);
    EXPECT_NEAR(a->y, b->y, 1e-4);
    EXPECT_EQ(a->zOrder, b->zOrder);
    EXPECT_NEAR(a->skewX, b->skewX, 1e-4);
    EXPECT_NEAR(a->skewY, b->skewY, 1e-4);
    EXPECT_NEAR(a->scaleX, b->scaleX, 1e-4);
    EXPECT_NEAR(a->scaleY, b->scaleY, 1e-4);
    EXPECT_EQ(a->hasColor, b->hasColor);
    EXPECT_EQ(a->a, b->a);
    EXPECT_EQ(a->r, b->r);
}

// Walks the bones of a and looks each one up by name in b. The size check before the loop is what
// catches a bone that only b has. A failed ASSERT leaves this function alone; the caller carries
// on with its next comparison.
void expectEqual(ArmatureData* a, ArmatureData* b)
{
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->name, b->name);
    EXPECT_FLOAT_EQ(a->version, b->version);
    ASSERT_EQ(a->bones.size(), b->bones.size());
    for (auto& entry : a->bones) {
        BoneData* other = b->getBoneData(entry.first);
        ASSERT_TRUE(other) << entry.first;
        expectBase(entry.second, other, "bone " + entry.first);
        EXPECT_EQ(entry.second->parentName, other->parentName);
        // The displays are read by index from both sides below, so unequal counts have to stop
        // here.
        ASSERT_EQ(entry.second->displays.size(), other->displays.size());
        for (ssize_t i = 0; i < other->displays.size(); ++i) {
            EXPECT_EQ(entry.second->displays.at(i)->displayType, other->displays.at(i)->displayType);
            EXPECT_EQ(entry.second->displays.at(i)->displayName, other->displays.at(i)->displayName);
        }
    }
}

void expectEqual(AnimationData* a, AnimationData* b)
{
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->name, b->name);
    // Compares the order of the movements as well as their names.
    EXPECT_EQ(a->movementNames, b->movementNames);
    for (const auto& name : a->movementNames) {
        MovementData* m = a->getMovement(name);
        MovementData* n = b->getMovement(name);
        ASSERT_TRUE(m && n) << name;
        EXPECT_EQ(m->duration, n->duration);
        EXPECT_FLOAT_EQ(m->scale, n->scale);
        EXPECT_EQ(m->transitionDuration, n->transitionDuration);
        EXPECT_EQ(m->tweenDuration, n->tweenDuration);
        EXPECT_EQ(m->loop, n->loop);
        EXPECT_EQ(m->easingType, n->easingType);
        ASSERT_EQ(m->boneMovements.size(), n->boneMovements.size());
        for (auto& entry : m->boneMovements) {
            MovementBoneData* t = entry.second;
            MovementBoneData* u = n->getMovementBoneData(entry.first);
            ASSERT_TRUE(u) << entry.first;
            EXPECT_FLOAT_EQ(t->delay, u->delay);
            EXPECT_FLOAT_EQ(t->scale, u->scale);
            EXPECT_FLOAT_EQ(t->duration, u->duration);
            ASSERT_EQ(t->frames.size(), u->frames.size());
            for (ssize_t i = 0; i < t->frames.size(); ++i) {
                FrameData* f = t->frames.at(i);
                FrameData* g = u->frames.at(i);
                // Builds a trace such as "walk/body frame 1", so a failure points at the exact key
                // frame.
                expectBase(f, g, name + "/" + entry.first + " frame " + std::to_string(i));
                EXPECT_EQ(f->frameIndex, g->frameIndex);
                EXPECT_EQ(f->duration, g->duration);
                EXPECT_EQ(f->easingType, g->easingType);
                EXPECT_EQ(f->isTween, g->isTween);
                EXPECT_EQ(f->displayIndex, g->displayIndex);
                EXPECT_EQ(f->blendFunc, g->blendFunc);
                EXPECT_EQ(f->eventName, g->eventName);
            }
        }
    }
}

void expectEqual(TextureData* a, TextureData* b)
{
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->name, b->name);
    EXPECT_FLOAT_EQ(a->pivotX, b->pivotX);
    EXPECT_FLOAT_EQ(a->pivotY, b->pivotY);
    EXPECT_FLOAT_EQ(a->width, b->width);
    ASSERT_EQ(a->contours.size(), b->contours.size());
    for (ssize_t i = 0; i < a->contours.size(); ++i) {
        // Points are compared by position. The XML lists them in the opposite order to the JSON,
        // so a reader that kept the wrong order would fail here.
        const auto& v = a->contours.at(i)->vertices;
        const auto& w = b->contours.at(i)->vertices;
        ASSERT_EQ(v.size(), w.size());
        for (size_t j = 0; j < v.size(); ++j) {
            EXPECT_FLOAT_EQ(v[j].x, w[j].x);
            EXPECT_FLOAT_EQ(v[j].y, w[j].y);
        }
    }
}

// Guards s_log, which is written by captureLog and read and cleared by the test body. The log goes
// to a file-level string because the forwarder is a plain function with no object of its own.
std::mutex s_logLock;
std::string s_log;
void captureLog(const char* text)
{
    std::lock_guard<std::mutex> lock(s_logLock);
    s_log += text;
}

// Writes the hero in all its forms before each test and destroys the manager afterwards. The
// manager skips paths it already knows, so one that outlived a test would keep the next from
// reading its files.
class ArmatureFormats : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = test::scratchFolder();
        test::writeFile(folder + "hero.xml", test::heroXml());
        test::writeFile(folder + "hero.ExportJson", test::heroJson());
        test::writeFile(folder + "hero.csb", test::heroBinary(false));
        test::writeFile(folder + "hero_z.csb", test::heroBinary(true));
        manager = ArmatureDataManager::getInstance();
    }
    void TearDown() override { ArmatureDataManager::destroyInstance(); }

    // Loads one file and keeps its three records past the file's removal.
    void load(const std::string& name, ArmatureData*& armature, AnimationData*& animation, TextureData*& texture)
    {
        // All the files use the names hero and body. Each is therefore removed again before the
        // next is loaded, and the lookups can only find records from the file just read.
        manager->addArmatureFileInfo(folder + name);
        armature = manager->getArmatureData("hero");
        animation = manager->getAnimationData("hero");
        texture = manager->getTextureData("body");
        // The extra reference keeps the records alive through the removal below, and the caller
        // has to release them. Names that were not found stay null for the caller to check.
        for (Ref* r : std::initializer_list<Ref*>{armature, animation, texture})
            if (r) r->retain();
        manager->removeArmatureFileInfo(folder + name);
    }

    std::string folder;
    ArmatureDataManager* manager = nullptr;
};

TEST_F(ArmatureFormats, AllThreeFormsLoadIntoEqualData)
{
    ArmatureData* arm[4] = {};
    AnimationData* anim[4] = {};
    TextureData* tex[4] = {};
    // The JSON comes first and serves as the reference for the other three; the last file is the
    // compressed binary.
    const char* files[4] = {"hero.ExportJson", "hero.xml", "hero.csb", "hero_z.csb"};
    for (int i = 0; i < 4; ++i) {
        load(files[i], arm[i], anim[i], tex[i]);
        ASSERT_TRUE(arm[i] && anim[i] && tex[i]) << files[i];
    }
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(files[i]);
        expectEqual(arm[0], arm[i]);
        expectEqual(anim[0], anim[i]);
        expectEqual(tex[0], tex[i]);
    }
    // Values worked out from the files, checked once on the JSON form.
    MovementBoneData* body = anim[0]->getMovement("walk")->getMovementBoneData("body");
    // The file has two frames, lasting 4 and 6. They start at 0 and 4, and the closing frame added
    // for version 0.1 stands at 4 + 6 = 10.
    ASSERT_EQ(body->frames.size(), 3);
    EXPECT_EQ(body->frames.at(1)->frameIndex, 4);
    EXPECT_EQ(body->frames.at(2)->frameIndex, 10);
    EXPECT_FLOAT_EQ(body->duration, 10);
    EXPECT_EQ(body->frames.at(0)->blendFunc, (BlendFunc{770, 1}));
    EXPECT_FALSE(body->frames.at(1)->isTween);
    EXPECT_FALSE(anim[0]->getMovement("idle")->loop);
    // The XML says 2 for this movement and the JSON 3, yet the comparison above has shown that
    // both load as the same easing.
    EXPECT_EQ(anim[0]->getMovement("idle")->easingType, 3);
    // The JSON lists (5, -6) before (3, -4), and the loaded contour starts with the last point.
    EXPECT_FLOAT_EQ(tex[0]->contours.at(0)->vertices[0].y, -4);
    // Gives back the references taken in load().
    for (int i = 0; i < 4; ++i) {
        arm[i]->release();
        anim[i]->release();
        tex[i]->release();
    }
}

TEST_F(ArmatureFormats, FilesLoadOnceUntilRemoved)
{
    manager->addArmatureFileInfo(folder + "hero.ExportJson");
    ArmatureData* first = manager->getArmatureData("hero");
    ASSERT_TRUE(first);
    // Takes away the record but not the memory of the path, which is why adding the file again
    // brings nothing back.
    manager->removeArmatureData("hero");
    manager->addArmatureFileInfo(folder + "hero.ExportJson");
    EXPECT_EQ(manager->getArmatureData("hero"), nullptr); // known path: not read again
    // Removing the file forgets its path too, so the next add reads it from disk.
    manager->removeArmatureFileInfo(folder + "hero.ExportJson");
    manager->addArmatureFileInfo(folder + "hero.ExportJson");
    EXPECT_NE(manager->getArmatureData("hero"), nullptr);
}

TEST_F(ArmatureFormats, RemovingAFileKeepsIdsAnotherFileReplacedSince)
{
    manager->addArmatureFileInfo(folder + "hero.ExportJson");
    manager->addArmatureFileInfo(folder + "hero.xml");
    // Both files define hero and the later one has replaced the earlier record. Removing the JSON
    // file must leave this object in place, which the pointer comparison shows; only removing the
    // XML file clears the name.
    ArmatureData* fromXml = manager->getArmatureData("hero");
    manager->removeArmatureFileInfo(folder + "hero.ExportJson");
    EXPECT_EQ(manager->getArmatureData("hero"), fromXml);
    manager->removeArmatureFileInfo(folder + "hero.xml");
    EXPECT_EQ(manager->getArmatureData("hero"), nullptr);
}

TEST_F(ArmatureFormats, UnknownExtensionDecodesNothing)
{
    // The content is valid XML, so nothing but the upper-case extension can be the reason that no
    // data appears.
    test::writeFile(folder + "hero.XML", test::heroXml());
    manager->addArmatureFileInfo(folder + "hero.XML");
    EXPECT_EQ(manager->getArmatureData("hero"), nullptr);
}

TEST(ArmatureBinary, TruncatedAndMisfittingTreesAreRefusedWithALogLine)
{
    auto bytes = test::heroBinary(false);
    auto packed = test::heroBinary(true);
    struct Case
    {
        const char* what;
        std::vector<unsigned char> data;
    };
    std::vector<Case> cases;
    // 40 bytes end before offset 80, where the cases below read the size they need to find the
    // root.
    cases.push_back({"header only", std::vector<unsigned char>(bytes.begin(), bytes.begin() + 40)});
    cases.push_back({"data cut short", std::vector<unsigned char>(bytes.begin(), bytes.end() - 30)});
    // Cuts the compressed form, so here it is the unpacking that has to notice the missing end.
    cases.push_back({"stream cut short", std::vector<unsigned char>(packed.begin(), packed.end() - 10)});
    {
        // The root claims more children than the node area holds.
        auto broken = bytes;
        uint32_t nodeArea;
        // The four bytes at offset 80 tell how far past byte 88 the root's record lies. Within
        // that record the child count is at +4 and the offset of the child array at +12. memcpy
        // reads and writes the values whatever their alignment.
        std::memcpy(&nodeArea, &broken[80], 4);
        broken[88 + nodeArea + 4] = 255;
        cases.push_back({"child count", broken});
    }
    {
        // A child array pointing past the data.
        auto broken = bytes;
        uint32_t nodeArea;
        std::memcpy(&nodeArea, &broken[80], 4);
        // Close to 2^31, far beyond the end of such a small buffer.
        uint32_t far = 0x7ffffff0;
        std::memcpy(&broken[88 + nodeArea + 12], &far, 4);
        cases.push_back({"child offset", broken});
    }
    setLogForwarder(captureLog);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The inner block frees the lock before anything is loaded. captureLog takes the same
            // mutex, which is not recursive, so holding it across the load would hang at the first
            // log line.
            std::lock_guard<std::mutex> lock(s_logLock);
            s_log.clear();
        }
        StudioLoader loader;
        // The loader is tried on its own first: it must report failure and leave no root behind.
        EXPECT_FALSE(loader.loadBuffer(c.data.data(), c.data.size()));
        EXPECT_EQ(loader.getRootNode(), nullptr);
        LoadContext context;
        // The name exists only in this context, so finding it in the log proves that the message
        // came from the reader and tells which file was refused.
        context.filename = "broken.csb";
        DataReaderHelper::addDataFromBinary(c.data.data(), c.data.size(), &context);
        EXPECT_EQ(ArmatureDataManager::getInstance()->getArmatureData("hero"), nullptr);
        // Held until the end of this pass and therefore free again when the next one clears the
        // text.
        std::lock_guard<std::mutex> lock(s_logLock);
        EXPECT_NE(s_log.find("broken.csb"), std::string::npos) << s_log;
    }
    // Detaches captureLog so that later tests do not go on filling s_log.
    setLogForwarder(nullptr);
    ArmatureDataManager::destroyInstance();
}

TEST(ArmatureBinary, TreeTextsReadLikeTheJson)
{
    // Small enough to check by hand, with an object, an array, a string, a number and a boolean.
    // It is written compressed, so the nodes are read after unpacking.
    auto bytes = test::writeBinaryTree(R"({"a": "null", "b": 0, "c": [1, "x", {"d": true}]})", true);
    StudioLoader loader;
    ASSERT_TRUE(loader.loadBuffer(bytes.data(), bytes.size()));
    stExpStudioNode* root = loader.getRootNode();
    // The type numbers expected here follow from the text: 3 is an object, 4 an array, 5 a string,
    // 6 a number and 2 the value true.
    ASSERT_EQ(root->getType(&loader), 3);
    ASSERT_EQ(root->getChildNum(&loader), 3);
    stExpStudioNode* c = root->getChildArray(&loader);
    EXPECT_STREQ(c[0].getName(&loader), "a");
    EXPECT_STREQ(c[0].getValue(&loader), ""); // a string "null" reads empty
    // Read a second time to make sure that the first read did not change the result.
    EXPECT_STREQ(c[0].getValue(&loader), "");
    EXPECT_EQ(c[1].getType(&loader), 6);
    EXPECT_EQ(c[2].getType(&loader), 4);
    ASSERT_EQ(c[2].getChildNum(&loader), 3);
    stExpStudioNode* e = c[2].getChildArray(&loader);
    // Numbers come out as their text, and a plain value has no children.
    EXPECT_STREQ(e[0].getValue(&loader), "1");
    EXPECT_EQ(e[0].getChildNum(&loader), 0);
    EXPECT_EQ(e[1].getType(&loader), 5);
    EXPECT_EQ(e[2].getType(&loader), 3);
    // The object inside the array is reached through the same calls as the root, which checks
    // child arrays at the third level.
    EXPECT_EQ(e[2].getChildArray(&loader)[0].getType(&loader), 2);
}

} // namespace
