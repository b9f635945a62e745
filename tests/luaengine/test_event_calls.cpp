// Node and schedule events through the engine: the names and elapsed time handlers get,
// what they answer, and the traceback global looked up anew for every call.
#include "LuaEngineTestSupport.h"

#include <climits>
#include <functional>

#include "talp/foundation/WeakRef.h"

using namespace talp;
using luaengine_test::LuaEngineTest;

namespace {

class EventCallTest : public LuaEngineTest
{
public:
    int nodeEvent(Node* node, int action)
    {
        ObjectScriptPayload payload(node, &action);
        ScriptEventRecord record(kNodeEvent, &payload);
        return engine->sendEvent(&record);
    }

    int scheduleEvent(int handler, float elapsed)
    {
        ScheduleScriptPayload payload(handler, elapsed, nullptr);
        ScriptEventRecord record(kScheduleEvent, &payload);
        return engine->sendEvent(&record);
    }
};

TEST_F(EventCallTest, NamesElapsedTimeAndAnswers)
{
    Node* node = Node::create();
    ScriptHandlerMgr::getInstance()->registerScriptHandler(node, recorderHandler("4.7"),
                                                           ScriptHandlerMgr::HandlerType::NODE);
    for (int action = 0; action < 5; ++action)
        EXPECT_EQ(nodeEvent(node, action), 4);
    EXPECT_EQ(nodeEvent(node, 5), 0);
    EXPECT_EQ(nodeEvent(node, -1), 0);
    EXPECT_EQ(takeCalls(), "\"enter\" | \"exit\" | \"enterTransitionFinish\" | \"exitTransitionStart\" | \"cleanup\"");

    struct Answer
    {
        const char* result;
        int expected;
    };
    for (const Answer& a :
         {Answer{"true", 1}, Answer{"false", 0}, Answer{"-2", -2}, Answer{"'3'", 0}, Answer{"nil", 0}}) {
        SCOPED_TRACE(a.result);
        EXPECT_EQ(scheduleEvent(recorderHandler(a.result), 0.25f), a.expected);
        EXPECT_EQ(takeCalls(), "0.25");
        EXPECT_EQ(lua_gettop(L), 0);
    }

    // A handler id whose function was removed calls nothing and leaves nothing behind.
    int gone = recorderHandler("1");
    sbindfix_remove_function(L, gone);
    lua_pushinteger(L, 5);
    EXPECT_EQ(scheduleEvent(gone, 1.0f), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(takeCalls(), "");
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(node);
    EXPECT_EQ(nodeEvent(node, 0), 0);
}

// The handler the test's own handler kinds call: one stored function, whatever the object.
int s_dropHandler = 0;
constexpr int kDropKind = 9001;

int dispatchDrop(LuaStack* stack, int, ScriptCallRecord*)
{
    // The door that dispatched the record holds the node.
    return stack->executeFunctionByHandler(s_dropHandler, 0, nullptr);
}

int dispatchDropWithResult(LuaStack* stack, int, ScriptCallRecord*, int numResults, const ScriptResultCallback& cb)
{
    return stack->executeFunctionWithResultCallback(s_dropHandler, 0, numResults, cb);
}

// A handler that drops the last reference to the node its call runs on, through each way a
// script call is made: the caller's code after the call still has the node (under the address
// sanitizer a use of freed memory otherwise), and the node goes when the frame's pool drains.
TEST_F(EventCallTest, AHandlerThatDropsItsNodeLeavesItToTheFramesEnd)
{
    struct Door
    {
        const char* name;
        std::function<void(EventCallTest&, Node*)> call;
    };
    LuaEngine::registerEventHandler(kDropKind, dispatchDrop);
    LuaEngine::registerEventResultHandler(kDropKind, dispatchDropWithResult);
    const Door doors[] = {
        {"a node event", [](EventCallTest& t, Node* n) { t.nodeEvent(n, kNodeOnExit); }},
        {"a schedule event",
         [](EventCallTest& t, Node* n) {
             ScheduleScriptPayload payload(s_dropHandler, 0.5f, n);
             ScriptEventRecord record(kScheduleEvent, &payload);
             t.engine->sendEvent(&record);
         }},
        {"a handler kind",
         [](EventCallTest& t, Node* n) {
             ObjectScriptPayload payload(n, nullptr);
             t.engine->handleEvent(kDropKind, &payload);
         }},
        {"a handler kind with results",
         [](EventCallTest& t, Node* n) {
             ObjectScriptPayload payload(n, nullptr);
             t.engine->handleEventWithResult(kDropKind, &payload, 1, [](lua_State* L, int) { lua_pop(L, 1); });
         }},
        {"a binding's callback",
         [](EventCallTest& t, Node* n) { t.stack->executeFunctionByHandler(s_dropHandler, 0, n); }},
        {"an engine handler with an object",
         [](EventCallTest& t, Node* n) { t.engine->executeHandlerWithObject(s_dropHandler, "drop", n, "tp.Node"); }},
    };
    for (const Door& door : doors) {
        SCOPED_TRACE(door.name);
        Node* node = Node::create();
        node->retain();
        drainPool(); // the script's global and this test's reference are all it has
        setGlobalObject("victim", node, "tp.Node");
        s_dropHandler = storeScript("function() victim:release() victim = nil return 1 end");
        ScriptHandlerMgr::getInstance()->registerScriptHandler(node, s_dropHandler,
                                                               ScriptHandlerMgr::HandlerType::NODE);
        WeakRef watch(node);
        door.call(*this, node);
        ASSERT_EQ(watch.get(), node) << "the node went inside the call";
        // The code after the call goes on with it.
        EXPECT_EQ(node->getReferenceCount(), 1u);
        EXPECT_EQ(node->getTag(), Node::INVALID_TAG);
        drainPool();
        EXPECT_EQ(watch.get(), nullptr) << "the call's hold was never given back";
    }
    LuaEngine::registerEventHandler(kDropKind, nullptr);
    LuaEngine::registerEventResultHandler(kDropKind, nullptr);
}

TEST_F(EventCallTest, EveryCallReadsTheTracebackGlobal)
{
    Node* node = Node::create();
    int failing = storeScript("function(arg) error('bad ' .. tostring(arg), 0) end");
    ScriptHandlerMgr::getInstance()->registerScriptHandler(node, failing, ScriptHandlerMgr::HandlerType::NODE);

    run("seen = {}; function __G__TRACKBACK__(m) seen[#seen + 1] = 'A:' .. m return m end");
    EXPECT_EQ(nodeEvent(node, 1), 0);
    EXPECT_EQ(scheduleEvent(failing, 0.5f), 0);
    run("function __G__TRACKBACK__(m) seen[#seen + 1] = 'B:' .. m return m end");
    EXPECT_EQ(nodeEvent(node, 0), 0);
    EXPECT_EQ(text("table.concat(seen, ' | ')"), "A:bad exit | A:bad 0.5 | B:bad enter");

    // Without a callable handler errors are still contained.
    for (const char* value : {"42", "nil", "{}"}) {
        SCOPED_TRACE(value);
        run(std::string("seen = {}; __G__TRACKBACK__ = ") + value);
        EXPECT_EQ(nodeEvent(node, 4), 0);
        EXPECT_EQ(scheduleEvent(failing, 1.0f), 0);
        EXPECT_EQ(lua_gettop(L), 0);
        EXPECT_EQ(text("#seen"), "0");
    }
    run("__G__TRACKBACK__ = nil");
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(node);
}

// The traceback handler sees the stack exactly as when it is itself the message handler of
// the protected call: a traceback made there reads the same.
TEST_F(EventCallTest, TracebackHandlerSeesTheStackOfTheError)
{
    run("traces = {}; function __G__TRACKBACK__(m) traces[#traces + 1] = debug.traceback(m) return m end");
    run("function failing() local t = nil; return t.x end");
    lua_getglobal(L, "failing");
    int failing = sbindfix_store_function(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(scheduleEvent(failing, 0.5f), 0);
    lua_pushinteger(L, 1);
    EXPECT_EQ(stack->executeFunctionByHandler(failing, 1, nullptr), 0);
    lua_getglobal(L, "__G__TRACKBACK__");
    lua_getglobal(L, "failing");
    EXPECT_NE(lua_pcall(L, 0, 0, -2), 0);
    lua_settop(L, 0);
    EXPECT_EQ(text("#traces"), "3");
    std::string direct = text("traces[3]");
    EXPECT_NE(direct.find("stack traceback"), std::string::npos);
    EXPECT_EQ(text("traces[1]"), direct);
    EXPECT_EQ(text("traces[2]"), direct);
    run("__G__TRACKBACK__ = nil");
}

// Games often make reading an undefined global an error; with no traceback handler defined
// the calls must neither raise outside a protected call nor lose the handler's work.
TEST_F(EventCallTest, StrictGlobalsWithoutTracebackHandler)
{
    Node* node = Node::create();
    ScriptHandlerMgr::getInstance()->registerScriptHandler(node, recorderHandler("3"),
                                                           ScriptHandlerMgr::HandlerType::NODE);
    run("setmetatable(_G, {__index = function(_, k) error('undefined global ' .. k, 2) end})");
    EXPECT_EQ(nodeEvent(node, 0), 3);
    EXPECT_EQ(scheduleEvent(recorderHandler("true"), 0.5f), 1);
    EXPECT_EQ(takeCalls(), "\"enter\" | 0.5");
    int failing = storeScript("function() error('bad', 0) end");
    EXPECT_EQ(scheduleEvent(failing, 1.0f), 0);
    lua_pushinteger(L, 1);
    EXPECT_EQ(stack->executeFunctionByHandler(failing, 1, nullptr), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    run("setmetatable(_G, nil)");
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(node);
}

// Results out of the int range are held to it rather than converted undefined.
TEST_F(EventCallTest, LargeResultsAreHeldToTheIntRange)
{
    struct Answer
    {
        const char* result;
        int expected;
    };
    for (const Answer& a : {Answer{"1e20", INT_MAX}, Answer{"-1e20", INT_MIN}, Answer{"0/0", 0}, Answer{"7.9", 7},
                            Answer{"-7.9", -7}, Answer{"0", 0}}) {
        SCOPED_TRACE(a.result);
        EXPECT_EQ(scheduleEvent(recorderHandler(a.result), 0.25f), a.expected);
        EXPECT_EQ(takeCalls(), "0.25");
    }
}

} // namespace
