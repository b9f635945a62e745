// Action nodes, action objects and the manager over real widgets in a running scene: reading
// both forms, posing, playing to the end with callbacks and loops, and widgets that go first.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "talp/actions/ActionInstant.h"
#include "talp/actions/ActionInterval.h"
#include "talp/editor/actions/ActionFrame.h"
#include "talp/editor/actions/ActionManagerEx.h"
#include "talp/editor/actions/ActionNode.h"
#include "talp/editor/actions/ActionObject.h"
#include "talp/editor/readers/StudioLoader.h"
#include "talp/scene/Scheduler.h"
#include "talp/ui/Widget.h"
#include "tests/armature/TreeWriter.h"
#include "tests/support/TouchSceneTest.h"

using namespace talp;
using studio::ActionManagerEx;
using studio::ActionNode;
using studio::ActionObject;

namespace {

// Frames 0, 10 and 30 of a move and 0..20 of a rotation on the widget tagged 7; a second node
// with frames 5..40 on the widget tagged 8.
const char* kAnimation = R"({"actionlist": [
  {"name": "walk", "loop": false, "unittime": 0.05, "actionnodelist": [
    {"ActionTag": 7, "actionframelist": [
      {"frameid": 0, "positionx": 0, "positiony": 0, "rotation": 0},
      {"frameid": 10, "positionx": 100, "positiony": 0},
      {"frameid": 20, "rotation": 90},
      {"frameid": 30, "positionx": 100, "positiony": 50}]},
    {"ActionTag": 8, "actionframelist": [
      {"frameid": 5, "opacity": 255, "scalex": 1, "scaley": 1},
      {"frameid": 40, "opacity": 0, "scalex": 2}]}]},
  {"name": "blink", "unittime": 0.1, "actionnodelist": []}]})";

// Puts a root widget with two tagged children into a running scene, so that action nodes can find
// their widgets by tag and the scheduler can drive their actions. Tests load an animation through
// the manager, then pose or play it and read the results off the widgets.
class UiActions : public test::TouchSceneTest
{
protected:
    UiActions() : TouchSceneTest("editoractions", 64, 64) {}

    // The base set-up runs first because the scene used below comes from it. Tags 7 and 8 match
    // the ActionTag values in the JSON, which is how each action node finds its widget under root.
    void SetUp() override
    {
        TouchSceneTest::SetUp();
        root = ui::Widget::create();
        a = ui::Widget::create();
        a->setActionTag(7);
        b = ui::Widget::create();
        b->setActionTag(8);
        root->addChild(a);
        root->addChild(b);
        scene->addChild(root);
    }

    // The manager is a singleton, so it is destroyed after each test to drop the loaded actions,
    // and before the base class takes its turn.
    void TearDown() override
    {
        ActionManagerEx::destroyInstance();
        TouchSceneTest::TearDown();
    }

    // Time moves only through these calls, so a test decides exactly how many ticks of which
    // length an animation sees.
    void step(float dt, int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
            director->getScheduler()->update(dt);
    }

    // A failed ASSERT here leaves only this helper, not the calling test. The document is a
    // member, so the parsed tree lives as long as the fixture.
    void load(const char* file, const char* json)
    {
        doc.Parse(json);
        ASSERT_FALSE(doc.HasParseError());
        ActionManagerEx::getInstance()->initWithDictionary(file, doc, root);
    }

    rapidjson::Document doc;
    ui::Widget* root = nullptr;
    ui::Widget* a = nullptr;
    ui::Widget* b = nullptr;
};

