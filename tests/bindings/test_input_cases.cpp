// Script handlers fed by the real engine: node events and updates over frames, layer
// touches and keys, listeners made from scripts, menus, script timers, files and settings.
// Touches go in through the GL view and keys through the dispatcher; each frame is 0.2 s.
#include "../luaengine/LuaEngineTestSupport.h"
#include "FreshDirector.h"
#include "tests/support/HeadlessScene.h"

#include "talp/platform/GLView.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventKeyboard.h"

#include <cstdint>

using luaengine_test::LuaEngineTest;
using namespace talp;

namespace {

// Microseconds: frames() adds 200000 for a frame, and scripts then see a dt of 0.2.
long long g_now = 0;

// The scripts of a test share Lua globals made in SetUp: d is the director, scene the running
// scene, log the list of entries, and note the function that appends one entry to log.
class ScriptInputTest : public LuaEngineTest
{
protected:
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        // The height of 48 matters to the touch tests: view y runs down from the top while scripts
        // get y up from the bottom, so view y 8 arrives as 40.
        director = bindings_test::freshDirector("bindings_input", 64, 48, &g_now);
        ASSERT_NE(director, nullptr) << "no headless GL surface";
        ASSERT_EQ(
            run("d = tp.Director:getInstance() log = {}"
                " function note(...) local t = {} for i = 1, select('#', ...) do"
                " local v = select(i, ...) t[#t + 1] = type(v) == 'number' and string.format('%g', v) or tostring(v)"
                " end log[#log + 1] = table.concat(t, ' ') end"
                " scene = tp.Scene:create() scene:retain() d:runWithScene(scene)"),
            "");
        // Lets the director take up the scene before the test body starts, so that nodes a test
        // adds join a running scene.
        frames(2);
    }

    void TearDown() override
    {
        // Balances the retain in SetUp. It has to come before the base TearDown, while scripts can
        // still be run.
        run("scene:release()");
        // The clock is set through a static call, so it is put back here rather than left pointing
        // at g_now for whatever runs next in the process.
        Director::setFrameClock(nullptr);
        LuaEngineTest::TearDown();
    }

    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            // The clock moves before the loop runs, so that the frame measures the whole step as
            // its delta.
            g_now += 200000;
            director->mainLoop();
        }
    }

    // One finger at view point (x, y): began, then moved and ended at the same point.
    void tap(float x, float y, intptr_t id = 1)
    {
        // The view takes arrays of ids and coordinates. With a count of 1 the addresses of the
        // parameters serve as arrays of one element.
        GLView* view = director->getOpenGLView();
        view->handleTouchesBegin(1, &id, &x, &y);
        view->handleTouchesMove(1, &id, &x, &y);
        view->handleTouchesEnd(1, &id, &x, &y);
    }

    // Sends a press and then a release of the same code. Both events live on the stack, so the
    // handlers run, and must be done with them, before this returns.
    void key(int code)
    {
        EventKeyboard down(EventKeyboard::KeyCode(code), true);
        director->getEventDispatcher()->dispatchEvent(&down);
        EventKeyboard up(EventKeyboard::KeyCode(code), false);
        director->getEventDispatcher()->dispatchEvent(&up);
    }

    // Returns the entries joined by ' | ' and empties the list, so an expectation covers just what
    // happened since the previous call. Replacing the table is enough because note looks up the
    // global log each time it runs.
    std::string takeLog()
    {
        std::string out = text("table.concat(log, ' | ')");
        run("log = {}");
        return out;
    }

    Director* director = nullptr;
};

} // namespace

