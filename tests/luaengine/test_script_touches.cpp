// Touches injected through the real event dispatcher reach the scripts' touch
// dispatcher through the node proxies: hit test in drawing order, capture and
// swallow, gestures with several fingers, cancels, and nodes that go away.
#include "LuaEngineTestSupport.h"

#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventTouch.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Touch.h"
#include "talp/scripting/lua-bindings/manual/LuaNodeManager.h"
#include "talp/scripting/lua-bindings/manual/LuaTouchEventManager.h"

using namespace talp;
using luaengine_test::LuaEngineTest;

namespace {

// Lua chunk that replaces the dispatcher on the tp.Node metatable. Each call logs
// name:index:event, where index 3 is the capturing call and 2 the targeting call, so "B:3:began
// B:2:began" means B was asked to capture and then got the event. refuse is keyed by node name:
// nil accepts, 'raise' throws, and other values go back unchanged as the verdict.
const char* kDispatcher = R"LUA(
log = {}
refuse = {}
-- The scripts' own touch dispatcher: records each call; accepts a capturing began unless refused.
local registry = debug.getregistry()
rawset(registry['tp.Node'], 'EventDispatcher', function(node, index, ev)
  log[#log + 1] = node:getName() .. ':' .. index .. ':' .. ev.name
  if ev.name == 'began' and ev.phase == 'capturing' then
    local verdict = refuse[node:getName()]
    if verdict == nil then return true end
    if verdict == 'raise' then error('dispatcher broke') end
    return verdict
  end
  return false
end)
)LUA";

// Fixture that puts an empty running scene and the logging dispatcher in place. Tests add boxes,
// inject touches and compare the text of the log.
class ScriptTouchTest : public LuaEngineTest
{
protected:
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        ASSERT_EQ(run(kDispatcher), "");
        // The frame loop's director turns dispatching on; here the test does.
        Director::getInstance()->getEventDispatcher()->setEnabled(true);
        scene = Scene::create();
        Director::getInstance()->pushScene(scene);
        // No frame loop runs here, so the pushed scene becomes the running one only through this
        // explicit switch.
        Director::getInstance()->switchToNextScene();
        ASSERT_EQ(Director::getInstance()->getRunningScene(), scene);
    }

    void TearDown() override
    {
        // Proxies go with their nodes; the scene is left for the next one to replace.
        scene->removeAllChildren();
        // Nodes made with create() are still held by the autorelease pool after leaving the scene.
        // Draining it here destroys them while the script engine is still up.
        drainPool();
        LuaEngineTest::TearDown();
    }

    // A 100 x 100 node at the position, made touchable from script as scripts do.
    Node* box(const char* name, float x, float y, Node* parent = nullptr)
    {
        Node* n = Node::create();
        n->setName(name);
        n->setContentSize(Size(100, 100));
        n->setPosition(Vec2(x, y));
        (parent ? parent : scene)->addChild(n);
        // The global has the same name as the node, so name must be a valid Lua identifier: the
        // next line and the tests build script text from it.
        setGlobalObject(name, n, "tp.Node");
        EXPECT_EQ(run(std::string(name) + ":setTouchEnabled(true)"), "");
        return n;
    }

    // The touch belongs to the autorelease pool, so one object can serve a whole began, moved,
    // ended sequence as long as the pool is not drained in between.
    Touch* touch(int id, float x, float y)
    {
        auto* t = new Touch();
        t->autorelease();
        t->setTouchInfo(id, x, y);
        return t;
    }

    void inject(EventTouch::EventCode code, const std::vector<Touch*>& touches)
    {
        EventTouch ev;
        ev.setEventCode(code);
        ev.setTouches(touches);
        // Dispatch is synchronous, which lets the event live on the stack and the log be read as
        // soon as inject returns.
        Director::getInstance()->getEventDispatcher()->dispatchEvent(&ev);
    }

    // Returns the calls since the last take and starts a new log. Swapping the table works because
    // the dispatcher looks up the global log at each call. No calls gives an empty string.
    std::string takeLog()
    {
        std::string out = text("table.concat(log, ' ')");
        run("log = {}");
        return out;
    }

