// Editor layouts: XML converted to the binary form and both loaded into equal trees, the
// converter's and readers' rules, damaged binary files, layouts that include themselves, JSON
// node files, and the timeline cache over both forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include <tinyxml2.h>

#include "talp/actions/ActionManager.h"
#include "talp/editor/components/ComAudio.h"
#include "talp/editor/readers/CSLoader.h"
#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/CsdToFlatBuffersConverter.h"
#include "talp/editor/readers/NodeReader.h"
#include "talp/editor/readers/ParticleReader.h"
#include "talp/editor/readers/ProjectNodeReader.h"
#include "talp/editor/readers/timeline/ActionTimeline.h"
#include "talp/editor/readers/timeline/ActionTimelineCache.h"
#include "talp/effects/ParticleSystemQuad.h"
#include "talp/effects/TMXTiledMap.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/Director.h"
#include "talp/scene/Node.h"
#include "talp/scene/Sprite.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;
using studio::CsdToFlatBuffersConverter;
using studio::timeline::ActionTimeline;
using studio::timeline::ActionTimelineCache;
using studio::timeline::ActionTimelineData;

namespace {

// The fixtures are written on the first call only, and later calls return the same folder. Files a
// test adds or changes there are still seen by the tests after it in the same run.
const std::string& fixtureDir()
{
    static const std::string dir = test::writeFixtures("editor");
    return dir;
}

// Replaces whatever the file held, so tests can write one path again and again. Size 0 leaves an
// empty file.
void writeBytes(const std::string& path, const uint8_t* bytes, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

void writeText(const std::string& path, const std::string& text)
{
    writeBytes(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Converts an editor XML layout of the fixtures into a binary layout file beside it.
std::vector<uint8_t> convert(const std::string& csd, const std::string& csb)
{
    // The source is looked up through the search path set in SetUp, while the result is written
    // below the fixture folder. If the conversion gives no builder, the result is empty and no
    // file is written; callers test for that first.
    auto builder = CsdToFlatBuffersConverter::getInstance()->convertXmlFileForSimulator(csd);
    if (!builder) return {};
    // Copied because the buffer belongs to the builder, which ends with this function.
    std::vector<uint8_t> bytes(builder->GetBufferPointer(), builder->GetBufferPointer() + builder->GetSize());
    writeBytes(fixtureDir() + "/" + csb, bytes.data(), bytes.size());
    return bytes;
}

// Everything the node readers set, one line per node, depth first.
void describe(Node* node, std::ostringstream& out, int depth)
{
    // The cast gives null when a node has no such data, and -99 is printed then, so missing data
    // differs from an action tag of 0. The dynamic type's name is printed as well: a sprite and a
    // plain node with equal properties must not compare equal.
    auto* data = dynamic_cast<ActionTimelineData*>(node->getUserObject());
    out << std::string(depth * 2, ' ') << typeid(*node).name() << " '" << node->getName() << "' pos "
        << node->getPositionX() << "," << node->getPositionY() << " scale " << node->getScaleX() << ","
        << node->getScaleY() << " skew " << node->getRotationSkewX() << "," << node->getRotationSkewY() << " anchor "
        << node->getAnchorPoint().x << "," << node->getAnchorPoint().y << " size " << node->getContentSize().width
        << "x" << node->getContentSize().height << " z " << node->getLocalZOrder() << " vis " << node->isVisible()
        << " op " << int(node->getOpacity()) << " col " << int(node->getColor().r) << "," << int(node->getColor().g)
        << "," << int(node->getColor().b) << " tag " << node->getTag() << " atag "
        << (data ? data->getActionTag() : -99) << "\n";
    for (Node* child : node->getChildren())
        describe(child, out, depth + 1);
}

// A null node gives an empty text, so two failed loads would compare equal. Callers check both
// pointers before comparing.
std::string describe(Node* node)
{
    std::ostringstream out;
    if (node) describe(node, out, 0);
    return out.str();
}

// Looks at direct children only and returns the first of that name, or null.
Node* childNamed(Node* parent, const std::string& name)
{
    for (Node* child : parent->getChildren())
        if (child->getName() == name) return child;
    return nullptr;
}

// Gives each test a GL surface, the fixture folder as its only search path and the converter in
// simulator mode. That mode and the timeline cache live in shared instances, so they are set or
// emptied around each test.
class LayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Nodes with textures need the surface; a fatal failure here keeps the test body from
        // running without one.
        ASSERT_TRUE(test::attachHeadlessView("editor", 64, 64)) << "no headless GL surface";
        FileUtils::getInstance()->setSearchPaths({fixtureDir() + "/"});
        CsdToFlatBuffersConverter::getInstance()->setSimulatorMode(true);
    }
    void TearDown() override
    {
        // A cached action would otherwise answer for a file that the next test writes under the
        // same name.
        ActionTimelineCache::getInstance()->purge();
        // Releases the nodes and actions that the test left in the current pool.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
};

// Loads one layout from its XML and from the converted binary file, and compares their
// descriptions line by line. The checks after that fix the actual values, since two equal trees
// could still both be wrong.
TEST_F(LayoutTest, XmlAndBinaryFormsLoadIntoEqualTrees)
{
    // The main layout refers to layout/sub.csb, so that file must be on disk before the main one
    // is loaded.
    ASSERT_FALSE(convert("layout/sub.csd", "layout/sub.csb").empty());
    ASSERT_FALSE(convert("layout/main_bin.csd", "layout/main.csb").empty());

    // The XML form is loaded by a call of its own on the loader; the binary form goes by the file
    // name's extension in createNode.
    Node* fromXml = CSLoader::getInstance()->createNodeWithFlatBuffersForSimulator("layout/main.csd");
    Node* fromBinary = CSLoader::createNode("layout/main.csb");
    ASSERT_NE(fromXml, nullptr);
    ASSERT_NE(fromBinary, nullptr);
    EXPECT_EQ(describe(fromXml), describe(fromBinary));

    Node* root = fromBinary;
    EXPECT_EQ(root->getName(), "Scene");
    // single, spark, map, nested and audio; the entry without a reader is skipped.
    ASSERT_EQ(root->getChildrenCount(), 5);

    Node* single = childNamed(root, "single");
    ASSERT_NE(single, nullptr);
    EXPECT_FLOAT_EQ(single->getPositionX(), 10);
    EXPECT_FLOAT_EQ(single->getScaleX(), 1.5f);
    EXPECT_FLOAT_EQ(single->getRotationSkewX(), 15);
    EXPECT_FLOAT_EQ(single->getRotationSkewY(), 25);
    EXPECT_FLOAT_EQ(single->getAnchorPoint().y, 0.75f);
    EXPECT_EQ(single->getLocalZOrder(), 3);
    EXPECT_EQ(single->getOpacity(), 44); // 300 keeps its low byte
    EXPECT_EQ(single->getColor().g, 20);
    EXPECT_EQ(single->getTag(), 7);
    EXPECT_FLOAT_EQ(single->getContentSize().width, 40);
    EXPECT_TRUE(single->isCascadeOpacityEnabled());

    Node* inner = childNamed(single, "inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_FALSE(inner->isVisible());                 // only "True" is true
    EXPECT_FLOAT_EQ(inner->getAnchorPoint().x, 0.0f); // no AnchorPoint element: (0, 0)

    auto* spark = dynamic_cast<ParticleSystemQuad*>(childNamed(root, "spark"));
    ASSERT_NE(spark, nullptr);
    EXPECT_FLOAT_EQ(spark->getPositionY(), 40);
    auto* map = dynamic_cast<TMXTiledMap*>(childNamed(root, "map"));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getTag(), 11);
    EXPECT_FLOAT_EQ(map->getScaleX(), 2);

    // The nested layout's root carries the project node's own options and plays its action.
    Node* nested = childNamed(root, "nested");
    ASSERT_NE(nested, nullptr);
    EXPECT_FLOAT_EQ(nested->getPositionX(), 100);
    // Loading alone must have started the nested layout's timeline; nothing in this test runs an
    // action.
    ASSERT_EQ(nested->getActionManager()->getNumberOfRunningActionsInTarget(nested), 1);
    // The audio entry is a plain node with its options and its audio component.
    EXPECT_EQ(root->getChildren().at(4)->getName(), "audio");
    EXPECT_NE(root->getChildren().at(4)->getComponent("audio"), nullptr);
}

// Reads the converter's output directly rather than through the loader, so that what is stored,
// what is left out and which table stands where can be checked without the readers' defaults
// getting in between.
TEST_F(LayoutTest, ConverterWritesTheRootAndOptionsByTheRules)
{
    std::vector<uint8_t> bytes = convert("layout/main_bin.csd", "layout/main.csb");
    ASSERT_FALSE(bytes.empty());
    // The accessors below follow offsets without checking them, so the buffer has to pass the
    // verifier first.
    flatbuffers::Verifier verifier(bytes.data(), bytes.size());
    ASSERT_TRUE(studio::VerifyCsbRootBuffer(verifier));
    const studio::CsbRoot* root = studio::GetCsbRoot(bytes.data());
    // Only the texture frame's sprite-sheet resource lists a sheet; particles ignore the type.
    ASSERT_EQ(root->textures()->size(), 1u);
    EXPECT_EQ(root->textures()->Get(0)->str(), "sheets/a.plist");
    EXPECT_EQ(root->texturesPng()->size(), 0u);
    EXPECT_EQ(root->nodeTree()->classname()->str(), "Node");

    // The children keep the order of the XML elements, which is why they can be fetched by number
    // here.
    const auto* children = root->nodeTree()->children();
    EXPECT_EQ(children->Get(0)->classname()->str(), "SingleNode");
    EXPECT_EQ(children->Get(2)->classname()->str(), "GameMap");
    // A node's options are stored under one generic table type, and the class name says which
    // table they really are. The cast is right only because entry 1 is known to be the particle.
    auto* particle = reinterpret_cast<const studio::CsbParticleOptions*>(children->Get(1)->options()->data());
    EXPECT_EQ(particle->fileNameData()->path()->str(), "fx/spark.plist"); // the later FileData wins
    EXPECT_EQ(particle->fileNameData()->resourceType(), 0);
    auto* project = reinterpret_cast<const studio::CsbProjectNodeOptions*>(children->Get(3)->options()->data());
    EXPECT_EQ(project->fileName()->str(), "layout/sub.csb"); // the converter keeps the path as written

    // Defaults are not stored: alpha 255 and z order 0 leave no field behind.
    auto* nested = reinterpret_cast<const flatbuffers::Table*>(project->nodeOptions());
    EXPECT_FALSE(nested->CheckField(studio::CsbWidgetOptions::VT_ALPHA));
    EXPECT_FALSE(nested->CheckField(studio::CsbWidgetOptions::VT_ZORDER));
    auto* single = reinterpret_cast<const studio::CsbSingleNodeOptions*>(children->Get(0)->options()->data());
    const studio::CsbColor* color = single->nodeOptions()->color();
    EXPECT_EQ(color->a(), 255);
    EXPECT_EQ(color->r(), 10);

    const studio::CsbNodeAction* action = root->action();
    EXPECT_EQ(action->duration(), 30);
    const studio::CsbTimeline* visible = action->timeLines()->Get(2);
    EXPECT_EQ(visible->property()->str(), "VisibleFrame");
    EXPECT_FALSE(visible->frames()->Get(0)->visibleFrame()->tween()); // "True" read as a number
    EXPECT_TRUE(action->timeLines()->Get(0)->frames()->Get(0)->positionFrame()->tween());
    EXPECT_EQ(action->timeLines()->Get(9)->frames()->size(), 0u); // unknown frame type: no frames

    // Resource types.
    auto* converter = CsdToFlatBuffersConverter::getInstance();
    EXPECT_EQ(converter->resourceTypeOfFileData("Normal"), 0);
    EXPECT_EQ(converter->resourceTypeOfFileData("Default"), 0);
    EXPECT_EQ(converter->resourceTypeOfFileData("PlistSubImage"), 1);
    EXPECT_EQ(converter->resourceTypeOfFileData("MarkedSubImage"), 0);
    // "MarkedSubImage" is the one type here that depends on the mode: 0 in the simulator and 1
    // outside it. The mode is set back at once because the conversions below are meant to run in
    // simulator mode.
    converter->setSimulatorMode(false);
    EXPECT_EQ(converter->resourceTypeOfFileData("MarkedSubImage"), 1);
    converter->setSimulatorMode(true);

    // No layout content, text that does not parse and a missing file give no buffer.
    EXPECT_EQ(converter->convertXmlFileForSimulator("layout/empty.csd"), nullptr);
    EXPECT_EQ(converter->convertXmlFileForSimulator("layout/broken.csd"), nullptr);
    EXPECT_EQ(converter->convertXmlFileForSimulator("layout/none.csd"), nullptr);
    // With no buffer from the converter, the loader has nothing to build from and returns null as
    // well.
    EXPECT_EQ(CSLoader::getInstance()->createNodeWithFlatBuffersForSimulator("layout/empty.csd"), nullptr);
}

// Hands small XML elements straight to single readers, which reaches rules that a whole layout
// would hide: where the scan stops, how a nested path is rewritten and what a reader refuses.
TEST_F(LayoutTest, ReaderXmlFacesFollowTheEditorRules)
{
    tinyxml2::XMLDocument doc;
    // In the first element "Size" stands after "Children", an order that shows whether the scan
    // goes on. The other three differ only in their path.
    ASSERT_EQ(doc.Parse("<n><AbstractNodeData Name='a' VisibleForFrame='True' Alpha='10'>"
                        "<Children/><Size X='5' Y='5'/></AbstractNodeData>"
                        "<AbstractNodeData><FileData Path='dir.v2/file'/></AbstractNodeData>"
                        "<AbstractNodeData><FileData Path='a/b.csd'/></AbstractNodeData>"
                        "<AbstractNodeData><FileData Path='plain'/></AbstractNodeData></n>"),
              tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* first = doc.RootElement()->FirstChildElement();
    flatbuffers::FlatBufferBuilder builder;
    auto offset = studio::NodeReader::getInstance()->createOptionsWithFlatBuffers(first, &builder);
    // The buffer can be read only once it is finished with its root offset.
    builder.Finish(offset);
    auto* options = flatbuffers::GetRoot<studio::CsbWidgetOptions>(builder.GetBufferPointer());
    EXPECT_FLOAT_EQ(options->size()->width(), 0); // the scan stops at "Children"
    EXPECT_TRUE(options->visible());
    EXPECT_EQ(options->alpha(), 10);
    EXPECT_EQ(options->customProperty()->str(), "");

    // The text from the dot on is replaced, even if the dot is in a folder name: "dir.v2/file"
    // becomes "dir.csb". A path without a dot gets the extension appended.
    const char* expected[] = {"dir.csb", "a/b.csb", "plain.csb"};
    const tinyxml2::XMLElement* e = first->NextSiblingElement();
    for (const char* want : expected) {
        // A builder is finished once, so each element gets a new one.
        flatbuffers::FlatBufferBuilder b;
        auto o = studio::ProjectNodeReader::getInstance()->createOptionsWithFlatBuffers(e, &b);
        b.Finish(o);
        EXPECT_EQ(flatbuffers::GetRoot<studio::CsbProjectNodeOptions>(b.GetBufferPointer())->fileName()->str(), want);
        e = e->NextSiblingElement();
    }
    EXPECT_EQ(studio::ProjectNodeReader::getInstance()->createNodeWithFlatBuffers(nullptr), nullptr);

    // A particle referenced as a sprite-sheet resource makes no node.
    flatbuffers::FlatBufferBuilder pb;
    // Inner tables have to be complete before the table that refers to them is started, so the
    // node options and the resource come first.
    auto nodeOptions = studio::CreateCsbWidgetOptions(pb);
    // The final 1 is the resource type that marks a sprite-sheet entry; the same path with type 0
    // is a plain file.
    auto resource = studio::CreateCsbResourceDataDirect(pb, "fx/spark.plist", "", 1);
    pb.Finish(studio::CreateCsbParticleOptions(pb, nodeOptions, resource));
    EXPECT_EQ(studio::ParticleReader::getInstance()->createNodeWithFlatBuffers(
                  flatbuffers::GetRoot<flatbuffers::Table>(pb.GetBufferPointer())),
              nullptr);
}

// Feeds the loader and the timeline cache with cut and altered copies of a good file. Cut files
// must give null; for altered ones the point is only that nothing is read outside the buffer.
TEST_F(LayoutTest, DamagedBinaryFilesFailWithoutReadingOutside)
{
    ASSERT_FALSE(convert("layout/sub.csd", "layout/sub.csb").empty());
    std::vector<uint8_t> good = convert("layout/main_bin.csd", "layout/main.csb");
    ASSERT_FALSE(good.empty());
    const std::string damaged = fixtureDir() + "/layout/damaged.csb";

    // The cuts range from an empty file, through three bytes, which is less than the four-byte
    // root offset, up to a file that lacks only its last byte.
    for (size_t cut : {size_t(0), size_t(3), size_t(16), good.size() / 2, good.size() - 1}) {
        writeBytes(damaged, good.data(), cut);
        EXPECT_EQ(CSLoader::createNode("layout/damaged.csb"), nullptr) << cut;
        // The same path is used for each cut, so the cache is emptied to make the timeline come
        // from the bytes just written.
        ActionTimelineCache::getInstance()->purge();
        EXPECT_EQ(CSLoader::createTimeline("layout/damaged.csb"), nullptr) << cut;
    }
    // Single damaged bytes anywhere: whatever still verifies loads, nothing reads outside.
    for (size_t at = 0; at < good.size(); at += 3) {
        std::vector<uint8_t> bytes = good;
        bytes[at] ^= 0xA5;
        writeBytes(damaged, bytes.data(), bytes.size());
        CSLoader::createNode("layout/damaged.csb");
        ActionTimelineCache::getInstance()->purge();
        CSLoader::createTimeline("layout/damaged.csb");
        // Drops this round's nodes and actions; otherwise the trees of all rounds would stay in
        // memory until the test ends.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    // A tree entry without class name or options builds nothing.
    flatbuffers::FlatBufferBuilder b;
    // The buffer is well formed but its only tree entry is empty, so the refusal comes from the
    // missing content and not from damage.
    b.Finish(studio::CreateCsbRoot(b, 0, 0, studio::CreateCsbNodeTree(b)));
    writeBytes(damaged, b.GetBufferPointer(), b.GetSize());
    EXPECT_EQ(CSLoader::createNode("layout/damaged.csb"), nullptr);
    // A missing file gives null as well.
    EXPECT_EQ(CSLoader::createNode("layout/none.csb"), nullptr);
}

// Covers a layout that names itself, in both forms, and one that comes back to itself through
// another. The layout being loaded still yields a node; just the reference that closes the circle
// is dropped, as following it would never end.
TEST_F(LayoutTest, LayoutsThatIncludeThemselvesAreRefused)
{
    Node* self = CSLoader::getInstance()->createNodeWithFlatBuffersForSimulator("layout/self.csd");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->getChildrenCount(), 0);

    ASSERT_FALSE(convert("layout/self_bin.csd", "layout/self.csb").empty());
    Node* selfBinary = CSLoader::createNode("layout/self.csb");
    ASSERT_NE(selfBinary, nullptr);
    EXPECT_EQ(selfBinary->getChildrenCount(), 0);

    // a includes b, which includes a again: b is loaded, the second a is not.
    Node* a = CSLoader::getInstance()->createNodeWithFlatBuffersForSimulator("layout/loop_a.csd");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->getChildrenCount(), 1);
    EXPECT_EQ(a->getChildren().at(0)->getName(), "again");
    EXPECT_EQ(a->getChildren().at(0)->getChildrenCount(), 0);
}

// Loads tree and timeline separately from one binary file, plays the action on the tree and checks
// it at frames 0, 5 and 15 and past the end at 30.
TEST_F(LayoutTest, TimelineFromBinaryPlaysOnTheLoadedTree)
{
    ASSERT_FALSE(convert("layout/sub.csd", "layout/sub.csb").empty());
    ASSERT_FALSE(convert("layout/main_bin.csd", "layout/main.csb").empty());
    Node* root = CSLoader::createNode("layout/main.csb");
    ASSERT_NE(root, nullptr);
    ActionTimeline* action = CSLoader::createTimeline("layout/main.csb");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->getDuration(), 30);
    EXPECT_EQ(action->getTimelines().size(), 10);
    // Each call gives its own object, so playing or changing one action does not touch another
    // made from the same file.
    EXPECT_NE(action, CSLoader::createTimeline("layout/main.csb")); // copies of one master

    std::vector<std::string> events;
    // The callback receives the base type; the cast relies on event frames being the ones passed
    // to it.
    action->setFrameEventCallFunc([&](studio::timeline::Frame* f) {
        events.push_back(static_cast<studio::timeline::EventFrame*>(f)->getEvent());
    });
    int ends = 0;
    action->setLastFrameCallFunc([&] { ++ends; });
    ActionManager* manager = root->getActionManager();
    // The action needs its target before it can move anything, so it is added first and sent to a
    // frame afterwards.
    manager->addAction(action, root, false);
    action->gotoFrameAndPlay(0, 30, false);

    Node* single = childNamed(root, "single");
    Node* inner = childNamed(single, "inner");
    // Frame 0 has already been applied here, before any update: the position went from 10 to 0,
    // the z order from 3 to 9, and "inner" became visible.
    EXPECT_FLOAT_EQ(single->getPositionX(), 0);
    EXPECT_EQ(single->getLocalZOrder(), 9);
    EXPECT_TRUE(inner->isVisible());
    // One frame lasts a sixtieth of a second. Each step is made one percent longer so that
    // rounding cannot leave the time just short of a frame: five steps make 5.05 frames.
    const float frame = 1.0f / 60.0f;
    for (int i = 0; i < 5; ++i)
        manager->update(frame * 1.01f);
    // Halfway from 0 to 100 at frame 10. The narrow tolerance also shows that whole frames are
    // used, as 5.05 frames would give 50.5.
    EXPECT_NEAR(single->getPositionX(), 50, 0.01); // frames were stored out of order
    EXPECT_EQ(events, std::vector<std::string>{"hit"});
    // Ten more steps make 15.15 frames in all, so this is frame 15.
    for (int i = 0; i < 10; ++i)
        manager->update(frame * 1.01f);
    EXPECT_FLOAT_EQ(single->getPositionX(), 100); // the frame at 10 does not tween
    EXPECT_FALSE(inner->isVisible());
    EXPECT_LT(inner->getOpacity(), 255);
    // After 35 steps the time is past frame 30. The action does not loop, so the last event and
    // the end callback must each have come exactly once.
    for (int i = 0; i < 20; ++i)
        manager->update(frame * 1.01f);
    EXPECT_EQ(events, (std::vector<std::string>{"hit", "end"}));
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(action->isPlaying());
    // Takes the action off its target, as the callbacks set above refer to local variables of this
    // test.
    manager->removeAllActionsFromTarget(root);

    // The simulator's action from the XML form matches the binary one.
    ActionTimeline* fromXml =
        ActionTimelineCache::getInstance()->createActionWithFlatBuffersForSimulator("layout/main.csd");
    ASSERT_NE(fromXml, nullptr);
    EXPECT_EQ(fromXml->getTimelines().size(), 10);
}

// Takes a timeline file through its states: missing, cut short, complete, changed. A failure must
// leave nothing in the cache, or a file that arrives later would never be read; a success must
// stay until it is removed.
TEST_F(LayoutTest, FailedTimelineLoadsAreNotCached)
{
    const std::string json = fixtureDir() + "/json/late.json";
    const std::string csb = fixtureDir() + "/layout/late.csb";
    // An earlier run of this test may have left the files behind, and the first loads need them to
    // be absent. Removing a file that does not exist does no harm.
    std::remove(json.c_str());
    std::remove(csb.c_str());
    EXPECT_EQ(CSLoader::createTimeline("json/late.json"), nullptr);
    EXPECT_EQ(CSLoader::createTimeline("layout/late.csb"), nullptr);
    // The text breaks off before its closing braces, as a file still being written would.
    writeText(json, "{\"action\": {\"duration\": 4");
    EXPECT_EQ(CSLoader::createTimeline("json/late.json"), nullptr);

    // The file arrives later, as with an update: now it is read.
    writeText(json, R"({"action": {"duration": 4, "timelines": []}})");
    ASSERT_FALSE(convert("layout/sub.csd", "layout/late.csb").empty());
    ActionTimeline* a = CSLoader::createTimeline("json/late.json");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getDuration(), 4);
    ActionTimeline* b = CSLoader::createTimeline("layout/late.csb");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getDuration(), 10);