TEST_F(ScriptInputTest, NodeEventsAndUpdates)
{
    // With note itself as the handler, the event name it is called with becomes the log entry.
    ASSERT_EQ(run("n = tp.Node:create() n:registerScriptHandler(note) scene:addChild(n)"), "");
    frames(1);
    EXPECT_EQ(takeLog(), "enter | enterTransitionFinish");
    ASSERT_EQ(run("n:scheduleUpdateWithPriorityLua(function(dt) note('dt', dt) end, 0)"), "");
    frames(3);
    EXPECT_EQ(takeLog(), "dt 0.2 | dt 0.2 | dt 0.2");
    // A second update handler replaces the first.
    ASSERT_EQ(run("n:scheduleUpdateWithPriorityLua(function(dt) note('second') end, 0)"), "");
    frames(1);
    EXPECT_EQ(takeLog(), "second");
    // After this a frame must leave the log empty, which shows that the replaced first handler did
    // not come back either.
    ASSERT_EQ(run("n:unscheduleUpdate()"), "");
    frames(1);
    EXPECT_EQ(takeLog(), "");
    ASSERT_EQ(run("n:removeFromParent()"), "");
    // No frame runs between the removal and this check: the three events are delivered inside
    // removeFromParent.
    EXPECT_EQ(takeLog(), "exitTransitionStart | exit | cleanup");
    EXPECT_EQ(run("tp.Node:create():registerScriptHandler()"),
              "tp.Node:registerScriptHandler has wrong number of arguments: 0, was expecting 1");
}

TEST_F(ScriptInputTest, NodeFormsAndEnumeration)
{
    // Two surplus arguments are accepted and ignored, and the position comes back as two values,
    // which the braces collect. The next case passes three and is refused, with a message that
    // still names 0.
    EXPECT_EQ(eval("(function() local n = tp.Node:create() n:setPosition(3, 4) return {n:getPosition(7, 8)} end)()"),
              "{3, 4}");
    EXPECT_EQ(run("tp.Node:create():getPosition(1, 2, 3)"),
              "tp.Node:getPosition function in Node has wrong number of arguments: 3, was expecting 0");
    // A point table may leave a field out: the missing y is read as 0.
    EXPECT_EQ(
        eval("(function() local n = tp.Node:create() n:setAnchorPoint({x = 0.5}) return n:getAnchorPoint() end)()"),
        "{x=0.5, y=0}");
    // An argument that is not a table is dropped without an error, and the call returns no values
    // at all, not even nil. select('#', ...) is what tells these two apart.
    EXPECT_EQ(eval("select('#', tp.Node:create():setAnchorPoint(1))"), "0");
    EXPECT_EQ(eval("(function() local n = tp.Node:create() n:setContentSize(10, 20) return n:getContentSize() end)()"),
              "{height=20, width=10}");
    // The count is right but ty is missing, so the table can't be read as a transform. That is why
    // the message gives the same number twice; the complete table in the next case passes.
    EXPECT_EQ(run("tp.Node:create():setAdditionalTransform({a = 1, b = 0, c = 0, d = 1, tx = 10})"),
              "tp.Node:setAdditionalTransform has wrong number of arguments: 1, was expecting 1");
    EXPECT_EQ(run("tp.Node:create():setAdditionalTransform({a = 1, b = 0, c = 0, d = 1, tx = 10, ty = 0})"), "");
    // The children share a name and differ by tag, so the logged tags show both which children
    // were visited and in what order.
    ASSERT_EQ(run("p = tp.Node:create() for i = 1, 3 do local c = tp.Node:create() c:setName('kid') c:setTag(i) "
                  "p:addChild(c) end"),
              "");
    EXPECT_EQ(run("p:enumerateChildren('kid', function(c) note(c:getTag()) end)"), "");
    EXPECT_EQ(takeLog(), "1 | 2 | 3");
    // Returning true from the callback ends the walk, so just the first child is logged. The call
    // gives back the node it was made on.
    EXPECT_EQ(eval("p:enumerateChildren('kid', function(c) note(c:getTag()) return true end) == p"), "true");
    EXPECT_EQ(takeLog(), "1");
    EXPECT_EQ(run("p:enumerateChildren('kid')"), "enumerateChildren has wrong number of arguments: 1, was expecting 2");
}

