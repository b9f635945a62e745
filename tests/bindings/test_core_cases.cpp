// What scripts see of tp.Node, tp.Scene, tp.Director and tp.Component: tables of
// script text and the value (through show) or error it gives, on the headless surface.
#include "../luaengine/LuaEngineTestSupport.h"
#include "tests/support/HeadlessScene.h"

#include "talp/scene/Director.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Sprite.h"

using luaengine_test::LuaEngineTest;
using namespace talp;

namespace {

// Checks the core scene bindings by running short Lua chunks and comparing the text of their first
// result, or of their error, with what is expected. Such pairs are collected in braces, passed to
// check() and handed on to checkCases(). Tests that need native work between script steps, such as
// draining the pool, running frames or reading pixels, use run() and eval() instead and keep their
// objects in Lua globals. What a script creates without retaining it or adding it to a parent
// lives only until the pool is drained.
struct Case
{
    const char* code;     // a chunk; its first result is shown
    const char* expected; // show() of the result, or "error: <text>"
};

class CoreCasesTest : public LuaEngineTest
{
protected:
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        // The size is part of the expected results: getWinSize() and a LayerColor made without a
        // size both show 64 by 48. If attaching fails, the macro returns from SetUp and the test
        // body is not run.
        ASSERT_TRUE(test::attachHeadlessView("bindings", 64, 48));
        // Sprites are made natively until their class is bound.
        lua_pushcfunction(L, [](lua_State* L) {
            // Each call makes a new sprite and returns it as the one Lua result. The lambda
            // captures nothing, since only then can it serve as a plain C function for Lua; its
            // own L hides the fixture's member.
            pushRefObject(L, "tp.Sprite", Sprite::create());
            return 1;
        });
        lua_setglobal(L, "newSprite");
    }

    void check(const std::vector<Case>& cases) { checkCases(cases); }
};

} // namespace