    // Cached now: a changed file is not read again until the action is removed.
    writeText(json, R"({"action": {"duration": 8}})");
    // The file says 8 now, but the cached action still answers with 4.
    EXPECT_EQ(CSLoader::createTimeline("json/late.json")->getDuration(), 4);
    ActionTimelineCache::getInstance()->removeAction("json/late.json");
    EXPECT_EQ(CSLoader::createTimeline("json/late.json")->getDuration(), 8);

    ActionTimelineCache* cache = ActionTimelineCache::getInstance();
    EXPECT_NE(cache->createAction("json/late.json"), nullptr);
    // The extension is compared with its case, and a name without one is refused too.
    EXPECT_EQ(cache->createAction("json/late.JSON"), nullptr);
    EXPECT_EQ(cache->createAction("late"), nullptr);
    ActionTimeline* first = cache->loadAnimationActionWithContent("inline", R"({"action": {"duration": 1}})");
    // Content is cached under its name: the second text is not looked at, and the very same action
    // comes back.
    EXPECT_EQ(cache->loadAnimationActionWithContent("inline", R"({"action": {"duration": 2}})"), first);
}

// A speed that is a valid JSON number but too large for a float must not turn into an infinite or
// undefined speed; the normal speed 1 is taken instead.
TEST_F(LayoutTest, TimelineSpeedsBeyondTheFloatRangePlayAtTheNormalSpeed)
{
    ActionTimelineCache* cache = ActionTimelineCache::getInstance();
    struct Row
    {
        const char* name;
        const char* speed;
        float expected;
    };
    // The largest float is about 3.4e38, far below 1e300. The names must differ, since content is
    // cached by name and a repeated one would return the first row's action.
    for (const Row& row : {Row{"half", "0.5", 0.5f}, Row{"huge", "1e300", 1.0f}, Row{"low", "-1e300", 1.0f}}) {
        ActionTimeline* action = cache->loadAnimationActionWithContent(
            row.name, std::string(R"({"action": {"duration": 4, "speed": )") + row.speed + "}}");
        ASSERT_NE(action, nullptr) << row.speed;
        EXPECT_FLOAT_EQ(action->getTimeSpeed(), row.expected) << row.speed;
    }
}

