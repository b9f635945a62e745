// What scripts see of actions, frames and animations, eases, grid and tile effects,
// spline and tween actions, transitions and the hand-written action creators: tables
// of script text and the value (through show) or error it gives, on the headless
// surface with a running scene. Each frame is 0.2 s.
#include "../luaengine/LuaEngineTestSupport.h"
#include "FreshDirector.h"
#include "tests/support/HeadlessScene.h"

#include "talp/actions/TransitionPageTurn.h"
#include "talp/actions/TweenFunction.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scene.h"
#include "tests/support/MemoryBound.h"

#include <cmath>
#include <functional>

using luaengine_test::LuaEngineTest;
using namespace talp;

namespace {

// The frame clock in microseconds, read by the director through the address given in SetUp. It is
// private to this file through the unnamed namespace, and frames is what moves it on.
long long g_now = 0;

// One row of a table: the script runs as a chunk, and its outcome is compared as text, so values,
// nil and errors are all checked in one way.
struct Case
{
    const char* code;     // a function body; its first result is shown
    const char* expected; // show() of the result, or "error: <text>"
};

// Adds three things to the Lua fixture: a director on a controlled clock, a running scene, and
// script helpers. Work that needs the real frame loop puts nodes in the scene through onStage,
// while most table rows step an action by hand on a loose node.
class ActionCasesTest : public LuaEngineTest
{
protected:
    // The order matters: the base class makes the Lua state, the director must exist before a
    // script asks for it, and the scene must be running before frames are counted.
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        director = bindings_test::freshDirector("bindings_actions", 64, 48, &g_now);
        ASSERT_NE(director, nullptr) << "no headless GL surface";
        // note formats numbers with %g and other values with show, so a string is logged with its
        // quotes. It loops up to select('#', ...) rather than the length of a table, so that nil
        // arguments are logged too. onStage returns a node already in the running scene, whose
        // actions the main loop therefore steps. The scene is retained here and released in
        // TearDown.
        ASSERT_EQ(run("d = tp.Director:getInstance() log = {}"
                      " function note(...) local t = {} for i = 1, select('#', ...) do"
                      " local v = select(i, ...) t[#t + 1] = type(v) == 'number' and string.format('%g', v) or show(v)"
                      " end log[#log + 1] = table.concat(t, ' ') end"
                      " scene = tp.Scene:create() scene:retain() d:runWithScene(scene)"
                      " function onStage() local n = tp.Node:create() scene:addChild(n) return n end"),
                  "");
        // Lets the scene change settle before the test body, so the frames counted in a test start
        // with the scene already running.
        frames(2);
    }

    // Removing the children first takes the nodes, with any action still on them, out of the scene
    // while the Lua functions they may call still exist. The release matches the retain in SetUp,
    // and the base class goes last because run needs its state.
    void TearDown() override
    {
        run("scene:removeAllChildren() scene:release()");
        Director::setFrameClock(nullptr);
        LuaEngineTest::TearDown();
    }

    // Moves the clock first and then runs the loop, so n passes cover n times 0.2 s: frames(5) is
    // one second. Actions, scene changes and callbacks happen only inside these passes.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            g_now += 200000;
            director->mainLoop();
        }
    }

    // Returns what note has gathered since the last call, with entries joined by ' | ', and
    // empties the log, so each check sees only the events of the frames just run. An empty string
    // means that nothing was logged.
    std::string takeLog()
    {
        std::string out = text("table.concat(log, ' | ')");
        run("log = {}");
        return out;
    }

    // Gives the braced lists in the tests a concrete type; the shared helper cannot name this
    // file's own Case and so cannot take such a list directly.
    void check(const std::vector<Case>& cases) { checkCases(cases); }

    // Reads a Lua expression as a number for comparisons with a tolerance. strtod gives 0 for text
    // that is no number, so an expression that fails looks like 0 and not like an error.
    double number(const std::string& expr)
    {
        std::string t = text(expr);
        return std::strtod(t.c_str(), nullptr);
    }

    // Set in SetUp and borrowed from there on; frames runs its main loop.
    Director* director = nullptr;
};

} // namespace

// Covers what actions share through their base class, the wrappers Speed and Follow, and a manager
// created by a script.
TEST_F(ActionCasesTest, ActionBaseAndManager)
{
    // Calling a method with a dot and no object gives a count of -1, because the count leaves out
    // the object itself. A rectangle of zero size sets no boundary for Follow. In the manager row,
    // a runs and b is added paused, so the first pause returns just a and the second returns
    // nothing. In the last row update(0) takes the first step without using time; then 0.5 s of a
    // 1 s move by 10 gives x = 5. The tag -1 finds the action there because none was set.
    check({
        {"tp.MoveBy:create(1, {x = 1}):setTag(1, 2)",
         "error: tp.Action:setTag has wrong number of arguments: 2, was expecting 1"},
        {"tp.Action.stop()", "error: tp.Action:stop has wrong number of arguments: -1, was expecting 0"},
        {"return tp.MoveBy:create(1, {x = 1}):setTag(3):setDuration(2):getDuration()", "2"},
        {"return tp.MoveBy:create(1, {x = 1}):setTag(3):getTag()", "3"},
        {"return {tp.MoveBy:create(1, {x = 1}):clone(), tp.MoveBy:create(1, {x = 1}):reverse()}",
         "{<tp.MoveBy>, <tp.MoveBy>}"},
        {"tp.MoveBy:create(1, {x = 1}):setTarget(nil)",
         "error: invalid arguments in function 'lua_talp_Action_setTarget'"},
        {"tp.MoveBy:create(1, {x = 1}):startWithTarget(nil)",
         "error: invalid arguments in function 'lua_talp_Action_startWithTarget'"},
        {"return tp.MoveBy:create(1, {x = 1}):setDuration(0):getDuration()", "0"},
        {"local a = tp.DelayTime:create(1) a:setAmplitudeRate(5) return a:getAmplitudeRate()", "0"},
        {"local n = tp.Node:create() local a = tp.MoveBy:create(1, {x = 1}) a:setTarget(n) return a:getTarget() == n",
         "true"},
        {"return tp.MoveBy:create(1, {x = 1}):getOriginalTarget()", "nil"},
        {"local s = tp.Speed:create(tp.MoveBy:create(1, {x = 1}), 2) return {s, s:getSpeed(), s:getInnerAction()}",
         "{<tp.Speed>, 2, <tp.MoveBy>}"},
        {"tp.Speed:create(tp.MoveBy:create(1, {x = 1}))",
         "error: tp.Speed:create has wrong number of arguments: 1, was expecting 2"},
        {"return tp.Follow:create(tp.Node:create()):isBoundarySet()", "false"},
        {"return tp.Follow:create(tp.Node:create(), {x = 0, y = 0, width = 0, height = 0}):isBoundarySet()", "false"},
        {"return tp.Follow:create(tp.Node:create(), {x = 0, y = 0, width = 100, height = 100}):isBoundarySet()",
         "true"},
        {"tp.Follow:create()", "error: tp.Follow:create has wrong number of arguments: 0, was expecting 1"},
        {"tp.Follow:create(tp.Node:create(), 5)", "error: invalid arguments in function 'lua_talp_Follow_create'"},
        {"return tp.ActionManager:new():getNumberOfRunningActionsInTarget(tp.Node:create())", "0"},
        {"tp.ActionManager:new(1)",
         "error: tp.ActionManager:ActionManager has wrong number of arguments: 1, was expecting 0"},
        {"tp.ActionManager:new():addAction(tp.MoveBy:create(1, {x = 1}), tp.Node:create())",
         "error: tp.ActionManager:addAction has wrong number of arguments: 2, was expecting 3"},
        // Already paused targets are neither paused again nor returned.
        {"local m, a, b = tp.ActionManager:new(), tp.Node:create(), tp.Node:create()"
         " m:addAction(tp.MoveBy:create(1, {x = 1}), a, false) m:addAction(tp.MoveBy:create(1, {x = 1}), b, true)"
         " local first = m:pauseAllRunningActions() return {first[1] == a, #first, #m:pauseAllRunningActions()}",
         "{true, 1, 0}"},
        // A script-made manager only moves its targets when the script steps it.
        {"local m, n = tp.ActionManager:new(), tp.Node:create() m:addAction(tp.MoveBy:create(1, {x = 10}), n, false)"
         " m:update(0) m:update(0.5) return {n:getPositionX(), m:getActionByTag(-1, n)}",
         "{5, <tp.MoveBy>}"},
    });
}

