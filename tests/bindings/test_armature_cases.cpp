// The editor-data script module: armature records, bones, displays, armatures and their
// animations as script case tables, with movement and frame events reaching script
// handlers while an armature plays. Each update is 1.1 frames at 60 frames a second.
#include "../luaengine/LuaEngineTestSupport.h"
#include "tests/support/HeadlessScene.h"

#include "talp/editor/armature/ArmatureDataManager.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/studio/LuaStudioBindings.h"

#include <chrono>
#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

using luaengine_test::LuaEngineTest;

namespace {

// Two bones; "swing" carries frame events at its first and last key frame.
const char* kStickJson = R"({
  "armature_data": [{"data_kind": "armature", "version": 0.5, "name": "stick", "bone_data": [
    {"name": "tip", "parent": "root"},
    {"name": "root"}]}],
  "animation_data": [{"name": "stick", "mov_data": [
    {"name": "swing", "dr": 11, "drTW": 11, "to": 0, "lp": false, "mov_bone_data": [
      {"name": "root", "frame_data": [
        {"fi": 0, "x": 0, "y": 0, "evt": "go"},
        {"fi": 10, "x": 100, "y": 50, "evt": "hit"}]},
      {"name": "tip", "frame_data": [{"fi": 0, "x": 10}, {"fi": 10, "x": 10}]}]},
    {"name": "jump", "dr": 10, "drTW": 10, "to": 0, "lp": false, "mov_bone_data": [
      {"name": "root", "frame_data": [{"fi": 0, "x": 0}, {"fi": 9, "x": 90}]}]},
    {"name": "spin", "dr": 4, "drTW": 4, "to": 0, "lp": true, "mov_bone_data": [
      {"name": "root", "frame_data": [{"fi": 0, "x": 0}, {"fi": 3, "x": 30}]}]}
  ]}]
})";

// One row of a script table. Rows of a table run against the same Lua state, so globals set before
// the table, and changes made by earlier rows, are visible to later ones; moving a row can change
// what it should answer.
struct Case
{
    // A single Lua expression. Where statements are needed, the row wraps them in a function
    // called on the spot. A nil at the end of a returned table leaves no trace in the shown text,
    // so {got ~= nil, nil} is expected as {true}; rows that need a nil to show compare it with nil
    // first.
    const char* code;
    // The value of show(code); or, after "!", the error text that running code raises.
    const char* expected;
};

// Runs Lua snippets against the armature module and compares their shown results or error texts.
// Each test starts with a fresh script engine, a headless view and a manager that has read
// stick.json through the script API, and ends by destroying that manager. Tests share state
// between their C++ and Lua steps through globals: dir, set here, and a, anim, b and others that
// they create themselves. Event tests pass recorder() as a handler, drive the armature or the
// scheduler by hand, then compare the recorded calls.
class ArmatureScriptTest : public LuaEngineTest
{
protected:
    void runCases(const std::vector<Case>& cases) { checkExprCases(cases); }

    // Builds up in order of need: the base class supplies L and run(), the view comes before
    // armatures are made, and the file has to be on disk before the script loads it. A fatal
    // failure here makes GoogleTest skip the test body, though TearDown still runs.
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        ASSERT_TRUE(talp::test::attachHeadlessView("bindings_armature", 32, 32));
        // The process id keeps test processes that run at the same time from writing into each
        // other's files. Tests within one process reuse the folder and overwrite stick.json with
        // the same text.
        folder = std::string(TALP_TEST_BINARY_DIR) + "/armature_cases-" + std::to_string(getpid());
        std::system(("mkdir -p " + folder).c_str());
        write("stick.json", kStickJson);
        // The push is undone by lua_setglobal, which pops the value, so the Lua stack is as high
        // afterwards as before. Scripts then build their paths as dir .. '/stick.json'.
        lua_pushstring(L, folder.c_str());
        lua_setglobal(L, "dir");
        ASSERT_EQ(run("tps.ArmatureDataManager:getInstance():addArmatureFileInfo(dir .. '/stick.json')"), "");
    }

    // Takes things down in the reverse order of SetUp: script values first, then the manager, then
    // the engine that both the script values and run() depend on.
    void TearDown() override
    {
        // Dropping the globals and forcing a full collection lets their userdata go while the
        // manager still exists. A test that keeps an object in another global has to clear it
        // itself.
        run("a = nil anim = nil b = nil collectgarbage()");
        // The manager is a singleton that does not belong to one Lua state. Left alive, it would
        // carry the records of this test into the next, where files would count as already known.
        talp::studio::ArmatureDataManager::destroyInstance();
        LuaEngineTest::TearDown();
    }

    // The stream is a temporary, so it is flushed and closed at the end of the statement, and a
    // script may read the file on the very next line. An existing file of that name is replaced.
    void write(const std::string& name, const std::string& text) { std::ofstream(folder + "/" + name) << text; }

    std::string folder;
};

} // namespace