// Builds a tree and its timeline from a JSON file, then plays one on the other. It also covers
// entries that are skipped without failing the rest of the file.
TEST_F(LayoutTest, JsonNodeFilesBuildTheirTreesAndTimelines)
{
    // The extension decides the reader and must match in case; an unknown one, or none, gives
    // null.
    EXPECT_EQ(CSLoader::createNode("json/main.JSON"), nullptr);
    EXPECT_EQ(CSLoader::createNode("json/main"), nullptr);
    EXPECT_EQ(CSLoader::createNode("json/broken.json"), nullptr);

    Node* root = CSLoader::createNode("json/main.json");
    ASSERT_NE(root, nullptr);
    EXPECT_FLOAT_EQ(root->getPositionX(), 5);
    EXPECT_EQ(root->getTag(), 3);
    EXPECT_TRUE(root->isVisible());
    EXPECT_FLOAT_EQ(root->getContentSize().width, 20);
    // hidden node, sprite, particle, map and sub-graph; the missing plist, the sub-graph
    // that includes itself and the unknown class make nothing.
    ASSERT_EQ(root->getChildrenCount(), 5);
    const Vector<Node*>& children = root->getChildren();
    EXPECT_FALSE(children.at(0)->isVisible()); // "visible" absent
    auto* sprite = dynamic_cast<Sprite*>(children.at(1));
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->isFlippedX());
    EXPECT_FLOAT_EQ(sprite->getScaleX(), 2);
    EXPECT_FLOAT_EQ(sprite->getRotation(), 30);
    EXPECT_EQ(sprite->getColor().r, 10);
    EXPECT_FLOAT_EQ(sprite->getAnchorPoint().x, 0);
    EXPECT_FLOAT_EQ(sprite->getContentSize().width, 8); // the texture was found beside the file
    auto* particle = dynamic_cast<ParticleSystemQuad*>(children.at(2));
    ASSERT_NE(particle, nullptr);
    EXPECT_EQ(particle->getTotalParticles(), 5);
    EXPECT_NE(dynamic_cast<TMXTiledMap*>(children.at(3)), nullptr);
    EXPECT_FLOAT_EQ(children.at(4)->getPositionY(), 9);

    ActionTimeline* action = CSLoader::createTimeline("json/main.json");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->getDuration(), 20);
    EXPECT_FLOAT_EQ(action->getTimeSpeed(), 2);
    // Skipped timelines leave no gap, so the positions used below count only those that were made.
    ASSERT_EQ(action->getTimelines().size(), 3); // the unknown and the untyped timelines are skipped
    auto* color = dynamic_cast<studio::timeline::ColorFrame*>(action->getTimelines().at(1)->getFrames().at(0));
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->getColor().r, 44);
    EXPECT_EQ(color->getAlpha(), 0);
    EXPECT_FALSE(color->isTween());
    auto* texture = dynamic_cast<studio::timeline::TextureFrame*>(action->getTimelines().at(2)->getFrames().at(0));
    ASSERT_NE(texture, nullptr);
    // The texture name carries the folder of the layout, so it can be found from the search path.
    EXPECT_EQ(texture->getTextureName(), "json/pic.png");

    // Played on the tree: frames stored out of order were sorted.
    ActionManager* manager = root->getActionManager();
    manager->addAction(action, root, false);
    action->gotoFrameAndPlay(0, 20, false);
    // 2.6 frames at speed 2 make 5.2, which is shown as frame 5. The spare 0.2 keeps rounding from
    // ending at frame 4.
    manager->update(2.6f / 60.0f); // speed 2: frame 5
    EXPECT_NEAR(sprite->getPositionX(), 50, 0.01);
    manager->removeAllActionsFromTarget(root);
}