// A spawn of one move twice, forty deep, would step the move a trillion times a frame and its
// clone would hold as many: it is neither run, cloned nor reversed, and the game goes on; ten
// deep it runs.
TEST_F(ActionCasesTest, ATreeHoldingOneActionTwiceFortyDeepIsRefused)
{
    // Bounded: a count that missed the doubling would let a clone of 2^41 moves take the machine.
    talp::test::MemoryBound bound("trees forty deep", size_t(1024) << 20);
    // Each round makes one new Spawn holding the previous action in both slots, so forty objects
    // stand for 2^40 moves when the tree is walked. Refusal is silent to the script: clone and
    // reverse give nil and runAction leaves the count at 0. Ten rounds make 2^10 = 1024 moves,
    // which is accepted and runs, so the limit lies somewhere between the two.
    check({
        {"local a = tp.MoveBy:create(1, {x = 1}) for i = 1, 40 do a = tp.Spawn:create(a, a) end"
         " local n = onStage() n:runAction(a)"
         " return {a:clone() == nil, a:reverse() == nil, n:getNumberOfRunningActions()}",
         "{true, true, 0}"},
        {"local a = tp.MoveBy:create(1, {x = 1}) for i = 1, 10 do a = tp.Spawn:create(a, a) end"
         " local n = onStage() n:runAction(a) return {a:clone() ~= nil, n:getNumberOfRunningActions()}",
         "{true, 1}"},
    });
    // Steps the accepted tree in the real loop while the memory bound is still in force.
    frames(3);
    // A plain expression shows that the Lua state still answers after the refused and the accepted
    // trees.
    EXPECT_EQ(text("1 + 1"), "2");
}

// Separates the counts an animation keeps: the number of frames, the total delay units, the delay
// per unit and the loops. Duration follows from the units and not from the number of frames.
TEST_F(ActionCasesTest, SpriteFramesAndAnimations)
{
    // No image is needed: 'none.png' does not have to load for the frame's rectangle and sizes to
    // work. setOriginalSize changes the size in points and leaves the one in pixels. Entries that
    // are no sprite frames are skipped, so {f, 'skipped', f} gives two frames and two units. In
    // the setFrames row one added frame counts 1 unit, and the two frames of 4 units set
    // afterwards do not alter that, so the duration is 1 * 0.5 = 0.5.
    check({
        {"local a = tp.Animation:create() return {#a:getFrames(), a:getLoops(), a:getDelayPerUnit(), a:getDuration()}",
         "{0, 1, 0, 0}"},
        {"local f = tp.SpriteFrame:create('none.png', {x = 1, y = 2, width = 3, height = 4}) return {f:getRect(), "
         "f:getRectInPixels()}",
         "{{height=4, width=3, x=1, y=2}, {height=4, width=3, x=1, y=2}}"},
        {"local f = tp.SpriteFrame:create('none.png', {x = 0, y = 0, width = 3, height = 4})"
         " f:setOriginalSize({width = 9, height = 9}) return {f:getOriginalSize(), f:getOriginalSizeInPixels()}",
         "{{height=9, width=9}, {height=4, width=3}}"},
        {"local f = tp.SpriteFrame:create('none.png', {x = 0, y = 0, width = 3, height = 4}) return "
         "f:setRotated(true):isRotated()",
         "true"},
        {"tp.SpriteFrame:create('a', {}, true, {})",
         "error: tp.SpriteFrame:create has wrong number of arguments: 4, was expecting 2"},
        {"tp.SpriteFrame:create({}, {})",
         "error: tp.SpriteFrame:create has wrong number of arguments: 2, was expecting 2"},
        {"local f = tp.SpriteFrame:create('none.png', {x = 0, y = 0, width = 3, height = 4})"
         " local a = tp.Animation:createWithSpriteFrames({f, 'skipped', f})"
         " return {#a:getFrames(), a:getDelayPerUnit(), a:getLoops(), a:getTotalDelayUnits()}",
         "{2, 0, 1, 2}"},
        {"tp.Animation:createWithSpriteFrames({}, 'x')",
         "error: invalid arguments in function 'lua_talp_Animation_createWithSpriteFrames'"},
        {"local f = tp.SpriteFrame:create('none.png', {x = 0, y = 0, width = 3, height = 4})"
         " local af = tp.AnimationFrame:create(f, 2, {tag = 'x'})"
         " local a, b = tp.Animation:create({af}, 0.1), tp.Animation:create({af}, 0.1, 0)"
         " return {a:getLoops(), b:getLoops(), a:getTotalDelayUnits(), af:getUserInfo()}",
         "{1, 0, 2, {tag=\"x\"}}"},
        {"tp.Animation:create({}, 'x')",
         "error: tp.Animation:create has wrong number of arguments: 2, was expecting 0"},
        {"tp.AnimationFrame:create()",
         "error: tp.AnimationFrame:create has wrong number of arguments: 0, was expecting 3"},
        // setFrames keeps the total delay units; the add methods change them.
        {"local f = tp.SpriteFrame:create('none.png', {x = 0, y = 0, width = 3, height = 4})"
         " local a = tp.Animation:create() a:setDelayPerUnit(0.5) a:addSpriteFrame(f)"
         " a:setFrames({tp.AnimationFrame:create(f, 4, {}), tp.AnimationFrame:create(f, 4, {})})"
         " return {a:getTotalDelayUnits(), a:getDuration(), #a:getFrames(), a:getFrames()[1]:getUserInfo()}",
         "{1, 0.5, 2, {}}"},
        // A file that cannot be loaded adds nothing.
        {"local a = tp.Animation:create() a:addSpriteFrameWithFile('missing.png') return #a:getFrames()", "0"},
    });
}