TEST_F(CoreCasesTest, NodeMethods)
{
    // Integer arguments saturate, but opacity is a byte and wraps, so 256 becomes 0. Where a
    // function has one form, a bad value raises "invalid arguments". Where it has several and none
    // fits, the count message is raised even if the count is right, hence "1, was expecting 1" for
    // setPosition('a'). Self is not counted, so a dot call without arguments reports -1. Nil
    // counts as false for a boolean and as empty text for a name, but is refused as a child.
    check({
        {"return tp.Node:create():setTag(3):getTag()", "3"},
        {"local n = tp.Node:create() n:setName(7) return n:getName()", "\"7\""},
        {"local n = tp.Node:create() n:setTag('12') return n:getTag()", "12"},
        // Integer arguments: zero is a number, fractions truncate, the limits saturate, and
        // what is no number (NaN too) is refused.
        {"local n = tp.Node:create() n:setTag(5) n:setTag(0) return n:getTag()", "0"},
        {"local n = tp.Node:create() n:setTag(5) n:setTag('0') return n:getTag()", "0"},
        {"local n = tp.Node:create() n:setTag(2.9) local a = n:getTag() n:setTag(-2.9) return {a, n:getTag()}",
         "{2, -2}"},
        {"local n = tp.Node:create() n:setTag(1e12) local a = n:getTag() n:setTag(-1e12)"
         " return {a == 2147483647, n:getTag() == -2147483648}",
         "{true, true}"},
        {"tp.Node:create():setTag('zero')", "error: invalid arguments in function 'lua_talp_Node_setTag'"},
        {"tp.Node:create():setTag(0/0)", "error: invalid arguments in function 'lua_talp_Node_setTag'"},
        {"local n = tp.Node:create() n:setVisible(false) n:setVisible(true) return n:isVisible()", "true"},
        {"local n = tp.Node:create() n:setVisible(nil) return n:isVisible()", "false"},
        {"local n = tp.Node:create() n:setName(nil) return n:getName()", "\"\""},
        // addChild: the name form with a text, the tag form with a number.
        {"local p, c = tp.Node:create(), tp.Node:create() p:addChild(c, 2, 'title')"
         " return {c:getName(), c:getLocalZOrder(), c:getTag(), p:getChildByName('title') == c}",
         "{\"title\", 2, -1, true}"},
        {"local p, c = tp.Node:create(), tp.Node:create() p:addChild(c, 2, 7) return {c:getTag(), c:getName()}",
         "{7, \"\"}"},
        {"local p = tp.Node:create() p:addChild(tp.Node:create(), 'x')",
         "error: tp.Node:addChild has wrong number of arguments: 2, was expecting 3"},
        {"tp.Node:create():addChild(nil)", "error: tp.Node:addChild has wrong number of arguments: 1, was expecting 3"},
        {"local n = tp.Node:create() n:setPosition({x = 10}) return n:getPosition3D()", "{x=10, y=0, z=0}"},
        {"local n = tp.Node:create() n:setPosition(3, 4) return {n:getPositionX(), n:getPositionY()}", "{3, 4}"},
        {"tp.Node:create():setPosition('a')",
         "error: tp.Node:setPosition has wrong number of arguments: 1, was expecting 1"},
        {"tp.Node:create():removeChild(nil)", "error: invalid arguments in function 'lua_talp_Node_removeChild'"},
        {"local n = tp.Node:create() n:setOpacity(256) return n:getOpacity()", "0"},
        {"local n = tp.Node:create() n:setOpacity(255) return n:getOpacity()", "255"},
        {"return tp.Node:create():getChildByTag(99)", "nil"},
        {"return tp.Node:create():getChildren()", "{}"},
        {"local p = tp.Node:create() p:addChild(newSprite()) return p:getChildren()", "{<tp.Sprite>}"},
        {"tp.Node.create()", "error: tp.Node:create has wrong number of arguments: -1, was expecting 0"},
        {"tp.Node:create(1)", "error: tp.Node:create has wrong number of arguments: 1, was expecting 0"},
        {"tp.Node:create():visit(1, 2)", "error: tp.Node:visit has wrong number of arguments: 2, was expecting 3"},
        // printChildren and enableDebugdraw give nothing; setters give the node.
        {"return select('#', tp.Node:create():printChildren())", "0"},
        {"return select('#', tp.Node:create():enableDebugdraw())", "0"},
        {"local n = tp.Node:create() return n:setTag(1) == n", "true"},
        {"local n = tp.Node:create() n:setScale(2, 3) return {n:getScaleX(), n:getScaleY()}", "{2, 3}"},
        {"local n = tp.Node:create() n:setColor({r = 10, g = 20, b = 30}) return n:getColor()", "{b=30, g=20, r=10}"},
        {"return tp.Node:create():getContentSize()", "{height=0, width=0}"},
        {"local n = tp.Node:create() return n:getBoundingBox()", "{height=0, width=0, x=0, y=0}"},
        {"return #tp.Node:create():getNodeToParentTransform()", "16"},
        {"return tp.Node:create():getNodeToParentAffineTransform()", "{a=1, b=0, c=-0, d=1, tx=0, ty=0}"},
        {"return tp.Node:create():getDescription()", "\"<Node | Tag = -1\""},
    });
}

// Without an argument each getter gives a new table, which a script may keep; given a table it
// writes the values into that one and gives it back, keeping its other fields.
TEST_F(CoreCasesTest, PointAndSizeGettersFillAGivenTable)
{
    // The first row keeps a table, changes the anchor and reads again, proving that a kept result
    // is not overwritten by later calls. The anchor in points is the size times the anchor: 100 *
    // 0.5 = 50 and 40 * 0.25 = 10. A non-table argument or a second one is refused with a message
    // that still expects 0.
    check({
        {"local n = tp.Node:create() n:setAnchorPoint(0.25, 0.5) local a = n:getAnchorPoint()"
         " n:setAnchorPoint(1, 1) return {a, n:getAnchorPoint(), a ~= n:getAnchorPoint()}",
         "{{x=0.25, y=0.5}, {x=1, y=1}, true}"},
        {"local n = tp.Node:create() n:setAnchorPoint(0.25, 0.5) local t = {x = 9, keep = 1}"
         " local r = n:getAnchorPoint(t) return {r == t, t}",
         "{true, {keep=1, x=0.25, y=0.5}}"},
        {"local n = tp.Node:create() n:setContentSize(100, 40) n:setAnchorPoint(0.5, 0.25) local t = {}"
         " return {n:getAnchorPointInPoints(t) == t, t, n:getAnchorPointInPoints()}",
         "{true, {x=50, y=10}, {x=50, y=10}}"},
        {"local n = tp.Node:create() n:setNormalizedPosition({x = 0.25, y = 0.75}) local t = {}"
         " return {n:getNormalizedPosition(t) == t, t, n:getNormalizedPosition()}",
         "{true, {x=0.25, y=0.75}, {x=0.25, y=0.75}}"},
        {"local n = tp.Node:create() n:setContentSize(10, 20) local t = {width = 1}"
         " return {n:getContentSize(t) == t, t, n:getContentSize()}",
         "{true, {height=20, width=10}, {height=20, width=10}}"},
        // A subclass's own size, through the node's getter.
        {"local s = newSprite() s:setContentSize(3, 4) local t = {} s:getContentSize(t) return t",
         "{height=4, width=3}"},
        {"tp.Node:create():getAnchorPoint(1)",
         "error: tp.Node:getAnchorPoint has wrong number of arguments: 1, was expecting 0"},
        {"tp.Node:create():getContentSize({}, {})",
         "error: tp.Node:getContentSize has wrong number of arguments: 2, was expecting 0"},
    });
}