TEST_F(ScriptInputTest, LayerClaimsATouchOnlyWhenBeganSaysSo)
{
    // claim is a global that the handler reads at each call, so the test can change its answer
    // later without registering again.
    ASSERT_EQ(run("claim = false layer = tp.Layer:create() scene:addChild(layer)"
                  " layer:registerScriptTouchHandler(function(e, x, y) note(e, x, y) return claim end)"
                  " layer:setTouchEnabled(true)"),
              "");
    EXPECT_EQ(eval("{layer:getTouchMode(), layer:isSwallowsTouches(), layer:isTouchEnabled()}"), "{1, true, true}");
    frames(1);
    // With claim false the touch is dropped after began, though tap still sends the move and the
    // end. The logged y is 48 - 8 = 40.
    tap(10, 8);
    EXPECT_EQ(takeLog(), "began 10 40");
    ASSERT_EQ(run("claim = true"), "");
    tap(10, 8);
    EXPECT_EQ(takeLog(), "began 10 40 | moved 10 40 | ended 10 40");
    // All at once: one table of x, y, id per touch; no claim needed.
    ASSERT_EQ(run("layer:registerScriptTouchHandler(function(e, t) note(e, #t, t[1], t[2], t[3]) end, true)"), "");
    EXPECT_EQ(eval("layer:getTouchMode()"), "0");
    // The id a script sees is the view's touch slot, not the platform's id.
    tap(4, 4, 9);
    // For one touch the table has three entries: x 4, y 48 - 4 = 44, and slot 0 although the
    // platform id was 9.
    EXPECT_EQ(takeLog(), "began 3 4 44 0 | moved 3 4 44 0 | ended 3 4 44 0");
    ASSERT_EQ(run("layer:unregisterScriptTouchHandler()"), "");
    // Taking the handler away leaves the enabled flag as it was, so the flag alone does not mean
    // that a script hears touches.
    EXPECT_EQ(eval("layer:isTouchEnabled()"), "true");
    tap(4, 4);
    EXPECT_EQ(takeLog(), "");
    // A layer that never had a handler returns no value here instead of false, so the count of
    // results is 0.
    EXPECT_EQ(eval("select('#', tp.Layer:create():isTouchEnabled())"), "0");
}

TEST_F(ScriptInputTest, KeypadHandlerHearsBackAndMenu)
{
    // Enabling the keyboard twice must not listen twice, or the log below would hold each name
    // double.
    ASSERT_EQ(run("layer = tp.Layer:create() scene:addChild(layer) layer:registerScriptKeypadHandler(note)"
                  " layer:setKeyboardEnabled(true) layer:setKeyboardEnabled(true)"),
              "");
    frames(1);
    // Code 7 reaches the script as backClicked and 18 as menuClicked, while 30 is not passed on.
    // Each name is logged once although key() sends both a press and a release.
    key(7);
    key(18);
    key(30);
    EXPECT_EQ(takeLog(), "backClicked | menuClicked");
    EXPECT_EQ(eval("layer:isKeyboardEnabled()"), "true");
    ASSERT_EQ(run("layer:unregisterScriptKeypadHandler()"), "");
    key(7);
    EXPECT_EQ(takeLog(), "");
}

TEST_F(ScriptInputTest, ScriptListenersAndTheirClones)
{
    ASSERT_EQ(
        run("l = tp.EventListenerTouchOneByOne:create()"
            " l:registerScriptHandler(function(t, e) note('began', sbind.type(t), sbind.type(e)) return 1 end, 40)"
            " l:registerScriptHandler(function(t, e) note('ended') end, 42)"
            " l:registerScriptHandler(function() note('never') end, 44)"
            " d:getEventDispatcher():addEventListenerWithFixedPriority(l, 1)"),
        "");
    // Returning 1 from the began handler counts as claiming the touch, so the ended handler runs
    // too. The move that tap sends has no handler and leaves no entry.
    tap(5, 5);
    EXPECT_EQ(takeLog(), "began tp.Touch tp.EventTouch | ended");
    // The clone has handlers of its own; the source goes away and the clone keeps working.
    ASSERT_EQ(run("c = l:clone() c:retain() d:getEventDispatcher():removeEventListener(l) l = nil"), "");
    // Lets go of pending autoreleased references, and the garbage collection in the next script
    // drops the Lua side, so the source listener is not kept alive by accident while the clone is
    // tested.
    drainPool();
    ASSERT_EQ(run("collectgarbage() d:getEventDispatcher():addEventListenerWithFixedPriority(c, 1)"), "");
    tap(5, 5);
    EXPECT_EQ(takeLog(), "began tp.Touch tp.EventTouch | ended");
    ASSERT_EQ(run("d:getEventDispatcher():removeEventListener(c) c:release()"), "");
    EXPECT_EQ(run("tp.EventListenerTouchOneByOne:create(1)"),
              "tp.EventListenerTouchOneByOne:create has wrong number of arguments: 1, was expecting 0");

    // A custom listener made with its handler hears its event by name.
    ASSERT_EQ(run("cl = tp.EventListenerCustom:create('ping', function(e) note(sbind.type(e), e:getEventName()) end)"
                  " d:getEventDispatcher():addEventListenerWithFixedPriority(cl, 1)"
                  " d:getEventDispatcher():dispatchEvent(tp.EventCustom:new('ping'))"
                  " d:getEventDispatcher():removeEventListener(cl)"),
              "");
    EXPECT_EQ(takeLog(), "tp.EventCustom ping");
    // A keyboard listener: pressed and released handlers.
    ASSERT_EQ(run("k = tp.EventListenerKeyboard:create()"
                  " k:registerScriptHandler(function(code, e) note('down', code, sbind.type(e)) end, 38)"
                  " k:registerScriptHandler(function(code) note('up', code) end, 39)"
                  " d:getEventDispatcher():addEventListenerWithFixedPriority(k, 1)"),
              "");
    // Unlike the layer's keypad handler, a keyboard listener gets code 30, as a number, for the
    // press and for the release.
    key(30);
    EXPECT_EQ(takeLog(), "down 30 tp.EventKeyboard | up 30");
    ASSERT_EQ(run("d:getEventDispatcher():removeEventListener(k)"), "");
}