// Runs each action by hand: startWithTarget records the node's starting state, and update(1) jumps
// straight to the end. No manager or clock is involved, so the results are exact.
TEST_F(ActionCasesTest, IntervalAndCameraActions)
{
    // Colours and opacity are held in a byte and wrap: 300 becomes 300 - 256 = 44, and 256 becomes
    // 0. ScaleTo with one factor scales all three axes, while with two the z scale ends at 1.
    // Fields missing from a point table read as 0, so {x = 1} is (1, 0, 0). Setting the inner
    // action that a Repeat already holds must leave its reference count unchanged; releasing the
    // old one without an equal retain would lose a reference.
    check({
        {"local n = tp.Node:create() local a = tp.RotateTo:create(1, 90) a:startWithTarget(n) a:update(1)"
         " return {n:getRotationSkewX(), n:getRotationSkewY()}",
         "{90, 90}"},
        {"local n = tp.Node:create() local a = tp.RotateTo:create(1, 30, 60) a:startWithTarget(n) a:update(1)"
         " return {n:getRotationSkewX(), n:getRotationSkewY()}",
         "{30, 60}"},
        {"local n = tp.Node:create() local a = tp.RotateTo:create(1, {x = 0, y = 0, z = 90}) a:startWithTarget(n) "
         "a:update(1)"
         " return n:getRotation3D()",
         "{x=0, y=0, z=90}"},
        {"local n = tp.Node:create() local a = tp.ScaleTo:create(1, 2) a:startWithTarget(n) a:update(1)"
         " return {n:getScaleX(), n:getScaleY(), n:getScaleZ()}",
         "{2, 2, 2}"},
        {"local n = tp.Node:create() local a = tp.ScaleTo:create(1, 2, 3) a:startWithTarget(n) a:update(1)"
         " return {n:getScaleX(), n:getScaleY(), n:getScaleZ()}",
         "{2, 3, 1}"},
        {"tp.ScaleTo:create(1)", "error: tp.ScaleTo:create has wrong number of arguments: 1, was expecting 4"},
        {"tp.RotateBy:create(1, 'x')", "error: tp.RotateBy:create has wrong number of arguments: 2, was expecting 2"},
        {"local n = tp.Node:create() local a = tp.TintTo:create(1, 300, 0, 0) a:startWithTarget(n) a:update(1)"
         " return n:getColor().r",
         "44"},
        {"local n = tp.Node:create() local a = tp.FadeTo:create(1, 256) a:startWithTarget(n) a:update(1)"
         " return n:getOpacity()",
         "0"},
        {"tp.JumpBy:create(1, {x = 1}, 2)",
         "error: tp.JumpBy:create has wrong number of arguments: 3, was expecting 4"},
        {"tp.JumpBy:create(1, 5, 2, 1)", "error: invalid arguments in function 'lua_talp_JumpBy_create'"},
        {"tp.ActionCamera:new():setEye(1, 2)",
         "error: tp.ActionCamera:setEye has wrong number of arguments: 2, was expecting 1"},
        {"return tp.ActionCamera:new():setEye({x = 1}):getEye()", "{x=1, y=0, z=0}"},
        {"local c = tp.ActionCamera:new() return {c:getCenter(), c:getUp(), c:getEye().z}",
         "{{x=0, y=0, z=0}, {x=0, y=1, z=0}, 1.19209e-07}"},
        {"return tp.ActionCamera:new():setEye(1, 2, 3):getEye()", "{x=1, y=2, z=3}"},
        {"tp.ActionCamera:new(1)",
         "error: tp.ActionCamera:ActionCamera has wrong number of arguments: 1, was expecting 0"},
        {"return tp.OrbitCamera:create(1, 1, 0, 0, 90, 0, 0)", "<tp.OrbitCamera>"},
        {"local a = tp.MoveBy:create(1, {x = 1}) local r = tp.Repeat:create(a, 2)"
         " local before = a:getReferenceCount() r:setInnerAction(a) return {before == a:getReferenceCount(), "
         "r:getInnerAction() == a}",
         "{true, true}"},
        {"return tp.RepeatForever:create(tp.MoveBy:create(1, {x = 1})):getInnerAction()", "<tp.MoveBy>"},
        {"local n = tp.Node:create() local t = tp.TargetedAction:create(n, tp.Hide:create()) return "
         "t:getForcedTarget() == n",
         "true"},
        {"tp.TargetedAction:create(nil, tp.Hide:create())",
         "error: invalid arguments in function 'lua_talp_TargetedAction_create'"},
        {"local an = tp.Animation:create() return tp.Animate:create(an):getAnimation() == an", "true"},
    });
}

// Checks that setReverseAction makes a weak link: the fade it points to may die first, and reverse
// must cope with that.
TEST_F(ActionCasesTest, FadeReverseLinkOutlivesNothing)
{
    // The linked fade is not kept alive by the link; once it is gone the reverse falls
    // back to its own opacity instead of reading a freed action.
    ASSERT_EQ(run("fin = tp.FadeIn:create(1) fin:retain() fin:setReverseAction(tp.FadeTo:create(1, 10))"), "");
    // The FadeTo was created inline and nobody retained it, so draining the pool takes away the
    // reference that kept it alive. The fade-in survives because the script retained it.
    drainPool();
    frames(1);
    // With the link gone, reverse builds an ordinary FadeOut. A live link would have led to the
    // FadeTo instead.
    EXPECT_EQ(eval("fin:reverse()"), "<tp.FadeOut>");
    EXPECT_EQ(run("fin:release()"), "");
}

