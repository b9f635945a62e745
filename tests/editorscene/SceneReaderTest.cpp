// Scene files in both forms, written here, read into node trees with their components, and
// their triggers reacting to custom events or handed to the script engine.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "talp/editor/components/ComAttribute.h"
#include "talp/editor/components/ComRender.h"
#include "talp/editor/readers/StudioLoader.h"
#include "talp/editor/scene/SceneReader.h"
#include "talp/editor/scene/TriggerBase.h"
#include "talp/editor/scene/TriggerMng.h"
#include "talp/editor/scene/TriggerObj.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/Node.h"
#include "talp/scene/Sprite.h"
#include "tests/armature/TreeWriter.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;
using ::studio::SceneReader;
using ::studio::TriggerMng;

namespace {

// Writes scene files as JSON and as binary trees, loads them through SceneReader and checks the
// nodes, tags and components built from them. The triggers in those scenes create the conditions
// and actions defined here, which the object factory finds by class name and which log their calls
// in g_calls. Tests then dispatch an event number and compare the log. With a RecordingEngine
// installed, the triggers arrive there as text instead. The reader, the trigger table and the
// script engine are shared between tests, so the fixture resets logs before each test and removes
// the engine and reader after it.
std::vector<std::string> g_calls;
// The answer ConditionA gives; a test sets it to true to see whether the next condition is still
// asked.
bool g_answerA = false;

class ConditionA : public ::studio::BaseTriggerCondition
{
public:
    // Returns a pooled Ref, the form in which the factory entries below hand out new objects.
    static Ref* create() { return (new ConditionA())->autorelease(); }
    // The comma operator logs the call first and then yields the answer, so the log shows which
    // conditions were asked and in which order.
    bool detect() override { return g_calls.push_back("A"), g_answerA; }
};

class ConditionB : public ::studio::BaseTriggerCondition
{
public:
    static Ref* create() { return (new ConditionB())->autorelease(); }
    bool detect() override { return g_calls.push_back("B"), true; }
    // Overrides the binary form of serialize and logs the name of the node it receives, which
    // shows which part of the condition's record is passed on.
    void serialize(::studio::StudioLoader* loader, ::studio::stExpStudioNode* node) override
    {
        if (node) g_calls.push_back(std::string("data:") + node->getName(loader));
    }
};

class Shout : public ::studio::BaseTriggerAction
{
public:
    static Ref* create() { return (new Shout())->autorelease(); }
    void serialize(const rapidjson::Value& val) override
    {
        // "?" stands for a JSON action without a word, so the log tells it apart from the "bin"
        // default.
        _word = val.HasMember("word") ? val["word"].GetString() : "?";
    }
    void done() override { g_calls.push_back("done:" + _word); }

private:
    // Stays "bin" unless the JSON form of serialize replaces it, so "done:bin" marks an action
    // read from a binary scene.
    std::string _word = "bin";
};

// These globals register the classes at program start, before a scene is loaded. The text must
// match the "classname" in the scenes; "Nobody" is not registered here, so its condition cannot be
// created.
ObjectFactory::TypeInfo s_a("ConditionA", &ConditionA::create);
ObjectFactory::TypeInfo s_b("ConditionB", &ConditionB::create);
ObjectFactory::TypeInfo s_shout("Shout", &Shout::create);

// Stands in for a script language: the other calls do nothing, and parseConfig keeps what it
// receives.
class RecordingEngine : public ScriptEngineProtocol
{
public:
    void removeScriptObjectByObject(Ref*) override {}
    void removeScriptHandler(int) override {}
    int executeString(const char*) override { return 0; }
    int executeScriptFile(const char*) override { return 0; }
    int executeGlobalFunction(const char*) override { return 0; }
    int dispatchEvent(ScriptEventRecord*) override { return 0; }
    bool parseConfig(int type, const std::string& text) override
    {
        // Type and text are joined with a space, so one comparison covers both: type 1 gives "1
        // [...".
        configs.push_back(std::to_string(type) + " " + text);
        return true;
    }
    // Static, so tests can read the entries without holding a pointer to the engine.
    static std::vector<std::string> configs;
};
std::vector<std::string> RecordingEngine::configs;

const std::string& folder()
{
    // Written once, on the first call, and shared by the tests of this file.
    static const std::string dir = test::writeFixtures("editorcomponents");
    return dir;
}

void writeText(const std::string& name, const std::string& text)
{
    // Replaces an earlier file of that name. The temporary stream closes at the end of the
    // statement, so the text is on disk before a reader opens the file.
    std::ofstream(folder() + "/" + name, std::ios::binary) << text;
}

void writeTree(const std::string& name, const std::string& json)
{
    std::vector<unsigned char> bytes = test::writeBinaryTree(json, true);
    std::ofstream(folder() + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Holds the special cases next to the ordinary ones: an unknown component, a "CCNode" object, an
// object without tag, a nested object, two triggers with id 4, and a trigger whose conditions
// cannot be created.
const char* kJsonScene = R"({"classname": "TPNode", "name": "root", "objecttag": 1, "x": 3,
  "CanvasSize": {"_width": 480, "_height": 320},
  "components": [
    {"classname": "TPSprite", "fileData": {"path": "spot.png", "resourceType": 0}},
    {"classname": "TPComAttribute", "name": "stats", "fileData": {"path": "attrs.json", "resourceType": 0}},
    {"classname": "TPNoSuchThing"}],
  "gameobjects": [
    {"classname": "TPNode", "name": "hero", "objecttag": 5, "x": 10, "y": 20, "zorder": 2, "scalex": 2, "rotation": 30,
     "components": [{"classname": "TPSprite", "name": "face", "fileData": {"path": "spot.png", "resourceType": 0}}],
     "gameobjects": [{"classname": "TPNode", "objecttag": 7, "visible": 0}]},
    {"classname": "CCNode", "objecttag": 9},
    {"classname": "TPNode", "name": "plain"}],
  "Triggers": [
    {"id": 4, "conditions": [{"classname": "ConditionA"}, {"classname": "ConditionB"}],
     "actions": [{"classname": "Shout", "word": "first"}], "events": [{"id": 12}, {"id": -1}]},
    {"id": 4, "actions": [{"classname": "Shout", "word": "second"}], "events": [{"id": 13}]},
    {"id": 6, "conditions": [{"classname": "Nobody"}, {}], "events": [{"id": 14}]}]})";

// Fixed positions: root 11 game objects, 13 triggers, 15 components; object 1 class name,
// 12 children, 13 components.
const char* kBinaryScene = R"({"classname": "TPNode", "name": "broot", "objecttag": "1", "p3": "", "p4": "",
  "p5": "", "p6": "", "p7": "", "p8": "", "p9": "", "p10": "",
  "gameobjects": [
    {"name": "bhero", "classname": "TPNode", "x": "10", "y": "20", "objecttag": "5", "scalex": "2", "scaley": "1",
     "rotation": "30", "visible": "1", "zorder": "2", "p10": "", "p11": "",
     "gameobjects": [{"name": "leaf", "classname": "TPNode", "objecttag": "7", "visible": "0"}],
     "components": [{"p0": "", "classname": "TPSprite", "name": "face", "p3": "",
                     "fileData": {"path": "spot.png", "plistFile": "", "resourceType": "0"}}]},
    {"name": "odd", "classname": "CCNode"},
    {"name": "short"}],
  "p12": "",
  "triggers": [
    {"id": "4", "conditions": [{"classname": "ConditionB", "dataitems": [{"key": "k", "value": "3"}]}],
     "actions": [{"classname": "Shout"}], "events": [{"id": "21"}, {"id": "22"}, {"id": "-1"}]}],
  "p14": "",
  "components": [{"p0": "", "classname": "TPComAttribute", "name": "stats", "fileData": {"path": "attrs.json", "plistFile": "", "resourceType": "0"}}]})";

class SceneFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::attachHeadlessView("editorscene", 32, 32));
        FileUtils::getInstance()->setSearchPaths({folder() + "/"});
        g_calls.clear();
        g_answerA = false;
        // The list is static and would otherwise carry entries from one test into the next, where
        // the sizes are checked exactly.
        RecordingEngine::configs.clear();
    }
    void TearDown() override
    {
        // An engine left in place would receive the next test's triggers, and their conditions and
        // actions would not run.
        ScriptEngineManager::getInstance()->removeScriptEngine();
        SceneReader::destroyInstance();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
    // A trigger event is a custom event named by its number in decimal, so raise(12) dispatches
    // "12".
    void raise(int id) { Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(std::to_string(id)); }
};

TEST_F(SceneFiles, JsonScenesBuildTheirTree)
{
    writeText("level.json", kJsonScene);
    // Same text under an upper-case ending, to show that the ending is matched without regard to
    // case.
    writeText("level.JSON", kJsonScene);
    SceneReader* reader = SceneReader::getInstance();
    std::vector<Ref*> seen;
    // The callback is told of each component entry; the second argument is null for JSON scenes
    // and set for binary ones.
    reader->setTarget([&seen](Ref* component, void* record) {
        EXPECT_EQ(record, nullptr);
        seen.push_back(component);
    });
    Node* root = reader->createNodeWithSceneFile("level.json");
    ASSERT_NE(root, nullptr);
    // Three entries of the root plus one of "hero" make 4.
    EXPECT_EQ(seen.size(), 4u); // every entry, also the unknown one (null)
    // The unknown class is the root's third entry, so this index also shows that the root's
    // components are reported before those of its children.
    EXPECT_EQ(seen[2], nullptr);
    EXPECT_EQ(root->getTag(), 1);
    EXPECT_FLOAT_EQ(root->getContentSize().width, 480);
    EXPECT_EQ(root->getChildrenCount(), 2); // the root never shows its render component; "CCNode" is skipped
    EXPECT_NE(dynamic_cast<::studio::ComAttribute*>(root->getComponent("stats")), nullptr);

    Node* hero = reader->getNodeByTag(5);
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->getName(), "hero");
    EXPECT_FLOAT_EQ(hero->getPositionY(), 20);
    EXPECT_EQ(hero->getLocalZOrder(), 2);
    EXPECT_FLOAT_EQ(hero->getScaleX(), 2);
    // The record gives scalex but no scaley, and the missing one stays 1.
    EXPECT_FLOAT_EQ(hero->getScaleY(), 1);
    EXPECT_FLOAT_EQ(hero->getRotation(), 30);
    ASSERT_NE(hero->getComponent("face"), nullptr); // empty-node mode: a node carrying the component
    // Tag 7 belongs to a child of "hero", so the lookup goes below the root's direct children.
    EXPECT_FALSE(reader->getNodeByTag(7)->isVisible());
    EXPECT_EQ(reader->getNodeByTag(1), root);
    EXPECT_EQ(reader->getNodeByTag(9), nullptr);
    Node* plain = root->getChildren().at(1);
    // An object without "objecttag" gets -1.
    EXPECT_EQ(plain->getTag(), -1);
    EXPECT_TRUE(plain->isVisible());

    // Drops the callback before the second load; otherwise it would go on adding to seen.
    reader->setTarget(nullptr);
    Node* upper = reader->createNodeWithSceneFile("level.JSON", SceneReader::AttachComponentType::RENDER_NODE);
    ASSERT_NE(upper, nullptr);
    Node* sprite = reader->getNodeByTag(5);
    EXPECT_NE(dynamic_cast<Sprite*>(sprite), nullptr); // render-node mode: the sprite itself
    EXPECT_EQ(sprite->getParent(), upper);
    EXPECT_EQ(sprite->getComponent("face"), nullptr);
    // The mode passed to a load holds for that load; afterwards the reader is back at EMPTY_NODE.
    EXPECT_EQ(reader->getAttachComponentType(), SceneReader::AttachComponentType::EMPTY_NODE);
}

