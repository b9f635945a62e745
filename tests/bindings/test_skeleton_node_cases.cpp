// The generated skeleton node classes of the "sp" module as script case tables over
// the skeleton fixture: renderer state, mixing and tracks, and the listener setters,
// which keep the script function they are given.
#include "../luaengine/LuaEngineTestSupport.h"
#include "tests/support/HeadlessScene.h"

#include <vector>

using luaengine_test::LuaEngineTest;

namespace {

// One row of a case table. Both members point at string literals, so a table can be built in place
// and passed on without any ownership to settle.
struct Case
{
    const char* code;
    // The value of show(code); or, after "!", the error text that running code raises.
    const char* expected;
};

// Each case works on the same Lua globals: dir, json and atlas for the fixture files, r for a
// renderer and a for an animation, both made from those files.
class SkeletonNodeScriptTest : public LuaEngineTest
{
protected:
    // Keeps the local Case type in the test bodies while the checking itself is done by the base
    // class.
    void runCases(const std::vector<Case>& cases) { checkExprCases(cases); }

    void SetUp() override
    {
        // The base comes first because the Lua state L used below belongs to it.
        LuaEngineTest::SetUp();
        ASSERT_TRUE(talp::test::attachHeadlessView("bindings_skeleton", 32, 32));
        // Static, so the fixture files are written by the first case that gets here and later
        // cases in the same process reuse the folder.
        static const std::string dir = talp::test::writeFixtures("skeleton");
        // Passed through the Lua API instead of being spliced into script text, so a quote or
        // backslash in the path needs no escaping.
        lua_pushstring(L, dir.c_str());
        lua_setglobal(L, "dir");
        // run answers an empty string on success and the error text otherwise. The two retain
        // calls keep r and a alive between the separate scripts of a case, and TearDown releases
        // them.
        ASSERT_EQ(run("json, atlas = dir .. '/hero.json', dir .. '/hero.atlas'"
                      " r = sp.SkeletonRenderer:createWithFile(json, atlas) r:retain()"
                      " a = sp.SkeletonAnimation:create(json, atlas) a:retain()"),
                  "");
    }

    void TearDown() override
    {
        // This has to run before the base tears the state down. The result is ignored: if SetUp
        // stopped early, r is nil and the script merely ends with an error.
        run("r:release() a:release() r = nil a = nil collectgarbage()");
        LuaEngineTest::TearDown();
    }
};

} // namespace

// Covers creation, plain state and the different error texts of the renderer's functions.
TEST_F(SkeletonNodeScriptTest, RendererFunctions)
{
    // Argument counts leave out the object before the colon, so r:setTimeScale() reports 0. A
    // count message can also stand for a type mismatch: three arguments are accepted when the
    // third is 0.5, yet a table there is reported as 3 against 2. Rows that read a flag before
    // setting it, such as the debug slots, rely on r still having its initial value.
    runCases({
        {"r", "<sp.SkeletonRenderer>"},
        {"sp.SkeletonRenderer:createWithFile(json, atlas, 0.5)", "<sp.SkeletonRenderer>"},
        {"sp.SkeletonRenderer:createWithFile(json, dir .. '/missing_image.atlas')", "nil"},
        {"sp.SkeletonRenderer:createWithFile(json, atlas, {})",
         "!sp.SkeletonRenderer:createWithFile has wrong number of arguments: 3, was expecting 2"},
        {"sp.SkeletonRenderer:createWithFile(json)",
         "!sp.SkeletonRenderer:createWithFile has wrong number of arguments: 1, was expecting 2"},
        // Found through the base link: it makes a renderer, not an animation.
        {"sp.SkeletonAnimation:createWithFile(json, atlas)", "<sp.SkeletonRenderer>"},
        {"{r:setTimeScale(2) == r, r:getTimeScale()}", "{true, 2}"},
        {"r:setTimeScale('fast')", "!invalid arguments in function 'lua_talp_spine_SkeletonRenderer_setTimeScale'"},
        {"r:setSkin('nope')", "false"},
        {"r:setSkin('default')", "true"},
        {"r:setSkin({})", "!invalid arguments in function 'lua_talp_spine_SkeletonRenderer_setSkin'"},
        {"r:getSkeleton() == r", "true"},
        {"{r:getDebugSlotsEnabled(), r:setDebugSlotsEnabled(true) == r, r:getDebugSlotsEnabled()}",
         "{false, true, true}"},
        {"{r:setDebugBonesEnabled(true) == r, r:getDebugBonesEnabled()}", "{true, true}"},
        {"{r:setOpacityModifyRGB(false) == r, r:isOpacityModifyRGB()}", "{true, false}"},
        {"{r:setToSetupPose() == r, r:setBonesToSetupPose() == r, r:setSlotsToSetupPose() == r}", "{true, true, true}"},
        {"r:setTimeScale()", "!sp.SkeletonRenderer:setTimeScale has wrong number of arguments: 0, was expecting 1"},
        {"sp.SkeletonRenderer.getTimeScale(a.setMix)",
         "!sp.SkeletonRenderer.getTimeScale was called with '.' where ':' is meant (object:getTimeScale(...))"},
        // An animation answers the renderer's functions through its base.
        {"{a:setTimeScale(3) == a, a:getTimeScale()}", "{true, 3}"},
    });
}