// A script's own stop, step, update and start of an action a manager runs (its own or one a
// container inside it holds) would clear or move its target under the manager's next step;
// step and update of an action that never ran have no node to work on. Each is refused with a
// line and the frames go on.
TEST_F(ActionCasesTest, AScriptsOwnDriveOfAnActionAManagerRunsOrWithoutANodeIsRefused)
{
    // The three actions cover the ways of being managed: r and seq were given to the manager
    // directly, and inner is held by r. The sequence lasts 1 + 1 = 2 s, longer than the four
    // frames (0.8 s) run before the count is checked. The retain on inner keeps it usable after r
    // has gone and is undone at the end of the test.
    ASSERT_EQ(run("n = onStage() inner = tp.ScaleTo:create(1, 2) inner:retain()"
                  " r = tp.RepeatForever:create(inner) n:runAction(r)"
                  " seq = tp.Sequence:create(tp.DelayTime:create(1), tp.MoveBy:create(1, {x = 1, y = 1}))"
                  " n:runAction(seq)"),
              "");
    // One frame lets the manager take its first step, so that the actions are really under way
    // when the script interferes.
    frames(1);
    // Refusals are printed lines and not Lua errors, so standard output is the place to look for
    // them.
    testing::internal::CaptureStdout();
    // The first seven calls touch actions that the manager runs. The last two drive containers
    // that were never started, so there is no node to work on. One line is expected for each call,
    // nine in all.
    const char* calls[] = {
        "r:stop()",
        "inner:stop()",
        "seq:stop()",
        "r:step(0.1)",
        "inner:update(0.5)",
        "r:startWithTarget(tp.Node:create())",
        "inner:setTarget(tp.Node:create())",
        "tp.Repeat:create(tp.BezierBy:create(1, {{x = 0, y = 0}, {x = 1, y = 1}, {x = 2, y = 2}}), 2):update(0.5)",
        "tp.RepeatForever:create(tp.ScaleTo:create(1, 2)):step(0.1)",
    };
    // An empty result means that the call came back without a Lua error: a refused call must not
    // break the script that made it.
    for (const char* call : calls)
        EXPECT_EQ(run(call), "") << call;
    // Steps the managed actions after the refused calls; a target cleared or swapped by one of
    // them would do its harm here.
    frames(3);
    const std::string out = testing::internal::GetCapturedStdout();
    // Pairs a message with the exact number of times it must appear, so both a missing and a
    // repeated line make the test fail.
    struct Said
    {
        const char* line;
        int times;
    };
    // The stop line is expected three times, for r, inner and seq. With the six other messages at
    // once each, that makes 3 + 6 = 9, the number of calls above.
    const Said said[] = {
        {"tp.Action:stop: the action runs in an action manager", 3},
        {"tp.Action:step: the action runs in an action manager", 1},
        {"tp.Action:update: the action runs in an action manager", 1},
        {"tp.Action:startWithTarget: the action runs in an action manager", 1},
        {"tp.Action:setTarget: the action runs in an action manager", 1},
        {"tp.Action:update: the action has no target", 1},
        {"tp.Action:step: the action has no target", 1},
    };
    for (const Said& s : said) {
        int count = 0;
        // Searches again from one character past the last hit, which counts the matches and ends
        // when find returns npos.
        for (size_t at = out.find(s.line); at != std::string::npos; at = out.find(s.line, at + 1))
            ++count;
        EXPECT_EQ(count, s.times) << s.line << "\n" << out;
    }
    // Both actions still run, and r and inner still point at n, so the refused startWithTarget and
    // setTarget changed nothing.
    EXPECT_EQ(eval("{n:getNumberOfRunningActions(), r:getTarget() == n, inner:getTarget() == n}"), "{2, true, true}");
    // A node the action was started on and that is gone since is no target: started by the
    // script itself, or by a manager that let the action go with its node.
    ASSERT_EQ(run("mine = tp.MoveBy:create(1, {x = 1, y = 1}) mine:retain() mine:startWithTarget(tp.Node:create())"
                  " theirs = tp.ScaleTo:create(1, 2) theirs:retain() local m = onStage() m:runAction(theirs)"
                  " m:removeFromParent()"),
              "");
    // Gives the loop time to drop the temporary node of mine and the node removed from the scene.
    // The two actions themselves live on through their retains.
    frames(2);
    testing::internal::CaptureStdout();
    // Both actions were started once, so their nodes have existed; the calls must notice that
    // those are gone and must not use the old pointers.
    EXPECT_EQ(run("mine:update(0.5) theirs:step(0.1)"), "");
    const std::string gone = testing::internal::GetCapturedStdout();
    // The message is the same as for an action never started: a lost node counts as having no
    // target.
    EXPECT_NE(gone.find("tp.Action:update: the action has no target"), std::string::npos) << gone;
    EXPECT_NE(gone.find("tp.Action:step: the action has no target"), std::string::npos) << gone;
    // The getters must agree with the refusal and give nil, for the original target too, and not
    // hand the script a node that no longer exists.
    EXPECT_EQ(eval("{mine:getTarget() == nil, mine:getOriginalTarget() == nil, theirs:getTarget() == nil}"),
              "{true, true, true}");
    // Matches the two retains made when the actions were created.
    EXPECT_EQ(run("mine:release() theirs:release()"), "");
    // Once the manager lets go of it, the script may drive it itself.
    EXPECT_EQ(eval("(function() n:stopAllActions() local m = tp.Node:create() inner:startWithTarget(m)"
                   " inner:update(1) inner:stop() inner:release() return m:getScaleX() end)()"),
              "2");
}

// Instant actions have no running time, so one update(1) after startWithTarget carries them out.
TEST_F(ActionCasesTest, InstantActions)
{
    // Two of these rows are about ownership. The target callback is retained once: setting n adds
    // one reference, setting it again adds none, and replacing it with m gives that one back,
    // hence {1, 0, true}. RemoveSelf acts on update and not on start, as the child must be gone
    // after update(1). FlipX takes nil where a boolean is wanted but rejects a string, and
    // RemoveSelf rejects a number. execute returns the action, so it can be chained and runs the
    // function on each call.
    check({
        {"local n = onStage() n:runAction(tp.Hide:create()) return true", "true"},
        {"local p = onStage() local c = tp.Node:create() p:addChild(c) tp.RemoveSelf:create():startWithTarget(c)"
         " local a = tp.RemoveSelf:create() a:startWithTarget(c) a:update(1) return c:getParent()",
         "nil"},
        {"tp.RemoveSelf:create(1)", "error: invalid arguments in function 'lua_talp_RemoveSelf_create'"},
        {"tp.RemoveSelf:create(true, true)",
         "error: tp.RemoveSelf:create has wrong number of arguments: 2, was expecting 0"},
        {"return tp.FlipX:create(nil)", "<tp.FlipX>"},
        {"tp.FlipX:create('a')", "error: invalid arguments in function 'lua_talp_FlipX_create'"},
        {"local n = tp.Node:create() local a = tp.Place:create({x = 5}) a:startWithTarget(n) a:update(1)"
         " return n:getPosition3D()",
         "{x=5, y=0, z=0}"},
        {"return tp.CallFunc:create(function() end):getTargetCallback()", "nil"},
        {"local c, n = tp.CallFunc:create(function() end), tp.Node:create() local before = n:getReferenceCount()"
         " c:setTargetCallback(n) local one = n:getReferenceCount() c:setTargetCallback(n)"
         " local m = tp.Node:create() c:setTargetCallback(m)"
         " return {one - before, n:getReferenceCount() - before, c:getTargetCallback() == m}",
         "{1, 0, true}"},
        {"tp.CallFunc:create(function() end):setTargetCallback(nil)",
         "error: invalid arguments in function 'lua_talp_CallFunc_setTargetCallback'"},
        {"local k = 0 local c = tp.CallFunc:create(function() k = k + 1 end) c:execute():execute() return k", "2"},
        {"return tp.Show:create()", "<tp.Show>"},
        {"tp.Place:create()", "error: tp.Place:create has wrong number of arguments: 0, was expecting 1"},
    });
}

// Places the callbacks on the frame grid: a is due at 0 s, b at 0.3 s and c at 0.6 s, while the
// clock moves in steps of 0.2 s.
TEST_F(ActionCasesTest, SequenceRunsItsActionsInOrderOverFrames)
{
    // The last callback also logs whether its argument is the node the sequence runs on, which
    // shows that the target is passed to the function.
    ASSERT_EQ(run("local n = onStage()"
                  " n:runAction(tp.Sequence:create({tp.CallFunc:create(function() note('a') end),"
                  " tp.DelayTime:create(0.3), tp.CallFunc:create(function() note('b') end),"
                  " tp.DelayTime:create(0.3), tp.CallFunc:create(function(t) note('c', t == n) end)}))"),
              "");
    // The first step runs the leading callback at once; b must still be waiting for its delay.
    frames(1);
    EXPECT_EQ(takeLog(), "\"a\"");
    // Two more frames add 0.4 s, which passes the 0.3 s delay, so b fires and c does not.
    frames(2);
    EXPECT_EQ(takeLog(), "\"b\"");
    // By the fifth frame the sequence is past 0.6 s, even if its first step counted no time, so c
    // must have fired.
    frames(2);
    EXPECT_EQ(takeLog(), "\"c\" true");
    // A finished sequence is not stepped again, so none of the callbacks runs a second time.
    frames(2);
    EXPECT_EQ(takeLog(), "");
}

