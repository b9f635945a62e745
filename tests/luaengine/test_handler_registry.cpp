// Handler ids per object: replacement, custom kinds, release with the object,
// call-func clones with ids of their own, the function-id bridge, and the engine
// singleton.
#include "LuaEngineTestSupport.h"

#include "talp/scene/Node.h"
#include "talp/scripting/lua-bindings/core/LuaCallFunc.h"
#include "talp/scripting/lua-bindings/manual/LuaFunctionIdBridge.h"

#include <limits>
#include <map>
#include <random>
#include <thread>
#include <vector>

using namespace talp;
using luaengine_test::LuaEngineTest;
// Follows script handler ids from registration to release, asking after each step whether an id
// still pushes a function and which id an object has for a kind. Most tests use the fixture's
// engine, stack and L, which the small helpers share; the table test works on plain addresses
// without them. An object is a key to the registry, so a local int serves where no script has to
// see it. The last test replaces the engine itself and must hand the new one to the fixture before
// it ends.
typedef ScriptHandlerMgr::HandlerType HT;

namespace {

class HandlerRegistryTest : public LuaEngineTest
{
protected:
    // Whether a handler id still names a stored function.
    bool alive(int handler)
    {
        // A successful push leaves the function on the stack, so it is popped again and the probe
        // changes nothing; after a failed push there is nothing to pop.
        bool found = stack->pushFunctionByHandler(handler);
        if (found) lua_pop(L, 1);
        return found;
    }

    int store(const std::string& fn) { return storeScript(fn); }

    ScriptHandlerMgr* mgr() { return ScriptHandlerMgr::getInstance(); }
};

TEST_F(HandlerRegistryTest, OneHandlerPerKindAndCustomKindsAboveBuiltIns)
{
    // The address is all the registry needs. An int does not release its handlers when it goes, as
    // a node does, so the test removes them by hand.
    int obj = 0;
    int first = store("function() end"), second = store("function() end");
    mgr()->registerScriptHandler(&obj, first, HT::NODE);
    mgr()->registerScriptHandler(&obj, second, HT::NODE);
    EXPECT_EQ(mgr()->findObjectHandler(&obj, HT::NODE), second);
    EXPECT_FALSE(alive(first)) << "the replaced handler is released";
    EXPECT_TRUE(alive(second));

    // The last entry is of kind 0: counting on from it would give the menu kind 1.
    HT custom = mgr()->addCustomTypeHandler(&obj, store("function() end"));
    EXPECT_EQ(int(custom), 10000);
    EXPECT_EQ(mgr()->findObjectHandler(&obj, HT::MENU_CLICKED), 0);
    // Numbering goes on from the custom kinds alone: after the KEYPAD entry (kind 5) is added
    // below, the next custom kind is 10002, not 6.
    EXPECT_EQ(int(mgr()->addCustomTypeHandler(&obj, store("function() end"))), 10001);
    mgr()->registerScriptHandler(&obj, store("function() end"), HT::KEYPAD);
    EXPECT_EQ(int(mgr()->addCustomTypeHandler(&obj, store("function() end"))), 10002);

    mgr()->unregisterScriptHandler(&obj, HT::NODE);
    EXPECT_FALSE(alive(second));
    EXPECT_EQ(mgr()->findObjectHandler(&obj, HT::NODE), 0);
    mgr()->unregisterScriptHandler(&obj, HT::NODE); // nothing left: no effect

    mgr()->removeObjectAllHandlers(&obj);
    EXPECT_EQ(mgr()->findObjectHandler(&obj, HT(10000)), 0);
    // With the object's entries gone the numbering starts over at 10000, so a custom kind is
    // unique per object and not across the registry.
    EXPECT_EQ(int(mgr()->addCustomTypeHandler(&obj, store("function() end"))), 10000);
    mgr()->removeObjectAllHandlers(&obj);

    // Kinds given by scripts out of the int range saturate instead of wrapping onto a built-in kind.
    Node* node = Node::create();
    setGlobalObject("k", node, "tp.Node");
    EXPECT_EQ(run("ScriptHandlerMgr:getInstance():registerScriptHandler(k, function() end, 1e20)"), "");
    EXPECT_GT(mgr()->findObjectHandler(node, HT(std::numeric_limits<int>::max())), 0);
    EXPECT_EQ(mgr()->findObjectHandler(node, HT::NODE), 0);

    // Null objects do nothing.
    mgr()->registerScriptHandler(nullptr, store("function() end"), HT::NODE);
    EXPECT_EQ(mgr()->findObjectHandler(nullptr, HT::NODE), 0);
}

// The object table probes linearly and closes holes by shifting entries back; adjacent
// addresses crowd probe runs, so random inserts and erases are checked against a std::map.
TEST(ObjectHandlerTable, MatchesAnOrderedMapThroughInsertsAndErases)
{
    // The chars are never read; their 600 consecutive addresses are the keys.
    std::vector<char> objects(600);
    ScriptHandlerMgr::MapObjectHandlers table;
    std::map<void*, int> expected;
    // The fixed seed repeats the same sequence on each run, so a reported step can be reached
    // again.
    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step) {
        void* object = &objects[random() % objects.size()];
        // About one step in three erases, which leaves roughly 400 of the 600 keys present once
        // the table has settled. Erasing an absent key comes up often and must change nothing.
        if (random() % 3 == 0) {
            table.erase(object);
            expected.erase(object);
        } else {
            // Storing the step lets the check tell a key's latest list from an older one or from a
            // neighbour's, which a wrong shift during an erase could leave behind.
            table[object].assign(1, {HT::NODE, step});
            expected[object] = step;
        }
        // A check walks all 600 keys, so it is made at multiples of 997 and after the last step:
        // 22 checks instead of 20000.
        if (step % 997 == 0 || step == 19999) {
            ASSERT_EQ(table.size(), expected.size()) << "step " << step;
            for (char& c : objects) {
                auto it = expected.find(&c);
                const ScriptHandlerMgr::VecHandlerPairs* list = table.find(&c);
                ASSERT_EQ(list != nullptr, it != expected.end()) << "step " << step;
                if (list) {
                    ASSERT_EQ(list->at(0).second, it->second);
                }
            }
        }
    }
    for (char& c : objects)
        table.erase(&c);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.find(&objects[0]), nullptr);
}