TEST_F(SceneFiles, OtherEndingsAndUnreadableFilesGiveNothing)
{
    SceneReader* reader = SceneReader::getInstance();
    writeText("level.json", kJsonScene);
    // Loads a good scene first, so there is a tag to look up after the failures.
    ASSERT_NE(reader->createNodeWithSceneFile("level.json"), nullptr);
    EXPECT_EQ(reader->createNodeWithSceneFile("level.txt"), nullptr);
    EXPECT_NE(reader->getNodeByTag(5), nullptr); // another ending leaves the last scene
    EXPECT_EQ(reader->createNodeWithSceneFile("missing.csb"), nullptr);
    // A known ending drops the last scene before the file is read, so a failed load leaves no tags
    // to find.
    EXPECT_EQ(reader->getNodeByTag(5), nullptr);
    // The text ends in the middle of a member, so it does not parse.
    writeText("broken.json", "{\"classname\": ");
    EXPECT_EQ(reader->createNodeWithSceneFile("broken.json"), nullptr);
    writeText("garbage.csb", "not a tree at all, not at all");
    EXPECT_EQ(reader->createNodeWithSceneFile("garbage.csb"), nullptr);
    EXPECT_STREQ(SceneReader::sceneReaderVersion(), "1.0.0.0");
}

TEST_F(SceneFiles, JsonTriggersReactToTheirEvents)
{
    writeText("level.json", kJsonScene);
    ASSERT_NE(SceneReader::getInstance()->createNodeWithSceneFile("level.json"), nullptr);
    TriggerMng* triggers = TriggerMng::getInstance();
    EXPECT_EQ(triggers->size(), 2u); // ids 4 and 6; the second id 4 stays out of the table
    // Empties whatever loading has logged, so the comparisons see the calls of the raised events
    // alone.
    g_calls.clear();

    raise(12);
    // Conditions are alternatives: A answers false, B is asked next and answers true, and the
    // action runs.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A", "B", "done:first"}));
    g_calls.clear();
    g_answerA = true;
    raise(12);
    // With A true the first answer decides, so B is not asked.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A", "done:first"}));
    g_calls.clear();
    raise(13); // the later trigger of id 4 still reacts
    EXPECT_EQ(g_calls, (std::vector<std::string>{"done:second"}));
    g_calls.clear();
    raise(14); // no usable condition: passes, no action
    raise(1);  // id -1 made no listener
    EXPECT_TRUE(g_calls.empty());

    // Id 4 in the table is the trigger with "first". Once emptied, event 12 no longer reaches a
    // condition or an action.
    triggers->getTriggerObj(4)->removeAll();
    raise(12);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(SceneFiles, BinaryScenesReadByPosition)
{
    writeTree("level.csb", kBinaryScene);
    SceneReader* reader = SceneReader::getInstance();
    std::vector<void*> records;
    reader->setTarget([&records](Ref*, void* record) { records.push_back(record); });
    // Render-node mode, so the sprite of "bhero" becomes the object itself and is what tag 5 finds
    // below.
    Node* root = reader->createNodeWithSceneFile("level.csb", SceneReader::AttachComponentType::RENDER_NODE);
    ASSERT_NE(root, nullptr);
    // One component on the root and one on "bhero"; binary entries come with their record.
    EXPECT_EQ(records.size(), 2u);
    EXPECT_NE(records[0], nullptr);
    EXPECT_EQ(root->getName(), "broot");
    EXPECT_EQ(root->getTag(), 1);
    EXPECT_NE(root->getComponent("stats"), nullptr);
    EXPECT_EQ(root->getChildrenCount(), 1); // "CCNode" and the short record are skipped

    Node* hero = reader->getNodeByTag(5);
    ASSERT_NE(dynamic_cast<Sprite*>(hero), nullptr);
    // The object's own name is kept, not "face", the name of its render component.
    EXPECT_EQ(hero->getName(), "bhero");
    EXPECT_FLOAT_EQ(hero->getPositionX(), 10);
    EXPECT_FLOAT_EQ(hero->getScaleX(), 2);
    EXPECT_EQ(hero->getLocalZOrder(), 2);
    ASSERT_NE(reader->getNodeByTag(7), nullptr);
    EXPECT_FALSE(reader->getNodeByTag(7)->isVisible());

    // Logged while the scene loads: the condition is handed its "dataitems" node, not its whole
    // record.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"data:dataitems"}));
    g_calls.clear();
    raise(22);
    // 22 is the trigger's second event, so each listed id gets its own listener.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"B", "done:bin"}));
}

TEST_F(SceneFiles, CutBinaryRootsReadWhatTheyHold)
{
    // Fewer than twelve entries: no game objects, no triggers, no components; nothing read past the end.
    writeTree("short.csb", R"({"classname": "TPNode", "objecttag": "3", "p2": ""})");
    Node* root = SceneReader::getInstance()->createNodeWithSceneFile("short.csb");
    ASSERT_NE(root, nullptr);
    // The tag is the second entry here and the third in kBinaryScene, yet both are found, so the
    // root's tag goes by its key and not by its place.
    EXPECT_EQ(root->getTag(), 3);
    EXPECT_EQ(root->getChildrenCount(), 0);
    EXPECT_EQ(TriggerMng::getInstance()->size(), 0u);
    // A root without entries has no class name, and the load gives null.
    writeTree("empty.csb", "{}");
    EXPECT_EQ(SceneReader::getInstance()->createNodeWithSceneFile("empty.csb"), nullptr);
}

TEST_F(SceneFiles, WithAScriptEngineTriggersGoToTheScripts)
{
    // The manager holds the engine from here on, and TearDown has it removed.
    ScriptEngineManager::getInstance()->setScriptEngine(new RecordingEngine());
    writeText("level.json", kJsonScene);
    ASSERT_NE(SceneReader::getInstance()->createNodeWithSceneFile("level.json"), nullptr);
    // One call for the whole scene: its three triggers arrive together as one array.
    ASSERT_EQ(RecordingEngine::configs.size(), 1u);
    // Ten characters cover the type, the space and the start of the array up to the first
    // trigger's id.
    EXPECT_EQ(RecordingEngine::configs[0].substr(0, 10), "1 [{\"id\":4");
    // Triggers given to the scripts are not entered in the table as well.
    EXPECT_EQ(TriggerMng::getInstance()->size(), 0u);

    // The empty "gameobjects" keeps position 11 filled, so the triggers stay at position 13 where
    // they are looked for.
    writeTree("level.csb", R"({"classname": "TPNode", "p1": "", "p2": "", "p3": "", "p4": "", "p5": "", "p6": "",
      "p7": "", "p8": "", "p9": "", "p10": "", "gameobjects": [], "p12": "",
      "triggers": [{"id": "8", "conditions": [{"classname": "ConditionB", "dataitems": [
          {"key": "n", "value": 3}, {"key": "f", "value": 2.5}, {"key": "s", "value": "text"}]}],
        "events": [{"id": "1"}, {"id": "2"}, {"id": "3"}]}]})");
    ASSERT_NE(SceneReader::getInstance()->createNodeWithSceneFile("level.csb"), nullptr);
    ASSERT_EQ(RecordingEngine::configs.size(), 2u);
    // Ids are text in the file and become numbers here, "8" to 8, while the data items keep their
    // kinds: whole number, fraction and text.
    EXPECT_EQ(RecordingEngine::configs[1],
              "1 [{\"id\":8,\"conditions\":[{\"classname\":\"ConditionB\",\"dataitems\":[{\"key\":\"n\",\"value\":3},"
              "{\"key\":\"f\",\"value\":2.5},{\"key\":\"s\",\"value\":\"text\"}]}],"
              "\"events\":[{\"id\":1},{\"id\":2},{\"id\":3}]}]");

    // Scenes without triggers call no script.
    writeText("bare.json", R"({"classname": "TPNode"})");
    writeTree("bare.csb", R"({"classname": "TPNode", "p1": ""})");
    SceneReader::getInstance()->createNodeWithSceneFile("bare.json");
    SceneReader::getInstance()->createNodeWithSceneFile("bare.csb");
    // Still the two entries from before, one for each scene that had triggers.
    EXPECT_EQ(RecordingEngine::configs.size(), 2u);
}

} // namespace