TEST_F(CoreCasesTest, NodeTreeAndCleanupForms)
{
    // setCameraMask reaches the children unless its second argument is false: with false the child
    // keeps 4, without it the child takes the parent's 8. A number is not accepted as the cleanup
    // flag, so removeFromParent(0) fails by count. With a nil self the message names the longer
    // function that the call ends up in. The enter callback would raise an error if it ran, but
    // its node never enters a running scene.
    check({
        {"local p, c = tp.Node:create(), tp.Node:create() p:addChild(c) c:removeFromParent(false)"
         " return {p:getChildrenCount(), c:getParent() == nil}",
         "{0, true}"},
        {"local c = tp.Node:create() c:removeFromParent(0)",
         "error: tp.Node:removeFromParent has wrong number of arguments: 1, was expecting 0"},
        {"tp.Node.removeFromParent(nil)",
         "error: invalid 'cobj' in function 'lua_talp_Node_removeFromParentAndCleanup'"},
        {"local p = tp.Node:create() p:addChild(tp.Node:create()) p:addChild(tp.Node:create())"
         " p:removeAllChildren(true) return p:getChildrenCount()",
         "0"},
        {"tp.Node:create():removeAllChildren(true, 1)",
         "error: tp.Node:removeAllChildren has wrong number of arguments: 2, was expecting 0"},
        {"local p, c = tp.Node:create(), tp.Node:create() p:addChild(c) p:reorderChild(c, 5) return c:getLocalZOrder()",
         "5"},
        {"tp.Node:create():reorderChild(tp.Node:create())",
         "error: tp.Node:reorderChild has wrong number of arguments: 1, was expecting 2"},
        {"local p, c = tp.Node:create(), tp.Node:create() p:addChild(c, 0, 4) p:removeChildByTag(4) return "
         "p:getChildrenCount()",
         "0"},
        {"local p, c = tp.Node:create(), tp.Node:create() p:addChild(c) c:setCameraMask(4) p:setCameraMask(2, false)"
         " return {p:getCameraMask(), c:getCameraMask()}",
         "{2, 4}"},
        {"local p, c = tp.Node:create(), tp.Node:create() p:addChild(c) p:setCameraMask(8) return c:getCameraMask()",
         "8"},
        {"tp.Node:create():setOnEnterCallback()",
         "error: tp.Node:setOnEnterCallback has wrong number of arguments: 0, was expecting 1"},
        {"local n = tp.Node:create() return n:setOnEnterCallback(function() error('never') end) == n", "true"},
        {"local c = tp.Component:create() c:setName('k') local n = tp.Node:create()"
         " return {n:addComponent(c), n:getComponent('k') == c, n:removeComponent('k'), n:getComponent('k') == nil}",
         "{true, true, true, true}"},
    });
}