    LuaTouchEventManager* manager() { return LuaTouchEventManager::getInstance(); }

    Scene* scene = nullptr;
};

TEST_F(ScriptTouchTest, TheUpperNodeTakesAndSwallowsTheTouch)
{
    box("A", 0, 0);
    box("B", 50, 50);
    // A covers 0 to 100 and B covers 50 to 150 on both axes, so (75, 75) lies in both. B was added
    // later and is drawn on top.
    Touch* t = touch(0, 75, 75);
    inject(EventTouch::EventCode::BEGAN, {t});
    EXPECT_EQ(takeLog(), "B:3:began B:2:began");
    inject(EventTouch::EventCode::MOVED, {t});
    inject(EventTouch::EventCode::ENDED, {t});
    EXPECT_EQ(takeLog(), "B:3:moved B:2:moved B:3:ended B:2:ended");
    EXPECT_TRUE(manager()->getTouchingTargets().empty());
    EXPECT_TRUE(manager()->getActiveTouchIds().empty());
}

TEST_F(ScriptTouchTest, WithoutSwallowingBothBecomeTargetsUpperFirst)
{
    box("A", 0, 0);
    box("B", 50, 50);
    ASSERT_EQ(run("B:setTouchSwallowEnabled(false)"), "");
    Touch* t = touch(0, 75, 75);
    inject(EventTouch::EventCode::BEGAN, {t});
    // Each target finishes its capturing and targeting calls before the next one is asked. Moved
    // and ended keep the same order.
    EXPECT_EQ(takeLog(), "B:3:began B:2:began A:3:began A:2:began");
    inject(EventTouch::EventCode::MOVED, {t});
    inject(EventTouch::EventCode::ENDED, {t});
    EXPECT_EQ(takeLog(), "B:3:moved B:2:moved A:3:moved A:2:moved B:3:ended B:2:ended A:3:ended A:2:ended");
}

TEST_F(ScriptTouchTest, RefusedCaptureLetsTheNextCandidateClaim)
{
    box("A", 0, 0);
    box("B", 50, 50);
    // Anything but true or 1 refuses; 1 accepts.
    for (const char* verdict : {"false", "2", "'yes'", "'raise'"}) {
        SCOPED_TRACE(verdict);
        ASSERT_EQ(run(std::string("refuse.B = ") + verdict), "");
        Touch* t = touch(0, 75, 75);
        inject(EventTouch::EventCode::BEGAN, {t});
        // B is asked once and gets no targeting call. A raised error counts as a refusal too and
        // does not stop the search for a target.
        EXPECT_EQ(takeLog(), "B:3:began A:3:began A:2:began");
        // Lifting the finger closes the gesture, which the next round needs because a new began is
        // hit tested only when no gesture is running. B never became a target, so it hears no
        // ended.
        inject(EventTouch::EventCode::ENDED, {t});
        EXPECT_EQ(takeLog(), "A:3:ended A:2:ended");
    }
    ASSERT_EQ(run("refuse.B = 1"), "");
    Touch* t = touch(0, 75, 75);
    inject(EventTouch::EventCode::BEGAN, {t});
    EXPECT_EQ(takeLog(), "B:3:began B:2:began");
    inject(EventTouch::EventCode::CANCELLED, {t});
    EXPECT_EQ(takeLog(), "B:3:cancelled B:2:cancelled");
}