TEST_F(UiActions, JsonNodesReadTheirFramesAndTotalTime)
{
    load("ui/hero.json", kAnimation);
    // The file was loaded as "ui/hero.json" but is found as "hero.json", since the directory is
    // not part of the key.
    ActionObject* walk = ActionManagerEx::getInstance()->getActionByName("hero.json", "walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_FALSE(walk->getLoop());
    EXPECT_FLOAT_EQ(walk->getUnitTime(), 0.05f);
    // The total runs from the earliest frame to the latest over both nodes' spans: the second node
    // covers 5 to 40, which is 35 frames of 0.05, or 1.75 seconds.
    EXPECT_FLOAT_EQ(walk->getTotalTime(), 0.05f * 35);
    ASSERT_EQ(walk->getActionNodes().size(), 2);

    ActionNode* first = walk->getActionNodes().at(0);
    EXPECT_EQ(first->getObject(), a);
    // A JSON frame adds to a list only for the properties it names. Frame 20 has just a rotation,
    // so the move list holds frames 0, 10 and 30, and the rotation list 0 and 20.
    EXPECT_EQ(first->getFrames(studio::kKeyframeMove).size(), 3);
    EXPECT_EQ(first->getFrames(studio::kKeyframeRotate).size(), 2);
    ActionNode* second = walk->getActionNodes().at(1);
    EXPECT_EQ(second->getObject(), b);
    // "scalex" without "scaley" reads scale Y 0.
    auto* lastScale = static_cast<studio::ActionScaleFrame*>(second->getFrames(studio::kKeyframeScale).at(1));
    EXPECT_FLOAT_EQ(lastScale->getScaleY(), 0.0f);
    EXPECT_EQ(second->getFrames(studio::kKeyframeFade).size(), 2);

    // An unknown action and an unknown file both give null, for looking up as well as for playing.
    EXPECT_EQ(ActionManagerEx::getInstance()->getActionByName("hero.json", "run"), nullptr);
    EXPECT_EQ(ActionManagerEx::getInstance()->playActionByName("other.json", "walk"), nullptr);
}

TEST_F(UiActions, SequencesLastFromFrameToFrame)
{
    rapidjson::Document node;
    node.Parse(R"({"ActionTag": 7, "actionframelist": [
        {"frameid": 0, "positionx": 0}, {"frameid": 10, "positionx": 1}, {"frameid": 30, "positionx": 2}]})");
    auto* actionNode = new ActionNode();
    actionNode->initWithDictionary(node, root);
    // The unit time turns frame distances into seconds, so it must be set before buildAction. Here
    // 30 frames of 0.1 last 3 seconds.
    actionNode->setUnitTime(0.1f);
    Spawn* spawn = actionNode->buildAction();
    ASSERT_NE(spawn, nullptr);
    EXPECT_FLOAT_EQ(spawn->getDuration(), 3.0f);

    // One frame per list builds nothing, and without a widget nothing is built at all.
    rapidjson::Document single;
    single.Parse(R"({"ActionTag": 7, "actionframelist": [{"frameid": 4, "positionx": 1, "rotation": 3}]})");
    auto* lone = new ActionNode();
    lone->initWithDictionary(single, root);
    EXPECT_EQ(lone->buildAction(), nullptr);
    // With nothing to build, playing starts nothing and the node counts as done at once, so it
    // cannot hold up a run.
    lone->playAction();
    EXPECT_TRUE(lone->isActionDone());

    auto* unbound = new ActionNode();
    unbound->initWithDictionary(node, Node::create()); // a plain node is not searched
    EXPECT_EQ(unbound->getObject(), nullptr);
    EXPECT_EQ(unbound->buildAction(), nullptr);
    EXPECT_EQ(unbound->getFirstFrameIndex(), 0);

    // A node without frames reports 0 for both its first and last index.
    auto* empty = new ActionNode();
    EXPECT_EQ(empty->getFirstFrameIndex(), 0);
    EXPECT_EQ(empty->getLastFrameIndex(), 0);
    // These nodes were made with new and not handed to an owner, so the test gives up its own
    // reference to each.
    actionNode->release();
    lone->release();
    unbound->release();
    empty->release();
}

TEST_F(UiActions, PosingAtATime)
{
    load("hero.json", kAnimation);
    ActionObject* walk = ActionManagerEx::getInstance()->getActionByName("hero.json", "walk");
    ActionNode* first = walk->getActionNodes().at(0);

    // Halfway between the rotation frames at 0 and 20 (0 and 90 degrees).
    EXPECT_TRUE(first->updateToTime(0.5f));
    EXPECT_NEAR(a->getRotation(), 45.0f, 0.01f);
    EXPECT_NEAR(a->getPositionX(), 100.0f, 0.01f);

    // Exactly at frame 10 of the move.
    walk->updateToFrameByTime(0.5f);
    EXPECT_FLOAT_EQ(walk->getCurrentTime(), 0.5f);

    // Past the last frame of every list: nothing changes.
    a->setPosition(Vec2(-5, -5));
    // 9 seconds is frame 180, far beyond both lists of this node. The marker position -5 shows
    // that the widget was left alone.
    EXPECT_FALSE(first->updateToTime(9.0f));
    EXPECT_FLOAT_EQ(a->getPositionX(), -5.0f);

    // Before the first frame of every list (frame 5 of the second node): pose at the first frames.
    ActionNode* second = walk->getActionNodes().at(1);
    // The odd value 7 makes the change visible. 0.1 seconds is frame 2, before frame 5, so the
    // call returns false and yet sets the opacity to 255: a false result does not mean the widget
    // is untouched.
    b->setOpacity(7);
    EXPECT_FALSE(second->updateToTime(0.1f));
    EXPECT_EQ(b->getOpacity(), 255);
}

