// The older UI animations from scripts: frames, action objects and the manager as case
// tables, and an animation of a widget tree played from a script with its callback.
#include "../luaengine/LuaEngineTestSupport.h"
#include "tests/support/HeadlessScene.h"

#include <rapidjson/document.h>

#include "talp/editor/actions/ActionManagerEx.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Scheduler.h"
#include "talp/ui/Widget.h"

using luaengine_test::LuaEngineTest;

namespace {

struct Case
{
    // Each row holds one Lua expression, not a statement. A row that needs a local wraps it in a
    // function called on the spot, as the setFrameIndex row does.
    const char* code;
    // The value of show(code); or, after "!", the error text that running code raises.
    const char* expected;
};

// One animation, "slide", moves the node tagged 7 from x = 0 at frame 0 to x = 30 at frame 3. A
// frame unit is 0.1 s, so the whole lasts 3 * 0.1 = 0.3 s, the total time that the manager case
// expects. A change here alters the numbers in the cases below.
const char* kAnimation = R"({"actionlist": [{"name": "slide", "unittime": 0.1, "actionnodelist": [
  {"ActionTag": 7, "actionframelist": [{"frameid": 0, "positionx": 0, "positiony": 0},
                                       {"frameid": 3, "positionx": 30, "positiony": 0}]}]}]})";

// Gives each case a small widget tree and registers kAnimation for it with the singleton manager.
// Scripts then reach the animation by file name and action name, and step() moves it on.
class UiActionScriptTest : public LuaEngineTest
{
protected:
    void runCases(const std::vector<Case>& cases) { checkExprCases(cases); }

    void SetUp() override
    {
        LuaEngineTest::SetUp();
        ASSERT_TRUE(talp::test::attachHeadlessView("bindings_uiaction", 32, 32));
        talp::Director* director = talp::Director::getInstance();
        // The director outlives a single case, so a scene pushed by an earlier one is reused.
        // Without a running scene the addChild call below would have nothing to attach the tree
        // to.
        if (!director->getRunningScene()) {
            director->pushScene(talp::Scene::create());
            director->switchToNextScene();
        }
        root = talp::ui::Widget::create();
        widget = talp::ui::Widget::create();
        // The tag must equal the ActionTag in kAnimation: it ties the frames to this widget, whose
        // position the playback case checks.
        widget->setActionTag(7);
        root->addChild(widget);
        director->getRunningScene()->addChild(root);
        doc.Parse(kAnimation);
        ::studio::ActionManagerEx::getInstance()->initWithDictionary("ui/panel.json", doc, root);
    }

    void TearDown() override
    {
        // A script may still hold the played object in the global obj. Clearing it and collecting
        // at once drops that handle while both the manager and the Lua engine still exist, so this
        // must stay the first step.
        run("obj = nil f = nil collectgarbage()");
        ::studio::ActionManagerEx::destroyInstance();
        // Done before the pool is cleared, so that root is still a live object when it is taken
        // off the scene. The scene itself stays for the next case.
        root->removeFromParent();
        talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        LuaEngineTest::TearDown();
    }

    // Advances the scheduler by a fixed 0.1 s per frame, whatever the real time. That equals the
    // unit time of kAnimation, so one step is one frame index of "slide".
    void step(int frames)
    {
        for (int i = 0; i < frames; ++i)
            talp::Director::getInstance()->getScheduler()->update(0.1f);
    }

    rapidjson::Document doc;
    talp::ui::Widget* root = nullptr;
    talp::ui::Widget* widget = nullptr;
};

} // namespace