// Makes the same audio component from the binary and the JSON form and puts both through one set
// of checks, then looks at what a component without its optional keys reads as.
TEST_F(LayoutTest, AudioComponentsAreTheSameFromJsonAndBinaryTrees)
{
    ASSERT_FALSE(convert("layout/audio.csd", "layout/audio.csb").empty());
    Node* fromBinary = CSLoader::createNode("layout/audio.csb");
    Node* fromJson = CSLoader::createNode("json/audio.json");
    ASSERT_NE(fromBinary, nullptr);
    ASSERT_NE(fromJson, nullptr);
    ASSERT_EQ(fromBinary->getChildrenCount(), 1);
    ASSERT_EQ(fromJson->getChildrenCount(), 1);

    // Components are found by their own name, so a match alone says nothing about the type; the
    // cast shows that it is an audio component.
    auto* binaryAudio = dynamic_cast<studio::ComAudio*>(fromBinary->getChildren().at(0)->getComponent("bgm"));
    auto* jsonAudio = dynamic_cast<studio::ComAudio*>(fromJson->getChildren().at(0)->getComponent("bgm"));
    ASSERT_NE(binaryAudio, nullptr);
    ASSERT_NE(jsonAudio, nullptr) << "the JSON component was not made";
    // The unknown component type makes nothing.
    EXPECT_EQ(fromJson->getChildren().at(0)->getComponent("odd"), nullptr);
    for (studio::ComAudio* audio : {binaryAudio, jsonAudio}) {
        EXPECT_EQ(audio->getName(), "bgm");
        EXPECT_STREQ(audio->getFile(), "sound/theme.wav");
        EXPECT_TRUE(audio->isLoop());
        EXPECT_TRUE(audio->isEnabled());
    }

    // Absent keys read as disabled, not looping and no file.
    Node* bare =
        CSLoader::getInstance()->loadNodeWithContent(R"({"nodeTree": {"classname": "Node", "options": {"components": [)"
                                                     R"({"componentType": "ComAudio", "componentName": "plain"}]}}})");
    ASSERT_NE(bare, nullptr);
    auto* plain = dynamic_cast<studio::ComAudio*>(bare->getComponent("plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->isEnabled());
    EXPECT_FALSE(plain->isLoop());
    EXPECT_STREQ(plain->getFile(), "");
}

namespace {

// A reader of a custom class, checking its table as common node options.
class FancyReader : public Ref, public studio::NodeReaderProtocol
{
public:
    // The creation function registered with the object factory. It gives out one shared reader,
    // kept until the program ends.
    static Ref* instance()
    {
        static FancyReader* reader = new FancyReader();
        return reader;
    }
    flatbuffers::Offset<flatbuffers::Table> createOptionsWithFlatBuffers(const tinyxml2::XMLElement* e,
                                                                         flatbuffers::FlatBufferBuilder* b) override
    {
        // Custom options are written exactly as common node options, which is what lets the other
        // methods hand their table to the common reader.
        return studio::NodeReader::getInstance()->createOptionsWithFlatBuffers(e, b);
    }
    void setPropsWithFlatBuffers(Node* node, const flatbuffers::Table* options) override
    {
        studio::NodeReader::getInstance()->setPropsWithFlatBuffers(node, options);
    }
    Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override
    {
        // Makes a sprite although the layout's class is "Node", so the test can tell by a cast
        // which reader built the node.
        Sprite* sprite = Sprite::create();
        setPropsWithFlatBuffers(sprite, options);
        return sprite;
    }
    bool verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options) override
    {
        // The table must be checked as the type that setPropsWithFlatBuffers reads it as; the
        // check and the reading have to change together.
        return studio::NodeReader::getInstance()->verifyOptions(verifier, options);
    }
};

// A reader that brings no check of its own: its tables are never handed to it.
class BareReader : public FancyReader
{
public:
    // Hides the inherited function. Without it the registration would give out the FancyReader,
    // and its check would accept the table.
    static Ref* instance()
    {
        static BareReader* reader = new BareReader();
        return reader;
    }
    bool verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options) override
    {
        // Goes past the check inherited from FancyReader to the protocol's own, the one a reader
        // gets if it overrides nothing. It does not accept the table, so no node is made.
        return NodeReaderProtocol::verifyOptions(verifier, options);
    }
};

// Builds a layout of a single node with tag 42 in memory, without the converter, so that class
// name and custom class can be chosen freely.
std::vector<uint8_t> customLayout(const std::string& classname, const std::string& custom)
{
    flatbuffers::FlatBufferBuilder b;
    auto options = studio::CreateCsbWidgetOptionsDirect(b, "custom", 0, nullptr, 0, true, 255, 42);
    // Only the offset's static type changes here; the table behind it stays a common options
    // table, and the reader chosen later decides how it is read.
    auto wrapped = studio::CreateCsbOptions(b, flatbuffers::Offset<studio::CsbAnyOptions>(options.o));
    auto tree = studio::CreateCsbNodeTreeDirect(b, classname.c_str(), nullptr, wrapped, custom.c_str());
    b.Finish(studio::CreateCsbRoot(b, 0, 0, tree));
    return std::vector<uint8_t>(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
}

} // namespace

TEST_F(LayoutTest, CustomClassesFindTheirReaderByName)
{
    // Constructing a TypeInfo is what registers the reader, so the unnamed object may go at once.
    // The custom class "Fancy" is looked up with "Reader" appended.
    ObjectFactory::TypeInfo("FancyReader", &FancyReader::instance);
    ObjectFactory::TypeInfo("BareReader", &BareReader::instance);
    const std::string file = fixtureDir() + "/layout/custom.csb";

    std::vector<uint8_t> bytes = customLayout("Node", "Fancy");
    writeBytes(file, bytes.data(), bytes.size());
    Node* node = CSLoader::createNode("layout/custom.csb");
    // The cast of a null node is null too, so this covers a failed load as well as the wrong
    // class.
    ASSERT_NE(dynamic_cast<Sprite*>(node), nullptr);
    EXPECT_EQ(node->getTag(), 42);

    // With an empty custom name the class name decides again, and a plain node is built.
    bytes = customLayout("Node", "");
    writeBytes(file, bytes.data(), bytes.size());
    node = CSLoader::createNode("layout/custom.csb");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(dynamic_cast<Sprite*>(node), nullptr);

    bytes = customLayout("Node", "Bare");
    writeBytes(file, bytes.data(), bytes.size());
    // A custom reader whose check fails does not fall back to the reader for "Node"; the load
    // gives null.
    EXPECT_EQ(CSLoader::createNode("layout/custom.csb"), nullptr);

    // Several names may map to one widget class, as "TextArea" and "Label" both do to "Text". A
    // name without a mapping is returned unchanged.
    EXPECT_EQ(CSLoader::guiClassNameFor("Panel"), "Layout");
    EXPECT_EQ(CSLoader::guiClassNameFor("TextArea"), "Text");
    EXPECT_EQ(CSLoader::guiClassNameFor("Label"), "Text");
    EXPECT_EQ(CSLoader::guiClassNameFor("TextButton"), "Button");
    EXPECT_EQ(CSLoader::guiClassNameFor("LabelAtlas"), "TextAtlas");
    EXPECT_EQ(CSLoader::guiClassNameFor("LabelBMFont"), "TextBMFont");
    EXPECT_EQ(CSLoader::guiClassNameFor("Sprite"), "Sprite");
}

} // namespace