TEST_F(CoreCasesTest, ObjectsKeepOneUserdataAndDieWithTheirPool)
{
    // Looking up a child gives back the very userdata the script already holds, so == works on
    // objects. The second row drops the sprite's own variable and still sees <tp.Sprite>, not the
    // plain node class that getChildByTag belongs to.
    check({
        {"local p = tp.Node:create() local c = newSprite() p:addChild(c, 0, 9) return p:getChildByTag(9) == c", "true"},
        {"local p = tp.Node:create() p:addChild(newSprite(), 0, 9) return p:getChildByTag(9)", "<tp.Sprite>"},
        {"return tp.Director:getInstance() == tp.Director:getInstance()", "true"},
    });
    // The global holds only the userdata, which does not keep the native node alive. Once the pool
    // drops its reference the node is gone, and the next call has to end in a readable error
    // instead of reaching freed memory. The script text appears in the message as the chunk name,
    // followed by the line.
    ASSERT_EQ(run("lonely = tp.Node:create()"), "");
    drainPool();
    EXPECT_EQ(run("lonely:getTag()"),
              "tp.Node:getTag: the node was destroyed (removed and collected) — at lonely:getTag():1");
    // Releasing the last reference destroys the object at once.
    EXPECT_EQ(run("kept = tp.Node:create() kept:retain()"), "");
    drainPool();
    // Creation and retain() made two references, and draining the pool took one away. The single
    // reference left is the script's own, so the release() that follows destroys the node without
    // waiting for another drain.
    EXPECT_EQ(eval("kept:getReferenceCount()"), "1");
    EXPECT_EQ(run("kept:release()"), "");
    EXPECT_EQ(run("kept:getTag()"),
              "tp.Node:getTag: the node was destroyed (removed and collected) — at kept:getTag():1");
    // A destroyed action given to stopAction is ignored.
    EXPECT_EQ(run("gone = tp.Node:create() gone:retain()"), "");
    ASSERT_EQ(run("dead = tp.Node:create()"), "");
    drainPool();
    // The argument is a destroyed node, not even an action, and is still passed over without an
    // error. The call gives back the node it was made on, as it would with a live argument.
    EXPECT_EQ(eval("gone:stopAction(dead) == gone"), "true");
    EXPECT_EQ(run("gone:release()"), "");
}

TEST_F(CoreCasesTest, ComponentMethods)
{
    // In a dot call the first value merely fills the place of self. That is why
    // tp.Component.create(tp.Node:create()) counts as having no arguments and succeeds, although
    // the value is a node. The same row shows that class functions can be found through an
    // instance. An owner is nil until set, but nil cannot be passed to setOwner.
    check({
        {"local c = tp.Component:create() c:setEnabled(nil) return c:isEnabled()", "false"},
        {"local c = tp.Component:create() return c:isEnabled()", "true"},
        {"local c = tp.Component:create() c:setName('brain') return c:getName()", "\"brain\""},
        {"tp.Component:create():setOwner(nil)", "error: invalid arguments in function 'lua_talp_Component_setOwner'"},
        {"local c = tp.Component:create() c:setOwner(newSprite()) return c:getOwner()", "<tp.Sprite>"},
        {"return tp.Component:create():getOwner()", "nil"},
        {"return tp.Node:create().create ~= nil and tp.Component.create(tp.Node:create()) ~= nil", "true"},
        {"return tp.Component:create():init()", "true"},
    });
}

TEST_F(CoreCasesTest, SceneAndDirector)
{
    // Fields absent from a size table count as 0, so {width = 100} gives height 0. A matrix needs
    // all 16 numbers, and the row with 15 is refused. A boolean parameter does not accept 1. The
    // message for endToLua uses the name end, so the script name and the name in the text differ.
    // The director offers no reference counting to scripts, and the call fails as an ordinary Lua
    // error on a nil method.
    check({
        {"return tp.Scene:createWithSize({width = 100}):getContentSize()", "{height=0, width=100}"},
        {"return tp.Scene:create()", "<tp.Scene>"},
        {"tp.Scene:create(1)", "error: tp.Scene:create has wrong number of arguments: 1, was expecting 0"},
        {"tp.Scene:createWithSize(1)", "error: invalid arguments in function 'lua_talp_Scene_createWithSize'"},
        {"return tp.Director:getInstance()", "<tp.Director>"},
        {"tp.Director.getInstance()",
         "error: tp.Director:getInstance has wrong number of arguments: -1, was expecting 0"},
        {"tp.Director:getInstance():endToLua(1)",
         "error: tp.Director:end has wrong number of arguments: 1, was expecting 0"},
        {"tp.Director:getInstance():runWithScene(nil)",
         "error: invalid arguments in function 'lua_talp_Director_runWithScene'"},
        {"tp.Director:getInstance():loadMatrix(0, {1,2,3,4,5,6,7,8,9,10,11,12,13,14,15})",
         "error: invalid arguments in function 'lua_talp_Director_loadMatrix'"},
        {"tp.Director:getInstance():loadMatrix(0)",
         "error: tp.Director:loadMatrix has wrong number of arguments: 1, was expecting 2"},
        {"tp.Director:getInstance():setDisplayStats(1)",
         "error: invalid arguments in function 'lua_talp_Director_setDisplayStats'"},
        {"tp.Director:getInstance():getReferenceCount()",
         "error: attempt to call method 'getReferenceCount' (a nil value)"},
        {"local d = tp.Director:getInstance() local s, p = d:getWinSize(), d:getWinSizeInPixels()"
         " local f = d:getContentScaleFactor() return {p.width == s.width * f, p.height == s.height * f}",
         "{true, true}"},
        {"return tp.Director:getInstance():getWinSize()", "{height=48, width=64}"},
        {"local d = tp.Director:getInstance() d:setDisplayStats(true) local on = d:isDisplayStats()"
         " d:setDisplayStats(false) return on",
         "true"},
        {"return tp.Director:getInstance():getScheduler()", "<tp.Scheduler>"},
        {"return tp.Director:getInstance():getEventDispatcher()", "<tp.EventDispatcher>"},
        {"local d = tp.Director:getInstance() d:loadIdentityMatrix(0) return d:getMatrix(0)[1]", "1"},
    });
}