// Covers the hand-written creators, which take their actions either as a list or as separate
// arguments and drop what does not belong.
TEST_F(ActionCasesTest, SpawnAndSequenceCreators)
{
    // Durations reveal which entries were kept. A sequence adds them up: 1 + 2 = 3 with the node
    // between them skipped. The row with a node and a Follow keeps only the first delay and gives
    // 1. A spawn takes the longest, so 1 and 2 give 2, and a nil among the arguments does not cut
    // the rest off. When no usable action is left the result is nil and not an error.
    check({
        {"tp.Sequence:create()", "error: tp.Sequence:create has wrong number of arguments: 0, was expecting 1"},
        {"tp.Spawn:create()", "error: tp.Spawn:create has wrong number of arguments: 0, was expecting 1"},
        {"local s = tp.Sequence:create(tp.MoveBy:create(1, {x = 1})) return {s, s:getDuration()}",
         "{<tp.Sequence>, 1}"},
        {"return tp.Sequence:create({1, 'x', tp.Node:create()})", "nil"},
        {"local s = tp.Spawn:create(tp.MoveBy:create(1, {x = 1}), nil, tp.MoveBy:create(2, {x = 1})) return {s, "
         "s:getDuration()}",
         "{<tp.Spawn>, 2}"},
        // Objects that are no finite-time actions never reach the engine.
        {"local s = tp.Sequence:create({tp.DelayTime:create(1), tp.Node:create(), tp.DelayTime:create(2)})"
         " return s:getDuration()",
         "3"},
        {"local s = tp.Sequence:create(tp.DelayTime:create(1), tp.Node:create(), tp.Follow:create(tp.Node:create()))"
         " return s:getDuration()",
         "1"},
    });
    // The callback is due at 0.4 s, the moment the move ends. It must read 10, the final position,
    // so the move listed first has to be finished before the sequence beside it reaches its
    // callback.
    ASSERT_EQ(run("local n = onStage() n:runAction(tp.Spawn:create({tp.MoveBy:create(0.4, {x = 10}),"
                  " tp.Sequence:create(tp.DelayTime:create(0.4), tp.CallFunc:create(function() note(n:getPositionX()) "
                  "end))}))"),
              "");
    // Five frames make a full second, well past the 0.4 s of the spawn.
    frames(5);
    EXPECT_EQ(takeLog(), "10");
}

// Follows the optional table given to CallFunc: the first run receives it after the target, and
// later runs and clones do not get it.
TEST_F(ActionCasesTest, CallFuncExtraReachesTheFirstRunOnly)
{
    // The original and its clone run in one sequence with a delay between them, so the log shows
    // both calls in order. The retain keeps cf usable after the sequence has ended.
    ASSERT_EQ(run("cf = tp.CallFunc:create(function(...) note(...) end, {7}) cf:retain()"
                  " onStage():runAction(tp.Sequence:create(cf, tp.DelayTime:create(0.3), cf:clone()))"),
              "");
    // Cloning once more while the extra table is still waiting must neither fail nor use it up,
    // since the run below still expects {7}.
    EXPECT_EQ(eval("cf:clone()"), "<tp.CallFunc>");
    // Four frames, 0.8 s, cover the 0.3 s delay and both callbacks.
    frames(4);
    // The clone gets the same function but never the extra table.
    EXPECT_EQ(takeLog(), "<tp.Node> {7} | <tp.Node>");
    // Run by hand after the sequence is over, there is neither a target nor an extra left. The
    // function still gets one argument, nil, and note logs it because it counts arguments with
    // select.
    EXPECT_EQ(run("cf:execute() cf:execute()"), "");
    EXPECT_EQ(takeLog(), "nil | nil");
    // Undoes the retain made when cf was created.
    run("cf:release()");

    // An extra that is not a table is left out, so the function sees one argument and not two. A
    // first argument that is no function still gives an action, and executing it does nothing that
    // raises an error.
    check({
        {"local got = {} local c = tp.CallFunc:create(function(...) got[#got + 1] = select('#', ...) end, 5)"
         " c:execute() return got",
         "{1}"},
        {"local c = tp.CallFunc:create(42) c:execute() return c", "<tp.CallFunc>"},
        {"tp.CallFunc:create()", "error: tp.CallFunc:create has wrong number of arguments: 0, was expecting 1"},
        {"tp.CallFunc:create(print, 1, 2)",
         "error: tp.CallFunc:create has wrong number of arguments: 3, was expecting 1"},
    });
}

// The extra table is held for a run that may never come, so destroying the action has to give it
// up as well.
TEST_F(ActionCasesTest, CallFuncThatNeverRunsLetsGoOfItsExtra)
{
    // The weak table sees the extra without keeping it alive. The do block ends the local's life,
    // which leaves the CallFunc as the one remaining owner.
    ASSERT_EQ(run("weak = setmetatable({}, {__mode = 'v'})"
                  " do local extra = {} weak[1] = extra tp.CallFunc:create(function() end, extra) end"),
              "");
    // Drops the pool's reference to the action, which was never run, retained or stored in a
    // variable.
    drainPool();
    frames(1);
    // Two collections are needed because the first finalizes userdata, and what that lets go of
    // can be freed only by the next. A nil means that nothing holds the table any more.
    EXPECT_EQ(eval("(function() collectgarbage() collectgarbage() return weak[1] end)()"), "nil");
}

// Checks how point lists are read and where the resulting curves pass, with the node starting at
// the origin.
TEST_F(ActionCasesTest, SplineAndBezierCreators)
{
    // A Bezier needs three points: two give nil, and a fourth is ignored, so the end is (10, 0)
    // and not (99, 99). Half way, x is 3/8 * 0 + 3/8 * 10 + 1/8 * 10 = 5 and y is 3/8 * 10 + 3/8 *
    // 10 + 1/8 * 0 = 7.5. Splines treat bad lists in two ways: an empty list raises an error,
    // while a list with an entry that is no point gives nil. A single point is enough for a
    // spline.
    check({
        {"return tp.BezierBy:create(1, {{x = 0, y = 0}, {x = 1, y = 1}})", "nil"},
        {"local n = tp.Node:create() local b = tp.BezierTo:create(1, {{x = 0, y = 10}, {x = 10, y = 10}, {x = 10, y = "
         "0}, {x = 99, y = 99}})"
         " b:startWithTarget(n) b:update(1) return {b, n:getPositionX(), n:getPositionY()}",
         "{<tp.BezierTo>, 10, 0}"},
        // Half way the two control points pull alike: 3/8 of each and 1/8 of the end.
        {"local n = tp.Node:create() local b = tp.BezierBy:create(1, {{x = 0, y = 10}, {x = 10, y = 10}, {x = 10, y = "
         "0}})"
         " b:startWithTarget(n) b:update(0.5) return {n:getPositionX(), n:getPositionY()}",
         "{5, 7.5}"},
        {"tp.BezierBy:create(1)", "error: tp.BezierBy:create has wrong number of arguments: 1, was expecting 2"},
        {"tp.CardinalSplineTo:create(1, {}, 0.5)",
         "error: tp.CardinalSplineTo:create: the point list is empty; give at least one {x, y} point"},
        {"tp.CatmullRomBy:create(1, {})",
         "error: tp.CatmullRomBy:create: the point list is empty; give at least one {x, y} point"},
        {"tp.CatmullRomTo:create(1, {})",
         "error: tp.CatmullRomTo:create: the point list is empty; give at least one {x, y} point"},
        {"return tp.CardinalSplineBy:create(1, {{x = 0, y = 0}, 5}, 0.5)", "nil"},
        {"return tp.CatmullRomTo:create('x', {{x = 0, y = 0}})", "nil"},
        {"local n = tp.Node:create() local s = tp.CardinalSplineTo:create(1, {{x = 0, y = 0}, {x = 4, y = 8}}, 0.5)"
         " s:startWithTarget(n) s:update(1) return {s, n:getPositionX(), n:getPositionY(), #s:getPoints()}",
         "{<tp.CardinalSplineTo>, 4, 8, 2}"},
        {"return {tp.CatmullRomTo:create(1, {{x = 1, y = 1}}), tp.CatmullRomBy:create(1, {{x = 1, y = 1}}),"
         " tp.CardinalSplineBy:create(1, {{x = 1, y = 1}}, 0)}",
         "{<tp.CatmullRomTo>, <tp.CatmullRomBy>, <tp.CardinalSplineBy>}"},
    });
}