// Covers the plain data records on their own, without playing anything. Each row makes the objects
// it uses, so these rows, unlike those of the later tables, do not depend on their order.
TEST_F(ArmatureScriptTest, DataRecords)
{
    // Expected texts give named keys in alphabetical order, whatever order the script wrote them
    // in: {r = 1, g = 2, b = 3} comes back as a, b, g, r. List indexes passed to the records count
    // from 0, so after one addDisplayData index 0 answers the entry while 1 and -1 answer nil.
    runCases({
        {"tps.BaseData:new()", "<tps.BaseData>"},
        {"tps.BaseData:new(1)", "!tps.BaseData:BaseData has wrong number of arguments: 1, was expecting 0"},
        {"tps.BaseData:create():getColor()", "{a=255, b=255, g=255, r=255}"},
        // A missing key reads as 0; the setter answers its object.
        {"(function() local d = tps.BaseData:create() local r = d:setColor({r = 1, g = 2, b = 3})"
         " return {r == d, d:getColor()} end)()",
         "{true, {a=0, b=3, g=2, r=1}}"},
        {"tps.BoneData:create():getColor().g", "255"},
        {"tps.FrameData:create().getColor ~= nil", "true"},
        {"tps.DisplayData:changeDisplayToTexture('body.part.png')", "\"body.part\""},
        {"tps.DisplayData:changeDisplayToTexture('plain')", "\"plain\""},
        {"tps.DisplayData:changeDisplayToTexture()",
         "!tps.DisplayData:changeDisplayToTexture has wrong number of arguments: 0, was expecting 1"},
        {"tps.FrameData:create():copy(tps.BoneData:create()) ~= nil", "true"},
        {"tps.DisplayData:create():copy(tps.BoneData:create())",
         "!invalid arguments in function 'lua_talp_studio_DisplayData_copy'"},
        {"tps.SpriteDisplayData:create():copy(tps.ArmatureDisplayData:create()) ~= nil", "true"},
        {"tps.ParticleDisplayData:new().copy ~= nil", "true"},
        {"tps.ArmatureData:create():init()", "true"},
        {"tps.ArmatureData:create():getBoneData('none')", "nil"},
        {"(function() local a, b = tps.ArmatureData:create(), tps.BoneData:create() a:addBoneData(b)"
         " return a:getBoneData('') == b end)()",
         "true"},
        // Entries are pushed as their own class; an index outside the list answers nil.
        {"(function() local b = tps.BoneData:create() b:addDisplayData(tps.SpriteDisplayData:create())"
         " return {b:getDisplayData(0), b:getDisplayData(1), b:getDisplayData(-1)} end)()",
         "{<tps.SpriteDisplayData>}"},
        {"tps.BoneData:create():getDisplayData({})",
         "!invalid arguments in function 'lua_talp_studio_BoneData_getDisplayData'"},
        {"tps.BoneData:create():getDisplayData()",
         "!tps.BoneData:getDisplayData has wrong number of arguments: 0, was expecting 1"},
        {"(function() local m = tps.MovementBoneData:create() m:addFrameData(tps.FrameData:create())"
         " return {m:getFrameData(0), m:getFrameData(3) == nil} end)()",
         "{<tps.FrameData>, true}"},
        {"(function() local t = tps.TextureData:create() local c = tps.ContourData:create()"
         " local r = c:addVertex({x = 1, y = 2}) t:addContourData(c)"
         " return {r == c, t:getContourData(0) == c, t:getContourData(1) == nil} end)()",
         "{true, true, true}"},
        // One entry per name: a second movement of the same name keeps the count.
        {"(function() local a = tps.AnimationData:create() local n0 = a:getMovementCount()"
         " a:addMovement(tps.MovementData:create()) a:addMovement(tps.MovementData:create())"
         " return {n0, a:getMovementCount(), a:getMovement('') ~= nil, a:getMovement('x')} end)()",
         "{0, 1, true}"},
        {"tps.MovementData:create():getMovementBoneData('root')", "nil"},
        // A call without a usable object is refused before the engine is reached.
        {"tps.BoneData.init(nil)", "!invalid 'cobj' in function 'lua_talp_studio_BoneData_init'"},
        {"tps.BoneData.init(tps.ArmatureData:create())", "!invalid 'cobj' in function 'lua_talp_studio_BoneData_init'"},
        {"tps.BoneData.getDisplayData(5, 0)", "!invalid 'cobj' in function 'lua_talp_studio_BoneData_getDisplayData'"},
    });
}

