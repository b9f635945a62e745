// The editor components read from their scene records in both forms, attached to nodes, and
// the audio component carried through the binary layout form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <rapidjson/document.h>
#include <tinyxml2.h>

#include "talp/audio/SimpleAudioEngine.h"
#include "talp/editor/armature/Armature.h"
#include "talp/editor/armature/ArmatureAnimation.h"
#include "talp/editor/components/ComAttribute.h"
#include "talp/editor/components/ComAudio.h"
#include "talp/editor/components/ComAudioOptions_generated.h"
#include "talp/editor/components/ComAudioReader.h"
#include "talp/editor/components/ComRender.h"
#include "talp/editor/components/SerializeRecord.h"
#include "talp/editor/readers/CSLoader.h"
#include "talp/editor/readers/CsdToFlatBuffersConverter.h"
#include "talp/editor/readers/StudioLoader.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/Node.h"
#include "talp/scene/Sprite.h"
#include "tests/armature/TreeWriter.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;
using ::studio::ComAttribute;
using ::studio::ComAudio;
using ::studio::ComRender;

namespace {

// Feeds the render, audio and attribute components through serialize with records written as JSON
// text, handed over either as a parsed JSON value or as a loaded binary tree, and checks the node,
// name and settings that come out. Two further tests take the audio component through a
// FlatBuffers options table and through a complete layout. The tests share one fixture folder, set
// as the search path before each test, and the current release pool, cleared after each test.
struct SelectNullOutput
{
    // Runs while the program's globals are built, so the variable is set before a test first asks
    // for the audio engine. OpenAL Soft then plays into its null backend and needs no sound
    // device; the last argument, 1, replaces a value already in the environment.
    SelectNullOutput() { setenv("ALSOFT_DRIVERS", "null", 1); }
} s_nullOutput;

// The static makes writeFixtures run once, on the first call; later calls return the same path.
// Callers append the slash themselves.
const std::string& fixtures()
{
    static const std::string dir = test::writeFixtures("editorcomponents");
    return dir;
}

class Components : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so a test does not go on
        // without its view.
        ASSERT_TRUE(test::attachHeadlessView("editorcomponents", 32, 32));
        // Lets the records name files relative to the fixture folder, such as "spot.png".
        FileUtils::getInstance()->setSearchPaths({fixtures() + "/"});
    }
    // Empties the pool between tests so that pooled objects do not pile up; pointers a test got
    // from it must not be kept beyond this point.
    void TearDown() override { ReleasePoolStack::getInstance()->getCurrentPool()->clear(); }

    // serialize over a JSON record.
    bool readJson(Component* component, const char* json)
    {
        // The document lives on this stack frame and the record below merely points to it, so a
        // component has to take what it needs before serialize returns.
        rapidjson::Document doc;
        doc.Parse(json);
        EXPECT_FALSE(doc.HasParseError()) << json;
        ::studio::SerializeRecord record;
        record.jsonValue = &doc;
        return component->serialize(&record);
    }

    // serialize over a binary record: the JSON array's elements become the record's children.
    bool readBinary(Component* component, const char* json)
    {
        // The array is wrapped as the single member "c", since the tree is written from an object.
        // The root's first child is then the "c" node, and its children are the array's elements
        // in order.
        std::vector<unsigned char> bytes = test::writeBinaryTree(std::string("{\"c\": ") + json + "}", false);
        ::studio::StudioLoader loader;
        // Not fatal: a failed load is reported here, yet the lines below still go through the root
        // node.
        EXPECT_TRUE(loader.loadBuffer(bytes.data(), bytes.size()));
        ::studio::SerializeRecord record;
        // Points into the loader's tree, which stays alive on this frame until serialize has
        // returned.
        record.binaryNode = loader.getRootNode()->getChildArray(&loader);
        // Nodes of the binary tree are read through their loader, so the record has to carry both.
        record.loader = &loader;
        return component->serialize(&record);
    }
};