TEST_F(UiActionScriptTest, Frames)
{
    // The setters hand back the frame itself, which the setFrameIndex row proves with ==, and that
    // is why the other rows can chain a getter to them. Some rows pin limits that are easy to
    // change by accident: an opacity of 300 is kept and not cut to 255, and an easing table may
    // hold a value that is no number.
    runCases({
        {"tps.ActionFrame:new()", "<tps.ActionFrame>"},
        {"tps.ActionFrame:new(1)", "!tps.ActionFrame:ActionFrame has wrong number of arguments: 1, was expecting 0"},
        {"(function() local f = tps.ActionFrame:new() return f:setFrameIndex(4) == f and f:getFrameIndex() end)()",
         "4"},
        {"tps.ActionFrame:new():setFrameTime(0.5):getFrameTime()", "0.5"},
        {"tps.ActionFrame:new():setEasingType(3):getEasingType()", "3"},
        {"tps.ActionFrame:new():getAction(1)", "nil"},
        {"tps.ActionFrame:new():getAction({})",
         "!tps.ActionFrame:getAction has wrong number of arguments: 1, was expecting 1"},
        {"tps.ActionFrame:new():getAction()",
         "!tps.ActionFrame:getAction has wrong number of arguments: 0, was expecting 1"},
        {"tps.ActionFrame:new():setEasingParameter({0.1, true, 0.3}) ~= nil", "true"},
        {"tps.ActionFrame:new():setEasingParameter(3)",
         "!invalid arguments in function 'lua_talp_studio_ActionFrame_setEasingParameter'"},
        {"tps.ActionMoveFrame:new():getFrameType()", "0"},
        {"tps.ActionMoveFrame:new():setPosition({x = 3, y = 4}):getPosition()", "{x=3, y=4}"},
        {"sbind.type(tps.ActionMoveFrame:new():getAction(1))", "\"tp.MoveTo\""},
        {"tps.ActionMoveFrame:new():getAction({})",
         "!invalid arguments in function 'lua_talp_studio_ActionMoveFrame_getAction'"},
        {"tps.ActionScaleFrame:new():getScaleX()", "1"},
        {"tps.ActionScaleFrame:new():setScaleY(2):getScaleY()", "2"},
        {"tps.ActionRotationFrame:new():setRotation(90):getAction(1, tps.ActionRotationFrame:new()) ~= nil", "true"},
        {"tps.ActionRotationFrame:new():getAction(1, 2)",
         "!tps.ActionRotationFrame:getAction has wrong number of arguments: 2, was expecting 1"},
        {"tps.ActionFadeFrame:new():getOpacity()", "255"},
        {"tps.ActionFadeFrame:new():setOpacity(300):getOpacity()", "300"},
        {"tps.ActionFadeFrame:new():setOpacity('x')",
         "!invalid arguments in function 'lua_talp_studio_ActionFadeFrame_setOpacity'"},
        {"tps.ActionTintFrame:new():getColor()", "{b=255, g=255, r=255}"},
        {"tps.ActionTintFrame:new():setColor({r = 1, g = 2, b = 3}):getColor()", "{b=3, g=2, r=1}"},
    });
}

TEST_F(UiActionScriptTest, ObjectsAndManager)
{
    // The lookups show that the directory part of a file name is ignored: the animation was
    // registered as "ui/panel.json", yet 'x/panel.json' and plain 'panel.json' find it, while
    // 'other.json' gives nil. The count of -1 for getInstance called with '.' arises because the
    // missing self is still subtracted: 0 - 1 = -1. setLoop takes nil as false but refuses the
    // number 1.
    runCases({
        {"tps.ActionObject:new():isPlaying()", "false"},
        {"tps.ActionObject:new():setName('run'):getName()", "\"run\""},
        {"tps.ActionObject:new():setLoop(true):getLoop()", "true"},
        {"tps.ActionObject:new():setLoop(true):setLoop(nil):getLoop()", "false"},
        {"tps.ActionObject:new():setLoop(1)", "!invalid arguments in function 'lua_talp_studio_ActionObject_setLoop'"},
        {"tps.ActionObject:new():setUnitTime(0.25):getUnitTime()", "0.25"},
        {"tps.ActionObject:new():updateToFrameByTime(1.5):getCurrentTime()", "1.5"},
        {"tps.ActionObject:new():play(5)", "!tps.ActionObject:play has wrong number of arguments: 1, was expecting 0"},
        {"tps.ActionObject:new():addActionNode(tps.ActionObject:new())",
         "!invalid arguments in function 'lua_talp_studio_ActionObject_addActionNode'"},
        {"tps.ActionObject:new():removeActionNode(nil)",
         "!invalid arguments in function 'lua_talp_studio_ActionObject_removeActionNode'"},
        {"tps.ActionObject.isPlaying(5)",
         "!tps.ActionObject.isPlaying was called with '.' where ':' is meant (object:isPlaying(...))"},
        {"sbind.type(tps.ActionManagerEx:getInstance())", "\"tps.ActionManagerEx\""},
        {"tps.ActionManagerEx.getInstance()",
         "!tps.ActionManagerEx:getInstance has wrong number of arguments: -1, was expecting 0"},
        {"tps.ActionManagerEx:getInstance():getActionByName('ui/panel.json', 'none')", "nil"},
        {"tps.ActionManagerEx:getInstance():getActionByName('other.json', 'slide')", "nil"},
        {"tps.ActionManagerEx:getInstance():getActionByName('x/panel.json', 'slide'):getTotalTime()", "0.3"},
        {"tps.ActionManagerEx:getInstance():playActionByName('panel.json')",
         "!tps.ActionManagerEx:playActionByName has wrong number of arguments: 1, was expecting 2"},
        {"tps.ActionManagerEx:getInstance():playActionByName('panel.json', 'slide', 3)",
         "!tps.ActionManagerEx:playActionByName has wrong number of arguments: 3, was expecting 2"},
    });
}