TEST_F(SkeletonNodeScriptTest, MixingAndTracks)
{
    // A mix naming an unknown animation is still answered with the object, so such a call can be
    // chained. clearTrack takes no argument or one; a second is a count error, while a table in
    // the first place is a type error.
    runCases({
        {"a:setMix('walk', 'jump', 0.2) == a", "true"},
        {"a:setMix('walk', 'nothere', 0.2) == a", "true"},
        {"a:setMix('walk', 'jump')", "!sp.SkeletonAnimation:setMix has wrong number of arguments: 2, was expecting 3"},
        {"a:setMix({}, 'jump', 1)", "!invalid arguments in function 'lua_talp_spine_SkeletonAnimation_setMix'"},
        {"a:clearTracks() == a", "true"},
        {"a:clearTrack() == a", "true"},
        {"a:clearTrack(1) == a", "true"},
        {"a:clearTrack(1, 2)", "!sp.SkeletonAnimation:clearTrack has wrong number of arguments: 2, was expecting 0"},
        {"a:clearTrack({})", "!invalid arguments in function 'lua_talp_spine_SkeletonAnimation_clearTrack'"},
    });
    // A cleared track plays nothing: its event at 0.5 s never comes.
    ASSERT_EQ(run("a:setEventListener(recorder())"), "");
    // Updating by 0.6 s goes past the event at 0.5 s, so an uncleared track would have been
    // recorded. Without an argument clearTrack acts on track 0, the one started here.
    ASSERT_EQ(run("a:setAnimation(0, 'walk', false) a:clearTrack() a:update(0.6)"), "");
    // takeCalls also empties the record, so each check sees just the calls made since the one
    // before it.
    EXPECT_EQ(takeCalls(), "");
    // Both tracks play the same animation; had either survived clearTracks, its event would be in
    // the record.
    ASSERT_EQ(run("a:setAnimation(0, 'walk', false) a:setAnimation(1, 'walk', false) a:clearTracks() a:update(0.6)"),
              "");
    EXPECT_EQ(takeCalls(), "");
    // The counterpart: clearing track 0 must leave track 1 running, and the track index in the
    // recorded event shows which one fired.
    ASSERT_EQ(run("a:setAnimation(1, 'walk', false) a:clearTrack(0) a:update(0.6)"), "");
    EXPECT_EQ(takeCalls().find("trackIndex=1") != std::string::npos, true);
}