TEST_F(Components, RenderRecordsPickTheirNode)
{
    struct Case
    {
        const char* json;
        // Expected both as the result of serialize and as whether the component ends up with a
        // node.
        bool ok;
    };
    // Most refused rows differ from an accepted one in a single point. With resourceType 0 the
    // sprite takes spot.png but not spot.jpg, and a record without resourceType or class name
    // fails. With resourceType 1 the path names the picture leaf.png within a sheet, and the sheet
    // file must end in .plist.
    const Case cases[] = {
        {R"({"classname": "TPSprite", "fileData": {"path": "spot.png", "resourceType": 0}})", true},
        {R"({"classname": "TPSprite", "fileData": {"path": "spot.jpg", "resourceType": 0}})", false},
        {R"({"classname": "TPSprite", "fileData": {"path": "spot.png"}})", false},
        {R"({"classname": "TPSprite"})", false},
        {R"({"fileData": {"path": "spot.png", "resourceType": 0}})", false},
        {R"({"classname": "TPSprite", "fileData": {"path": "leaf.png", "plistFile": "ui/sheet.plist", "resourceType": 1}})",
         true},
        {R"({"classname": "TPSprite", "fileData": {"path": "leaf.png", "plistFile": "ui/sheet.txt", "resourceType": 1}})",
         false},
        {R"({"classname": "TPTMXTiledMap", "fileData": {"path": "spot.png", "resourceType": 1}})", false},
        {R"({"classname": "TPTMXTiledMap", "fileData": {"path": "spot.png", "resourceType": 0}})", false},
        {R"({"classname": "TPParticleSystemQuad", "fileData": {"path": "none.plist", "resourceType": 0}})", false},
        {R"({"classname": "TPArmature", "fileData": {"path": "hero.ExportJson", "resourceType": 0}})", true},
        {R"({"classname": "TPArmature", "fileData": {"path": "hero.json.bak", "resourceType": 0}})", false},
        {R"({"classname": "GUIComponent", "fileData": {"path": "ui/none.json", "resourceType": 0}})", false},
        {R"({"classname": "GUIComponent", "fileData": {"path": "ui/panel.json", "resourceType": 0}})", true},
        {R"({"classname": "GUIComponent", "fileData": {"path": "ui/panel.txt", "resourceType": 0}})", false},
        {R"({"classname": "TPWhatever", "fileData": {"path": "spot.png", "resourceType": 0}})", false},
    };
    for (const Case& c : cases) {
        // A new component for each row, so a node left from an earlier success cannot hide a
        // failure.
        ComRender* render = ComRender::create();
        EXPECT_EQ(readJson(render, c.json), c.ok) << c.json;
        // A refused record must leave no node behind as well as return false.
        EXPECT_EQ(render->getNode() != nullptr, c.ok) << c.json;
    }
}

TEST_F(Components, RenderNamesItselfAndShowsItsNodeWhileAttached)
{
    ComRender* render = ComRender::create();
    ASSERT_TRUE(readJson(render, R"({"classname": "TPSprite", "name": "face",
                                     "fileData": {"path": "spot.png", "resourceType": 0}})"));
    EXPECT_EQ(render->getName(), "face");
    Node* owner = Node::create();
    owner->addComponent(render);
    // Attaching the component puts its node among the owner's children, and removing it takes the
    // node out again.
    ASSERT_EQ(owner->getChildrenCount(), 1);
    EXPECT_EQ(owner->getChildren().at(0), render->getNode());
    owner->removeComponent(render);
    EXPECT_EQ(owner->getChildrenCount(), 0);
    EXPECT_NE(render->getNode(), nullptr); // kept for the next attach

    ComRender* unnamed = ComRender::create();
    ASSERT_TRUE(readJson(unnamed, R"({"classname": "TPSprite", "fileData": {"path": "spot.png", "resourceType": 0}})"));
    // Without a "name" the class name serves as the component's name.
    EXPECT_EQ(unnamed->getName(), "TPSprite");

    // A component without a node can be attached too; it simply adds no child.
    ComRender* empty = ComRender::create(nullptr, "none");
    Node* other = Node::create();
    other->addComponent(empty);
    EXPECT_EQ(other->getChildrenCount(), 0);
}

TEST_F(Components, ArmaturesPlayTheirSelectedAction)
{
    ComRender* render = ComRender::create();
    ASSERT_TRUE(readJson(render, R"({"classname": "TPArmature", "selectedactionname": "walk",
                                     "fileData": {"path": "hero.ExportJson", "resourceType": 0}})"));
    auto* armature = dynamic_cast<talp::studio::Armature*>(render->getNode());
    ASSERT_NE(armature, nullptr);
    // The action named in the record is already running after serialize, with no separate play
    // call.
    EXPECT_EQ(armature->getAnimation()->getCurrentMovementID(), "walk");

    // The same armature from a binary armature file, the action name at position 6 of the record.
    std::ifstream in(fixtures() + "/hero.ExportJson");
    // The extra parentheses around the first iterator keep this a variable; without them the line
    // would declare a function.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<unsigned char> tree = test::writeBinaryTree(text, true);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the component opens the file.
    std::ofstream(fixtures() + "/hero.csb", std::ios::binary)
        .write(reinterpret_cast<const char*>(tree.data()), static_cast<std::streamsize>(tree.size()));
    ComRender* binary = ComRender::create();
    // Binary records are read by position: class name at 1, name at 2, file data at 4. The empty
    // strings hold the unused places so that later values keep their index.
    ASSERT_TRUE(readBinary(binary, R"(["", "TPArmature", "boss", "", {"path": "hero.csb", "plist": "", "type": "0"},
                                      "", "idle"])"));
    auto* second = dynamic_cast<talp::studio::Armature*>(binary->getNode());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(binary->getName(), "boss");
    EXPECT_EQ(second->getAnimation()->getCurrentMovementID(), "idle");

    // A record cut short has no file data: refused, nothing read past its end.
    EXPECT_FALSE(readBinary(ComRender::create(), R"(["", "TPArmature", "boss"])"));
}