TEST_F(UiActionScriptTest, APlayedAnimationCallsTheScriptBack)
{
    // ended and obj are globals on purpose, since each later run or eval is a separate chunk that
    // could not see a local. An empty result from run means that the chunk raised no error.
    ASSERT_EQ(run("ended = 0 obj = tps.ActionManagerEx:getInstance():playActionByName('panel.json', 'slide',"
                  " tp.CallFunc:create(function() ended = ended + 1 end))"),
              "");
    EXPECT_EQ(eval("obj:isPlaying()"), "true");
    // Six steps are 0.6 s, twice the 0.3 s of the animation. A count of exactly 1 afterwards shows
    // that the callback ran at the end and was not repeated in the idle steps.
    step(6);
    EXPECT_EQ(eval("ended"), "1");
    EXPECT_EQ(eval("obj:isPlaying()"), "false");
    EXPECT_NEAR(widget->getPositionX(), 30.0f, 0.5f);

    // Played again without a callback object, then stopped and the manager emptied.
    // Looping, the kept callback runs at the end of every run.
    ASSERT_EQ(run("obj:stop():setLoop(true) obj:play()"), "");
    // ended is already 1, so reaching 3 takes two more full runs. The limit of 40 steps, 4 s of
    // animation time, makes a missing callback fail the check below instead of looping for ever.
    // Looking after each step stops the clock as soon as the count is 3.
    for (int i = 0; i < 40 && eval("ended") != "3"; ++i)
        step(1);
    EXPECT_EQ(eval("ended"), "3");
    EXPECT_EQ(eval("obj:isPlaying()"), "true");
    // Emptying the manager also stops a looping action. obj still answers afterwards, because the
    // script's handle outlasts the manager's own entry.
    EXPECT_EQ(eval("tps.ActionManagerEx:getInstance():releaseActions() == tps.ActionManagerEx:getInstance()"), "true");
    EXPECT_EQ(eval("obj:isPlaying()"), "false");
    // The script function returns the class table, not an instance. TearDown calls destroyInstance
    // again after this, so that function has to bear being called with no instance left.
    EXPECT_EQ(eval("tps.ActionManagerEx:destroyInstance() == tps.ActionManagerEx"), "true");
}

TEST_F(UiActionScriptTest, AManagerHandleDiesWithItsInstance)
{
    // m is not among the globals that TearDown clears, so this case drops it itself at its end.
    ASSERT_EQ(run("m = tps.ActionManagerEx:getInstance()"), "");
    ::studio::ActionManagerEx::destroyInstance();
    // The instance was destroyed from C++ while the script kept its handle. A call through it must
    // end in a Lua error that names the function, not reach the freed object.
    EXPECT_EQ(run("m:releaseActions()"), "tps.ActionManagerEx:releaseActions: the object was destroyed (released and "
                                         "collected) — at m:releaseActions():1");
    // Collecting the dead handle must raise no error either, although its object is already gone.
    EXPECT_EQ(run("m = nil collectgarbage()"), "");
}