// Ties each scripted ease class to the engine's curve function, so that a class bound to the wrong
// curve or given a wrong default shows up as a wrong position.
TEST_F(ActionCasesTest, EasesFollowTheirTweenCurves)
{
    // Pairs the script that builds an ease around the global m with the curve it has to follow.
    struct Ease
    {
        const char* create;
        // std::function holds both plain curve functions and lambdas that fix an extra parameter,
        // such as a rate or a period.
        std::function<float(float)> curve;
    };
    // Rows without a parameter in the script show the default the ease must use: EaseElasticIn and
    // EaseElasticInOut are compared with a period of 0.3, and EaseElasticOut with the 0.45 it is
    // given. The Bezier row works because setBezierParamer returns the ease itself, which then
    // lands in e.
    const std::vector<Ease> eases = {
        {"tp.EaseIn:create(m, 3)", [](float t) { return curveRateIn(t, 3); }},
        {"tp.EaseOut:create(m, 2)", [](float t) { return curveRateOut(t, 2); }},
        {"tp.EaseInOut:create(m, 2)", [](float t) { return curveRateInOut(t, 2); }},
        {"tp.EaseExponentialIn:create(m)", curveExpoIn},
        {"tp.EaseExponentialOut:create(m)", curveExpoOut},
        {"tp.EaseExponentialInOut:create(m)", curveExpoInOut},
        {"tp.EaseSineIn:create(m)", curveSineIn},
        {"tp.EaseSineOut:create(m)", curveSineOut},
        {"tp.EaseSineInOut:create(m)", curveSineInOut},
        {"tp.EaseElasticIn:create(m)", [](float t) { return curveElasticIn(t, 0.3f); }},
        {"tp.EaseElasticOut:create(m, 0.45)", [](float t) { return curveElasticOut(t, 0.45f); }},
        {"tp.EaseElasticInOut:create(m)", [](float t) { return curveElasticInOut(t, 0.3f); }},
        {"tp.EaseBounceIn:create(m)", curveBounceIn},
        {"tp.EaseBounceOut:create(m)", curveBounceOut},
        {"tp.EaseBounceInOut:create(m)", curveBounceInOut},
        {"tp.EaseBackIn:create(m)", curveBackIn},
        {"tp.EaseBackOut:create(m)", curveBackOut},
        {"tp.EaseBackInOut:create(m)", curveBackInOut},
        {"tp.EaseQuadraticActionIn:create(m)", curveQuadIn},
        {"tp.EaseQuadraticActionOut:create(m)", curveQuadOut},
        {"tp.EaseQuadraticActionInOut:create(m)", curveQuadInOut},
        {"tp.EaseQuarticActionIn:create(m)", curveQuartIn},
        {"tp.EaseQuarticActionOut:create(m)", curveQuartOut},
        {"tp.EaseQuarticActionInOut:create(m)", curveQuartInOut},
        {"tp.EaseQuinticActionIn:create(m)", curveQuintIn},
        {"tp.EaseQuinticActionOut:create(m)", curveQuintOut},
        {"tp.EaseQuinticActionInOut:create(m)", curveQuintInOut},
        {"tp.EaseCircleActionIn:create(m)", curveCircIn},
        {"tp.EaseCircleActionOut:create(m)", curveCircOut},
        {"tp.EaseCircleActionInOut:create(m)", curveCircInOut},
        {"tp.EaseCubicActionIn:create(m)", curveCubicIn},
        {"tp.EaseCubicActionOut:create(m)", curveCubicOut},
        {"tp.EaseCubicActionInOut:create(m)", curveCubicInOut},
        {"tp.EaseBezierAction:create(m):setBezierParamer(0, 0.2, 0.9, 1)",
         [](float t) { return curveBezier(0, 0.2f, 0.9f, 1, t); }},
    };
    for (const auto& e : eases) {
        // Names the ease in each failure message, since the checks below are the same lines for
        // every row.
        SCOPED_TRACE(e.create);
        // Node, move and ease are made anew for each row, so the node starts at x = 0. The move of
        // 1000 units turns the curve into a position: a curve value of 0.25 puts the node at 250.
        ASSERT_EQ(run(std::string("n = tp.Node:create() m = tp.MoveBy:create(1, {x = 1000, y = 0}) e = ") + e.create +
                      " e:startWithTarget(n)"),
                  "");
        // The ends 0 and 1 are left out because many curves meet there; the points between tell
        // them apart, two of them inside the halves of the in-out forms.
        for (float t : {0.1f, 0.35f, 0.5f, 0.8f}) {
            // Positions are not added up from one update to the next: after 0.1, the call with
            // 0.35 must land on the curve's value at 0.35 alone.
            run("e:update(" + std::to_string(t) + ")");
            // The tolerance of 0.01 over 1000 units means that the curve itself has to agree to
            // about 0.00001, which leaves room for float rounding and little else.
            EXPECT_NEAR(number("n:getPositionX()"), 1000.0 * e.curve(t), 0.01) << "t=" << t;
        }
    }
    // The elastic eases accept a call with or without a period, so a nil action is reported there
    // as a wrong count, while EaseSineIn has one form and reports invalid arguments. A node in
    // place of an action is refused as well.
    check({
        {"tp.EaseIn:create(tp.MoveBy:create(1, {x = 1}))",
         "error: tp.EaseIn:create has wrong number of arguments: 1, was expecting 2"},
        {"return tp.EaseElasticIn:create(tp.MoveBy:create(1, {x = 1})):getPeriod()", "0.3"},
        {"return tp.EaseElasticIn:create(tp.MoveBy:create(1, {x = 1}), 0.45):getPeriod()", "0.45"},
        {"tp.EaseElasticOut:create(nil)",
         "error: tp.EaseElasticOut:create has wrong number of arguments: 1, was expecting 2"},
        {"tp.EaseSineIn:create(nil)", "error: invalid arguments in function 'lua_talp_EaseSineIn_create'"},
        {"tp.EaseSineIn:create(tp.Node:create())", "error: invalid arguments in function 'lua_talp_EaseSineIn_create'"},
        {"local e = tp.EaseIn:create(tp.MoveBy:create(1, {x = 1}), 2) return e:setRate(3):getRate()", "3"},
        {"return tp.EaseIn:create(tp.MoveBy:create(1, {x = 1}), 2):getInnerAction()", "<tp.MoveBy>"},
        {"tp.EaseBezierAction:create(tp.MoveBy:create(1, {x = 1})):setBezierParamer(1, 2, 3)",
         "error: tp.EaseBezierAction:setBezierParamer has wrong number of arguments: 3, was expecting 4"},
        {"tp.EaseBezierAction:create(tp.MoveBy:create(1, {x = 1})):setBezierParamer(1, 2, 3, {})",
         "error: invalid arguments in function 'lua_talp_EaseBezierAction_setBezierParamer'"},
    });
}