TEST_F(ScriptInputTest, MenusAndTapHandlers)
{
    // A nil between two items is skipped and does not end the list, so both items are counted.
    EXPECT_EQ(eval("(function() local a, b = tp.MenuItemFont:create('a'), tp.MenuItemFont:create('b')"
                   " return tp.Menu:create(a, nil, b):getChildrenCount() end)()"),
              "2");
    EXPECT_EQ(eval("tp.Menu:create():getChildrenCount()"), "0");
    // The count in a message is the number of arguments less one for self. Called with a dot and
    // nothing else, that is 0 - 1 = -1.
    EXPECT_EQ(run("tp.Menu.create()"), "create wrong number of arguments: -1, was expecting 0");
    EXPECT_EQ(run("tp.MenuItemImage:create('a.png')"),
              "tp.MenuItemImage:create has wrong number of arguments: 1, was expecting 0");
    EXPECT_EQ(
        eval("(function() local t = tp.MenuItemToggle:create(tp.MenuItemFont:create('x'), tp.MenuItemFont:create('y'))"
             " return {t:getSelectedIndex(), t:getSelectedItem() ~= nil} end)()"),
        "{0, true}");
    // The handler gets the item's tag and the item. The second activate comes after the item is
    // disabled and adds nothing, hence the single entry.
    ASSERT_EQ(run("item = tp.MenuItemFont:create('go') item:setTag(6)"
                  " item:registerScriptTapHandler(function(tag, it) note(tag, sbind.type(it)) end)"
                  " item:activate() item:setEnabled(false) item:activate()"),
              "");
    EXPECT_EQ(takeLog(), "6 tp.MenuItemFont");
    EXPECT_EQ(run("tp.Menu:create():alignItemsInColumns()"),
              "'alignItemsInColumns' has wrong number of arguments in sbind_talp_Menu_alignItemsInColumns: 0, was "
              "expecting 1");
    // Not menu items: a node given as a toggle's item or a menu's item is left out.
    EXPECT_EQ(eval("tp.Menu:create(tp.Node:create()):getChildrenCount()"), "0");
}