TEST_F(Components, AudioRecords)
{
    // Brings the engine up before the first audio component; ComAudio::end() closes the test.
    LegacyAudio::SimpleAudioEngine::getInstance();
    ComAudio* music = ComAudio::create();
    ASSERT_TRUE(readJson(music, R"({"classname": "TPBackgroundAudio", "loop": 1,
                                    "fileData": {"path": "tone.wav", "resourceType": 0}})"));
    EXPECT_TRUE(music->isLoop());
    EXPECT_EQ(music->getName(), "TPBackgroundAudio");
    // Searched for rather than compared, so a path resolved against the fixture folder passes too.
    EXPECT_NE(std::string(music->getFile()).find("tone.wav"), std::string::npos);

    ComAudio* effect = ComAudio::create();
    ASSERT_TRUE(readJson(effect, R"({"classname": "TPComAudio", "name": "hit", "loop": 1,
                                     "fileData": {"path": "tone.wav", "resourceType": 0}})"));
    // The record says loop 1, but that value counts for TPBackgroundAudio and not for TPComAudio.
    EXPECT_FALSE(effect->isLoop());
    EXPECT_EQ(effect->getName(), "hit");

    // A record without resourceType is refused even though its path is good.
    EXPECT_FALSE(readJson(ComAudio::create(), R"({"classname": "TPComAudio", "fileData": {"path": "tone.wav"}})"));
    EXPECT_FALSE(
        readJson(ComAudio::create(), R"({"classname": "TPComAudio", "fileData": {"path": "", "resourceType": 0}})"));
    // The binary form fails alike on an empty path or a class without sound.
    EXPECT_FALSE(
        readBinary(ComAudio::create(), R"(["", "TPComAudio", "a", "", {"path": "", "plist": "", "type": "0"}, "0"])"));
    EXPECT_FALSE(readBinary(ComAudio::create(),
                            R"(["", "TPOther", "a", "", {"path": "tone.wav", "plist": "", "type": "0"}, "0"])"));
    ComAudio* binary = ComAudio::create();
    // The loop value sits at position 5, after the file data, and is text here: "1" means loop.
    EXPECT_TRUE(readBinary(
        binary, R"(["", "TPBackgroundAudio", "bgm", "", {"path": "tone.wav", "plist": "", "type": "0"}, "1"])"));
    EXPECT_TRUE(binary->isLoop());
    EXPECT_EQ(binary->getName(), "bgm");

    binary->setFile("other.wav");
    binary->setLoop(false);
    // The name given to setFile comes back unchanged, without the folder being added.
    EXPECT_STREQ(binary->getFile(), "other.wav");
    EXPECT_FALSE(binary->isLoop());
    ComAudio::end();
}

TEST_F(Components, AttributesFallBackToTheirFile)
{
    ComAttribute* attrs = ComAttribute::create();
    ASSERT_TRUE(
        readJson(attrs, R"({"classname": "TPComAttribute", "fileData": {"path": "attrs.json", "resourceType": 0}})"));
    EXPECT_EQ(attrs->getName(), "TPComAttribute");
    // The defaults passed here differ from the stored values, so a failed lookup would show: -1
    // instead of 12.
    EXPECT_EQ(attrs->getInt("hp", -1), 12);
    EXPECT_FLOAT_EQ(attrs->getFloat("speed", 0), 2.5f);
    EXPECT_TRUE(attrs->getBool("boss"));
    EXPECT_EQ(attrs->getString("title"), "orc");
    EXPECT_EQ(attrs->getInt("gone", 7), 0); // a null member is 0, not the default
    EXPECT_EQ(attrs->getString("gone", "x"), "");
    // A member that is absent gives the default, unlike the null member above.
    EXPECT_EQ(attrs->getInt("missing", 7), 7);

    // Values convert when read: a number stored as 3 reads back as the text "3", and the text "4"
    // reads back as the number 4.
    attrs->setInt("hp", 3);
    EXPECT_EQ(attrs->getString("hp"), "3");
    attrs->setString("hp", "4");
    EXPECT_EQ(attrs->getInt("hp"), 4);
    attrs->setBool("flag", true);
    EXPECT_TRUE(attrs->getBool("flag"));

    // A file that cannot be read makes parse return false.
    EXPECT_FALSE(attrs->parse("no/such.json"));
    EXPECT_FALSE(
        readJson(ComAttribute::create(), R"({"classname": "TPComAttribute", "fileData": {"path": "attrs.json"}})"));
    ComAttribute* binary = ComAttribute::create();
    // Attribute records hold their file data at position 3, one place earlier than render and
    // audio records.
    EXPECT_TRUE(
        readBinary(binary, R"(["", "TPComAttribute", "stats", {"path": "attrs.json", "plist": "", "type": "0"}])"));
    EXPECT_EQ(binary->getInt("hp"), 12);
    EXPECT_EQ(binary->getName(), "stats");
}