// These actions are created and asked for their settings but not run on a target, so the rows show
// what holds before an effect starts.
TEST_F(ActionCasesTest, GridAndTileEffects)
{
    // An amplitude rate is 1 until it is set, and setting it to 0.5 leaves getAmplitude at 7, so
    // the two values are kept apart. getGrid makes a new grid on each call, which is why two
    // results differ. The tile methods return the action even when there is no grid yet or the
    // position lies outside it, so chains go on working; getDelta gives a zero size in that state.
    // The seed of TurnOffTiles may be left out, but a value of the wrong type in its place is an
    // error.
    check({
        {"tp.Waves3D:create(1, {width = 4, height = 4}, 2)",
         "error: tp.Waves3D:create has wrong number of arguments: 3, was expecting 4"},
        {"tp.Waves3D:create(1, 4, 2, 5)", "error: invalid arguments in function 'lua_talp_Waves3D_create'"},
        {"local g = {width = 4, height = 4} return {tp.Waves3D:create(1, g, 2, 5):getAmplitudeRate(),"
         " tp.Liquid:create(1, g, 2, 5):getAmplitudeRate(), tp.Waves:create(1, g, 2, 5, true, true):getAmplitudeRate(),"
         " tp.Ripple3D:create(1, g, {x = 0, y = 0}, 5, 2, 5):getAmplitudeRate(),"
         " tp.Twirl:create(1, g, {x = 0, y = 0}, 2, 5):getAmplitudeRate(),"
         " tp.WavesTiles3D:create(1, g, 2, 5):getAmplitudeRate(), tp.JumpTiles3D:create(1, g, 2, "
         "5):getAmplitudeRate()}",
         "{1, 1, 1, 1, 1, 1, 1}"},
        {"return tp.Waves3D:create(1, {width = 4, height = 4}, 2, "
         "5):setAmplitude(7):setAmplitudeRate(0.5):getAmplitude()",
         "7"},
        {"local l = tp.Lens3D:create(1, {width = 4, height = 4}, {x = 1, y = 2}, 5)"
         " return {l:getLensEffect(), l:getPosition(), l:setPosition({x = 3}):getPosition()}",
         "{0.7, {x=1, y=2}, {x=3, y=0}}"},
        {"tp.Lens3D:create(1, {width = 4, height = 4}, {x = 1, y = 2}, 5):setPosition(1)",
         "error: invalid arguments in function 'lua_talp_Lens3D_setPosition'"},
        {"local w = tp.Waves3D:create(1, {width = 4, height = 4}, 2, 5) local a, b = w:getGrid(), w:getGrid()"
         " return {a, a ~= b}",
         "{<tp.Grid3D>, true}"},
        {"return {tp.ShakyTiles3D:create(1, {width = 2, height = 2}, 1, false):getGrid(),"
         " tp.PageTurn3D:create(1, {width = 2, height = 2}):getGrid()}",
         "{<tp.TiledGrid3D>, <tp.Grid3D>}"},
        {"return {tp.StopGrid:create(), tp.ReuseGrid:create(2), tp.FlipY3D:create(1), tp.Shaky3D:create(1, {width = 2, "
         "height = 2}, 1, true)}",
         "{<tp.StopGrid>, <tp.ReuseGrid>, <tp.FlipY3D>, <tp.Shaky3D>}"},
        {"tp.TurnOffTiles:create(1, {width = 2, height = 2}, 7, 1)",
         "error: tp.TurnOffTiles:create has wrong number of arguments: 4, was expecting 2"},
        {"tp.TurnOffTiles:create(1, 2)",
         "error: tp.TurnOffTiles:create has wrong number of arguments: 2, was expecting 2"},
        {"return {tp.TurnOffTiles:create(1, {width = 2, height = 2}), tp.TurnOffTiles:create(1, {width = 2, height = "
         "2}, 7)}",
         "{<tp.TurnOffTiles>, <tp.TurnOffTiles>}"},
        {"return type(tp.FadeOutTRTiles:create(1, {width = 4, height = 4}):testFunc({width = 1, height = 1}, 0.5))",
         "\"number\""},
        // Tile operations on an action that never ran, and outside the grid, change nothing.
        {"local f = tp.FadeOutTRTiles:create(1, {width = 4, height = 4})"
         " return f:turnOffTile({x = 1, y = 1}):turnOnTile({x = 99, y = -3}):transformTile({x = 1, y = 1}, 0.5) == f",
         "true"},
        {"local t = tp.TurnOffTiles:create(1, {width = 2, height = 2}) return t:turnOffTile({x = 5, y = 5}) == t",
         "true"},
        {"return tp.ShuffleTiles:create(1, {width = 2, height = 2}, 3):getDelta({x = 1, y = 1})",
         "{height=0, width=0}"},
        {"tp.ShuffleTiles:create(1, {width = 2, height = 2}, 3):getDelta(1)",
         "error: invalid arguments in function 'lua_talp_ShuffleTiles_getDelta'"},
        {"tp.FadeOutTRTiles:create(1, {width = 2, height = 2}):transformTile({}, {})",
         "error: invalid arguments in function 'lua_talp_FadeOutTRTiles_transformTile'"},
        {"return {tp.SplitRows:create(1, 3), tp.SplitCols:create(1, 3), tp.FadeOutDownTiles:create(1, {width = 2, "
         "height = 2})}",
         "{<tp.SplitRows>, <tp.SplitCols>, <tp.FadeOutDownTiles>}"},
    });
}

// Looks at spline actions in their unfinished states: made with new, then initialised, then
// started on a node.
TEST_F(ActionCasesTest, ProgressTweenAndSplineMembers)
{
    // A spline made with new has no points, so getPoints is nil; initWithDuration then fills it,
    // reading the missing y of {x = 3} as 0. updatePosition needs a target and raises an error
    // without one. On a CardinalSplineBy the position given is an offset from the start: a node at
    // (10, 10) moved by (5, 0) ends at (15, 10).
    check({
        {"return {tp.ProgressTo:create(1, 50), tp.ProgressFromTo:create(2, 100, 0)}",
         "{<tp.ProgressTo>, <tp.ProgressFromTo>}"},
        {"tp.ProgressFromTo:create(2, 100)",
         "error: tp.ProgressFromTo:create has wrong number of arguments: 2, was expecting 3"},
        {"tp.ActionTween:create(1, {}, 0, 1)", "error: invalid arguments in function 'lua_talp_ActionTween_create'"},
        {"return tp.ActionTween:create(1, 'opacity', 0, 1)", "<tp.ActionTween>"},
        {"tp.CardinalSplineTo:new(1)",
         "error: tp.CardinalSplineTo:CardinalSplineTo has wrong number of arguments: 1, was expecting 0"},
        {"return {tp.CardinalSplineTo:new():getPoints(), tp.CardinalSplineBy:new()}", "{nil, <tp.CardinalSplineBy>}"},
        {"local s = tp.CardinalSplineTo:new() return {s:initWithDuration(2, {{x = 1, y = 2}, {x = 3}}, 0.5), "
         "s:getPoints(), s:getDuration()}",
         "{true, {{x=1, y=2}, {x=3, y=0}}, 2}"},
        {"tp.CardinalSplineTo:new():initWithDuration(2, {})",
         "error: tp.CardinalSplineTo:initWithDuration has wrong number of arguments: 2, was expecting 3"},
        {"tp.CatmullRomTo:create(1, {{x = 0, y = 0}}):initWithDuration(1, 5)",
         "error: invalid arguments in function 'lua_talp_CatmullRomTo_initWithDuration'"},
        {"tp.CatmullRomBy:create(1, {{x = 0, y = 0}}):initWithDuration(1, {1})",
         "error: invalid arguments in function 'lua_talp_CatmullRomBy_initWithDuration'"},
        {"tp.CardinalSplineTo:new():updatePosition({x = 1})",
         "error: tp.CardinalSplineTo:updatePosition: the action has no target (start it on a node first)"},
        {"local n = tp.Node:create() local s = tp.CardinalSplineBy:create(1, {{x = 0, y = 0}, {x = 1, y = 1}}, 0)"
         " n:setPosition(10, 10) s:startWithTarget(n) s:updatePosition({x = 5, y = 0}) return {n:getPositionX(), "
         "n:getPositionY()}",
         "{15, 10}"},
        {"tp.CardinalSplineTo.getPoints()",
         "error: tp.CardinalSplineTo:getPoints has wrong number of arguments: -1, was expecting 0"},
    });
}