// Works on two bones shared by the whole table, so the rows form a sequence: the display index is
// -1 until displays are added at 0 and 1 and index 0 is chosen, and only then is the render node a
// Skin. The ignore flag likewise reads false before its setter row and true after it.
TEST_F(ArmatureScriptTest, TweensDisplaysBonesAndBatchNodes)
{
    // Globals, because each row is a chunk of its own and could not see locals made here.
    ASSERT_EQ(run("b = tps.Bone:create('arm') c = tps.Bone:create('hand')"), "");
    // A function with several forms reports refused argument types with the count error as well,
    // so a text can read "2, was expecting 2": addDisplay(1, 0) has a fitting count, but no form
    // takes a number as its first argument. select('#', ...) counts the returned values, which
    // tells a call that answers nothing from one that answers nil.
    runCases({
        // A tween's script base is not registered: it answers its own functions only.
        {"tps.Tween:new().retain", "nil"},
        {"tps.Tween:create(b):getAnimation()", "nil"},
        {"tps.Tween:new():play(tps.MovementBoneData:create(), 1, 2, 3)",
         "!tps.Tween:play has wrong number of arguments: 4, was expecting 5"},
        {"b:getName()", "\"arm\""},
        {"tps.Bone:create():init()", "true"},
        {"tps.Bone:create('a', 'b')", "!tps.Bone:create has wrong number of arguments: 2, was expecting 0"},
        {"b:init({})", "!tps.Bone:init has wrong number of arguments: 1, was expecting 0"},
        // The bone's own removal hides the node's.
        {"b:removeFromParent()", "!tps.Bone:removeFromParent has wrong number of arguments: 0, was expecting 1"},
        {"(function() b:addChildBone(c) local p = c:getParentBone() b:removeChildBone(c, false)"
         " return {p == b, c:getParentBone() == nil} end)()",
         "{true, true}"},
        {"b:getDisplayManager()", "<tps.DisplayManager>"},
        {"b:getDisplayManager():getCurrentDisplayIndex()", "-1"},
        {"b:addDisplay(tps.Skin:create(), 0) == b", "true"},
        {"b:addDisplay(tps.SpriteDisplayData:create(), 1) == b", "true"},
        {"b:addDisplay(1, 0)", "!tps.Bone:addDisplay has wrong number of arguments: 2, was expecting 2"},
        {"(function() b:changeDisplayWithIndex(0, true) return b:getDisplayManager():getCurrentDisplayIndex() end)()",
         "0"},
        {"b:getDisplayRenderNode()", "<tps.Skin>"},
        // Decorative displays have no script class.
        {"b:getDisplayManager():getDecorativeDisplayList()", "{}"},
        {"b:getDisplayManager():containPoint({x = 1000, y = 2000})", "false"},
        {"b:getDisplayManager():containPoint(1000, 2000)", "false"},
        {"b:getDisplayManager():containPoint(1, 2, 3)",
         "!tps.DisplayManager:containPoint has wrong number of arguments: 3, was expecting 1"},
        {"b:getDisplayManager():addDisplay('x', 0)",
         "!tps.DisplayManager:addDisplay has wrong number of arguments: 2, was expecting 2"},
        {"b:getColliderDetector()", "nil"},
        {"b:isIgnoreMovementBoneData()", "false"},
        // 0 is a true value in scripts; the hand-written setter answers nothing.
        {"select('#', b:setIgnoreMovementBoneData(0))", "0"},
        {"{b:getIgnoreMovementBoneData(), b:isIgnoreMovementBoneData()}", "{true, true}"},
        {"b:setIgnoreMovementBoneData()",
         "!'setIgnoreMovementBoneData' function of Bone  has wrong number of arguments: 0, was expecting 1"},
        {"b:getIgnoreMovementBoneData(1)",
         "!'getIgnoreMovementBoneData' function of Bone  has wrong number of arguments: 1, was expecting 0"},
        {"b:getNodeToArmatureTransform()[16]", "1"},
        {"tps.BatchNode:create()", "<tps.BatchNode>"},
        {"tps.BatchNode.new", "nil"},
    });
}