TEST_F(HandlerRegistryTest, HandlersAreReleasedWithTheirObject)
{
    Node* node = Node::create();
    // This reference carries the node through the pool drain, so that its destruction happens at
    // the explicit release below.
    node->retain();
    setGlobalObject("n", node, "tp.Node");
    ASSERT_EQ(run("mgr = ScriptHandlerMgr:getInstance()\n"
                  "mgr:registerScriptHandler(n, function() end, 0)\n"
                  "mgr:registerScriptHandler(n, function() end, 5)"),
              "");
    int enter = mgr()->findObjectHandler(node, HT::NODE);
    int keypad = mgr()->findObjectHandler(node, HT::KEYPAD);
    ASSERT_GT(enter, 0);
    ASSERT_GT(keypad, 0);
    EXPECT_NE(enter, keypad);
    EXPECT_TRUE(alive(enter));

    // Counting with select tells a call that returns nothing from one that returns nil, which
    // would give 1.
    EXPECT_EQ(eval("select('#', mgr:unregisterScriptHandler(n, 5))"), "0") << "no result is reported";
    EXPECT_FALSE(alive(keypad));
    EXPECT_EQ(mgr()->findObjectHandler(node, HT::KEYPAD), 0);

    // The drain must come first: it gives back the pool's reference, which makes the release after
    // it the last one and the moment the handler has to go.
    drainPool();
    node->release();
    EXPECT_FALSE(alive(enter)) << "destroying the object released its handler";
    EXPECT_EQ(mgr()->findObjectHandler(node, HT::NODE), 0);
    EXPECT_EQ(run("n:getTag()"), "tp.Node:getTag: the node was destroyed (removed and collected) — at n:getTag():1");
}

TEST_F(HandlerRegistryTest, ClonedCallFuncGetsAFreshHandlerForTheSameFunction)
{
    run("fired = {}");
    int handler = store("function(target) fired[#fired + 1] = target and target:getTag() or 'none' end");
    // What the script binding installs: the callable sends the call-func event with the target.
    LuaCallFunc::ScriptCallable callable = [this](Ref* action, Node* target) {
        // Original and clone share this callable. The action passed in becomes the payload's
        // object, under which the handler id is looked up, so each action runs its own id.
        ObjectScriptPayload payload(action, target);
        ScriptEventRecord record(kCallFuncEvent, &payload);
        engine->sendEvent(&record);
    };
    LuaCallFunc* original = LuaCallFunc::create(callable);
    original->retain();
    // This has to precede the clone, which takes its function from the original's call-func
    // handler and gives null when there is none.
    mgr()->registerScriptHandler(original, handler, HT::CALLFUNC);

    LuaCallFunc* copy = original->clone();
    ASSERT_NE(copy, nullptr);
    copy->retain();
    int fresh = mgr()->findObjectHandler(copy, HT::CALLFUNC);
    EXPECT_GT(fresh, 0);
    EXPECT_NE(fresh, handler);

    Node* target = Node::create();
    target->setTag(4);
    setGlobalObject("t", target, "tp.Node");
    original->startWithTarget(target);
    original->update(1);
    copy->startWithTarget(target);
    copy->update(1);
    EXPECT_EQ(eval("fired"), "{4, 4}") << "both run the same script function";

    // Each id goes with its own action.
    copy->release();
    drainPool();
    EXPECT_FALSE(alive(fresh));
    EXPECT_TRUE(alive(handler));
    original->release();
    EXPECT_FALSE(alive(handler));

    // Without a call-func handler there is nothing to clone.
    LuaCallFunc* bare = LuaCallFunc::create(callable);
    EXPECT_EQ(bare->clone(), nullptr);
    drainPool();
}