// Follows a scene change through the frame loop: the transition is itself the running scene until
// its time is up.
TEST_F(ActionCasesTest, TransitionReplacesTheSceneWhenItEnds)
{
    // The next scene is retained because the test still compares and releases it after the
    // transition object is done with it.
    ASSERT_EQ(run("nextScene = tp.Scene:create() nextScene:retain()"
                  " t = tp.TransitionFade:create(0.5, nextScene, {r = 255, g = 0, b = 0}) d:replaceScene(t)"),
              "");
    // One frame makes the transition the running scene, and 0.2 s is too short for its 0.5 s to be
    // over.
    frames(1);
    EXPECT_EQ(eval("d:getRunningScene()"), "<tp.TransitionFade>");
    // Another second covers the rest of the 0.5 s and leaves frames for handing over to the next
    // scene.
    frames(5);
    EXPECT_EQ(eval("d:getRunningScene() == nextScene"), "true");
    // Brings back the fixture's own scene, which TearDown expects to empty and release, and undoes
    // the retain on the other.
    run("d:replaceScene(scene) nextScene:release()");
    // Lets the director make the change while the Lua state and both scenes are still there.
    frames(2);
}

// Covers the arguments the transition classes accept and the helper methods they offer to scripts,
// without running any transition.
TEST_F(ActionCasesTest, TransitionForms)
{
    // Where a class takes an optional third argument, a value of the wrong type there is reported
    // as "3, was expecting 3". TransitionPageTurn and TransitionSceneOriented have no two-argument
    // form. Calling easeActionWithAction through the class table of TransitionEaseScene checks the
    // object first: a TransitionFade does not have that interface and fails on 'cobj', while a
    // TransitionSplitCols passes and fails on its argument instead.
    check({
        {"return tp.TransitionFade:create(1, tp.Scene:create())", "<tp.TransitionFade>"},
        {"tp.TransitionFade:create(1)",
         "error: tp.TransitionFade:create has wrong number of arguments: 1, was expecting 3"},
        {"tp.TransitionFade:create(1, tp.Scene:create(), 5)",
         "error: tp.TransitionFade:create has wrong number of arguments: 3, was expecting 3"},
        {"tp.TransitionFlipX:create(1, tp.Scene:create(), 'up')",
         "error: tp.TransitionFlipX:create has wrong number of arguments: 3, was expecting 3"},
        {"return {tp.TransitionFlipX:create(1, tp.Scene:create(), 1), tp.TransitionZoomFlipAngular:create(1, "
         "tp.Scene:create())}",
         "{<tp.TransitionFlipX>, <tp.TransitionZoomFlipAngular>}"},
        {"tp.TransitionScene:create(1, nil)", "error: invalid arguments in function 'lua_talp_TransitionScene_create'"},
        {"tp.TransitionPageTurn:create(1, tp.Scene:create())",
         "error: tp.TransitionPageTurn:create has wrong number of arguments: 2, was expecting 3"},
        {"tp.TransitionSceneOriented:create(1, tp.Scene:create())",
         "error: tp.TransitionSceneOriented:create has wrong number of arguments: 2, was expecting 3"},
        {"local t = tp.TransitionCrossFade:create(1, tp.Scene:create()) return t:hideOutShowIn() == t", "true"},
        {"return tp.TransitionSlideInR:create(1, tp.Scene:create()):action()", "<tp.MoveBy>"},
        {"return tp.TransitionMoveInL:create(1, tp.Scene:create()):easeActionWithAction(tp.MoveBy:create(1, {x = 1}))",
         "<tp.EaseOut>"},
        {"tp.TransitionMoveInL:create(1, tp.Scene:create()):easeActionWithAction()",
         "error: tp.TransitionMoveInL:easeActionWithAction has wrong number of arguments: 0, was expecting 1"},
        {"return tp.TransitionFadeTR:create(1, tp.Scene:create()):actionWithSize({width = 2, height = 2})",
         "<tp.FadeOutTRTiles>"},
        {"return tp.TransitionFadeUp:create(1, tp.Scene:create()):actionWithSize({width = 2, height = 2})",
         "<tp.FadeOutUpTiles>"},
        {"return {tp.TransitionProgressRadialCW:create(1, tp.Scene:create()), tp.TransitionSplitRows:create(1, "
         "tp.Scene:create())}",
         "{<tp.TransitionProgressRadialCW>, <tp.TransitionSplitRows>}"},
        // The ease interface through its class table: on transitions that have it only.
        {"return tp.TransitionEaseScene.easeActionWithAction(tp.TransitionShrinkGrow:create(1, tp.Scene:create()),"
         " tp.MoveBy:create(1, {x = 1}))",
         "<tp.EaseOut>"},
        {"tp.TransitionEaseScene.easeActionWithAction(tp.TransitionFade:create(1, tp.Scene:create()), "
         "tp.MoveBy:create(1, {x = 1}))",
         "error: invalid 'cobj' in function 'lua_talp_TransitionEaseScene_easeActionWithAction'"},
        {"tp.TransitionEaseScene.easeActionWithAction(tp.TransitionSplitCols:create(1, tp.Scene:create()), 1)",
         "error: invalid arguments in function 'lua_talp_TransitionEaseScene_easeActionWithAction'"},
    });
}

// Checks the reference counts when a page turn is initialised a second time: the old scene must be
// let go of and the new one held once.
TEST_F(ActionCasesTest, PageTurnInitAgainLetsGoOfTheScenesItHeld)
{
    // No frame runs and no pool is drained between here and the end, so the creation reference of
    // each scene stays in the counts throughout.
    ASSERT_EQ(run("a, b = tp.Scene:create(), tp.Scene:create() a:retain() b:retain()"
                  " t = tp.TransitionPageTurn:create(1, a, false) t:retain()"),
              "");
    // The three references come from creating the scene, the script's retain and the transition
    // that holds it.
    EXPECT_EQ(eval("a:getReferenceCount()"), "3");
    // Table entries are evaluated in order, so the counts are read after the new initialisation: a
    // falls from 3 to 2 and b rises from 2 to 3.
    EXPECT_EQ(eval("{t:initWithDuration(1, b, true), a:getReferenceCount(), b:getReferenceCount()}"), "{true, 2, 3}");
    // Initialising with the scene already held must change nothing in total: a second retain
    // without a release would show 4, and a release without a retain would show 2.
    EXPECT_EQ(eval("t:initWithDuration(1, b, true) and b:getReferenceCount()"), "3");
    // Gives back the three retains made at the start of the test.
    run("t:release() a:release() b:release()");
}