// Covers the manager, an armature built from the loaded file, its animation and skins. The rows
// that destroy the manager have to stay last, since the earlier ones call it through the global m.
TEST_F(ArmatureScriptTest, DataManagerArmaturesAndSkins)
{
    // The armature is retained because it is used over many separate chunks; the release at the
    // end of the test pairs with this. The animation has no retain in scripts, as a row below
    // checks, so it is the armature that is held.
    ASSERT_EQ(run("m = tps.ArmatureDataManager:getInstance() a = tps.Armature:create('stick') a:retain()"
                  " anim = a:getAnimation()"),
              "");
    // Movement indexes count from 0 in the order of the file: swing is 0, jump 1 and spin 2, which
    // is why playWithIndexes({2}) answers "spin" and playWithIndex(1) "jump". The row that adds
    // 'extra' removes it again, so the manager is left holding stick alone.
    runCases({
        {"m == tps.ArmatureDataManager:getInstance()", "true"},
        {"m:getArmatureData('stick')", "<tps.ArmatureData>"},
        {"m:getArmatureDatas()", "{stick=<tps.ArmatureData>}"},
        {"m:getAnimationDatas()", "{stick=<tps.AnimationData>}"},
        {"m:getTextureDatas()", "{}"},
        {"m:getArmatureData('none')", "nil"},
        {"m:isAutoLoadSpriteFile()", "true"},
        {"m:addArmatureFileInfo('a', 'b')",
         "!tps.ArmatureDataManager:addArmatureFileInfo has wrong number of arguments: 2, was expecting 1"},
        {"m:addArmatureData('extra')",
         "!tps.ArmatureDataManager:addArmatureData has wrong number of arguments: 1, was expecting 2"},
        {"m:addArmatureData('extra', 5)",
         "!invalid arguments in function 'lua_talp_studio_ArmatureDataManager_addArmatureData'"},
        {"(function() m:addArmatureData('extra', tps.ArmatureData:create()) local got = m:getArmatureData('extra')"
         " m:removeArmatureData('extra') return {got ~= nil, m:getArmatureData('extra')} end)()",
         "{true}"},
        {"a:getBoneDic()", "{root=<tps.Bone>, tip=<tps.Bone>}"},
        {"tps.Armature:create():getBoneDic()", "{}"},
        {"a:getBone('tip'):getParentBone() == a:getBone('root')", "true"},
        {"a:getBone('none')", "nil"},
        {"tps.Armature:create('stick', 1, 2)",
         "!tps.Armature:create has wrong number of arguments: 3, was expecting 2"},
        {"a:init({})", "!tps.Armature:init has wrong number of arguments: 1, was expecting 2"},
        {"a:getArmatureData() == m:getArmatureData('stick')", "true"},
        {"(function() local p = a:getOffsetPoints() return p.x == 0 and p.y == 0 end)()", "true"},
        // An armature animation answers only its own functions.
        {"anim", "<tps.ArmatureAnimation>"},
        {"anim.retain", "nil"},
        {"anim:getMovementCount()", "3"},
        {"anim:getAnimationData() == m:getAnimationData('stick')", "true"},
        {"(function() local r = anim:setSpeedScale(2) return {r == anim, anim:getSpeedScale()} end)()", "{true, 2}"},
        {"anim:play('swing', 0, 0, 1)",
         "!tps.ArmatureAnimation:play has wrong number of arguments: 4, was expecting 1"},
        {"anim:play({})", "!invalid arguments in function 'lua_talp_studio_ArmatureAnimation_play'"},
        {"(function() anim:playWithIndexes({2}) return anim:getCurrentMovementID() end)()", "\"spin\""},
        {"(function() anim:playWithIndex(1) return anim:getCurrentMovementID() end)()", "\"jump\""},
        {"(function() anim:playWithNames({'swing'}, 0) return anim:getCurrentMovementID() end)()", "\"swing\""},
        {"(function() anim:play('spin') return anim:getCurrentMovementID() end)()", "\"spin\""},
        {"tps.ArmatureAnimation:create(a) ~= nil", "true"},
        {"tps.Skin:create()", "<tps.Skin>"},
        {"tps.Skin:create('a', 'b')", "!tps.Skin:create has wrong number of arguments: 2, was expecting 0"},
        {"tps.Skin:createWithSpriteFrameName('nothere.png')", "nil"},
        {"#tps.Skin:create():getNodeToWorldTransformAR()", "16"},
        // Destroying the manager: a new one starts empty.
        {"tps.ArmatureDataManager:destroyInstance() == tps.ArmatureDataManager", "true"},
        {"tps.ArmatureDataManager:getInstance():getArmatureDatas()", "{}"},
    });
    // Gives back the reference taken at the start. The manager that supplied the armature's data
    // has already been destroyed by then, so the armature has to outlive it.
    run("a:release()");
}