TEST_F(HandlerRegistryTest, FunctionIdBridgeCountsRetains)
{
    LuaFunctionIdBridge::setLuaState(L);
    EXPECT_EQ(LuaFunctionIdBridge::getStack(), stack);
    run("cb = function(x) bridged = x end; other = function() end");
    lua_getglobal(L, "cb");
    int count = 0;
    int id = LuaFunctionIdBridge::retainFunction(L, -1, &count);
    EXPECT_EQ(count, 1);
    // The function is still on the stack after being retained. Retaining it again finds the same
    // id and raises its count to 2 instead of storing a second copy.
    EXPECT_EQ(LuaFunctionIdBridge::retainFunction(L, -1, &count), id);
    EXPECT_EQ(count, 2);
    lua_pop(L, 1);
    lua_getglobal(L, "other");
    int otherId = LuaFunctionIdBridge::retainFunction(L, -1, nullptr);
    EXPECT_NE(otherId, id);
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), 0);

    // The answer -1 means pushed, and is also the stack index of the function; an unknown id
    // answers 0 and pushes nothing.
    EXPECT_EQ(LuaFunctionIdBridge::pushFunctionById(id), -1);
    lua_pushnumber(L, 8);
    stack->executeFunction(1);
    stack->clean();
    EXPECT_EQ(text("bridged"), "8");

    // The count goes from 2 to 3 and back down to 0, where the function is dropped. Further calls
    // with that id answer 0 and do not bring it back.
    EXPECT_EQ(LuaFunctionIdBridge::retainFunctionById(id), 3);
    EXPECT_EQ(LuaFunctionIdBridge::releaseFunctionById(id), 2);
    EXPECT_EQ(LuaFunctionIdBridge::releaseFunctionById(id), 1);
    EXPECT_EQ(LuaFunctionIdBridge::releaseFunctionById(id), 0);
    EXPECT_EQ(LuaFunctionIdBridge::pushFunctionById(id), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(LuaFunctionIdBridge::releaseFunctionById(id), 0);
    EXPECT_EQ(LuaFunctionIdBridge::retainFunctionById(id), 0);
    EXPECT_EQ(LuaFunctionIdBridge::pushFunctionById(otherId), -1) << "other ids are untouched";
    lua_settop(L, 0);
    EXPECT_EQ(LuaFunctionIdBridge::releaseFunctionById(otherId), 0);
    // The bridge's state is static, so it is cleared here to keep this fixture's L from being met
    // by a later test.
    LuaFunctionIdBridge::setLuaState(nullptr);
}

TEST_F(HandlerRegistryTest, EngineIsPublishedCompleteOnce)
{
    EXPECT_EQ(LuaEngine::getInstance(), engine);
    EXPECT_NE(engine->getLuaStack(), nullptr);
    // Replacing the engine destroys it; the next request builds a fresh one with its own state.
    drainPool();
    // From here until they are assigned again at the end, the fixture's engine, stack and L refer
    // to the destroyed engine and must not be used.
    ScriptEngineManager::getInstance()->removeScriptEngine();

    // Callers racing for the first engine all get the same one, and never one without a stack.
    std::vector<LuaEngine*> seen(4, nullptr);
    std::vector<LuaStack*> stacks(4, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            // Each thread writes its own slot of vectors sized beforehand, so no lock is needed.
            // Reading the stack at once is what would expose an engine handed out before it was
            // complete.
            seen[i] = LuaEngine::getInstance();
            stacks[i] = seen[i] ? seen[i]->getLuaStack() : nullptr;
        });
    for (auto& th : threads)
        th.join();
    LuaEngine* fresh = LuaEngine::getInstance();
    ASSERT_NE(fresh, nullptr);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[i], fresh);
        EXPECT_EQ(stacks[i], fresh->getLuaStack());
    }
    ASSERT_NE(fresh->getLuaStack(), nullptr);
    EXPECT_NE(fresh->getLuaStack()->getLuaState(), nullptr);
    ScriptEngineManager::getInstance()->setScriptEngine(fresh);
    engine = fresh;
    stack = fresh->getLuaStack();
    L = stack->getLuaState();
}

} // namespace