TEST_F(CoreCasesTest, TheSceneStackWorksOverFrames)
{
    // A fresh director, whatever earlier cases of this process left running.
    if (Director* old = Director::getInstanceIfExists()) {
        // end() is followed by one pass of mainLoop() before a new director is asked for; the same
        // pair closes the test.
        old->end();
        old->mainLoop();
    }
    // Simulated time in microseconds. It is static so that the clock function below can read it
    // without capturing anything, and the frames helper can move it forward.
    static long long now = 1000000000;
    // Replaces real time with the counter, split into seconds and the remaining microseconds:
    // 1000100000 becomes 1000 s and 100000 us. Frame times then do not depend on how fast the
    // machine is.
    Director::setFrameClock([](long& seconds, long& microseconds) {
        seconds = long(now / 1000000);
        microseconds = long(now % 1000000);
        return true;
    });
    // SetUp attached its view before the old director was ended, so the new one needs a view of
    // its own before it is used.
    ASSERT_TRUE(test::attachHeadlessView("bindings", 64, 48));
    auto* director = Director::getInstance();
    director->startAnimation();
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // Time moves before the loop runs, so each frame sees a step of 0.1 s, and frames(2)
            // covers 0.2 s.
            now += 100000;
            director->mainLoop();
        }
    };
    // Both scenes are retained because they must outlive pool drains and changes of the stack:
    // second is not pushed until later, and is popped again while the script still refers to it.
    // The branch at the end starts the first scene whether or not one is already running.
    ASSERT_EQ(run("d = tp.Director:getInstance()"
                  " first = tp.Scene:create() first:setName('first') first:retain()"
                  " second = tp.Scene:create() second:setName('second') second:retain()"
                  " if d:getRunningScene() then d:replaceScene(first) else d:runWithScene(first) end"),
              "");
    // The running scene is read only after some frames have passed, here and after each push or
    // pop, because the main loop carries out the change.
    frames(2);
    EXPECT_EQ(eval("d:getRunningScene():getName()"), "\"first\"");
    ASSERT_EQ(run("d:pushScene(second)"), "");
    frames(2);
    EXPECT_EQ(eval("d:getRunningScene():getName()"), "\"second\"");
    EXPECT_EQ(eval("d:getRunningScene() == second"), "true");
    // first stays on the stack beneath second, which makes two. That is what lets popScene()
    // return to it without naming it.
    EXPECT_EQ(director->getSceneStackSize(), 2);
    ASSERT_EQ(run("d:popScene()"), "");
    frames(2);
    EXPECT_EQ(eval("d:getRunningScene():getName()"), "\"first\"");
    EXPECT_EQ(eval("d:getTotalFrames() > 0"), "true");
    // Gives back the two references taken at the start. The director still has first as its
    // running scene until it is ended below.
    ASSERT_EQ(run("first:release() second:release()"), "");
    // The counter stands still once this test stops calling frames(), so leaving the clock in
    // place would freeze time for later cases.
    Director::setFrameClock(nullptr);
    // Later cases get a fresh director too, not this one's running scene and frame state.
    director->end();
    director->mainLoop();
}