// Plays movements step by step and checks which handler calls arrive, in what order and with which
// arguments. A movement handler gets the armature, a kind and the movement's name; the kinds seen
// here are 0 at the start, 1 when a movement ends and 2 for each loop of a repeating one.
TEST_F(ArmatureScriptTest, MovementAndFrameEventsReachScriptHandlers)
{
    // steps looks up the global a on each call, so it can serve every later chunk of this test.
    ASSERT_EQ(run("a = tps.Armature:create('stick') a:retain() anim = a:getAnimation()"
                  " function steps(n) for i = 1, n do a:update(1.1 / 60) end end"),
              "");
    EXPECT_EQ(eval("select('#', anim:setMovementEventCallFunc(recorder()))"), "0");
    ASSERT_EQ(run("anim:setFrameEventCallFunc(recorder())"), "");
    // swing lasts 11 frames, and 13 updates of 1.1 frames make 14.3, so a single play passes both
    // key frames and the end.
    ASSERT_EQ(run("anim:play('swing', 0, 0) steps(13)"), "");
    // The order matters: the event on frame 0 arrives before the start report, and the one on
    // frame 10 before the end report. Taking the calls also empties the record, so the next
    // comparison sees only new ones.
    EXPECT_EQ(takeCalls(), "<tps.Bone>, \"go\", 0, 0 | <tps.Armature>, 0, \"swing\" | <tps.Bone>, \"hit\", 10, 10"
                           " | <tps.Armature>, 1, \"swing\"");
    EXPECT_EQ(eval("anim:getCurrentMovementID()"), "\"\"");

    // The handler gets the very objects: the bone by name, the armature itself.
    ASSERT_EQ(
        run("seen = {} anim:setFrameEventCallFunc(function(bone, name) seen[#seen + 1] = bone == a:getBone('root') end)"
            " anim:setMovementEventCallFunc(function(arm, kind, id) seen[#seen + 1] = arm == a end)"
            " anim:play('swing', 0, 0) steps(13)"),
        "");
    // Two frame events and two movement events make four entries. A missing event would shorten
    // the list, and a different object would put a false in it.
    EXPECT_EQ(eval("seen"), "{true, true, true, true}");

    // A second handler replaces the first; a looping movement reports each loop.
    ASSERT_EQ(run("anim:setFrameEventCallFunc(nil)"
                  " anim:setMovementEventCallFunc(function() calls[#calls + 1] = 'first' end)"
                  " anim:setMovementEventCallFunc(recorder())"),
              "");
    // Releases whatever the setter calls left in the pool before anything plays, so the recorder
    // has to survive the clearing away of the handler it replaced.
    drainPool();
    // These updates are one whole frame each, unlike those of steps. spin lasts 4 frames, so 8
    // updates complete two loops.
    ASSERT_EQ(run("anim:play('spin') for i = 1, 8 do a:update(1 / 60) end"), "");
    // One start and two loop reports, with no end report, as the movement keeps repeating. The
    // replaced handler writes to the same calls table, so if it still ran, 'first' would appear
    // here.
    EXPECT_EQ(takeCalls(), "<tps.Armature>, 0, \"spin\" | <tps.Armature>, 2, \"spin\" | <tps.Armature>, 2, \"spin\"");

    // A handler may replace its own callback while it runs.
    ASSERT_EQ(run("anim:setMovementEventCallFunc(function() anim:setMovementEventCallFunc(recorder()) end)"
                  " anim:play('swing', 0, 0) steps(13)"),
              "");
    // The start report goes to the handler that swaps itself out, and that one records nothing.
    // The recorder is in place for the end report, hence a single call of kind 1.
    EXPECT_EQ(takeCalls(), "<tps.Armature>, 1, \"swing\"");

    EXPECT_EQ(
        run("anim:setMovementEventCallFunc()"),
        "'setMovementEventCallFunc' function of ArmatureAnimation has wrong number of arguments: 0, was expecting 1");
    EXPECT_EQ(
        run("anim:setFrameEventCallFunc(1, 2)"),
        "'setFrameEventCallFunc' function of ArmatureAnimation has wrong number of arguments: 2, was expecting 1");
    // The dot call puts 5 where the object belongs, so the call is refused over its object
    // although its argument count is right.
    EXPECT_EQ(run("tps.ArmatureAnimation.setFrameEventCallFunc(5, print)"),
              "invalid 'cobj' in function 'lua_talp_ArmatureAnimation_setFrameEventCallFunc'");
    // Setters answer nothing, so a chained call fails in the script.
    EXPECT_NE(run("anim:setFrameEventCallFunc(print):play('swing')"), "");
    run("a:release()");
}