// Follows one playback from start to end, then replaces and removes the listeners.
TEST_F(SkeletonNodeScriptTest, ListenerSettersKeepTheScriptFunction)
{
    EXPECT_EQ(eval("a:setEventListener(recorder()) == a"), "true");
    // Each listener writes a different field of its event table, so the text found later tells
    // both which listener ran and that the field was filled.
    ASSERT_EQ(run("a:setStartListener(function(e) calls[#calls + 1] = 'start ' .. e.animation end)"
                  " a:setCompleteListener(function(e) calls[#calls + 1] = 'complete ' .. e.trackIndex end)"
                  " a:setEndListener(function(e) calls[#calls + 1] = 'end ' .. e.type end)"),
              "");
    // 0.6 s covers the start and the step event at 0.5 s.
    ASSERT_EQ(run("a:setAnimation(0, 'walk', false) a:update(0.6)"), "");
    std::string got = takeCalls();
    EXPECT_NE(got.find("start walk"), std::string::npos) << got;
    EXPECT_NE(got.find("eventData={floatValue=0.5, intValue=7, name=\"step\", stringValue=\"left\"}"),
              std::string::npos)
        << got;
    // This brings the total to 1.2 s, by which time the animation must have completed; the 0 in
    // the expected text is the track index.
    ASSERT_EQ(run("a:update(0.6)"), "");
    EXPECT_NE(takeCalls().find("complete 0"), std::string::npos);
    // Clearing ends the track's entry, so the end listener runs now. Its prefix and the event type
    // give the doubled "end end".
    ASSERT_EQ(run("a:clearTracks()"), "");
    EXPECT_NE(takeCalls().find("end end"), std::string::npos);

    // A listener set here takes the place of one registerSpineEventHandler made, and nil removes it.
    ASSERT_EQ(run("a:setStartListener(nil) a:setCompleteListener(nil) a:setEndListener(nil)"
                  " a:registerSpineEventHandler(function() calls[#calls + 1] = 'old' end, 3)"
                  " a:setEventListener(function() calls[#calls + 1] = 'new' end)"
                  " a:setAnimation(0, 'walk', false) a:update(0.6)"),
              "");
    // An exact match is possible because the other three listeners were set to nil first; a
    // surviving old handler would add its own text.
    EXPECT_EQ(takeCalls(), "new");
    // The same playback that just produced "new" must now produce nothing.
    ASSERT_EQ(run("a:setEventListener(nil) a:setAnimation(0, 'walk', false) a:update(0.6)"), "");
    EXPECT_EQ(takeCalls(), "");

    // The last row passes a renderer as the object: it is a base of the animation class, not a
    // kind of it, so the check of the object itself fails before the arguments matter.
    runCases({
        {"a:setEventListener(5)", "!invalid arguments in function 'lua_talp_spine_SkeletonAnimation_setEventListener'"},
        {"a:setStartListener()",
         "!sp.SkeletonAnimation:setStartListener has wrong number of arguments: 0, was expecting 1"},
        {"a:setCompleteListener(print, print)",
         "!sp.SkeletonAnimation:setCompleteListener has wrong number of arguments: 2, was expecting 1"},
        // Track entries have no script form: with two values these always fail.
        {"a:setTrackEndListener(1, print)",
         "!invalid arguments in function 'lua_talp_spine_SkeletonAnimation_setTrackEndListener'"},
        {"a:setTrackEventListener(print)",
         "!sp.SkeletonAnimation:setTrackEventListener has wrong number of arguments: 1, was expecting 2"},
        {"a:setTrackStartListener(1, 2)",
         "!invalid arguments in function 'lua_talp_spine_SkeletonAnimation_setTrackStartListener'"},
        {"a:setTrackCompleteListener(1, 2, 3)",
         "!sp.SkeletonAnimation:setTrackCompleteListener has wrong number of arguments: 3, was expecting 2"},
        {"sp.SkeletonAnimation.setEventListener(r, print)",
         "!invalid 'cobj' in function 'lua_talp_spine_SkeletonAnimation_setEventListener'"},
    });
}