TEST_F(ScriptTouchTest, PriorityFollowsDrawingOrder)
{
    // A higher global Z order wins over later arrival; a child below z 0 is drawn before its parent.
    Node* a = box("A", 0, 0);
    box("B", 0, 0);
    // Both boxes cover the same area and B arrived later, so only the global Z order of 5 can put
    // A first.
    a->setGlobalZOrder(5);
    Touch* t = touch(0, 10, 10);
    inject(EventTouch::EventCode::BEGAN, {t});
    EXPECT_EQ(takeLog(), "A:3:began A:2:began");
    inject(EventTouch::EventCode::ENDED, {t});
    takeLog();

    a->setGlobalZOrder(0);
    // Built by hand rather than with box(), because the child needs the local Z order -1.
    Node* under = Node::create();
    under->setName("U");
    under->setContentSize(Size(100, 100));
    a->addChild(under, -1);
    setGlobalObject("U", under, "tp.Node");
    // With B switched off, A and its child U are the only candidates left.
    ASSERT_EQ(run("U:setTouchEnabled(true); B:setTouchEnabled(false)"), "");
    inject(EventTouch::EventCode::BEGAN, {t});
    EXPECT_EQ(takeLog(), "A:3:began A:2:began") << "the parent is drawn above its negative child";
    inject(EventTouch::EventCode::ENDED, {t});
    takeLog();
    ASSERT_EQ(run("A:setTouchSwallowEnabled(false)"), "");
    inject(EventTouch::EventCode::BEGAN, {t});
    // The second A:3:began belongs to U's turn: A has already become a target itself and is now
    // asked again as U's ancestor, before U:3 and U:2.
    EXPECT_EQ(takeLog(), "A:3:began A:2:began A:3:began U:3:began U:2:began");
    inject(EventTouch::EventCode::ENDED, {t});
}

TEST_F(ScriptTouchTest, AncestorsCaptureFirstAndCanBlock)
{
    Node* parent = box("P", 0, 0);
    box("C", 10, 10, parent);
    Touch* t = touch(0, 20, 20);
    inject(EventTouch::EventCode::BEGAN, {t});
    // C spans 10 to 110, so (20, 20) is in both boxes. P appears only as the capturing ancestor. C
    // then swallows the touch, so P gets no turn as a target.
    EXPECT_EQ(takeLog(), "P:3:began C:3:began C:2:began");
    inject(EventTouch::EventCode::ENDED, {t});
    EXPECT_EQ(takeLog(), "P:3:ended C:3:ended C:2:ended");

    // The parent refuses: the child loses the touch, and the parent itself is tried next.
    ASSERT_EQ(run("refuse.P = false"), "");
    inject(EventTouch::EventCode::BEGAN, {t});
    // The first call asks P on behalf of C, the second asks P for itself. Both are refused, so no
    // target remains and the ended below logs nothing.
    EXPECT_EQ(takeLog(), "P:3:began P:3:began");
    inject(EventTouch::EventCode::ENDED, {t});
    EXPECT_EQ(takeLog(), "");

    // Capture off or invisible on the ancestor: no descendant is eligible.
    ASSERT_EQ(run("refuse.P = nil; P:setTouchCaptureEnabled(false)"), "");
    inject(EventTouch::EventCode::BEGAN, {t});
    inject(EventTouch::EventCode::ENDED, {t});
    EXPECT_EQ(takeLog(), "");
    ASSERT_EQ(run("P:setTouchCaptureEnabled(true)"), "");
    parent->setVisible(false);
    inject(EventTouch::EventCode::BEGAN, {t});
    inject(EventTouch::EventCode::ENDED, {t});
    EXPECT_EQ(takeLog(), "");
}

TEST_F(ScriptTouchTest, EventTablesCarryPositionsAndTouchLists)
{
    box("A", 0, 0);
    // This dispatcher stores the printed event table and accepts everything, so for one box
    // events[1] is the capturing began and events[2] the targeting began.
    ASSERT_EQ(run("events = {}\n"
                  "local registry = debug.getregistry()\n"
                  "rawset(registry['tp.Node'], 'EventDispatcher', function(node, index, ev)\n"
                  "  events[#events + 1] = show(ev) return true end)"),
              "");
    Touch* t = touch(3, 10, 20);
    inject(EventTouch::EventCode::BEGAN, {t});
    // In one-by-one mode the position is expected as convertToGL maps it. Previous and current
    // position are equal because the touch has not moved yet.
    Vec2 p = Director::getInstance()->convertToGL(Vec2(10, 20));
    char expect[200];
    std::snprintf(expect, sizeof(expect),
                  "{mode=1, name=\"began\", phase=\"capturing\", prevX=%.6g, prevY=%.6g, x=%.6g, y=%.6g}", p.x, p.y,
                  p.x, p.y);
    EXPECT_EQ(text("events[1]"), expect);
    inject(EventTouch::EventCode::ENDED, {t});

    // Mode 0 delivers all touches at once: the table has a points list keyed by touch id instead
    // of a single x and y. Emptying events makes index 2 the targeting call again.
    ASSERT_EQ(run("events = {}; A:setTouchMode(0)"), "");
    Touch* a = touch(3, 10, 20);
    Touch* b = touch(7, 30, 40);
    inject(EventTouch::EventCode::BEGAN, {a, b});
    EXPECT_EQ(text("events[2]"),
              "{mode=0, name=\"began\", phase=\"targeting\", points={3={id=\"3\", prevX=10, prevY=20, x=10, y=20}, "
              "7={id=\"7\", prevX=30, prevY=40, x=30, y=40}}}");
    // Cancelling a alone is enough to end the gesture for b as well.
    inject(EventTouch::EventCode::CANCELLED, {a});
}