// Takes the asynchronous loader through a wrong argument count, a file that is already loaded, and
// a file that really has to be read. The count in the error leaves out the manager itself: 'a',
// 'b' and the handler make 3.
TEST_F(ArmatureScriptTest, AsynchronousLoadingReportsProgress)
{
    EXPECT_EQ(run("tps.ArmatureDataManager:getInstance():addArmatureFileInfoAsync('a', 'b', recorder())"),
              "'addArmatureFileInfoAsync' function of ArmatureDataManager has wrong number of arguments: 3, was "
              "expecting 1");
    // A file already known reports at once.
    ASSERT_EQ(run("tps.ArmatureDataManager:getInstance():addArmatureFileInfoAsync(dir .. '/stick.json', recorder())"),
              "");
    // No scheduler update has run since the call, so this report must have been made during the
    // call itself.
    EXPECT_EQ(takeCalls(), "1");

    std::string second = kStickJson;
    // Renames the armature record only; the animation record further down keeps the name stick.
    // The 7 characters replaced are the five letters and their two quotes. If the JSON text no
    // longer holds this exact sequence, find answers npos and replace throws std::out_of_range.
    second.replace(second.find("\"stick\", \"bone_data\""), 7, "\"other\"");
    // The new file name matters as well: loading stick.json again would only repeat the immediate
    // report.
    write("other.json", second);
    ASSERT_EQ(run("tps.ArmatureDataManager:getInstance():addArmatureFileInfoAsync(dir .. '/other.json', recorder())"),
              "");
    talp::Scheduler* scheduler = talp::Director::getInstance()->getScheduler();
    // A limit on a steady clock, unaffected by changes to the system time. If no report comes
    // within 10 seconds, the loop ends and the comparison below fails instead of the test hanging.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (text("#calls") == "0" && std::chrono::steady_clock::now() < deadline) {
        // No main loop runs in this test, so the scheduler has to be driven by hand for the
        // finished load to reach the script handler.
        scheduler->update(1.0f / 60.0f);
        // Leaves processor time for the loading between updates instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(takeCalls(), "1");
    // The record is found under the name written into the changed copy, so it is the second file
    // that was read and not the first one reported again.
    EXPECT_EQ(eval("tps.ArmatureDataManager:getInstance():getArmatureData('other') ~= nil"), "true");
}