// Follows one run that does not loop, up to its end and past it, to show that the callback comes
// once.
TEST_F(UiActions, PlayRunsToTheEndAndCallsBack)
{
    load("hero.json", kAnimation);
    int calls = 0;
    ActionObject* walk =
        ActionManagerEx::getInstance()->playActionByName("hero.json", "walk", CallFunc::create([&calls] { ++calls; }));
    ASSERT_NE(walk, nullptr);
    EXPECT_TRUE(walk->isPlaying());
    EXPECT_FLOAT_EQ(walk->getCurrentTime(), 0.0f);

    // Of six ticks, five count: 0.5 seconds, or ten frames of 0.05, which brings the move to its
    // second frame at x 100.
    step(0.1f, 6); // the first frame only starts the actions
    EXPECT_NEAR(a->getPositionX(), 100.0f, 0.5f);
    EXPECT_EQ(calls, 0);
    // Playing does not advance the current time; it still reads 0 half a second into the run.
    EXPECT_FLOAT_EQ(walk->getCurrentTime(), 0.0f);
    // Twenty ticks less the starting one make 1.9 seconds, enough for the 1.75 second run to
    // finish and be noticed.
    step(0.1f, 14);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(walk->isPlaying());
    EXPECT_NEAR(a->getPositionY(), 50.0f, 0.5f);
    // Two more seconds go by to show that a finished run neither starts again nor repeats its
    // callback.
    step(0.5f, 4);
    EXPECT_EQ(calls, 1);
}

TEST_F(UiActions, LoopingRunsCallBackEveryRunAndPauseKeepsGoing)
{
    load("hero.json", kAnimation);
    ActionObject* walk = ActionManagerEx::getInstance()->getActionByName("hero.json", "walk");
    walk->setLoop(true);
    int calls = 0;
    walk->play(CallFunc::create([&calls] { ++calls; }));
    // Pausing clears the playing flag, but the widgets' actions and the end-of-run check go on, so
    // the callback below still arrives.
    walk->pause();
    EXPECT_FALSE(walk->isPlaying());
    // Two runs of 1.75 seconds need about 3.5. The limit of 60 ticks, 6 seconds, makes a run that
    // never ends fail the test instead of hanging it.
    for (int i = 0; i < 60 && calls < 2; ++i)
        step(0.1f);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(walk->isPlaying()); // the next run started
    walk->stop();
    EXPECT_FALSE(walk->isPlaying());
    // Four seconds would be time for two more runs, so an unchanged count shows that stop ends the
    // looping as well.
    step(0.1f, 40);
    EXPECT_EQ(calls, 2);
}

TEST_F(UiActions, AWidgetDestroyedFirstEndsTheRunSafely)
{
    load("hero.json", kAnimation);
    ActionObject* walk = ActionManagerEx::getInstance()->getActionByName("hero.json", "walk");
    int calls = 0;
    walk->play(CallFunc::create([&calls] { ++calls; }));
    step(0.1f);
    // Removing root drops the tree's hold on the widgets, and clearing the pool drops the one left
    // from create. Both are needed before they are really destroyed.
    scene->removeChild(root); // with cleanup: the widgets go while their animation runs
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    root = a = b = nullptr;

    // The action node does not keep its widget alive, and it reads as null once the widget is
    // gone.
    EXPECT_EQ(walk->getActionNodes().at(0)->getObject(), nullptr);
    step(0.1f);
    // A node without a widget counts as done, so the next tick ends the run and still calls back;
    // whoever waits for the callback is not left hanging.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(walk->isPlaying());
    // Playing, posing and stopping must all cope with nodes whose widgets are gone.
    walk->play();
    walk->updateToFrameByTime(0.3f);
    walk->stop();
    EXPECT_FALSE(walk->isPlaying());
}

// Entries are keyed by file name without its directory, so loading "b/hero.json" replaces what
// "a/hero.json" had stored, and "walk" disappears. A lookup drops the directory too, which is why
// "x/hero.json" finds "jump".
TEST_F(UiActions, FilesOfOneNameShareAnEntry)
{
    load("a/hero.json", kAnimation);
    load("b/hero.json", R"({"actionlist": [{"name": "jump"}]})");
    EXPECT_EQ(ActionManagerEx::getInstance()->getActionByName("hero.json", "walk"), nullptr);
    ActionObject* jump = ActionManagerEx::getInstance()->getActionByName("x/hero.json", "jump");
    ASSERT_NE(jump, nullptr);
    EXPECT_FLOAT_EQ(jump->getUnitTime(), 0.0f); // JSON without "unittime"

    // A null JSON value still replaces the entry, with one that has no actions.
    rapidjson::Value none;
    ActionManagerEx::getInstance()->initWithDictionary("hero.json", none, root);
    EXPECT_EQ(ActionManagerEx::getInstance()->getActionByName("hero.json", "jump"), nullptr);
}