TEST_F(ScriptTouchTest, SecondFingersAddAndRemoveByMode)
{
    box("A", 0, 0);
    box("B", 200, 0);
    ASSERT_EQ(run("A:setTouchMode(0)"), "");
    Touch* one = touch(1, 50, 50);
    // B spans 200 to 300 horizontally, so this finger lands on B and outside A.
    Touch* two = touch(2, 250, 50);
    inject(EventTouch::EventCode::BEGAN, {one});
    EXPECT_EQ(takeLog(), "A:3:began A:2:began");
    // No hit test while a gesture runs: only the all-at-once target hears of the new finger.
    inject(EventTouch::EventCode::BEGAN, {two});
    // A is told of the finger although it lies outside A's box, while B, right under it, hears
    // nothing.
    EXPECT_EQ(takeLog(), "A:3:added A:2:added");
    inject(EventTouch::EventCode::ENDED, {two});
    EXPECT_EQ(takeLog(), "A:3:removed A:2:removed");
    inject(EventTouch::EventCode::ENDED, {one});
    EXPECT_EQ(takeLog(), "A:3:ended A:2:ended");
    EXPECT_TRUE(manager()->getTouchingTargets().empty());

    // A one-by-one target whose finger lifts while another stays gets "ended" and leaves.
    ASSERT_EQ(run("A:setTouchMode(1); A:setTouchSwallowEnabled(false); B:setTouchSwallowEnabled(false)"), "");
    Touch* wide = touch(5, 60, 60);
    // Both fingers arrive in one event, so both are hit tested and each box becomes a target.
    inject(EventTouch::EventCode::BEGAN, {wide, two});
    EXPECT_EQ(takeLog(), "B:3:began B:2:began A:3:began A:2:began");
    EXPECT_EQ(manager()->getTouchingTargets().size(), 2);
    inject(EventTouch::EventCode::ENDED, {two});
    EXPECT_EQ(takeLog(), "B:3:ended B:2:ended");
    EXPECT_EQ(manager()->getTouchingTargets().size(), 1);
    inject(EventTouch::EventCode::MOVED, {wide});
    EXPECT_EQ(takeLog(), "A:3:moved A:2:moved");

    // A cancel of any touch ends the whole gesture.
    inject(EventTouch::EventCode::CANCELLED, {two});
    // Finger two was already up, so A gets no cancelled call, yet the target list and the active
    // ids are emptied all the same.
    EXPECT_EQ(takeLog(), "");
    EXPECT_TRUE(manager()->getTouchingTargets().empty());
    EXPECT_TRUE(manager()->getActiveTouchIds().empty());

    // A touch outside every box is still counted as down.
    Touch* outside = touch(9, 900, 900);
    inject(EventTouch::EventCode::BEGAN, {outside});
    EXPECT_EQ(takeLog(), "");
    EXPECT_EQ(manager()->getActiveTouchIds().count(9), 1u);
    // Without this, id 9 would still count as down when the test ends.
    inject(EventTouch::EventCode::ENDED, {outside});
}