// Follows a handler record through the life of the wrapper it is registered under. Nothing here
// removes the record explicitly; destroying the wrapper has to do it.
TEST_F(ArmatureScriptTest, AWrapperTakesItsHandlerRecordsWithIt)
{
    auto* handlers = talp::ScriptHandlerMgr::getInstance();
    auto* wrapper = talp::LuaArmatureWrapper::create();
    wrapper->retain();
    handlers->registerScriptHandler(wrapper, recorderHandler(), talp::ScriptHandlerMgr::HandlerType::ARMATURE_EVENT);
    // Kept because the wrapper must not be touched after its last release. The address serves
    // purely as a lookup key from then on.
    void* address = wrapper;
    // Shows that the record exists first; otherwise the 0 expected at the end would prove nothing.
    EXPECT_NE(handlers->findObjectHandler(address, talp::ScriptHandlerMgr::HandlerType::ARMATURE_EVENT), 0);
    // Drops the reference the pool holds from create(), leaving the one taken by retain(). The
    // release that follows is then the last and destroys the wrapper at that point.
    drainPool();
    wrapper->release();
    // Only the address is looked up: a later object there must find nothing.
    EXPECT_EQ(handlers->findObjectHandler(address, talp::ScriptHandlerMgr::HandlerType::ARMATURE_EVENT), 0);
}

// Checks the registration tables against the Lua state: each listed class must be a table in Lua,
// be found by its bare class name, and be the script type of some native type.
TEST_F(ArmatureScriptTest, RegistrationPutsEveryClassInPlaceWithItsBases)
{
    std::set<std::string> values;
    for (const auto& [runtime, type] : g_scriptTypeByNativeType)
        values.insert(type);
    for (const char* module : {"tps", "sp"}) {
        auto order = luaRegistrationOrder(module);
        // An empty list would let the loop below pass without checking anything.
        ASSERT_FALSE(order.empty()) << module;
        for (const auto& type : order) {
            SCOPED_TRACE(type);
            EXPECT_EQ(text("type(" + type + ")"), "table");
            // Cuts off the module name, so "tps.Bone" is looked up as "Bone" and must lead back to
            // "tps.Bone". Since one bare name leads to one type, two modules sharing a class name
            // would fail here.
            EXPECT_EQ(g_scriptTypeByClassName[type.substr(type.find('.') + 1)], type);
            EXPECT_EQ(values.count(type), 1u);
        }
    }
    // Pins the size of the module, so adding or removing a registered class means changing this
    // number.
    EXPECT_EQ(luaRegistrationOrder("tps").size(), 52u);
    // iskindof follows the whole chain of bases, so a Skin counts as a tp.Sprite and also as a
    // tp.Ref. The animation does not lead to tp.Ref, which fits its lack of retain in the rows of
    // the manager test.
    runCases({
        {"{sbind.iskindof(tps.Skin:create(), 'tp.Sprite'), sbind.iskindof(tps.Skin:create(), 'tp.Ref')}",
         "{true, true}"},
        {"sbind.iskindof(tps.FrameData:create(), 'tps.BaseData')", "true"},
        {"sbind.iskindof(tps.ArmatureDisplayData:create(), 'tps.DisplayData')", "true"},
        {"sbind.iskindof(tps.ArmatureAnimation:new(), 'tp.Ref')", "false"},
    });
}

// A script can hold on to a manager value after the native object is gone. Using it must raise a
// Lua error, and a newly made manager must not compare equal to it.
TEST_F(ArmatureScriptTest, ADestroyedManagerIsRefusedThroughAnOldValue)
{
    ASSERT_EQ(run("old = tps.ArmatureDataManager:getInstance() tps.ArmatureDataManager:destroyInstance()"), "");
    // Any error will do here; its wording is not checked.
    EXPECT_NE(run("old:getArmatureData('stick')"), "");
    EXPECT_EQ(eval("tps.ArmatureDataManager:getInstance() ~= old"), "true");
    // TearDown does not clear this global, so the test does it.
    run("old = nil");
}