TEST_F(CoreCasesTest, LayerFamily)
{
    // Without a size a layer takes that of the view, 64 by 48. Opacity wraps as a byte: 300 - 256
    // = 44. Missing colour fields count as 0, and a gradient without a vector points down, (0,
    // -1). Changing the width leaves the height alone, and the other way round. The addLayer row
    // passes nil both as self and as argument, and gets the argument error, which shows that
    // arguments are converted before self is examined.
    check({
        {"local l = tp.LayerColor:create({r = 255, g = 0, b = 0, a = 128}) return {l:getOpacity(), l:getColor(), "
         "l:getContentSize()}",
         "{128, {b=0, g=0, r=255}, {height=48, width=64}}"},
        {"return tp.LayerColor:create({r = 255, a = 128}, 100, 50):getContentSize()", "{height=50, width=100}"},
        {"tp.LayerColor:create({}, 1)",
         "error: tp.LayerColor:create has wrong number of arguments: 2, was expecting 1"},
        {"tp.LayerColor:create('red')",
         "error: tp.LayerColor:create has wrong number of arguments: 1, was expecting 1"},
        {"local g = tp.LayerGradient:create({r = 1, a = 10}, {g = 2, a = 20}) return {g:getStartOpacity(), "
         "g:getEndOpacity(), g:getVector()}",
         "{10, 20, {x=0, y=-1}}"},
        {"return tp.LayerGradient:create({}, {}, {x = 1, y = 0}):getVector()", "{x=1, y=0}"},
        {"tp.LayerGradient:create({})",
         "error: tp.LayerGradient:create has wrong number of arguments: 1, was expecting 3"},
        {"local g = tp.LayerGradient:create() g:setStartColor({r = 10, g = 20, b = 30}) return {g:getStartColor(), "
         "g:getColor()}",
         "{{b=30, g=20, r=10}, {b=30, g=20, r=10}}"},
        {"local g = tp.LayerGradient:create() g:setStartOpacity(300) return g:getStartOpacity()", "44"},
        {"tp.LayerGradient:create():setStartOpacity('abc')",
         "error: invalid arguments in function 'lua_talp_LayerGradient_setStartOpacity'"},
        {"local l = tp.LayerColor:create({}, 100, 50) l:changeWidth(200) local a = l:getContentSize() "
         "l:changeHeight(80)"
         " return {a, l:getContentSize()}",
         "{{height=50, width=200}, {height=80, width=200}}"},
        {"tp.LayerMultiplex.addLayer(nil, nil)",
         "error: invalid arguments in function 'lua_talp_LayerMultiplex_addLayer'"},
        {"return tp.Layer:create()", "<tp.Layer>"},
        {"return tp.LayerGradient:create():getChildrenCount()", "0"},
    });
}

TEST_F(CoreCasesTest, AScriptBuiltSceneDraws)
{
    // A gradient from red at the bottom to blue at the top, with a green square over it.
    ASSERT_EQ(
        run("root = tp.Node:create() root:retain()"
            " root:addChild(tp.LayerGradient:create({r = 255, a = 255}, {b = 255, a = 255}, {x = 0, y = 1}))"
            " local sq = tp.LayerColor:create({g = 255, a = 255}, 10, 10) sq:setPosition(40, 30) root:addChild(sq, 1)"),
        "");
    // Fetches the native node behind the Lua global. The untyped pointer is cast to Ref first and
    // then down to Node, because the compiler can only adjust the address between base and derived
    // class if it starts from the type that was stored.
    lua_getglobal(L, "root");
    auto* root = static_cast<Node*>(static_cast<Ref*>(sbind_to_object(L, -1, nullptr)));
    // Only the stack slot is dropped. The pointer remains usable because the script retained the
    // node and releases it at the very end.
    lua_pop(L, 1);
    ASSERT_NE(root, nullptr);
    test::renderNode(root);
    // Pixel rows count from the bottom, as the red start of the gradient is expected at y = 1 and
    // the blue end at y = 46 of 48. Column 5 lies clear of the square, which covers x from 40 to
    // 49 and y from 30 to 39, so (45, 35) falls well inside it.
    auto bottom = test::readPixel(5, 1);
    auto top = test::readPixel(5, 46);
    auto square = test::readPixel(45, 35);
    // Limits are used instead of exact values because the sampled rows are slightly inside the
    // edges, where a little of the other colour is already mixed in.
    EXPECT_GT(bottom.r, 200);
    EXPECT_LT(bottom.b, 60);
    EXPECT_GT(top.b, 200);
    EXPECT_LT(top.r, 60);
    // An opaque flat colour can be compared exactly: the packed value reads red 00, green FF, blue
    // 00, alpha FF. It also proves the drawing order, since the square has local order 1 and must
    // cover the gradient.
    EXPECT_EQ(square.rgba(), 0x00FF00FFu);
    ASSERT_EQ(run("root:release()"), "");
}