TEST_F(UiActions, ObjectsAddAndRemoveNodes)
{
    auto* object = new ActionObject();
    // Set before the node is added, because adding hands the object's unit time on to the node.
    object->setUnitTime(0.25f);
    auto* node = new ActionNode();
    object->addActionNode(node);
    // Adding null is ignored, and so is removing a node that was never added, so the list holds
    // exactly one node.
    object->addActionNode(nullptr);
    EXPECT_FLOAT_EQ(node->getUnitTime(), 0.25f);
    auto* stranger = new ActionNode();
    object->removeActionNode(stranger);
    EXPECT_EQ(object->getActionNodes().size(), 1);
    object->removeActionNode(node);
    EXPECT_EQ(object->getActionNodes().size(), 0);
    // Without nodes a run is done at once.
    int calls = 0;
    object->play(CallFunc::create([&calls] { ++calls; }));
    step(0.1f, 3);
    EXPECT_EQ(calls, 1);
    // Removing a node from the object drops only the object's hold on it, so the test must still
    // release its own reference, just as for the stranger that never joined.
    object->release();
    node->release();
    stranger->release();
}

// Loads the same kind of data from the binary tree, where every value is written as text, to pin
// down the defaults that apply when keys are absent.
TEST_F(UiActions, BinaryFormReadsByKeyOrder)
{
    // "colorr" without "colorg"/"colorb" tints towards (r, 255, 255); "loop" is on only for 1.
    std::vector<unsigned char> bytes = test::writeBinaryTree(R"({"actionlist": [
      {"name": "glow", "loop": "1", "unittime": "0.5", "actionnodelist": [
        {"ActionTag": "8", "actionframelist": [
          {"frameid": "0", "tweenType": "1", "tweenParameter": ["0.1", "0.2"], "colorr": "10"},
          {"frameid": "4", "positionx": "3", "positiony": "4"}]}]},
      {"name": "once", "loop": "2"}]})",
                                                             false);
    studio::StudioLoader loader;
    ASSERT_TRUE(loader.loadBuffer(bytes.data(), bytes.size()));
    ActionManagerEx::getInstance()->initWithBinary("dir/panel.csb", root, &loader, loader.getRootNode());

    ActionObject* glow = ActionManagerEx::getInstance()->getActionByName("panel.csb", "glow");
    ASSERT_NE(glow, nullptr);
    EXPECT_TRUE(glow->getLoop());
    EXPECT_FLOAT_EQ(glow->getUnitTime(), 0.5f);
    // The span is taken across the different lists of the node: the tint sits at frame 0 and the
    // move at frame 4, so four frames of 0.5 make 2 seconds.
    EXPECT_FLOAT_EQ(glow->getTotalTime(), 2.0f);
    ActionNode* node = glow->getActionNodes().at(0);
    EXPECT_EQ(node->getObject(), b);
    auto* tint = static_cast<studio::ActionTintFrame*>(node->getFrames(studio::kKeyframeTint).at(0));
    EXPECT_EQ(tint->getColor().r, 10);
    EXPECT_EQ(tint->getColor().g, 255);
    EXPECT_EQ(tint->getColor().b, 255);
    EXPECT_EQ(tint->getEasingType(), 1);
    // Both parameters are kept as read; the count of four matters only for custom easing, when the
    // action is built.
    ASSERT_EQ(tint->getEasingParameter().size(), 2u);
    // Frame 0 names no position, so the move list begins with frame 4.
    auto* move = static_cast<studio::ActionMoveFrame*>(node->getFrames(studio::kKeyframeMove).at(0));
    EXPECT_EQ(move->getFrameIndex(), 4);
    EXPECT_FLOAT_EQ(move->getPosition().y, 4.0f);

    ActionObject* once = ActionManagerEx::getInstance()->getActionByName("panel.csb", "once");
    ASSERT_NE(once, nullptr);
    EXPECT_FALSE(once->getLoop());
    EXPECT_FLOAT_EQ(once->getUnitTime(), 0.1f); // binary without "unittime" keeps 0.1
}

} // namespace