TEST_F(ScriptTouchTest, NodesThatGoAwayCallNoScript)
{
    Node* a = box("A", 0, 0);
    // Without the drain the pool would keep a reference, and the later removeFromParent would not
    // destroy the node.
    drainPool(); // the scene is now the node's only owner
    Touch* t = touch(0, 50, 50);
    inject(EventTouch::EventCode::BEGAN, {t});
    EXPECT_EQ(takeLog(), "A:3:began A:2:began");

    // Removed from the scene: dropped at the next event without a call.
    a->retain();
    // The extra retain keeps the node alive here, so this part covers leaving the scene separately
    // from being destroyed.
    a->removeFromParent();
    inject(EventTouch::EventCode::MOVED, {t});
    EXPECT_EQ(takeLog(), "");
    EXPECT_TRUE(manager()->getTouchingTargets().empty());
    // Closes the gesture so that the next began is hit tested again.
    inject(EventTouch::EventCode::ENDED, {t});

    // Destroyed during a gesture: its proxy is detached, and nothing reaches scripts.
    scene->addChild(a);
    // Gives back the extra reference, leaving the scene as sole owner once more.
    a->release();
    inject(EventTouch::EventCode::BEGAN, {t});
    EXPECT_EQ(takeLog(), "A:3:began A:2:began");
    a->removeFromParent(); // the last owner: the node dies here
    // The pointer now dangles and may serve only as a lookup key. Passing false keeps the lookup
    // from creating a proxy for it.
    EXPECT_EQ(LuaNodeManager::getInstance()->getLuaEventNode(a, false), nullptr);
    inject(EventTouch::EventCode::MOVED, {t});
    inject(EventTouch::EventCode::ENDED, {t});
    EXPECT_EQ(takeLog(), "");
    for (LuaEventNode* proxy : manager()->getTouchableNodes())
        EXPECT_NE(proxy->getNode(), a);
    // The Lua global A outlives the node, and a method call on it returns an error text instead of
    // touching freed memory.
    EXPECT_EQ(run("A:getTag()"), "tp.Node:getTag: the node was destroyed (removed and collected) — at A:getTag():1");
    EXPECT_EQ(run("A:isTouchEnabled()"),
              "tp.Node:isTouchEnabled: the node was destroyed (removed and collected) — at A:isTouchEnabled():1");
}

TEST_F(ScriptTouchTest, HandlersThatTurnTouchOffDuringBegan)
{
    box("A", 0, 0);
    box("B", 50, 50);
    ASSERT_EQ(run("local registry = debug.getregistry()\n"
                  "rawset(registry['tp.Node'], 'EventDispatcher', function(node, index, ev)\n"
                  "  log[#log + 1] = node:getName() .. ':' .. index .. ':' .. ev.name\n"
                  "  if node:getName() == 'B' then node:setTouchEnabled(false) end\n"
                  "  return true end)"),
              "");
    Touch* t = touch(0, 75, 75);
    inject(EventTouch::EventCode::BEGAN, {t});
    // B leaves during its capture call: it is not kept and does not swallow.
    EXPECT_EQ(takeLog(), "B:3:began A:3:began A:2:began");
    // Only A's proxy is still registered. B returned true, but having switched itself off it
    // neither becomes a target nor keeps the touch from A.
    EXPECT_EQ(manager()->getTouchableNodes().size(), 1);
    inject(EventTouch::EventCode::ENDED, {t});
    EXPECT_EQ(takeLog(), "A:3:ended A:2:ended");
}