TEST_F(Components, AudioReaderWritesAndReadsItsOptions)
{
    tinyxml2::XMLDocument xml;
    // Of the two FileData elements the later one counts: the checks below find drum.wav and
    // resource type 0, not a.wav from the sheet.
    ASSERT_EQ(xml.Parse(R"(<AbstractNodeData Name="drum" Loop="True" Volume="3.9">
        <FileData Type="PlistSubImage" Path="a.wav" Plist="p.plist"/><FileData Type="Normal" Path="drum.wav"/>
        </AbstractNodeData>)"),
              tinyxml2::XML_SUCCESS);
    flatbuffers::FlatBufferBuilder builder;
    auto* reader = ::studio::ComAudioReader::getInstance();
    // Finish has to come before GetBufferPointer, which FlatBuffers allows on a finished buffer
    // only.
    builder.Finish(reader->createOptionsWithFlatBuffers(xml.RootElement(), &builder));
    // The table is a view into the builder's memory, so builder must outlive each use of it.
    auto* table = flatbuffers::GetRoot<flatbuffers::Table>(builder.GetBufferPointer());
    auto* options = reinterpret_cast<const ::studio::ComAudioOptions*>(table);
    // The fraction is cut off, not rounded: "3.9" becomes 3, and "0.75" further down becomes 0.
    EXPECT_EQ(options->volume(), 3);
    EXPECT_TRUE(options->loop());
    // The element has no such attribute, and the option then reads as false.
    EXPECT_FALSE(options->enabled());
    EXPECT_EQ(options->fileNameData()->resourceType(), 0);

    ComAudio* audio = reader->createComAudioWithFlatBuffers(table);
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(audio->isLoop());
    EXPECT_STREQ(audio->getFile(), "drum.wav");
    EXPECT_EQ(audio->getName(), "drum");
    // An audio component has no node of its own, so the node entry point returns null for the same
    // table.
    EXPECT_EQ(reader->createNodeWithFlatBuffers(table), nullptr);

    tinyxml2::XMLDocument quiet;
    quiet.Parse(R"(<AbstractNodeData Loop="true" Volume="0.75"/>)");
    flatbuffers::FlatBufferBuilder b2;
    b2.Finish(reader->createOptionsWithFlatBuffers(quiet.RootElement(), &b2));
    auto* q = flatbuffers::GetRoot<::studio::ComAudioOptions>(b2.GetBufferPointer());
    EXPECT_EQ(q->volume(), 0);
    // The spelling matters: "True" switched looping on above, while "true" leaves it off.
    EXPECT_FALSE(q->loop());
    ComAudio* unnamed = reader->createComAudioWithFlatBuffers(reinterpret_cast<const flatbuffers::Table*>(q));
    // No fallback to the class name here, unlike a component read through serialize.
    EXPECT_EQ(unnamed->getName(), "");
}

TEST_F(Components, LayoutsCarryAudioComponents)
{
    ::studio::CsdToFlatBuffersConverter::getInstance()->setSimulatorMode(true);
    // Takes the .csd layout itself, and so covers both the conversion to the binary form and the
    // building of nodes from it.
    Node* root = CSLoader::getInstance()->createNodeWithFlatBuffersForSimulator("ui/audio.csd");
    ASSERT_NE(root, nullptr);
    // Fatal on purpose, since children 0 and 1 are used below.
    ASSERT_EQ(root->getChildrenCount(), 2);
    Node* sound = root->getChildren().at(0);
    EXPECT_EQ(sound->getName(), "sound");
    EXPECT_FLOAT_EQ(sound->getPositionX(), 12);
    // The component is looked up by name, and it carries the same name as the node that holds it.
    auto* audio = dynamic_cast<ComAudio*>(sound->getComponent("sound"));
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(audio->isLoop());
    EXPECT_STREQ(audio->getFile(), "tone.wav");
    EXPECT_NE(root->getChildren().at(1)->getComponent("quiet"), nullptr);
}

} // namespace