TEST_F(ScriptInputTest, ScriptTimersFireOnTheFramesTheirIntervalGives)
{
    ASSERT_EQ(run("s = d:getScheduler()"
                  " id = s:scheduleScriptFunc(function(dt) note('tick', dt) end, 0.5, false)"
                  " other = s:scheduleScriptFunc(function() end, 1, true)"),
              "");
    // Entry ids are handed out in sequence.
    EXPECT_EQ(eval("other - id"), "1");
    // The first frame just starts the timer's count, so after three frames 0.4 s have passed,
    // short of 0.5.
    frames(3);
    EXPECT_EQ(takeLog(), "");
    // The fourth frame brings the count to 0.6. The handler is given the time that really passed,
    // not the interval. The count then starts again from 0, so the next tick comes three frames
    // later, again with 0.6.
    frames(1);
    EXPECT_EQ(takeLog(), "tick 0.6");
    frames(3);
    EXPECT_EQ(takeLog(), "tick 0.6");
    // Stopping an entry that is already stopped, or nil, is accepted without an error.
    ASSERT_EQ(run("s:unscheduleScriptEntry(id) s:unscheduleScriptEntry(id) s:unscheduleScriptEntry(nil)"), "");
    frames(4);
    EXPECT_EQ(takeLog(), "");
    EXPECT_EQ(run("s:scheduleScriptFunc(note, 1)"),
              "tp.Scheduler:scheduleScriptFunc has wrong number of arguments: 2, was expecting 3");
}

TEST_F(ScriptInputTest, FilesSettingsAndSprites)
{
    // The entry that is not a string is skipped and the paths around it close up. A true second
    // argument to addSearchPath puts the path first. FileUtils is a shared instance, so the old
    // paths are restored before the function returns.
    EXPECT_EQ(eval("(function() local f = tp.FileUtils:getInstance() local old = f:getSearchPaths()"
                   " f:setSearchPaths({'/tmp/a/', true, '/tmp/b/'}) local got = f:getSearchPaths()"
                   " f:addSearchPath('/tmp/c/', true) local front = f:getSearchPaths()[1]"
                   " f:setSearchPaths(old) return {got[1], got[2], front} end)()"),
              "{\"/tmp/a/\", \"/tmp/b/\", \"/tmp/c/\"}");
    // The flag must be a real boolean; 1 is not taken for true.
    EXPECT_EQ(run("tp.FileUtils:getInstance():addSearchPath('/tmp/x/', 1)"),
              "invalid arguments in function 'lua_talp_FileUtils_addSearchPath'");
    EXPECT_EQ(eval("tp.FileUtils:getInstance() == tp.FileUtils:getInstance()"), "true");
    // A missing key gives the default passed with it, 7 here, and a missing string without a
    // default gives an empty string.
    EXPECT_EQ(
        eval(
            "(function() local u = tp.UserDefault:getInstance() u:setIntegerForKey('bindings.n', 42)"
            " u:setStringForKey('bindings.s', 'hi') u:setBoolForKey('bindings.b', true)"
            " return {u:getIntegerForKey('bindings.n'), u:getStringForKey('bindings.s'), u:getBoolForKey('bindings.b'),"
            " u:getIntegerForKey('bindings.none', 7), u:getStringForKey('bindings.none')} end)()"),
        "{42, \"hi\", true, 7, \"\"}");
    EXPECT_EQ(run("tp.UserDefault:getInstance():getIntegerForKey('k', {})"),
              "tp.UserDefault:getIntegerForKey has wrong number of arguments: 2, was expecting 1");
    // A file that can't be loaded gives nil, while a call without arguments gives an empty sprite.
    EXPECT_EQ(eval("tp.Sprite:create('no-such-file.png')"), "nil");
    EXPECT_EQ(eval("tp.Sprite:create()"), "<tp.Sprite>");
    EXPECT_EQ(run("tp.Sprite:create('a', {}, 1)"),
              "tp.Sprite:create has wrong number of arguments: 3, was expecting 2");
    // With a dot the file name stands in the class's slot: an empty sprite would hide the mistake.
    EXPECT_EQ(run("tp.Sprite.create('a.png')"),
              "tp.Sprite.create was called with '.' where ':' is meant (tp.Sprite:create(...))");
    // nil is read as false here, so it turns the flip off and raises no error.
    EXPECT_EQ(eval("(function() local s = tp.Sprite:create() s:setFlippedX(true) local a = s:isFlippedX()"
                   " s:setFlippedX(nil) return {a, s:isFlippedX()} end)()"),
              "{true, false}");
    // nil does not stand for "no batch node": the binding refuses it.
    EXPECT_EQ(run("tp.Sprite:create():setBatchNode(nil)"),
              "invalid arguments in function 'lua_talp_Sprite_setBatchNode'");
}