TEST_F(ScriptTouchTest, NodeTouchScriptInterface)
{
    Node* n = Node::create();
    setGlobalObject("n", n, "tp.Node");
    EXPECT_EQ(run("n:setTouchEnabled(false)"), "");
    EXPECT_EQ(LuaNodeManager::getInstance()->getLuaEventNode(n, false), nullptr) << "off makes no proxy";
    // These are the answers for a node without a proxy; only the mode has a default other than
    // false.
    EXPECT_EQ(eval("{n:isTouchEnabled(), n:isTouchSwallowEnabled(), n:isTouchCaptureEnabled(), n:getTouchMode()}"),
              "{false, false, false, 1}");
    // Setting the mode creates the proxy, and a new proxy starts with capture and swallow on.
    EXPECT_EQ(run("n:setTouchMode(1)"), "");
    EXPECT_EQ(eval("{n:isTouchCaptureEnabled(), n:isTouchSwallowEnabled()}"), "{true, true}");
    // Fractions are cut off, not rounded: 0.9 gives mode 0.
    EXPECT_EQ(run("n:setTouchMode(0.9)"), "");
    EXPECT_EQ(eval("n:getTouchMode()"), "0");
    // An unknown mode or a non-number is ignored without an error, so the mode stays 0.
    EXPECT_EQ(run("n:setTouchMode(2); n:setTouchMode('x')"), "");
    EXPECT_EQ(eval("n:getTouchMode()"), "0");
    EXPECT_EQ(run("n:setTouchSwallowEnabled(false); n:setTouchEnabled(true)"), "");
    EXPECT_EQ(eval("{n:isTouchEnabled(), n:isTouchSwallowEnabled()}"), "{true, false}");
    // Returns the node itself, which allows chaining, and drops the proxy, so the getters fall
    // back to the defaults for a node without one.
    EXPECT_EQ(eval("n:removeTouchEvent() == n"), "true");
    EXPECT_EQ(eval("{n:isTouchEnabled(), n:isTouchSwallowEnabled(), n:getTouchMode()}"), "{false, false, 1}");
    // The result is -1 when there is no proxy to remove and 0 when one was removed.
    EXPECT_EQ(LuaNodeManager::removeNodeEventProxy(n), -1);
    EXPECT_EQ(eval("n:removeTouchEvent() == n"), "true");

    n->setContentSize(Size(4, 5));
    n->setPosition(Vec2(10, 20));
    EXPECT_EQ(eval("n:getCascadeBoundingBox()"), "{height=5, width=4, x=10, y=20}");
    // select('#') counts results, so 0 means nothing at all was returned, not even nil.
    EXPECT_EQ(eval("select('#', n:getCascadeBoundingBox(1))"), "0");
    EXPECT_EQ(eval("select('#', tp.LuaLoadChunksFromZIP())"), "0");
    EXPECT_EQ(eval("tp.LuaLoadChunksFromZIP('no/such/archive.zip')"), "false");
    // Not a node: the getters answer their defaults and nothing breaks.
    EXPECT_EQ(eval("{tp.Node.isTouchEnabled(nil), tp.Node.getTouchMode(3)}"), "{false, 1}");
}

TEST_F(ScriptTouchTest, RegistryComesAndGoesWithItsProxies)
{
    Node* a = Node::create();
    Node* b = Node::create();
    LuaNodeManager* registry = LuaNodeManager::getInstance();
    LuaEventNode* pa = registry->getLuaEventNode(a, true);
    ASSERT_NE(pa, nullptr);
    // Asking again returns the existing proxy, not a second one.
    EXPECT_EQ(registry->getLuaEventNode(a, true), pa);
    registry->getLuaEventNode(b, true);
    // The grandparent's proxy is the parent proxy when the parent has none.
    Node* mid = Node::create();
    a->addChild(mid);
    Node* leaf = Node::create();
    mid->addChild(leaf);
    // The search goes from leaf past mid, which has no proxy, up to a. Creating the leaf's proxy
    // does not create one for mid.
    EXPECT_EQ(registry->getLuaEventNode(leaf, true)->getParent(), pa);
    EXPECT_EQ(LuaNodeManager::removeNodeEventProxy(leaf), 0);
    EXPECT_EQ(LuaNodeManager::removeNodeEventProxy(a), 0);
    // This removes the last proxy. The pointer in registry must not be used after it, so the
    // lookup below goes through a fresh getInstance().
    EXPECT_EQ(LuaNodeManager::removeNodeEventProxy(b), 0);
    // Empty again: the next request starts a new registry.
    LuaNodeManager* next = LuaNodeManager::getInstance();
    EXPECT_EQ(next->getLuaEventNode(a, false), nullptr);
    EXPECT_EQ(manager()->getDescription(), "<LuaTouchEventManager | tag = -1>");
}

} // namespace
