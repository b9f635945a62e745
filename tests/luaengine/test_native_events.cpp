// Every native event kind and handler type, driven from one table of cases into
// Lua handlers that record exactly what they were given.
#include "LuaEngineTestSupport.h"

#include <typeinfo>

#include "talp/foundation/__NotificationCenter.h"
#include "talp/scene/Acceleration.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventCustom.h"
#include "talp/scene/Touch.h"
#include "talp/scripting/lua-bindings/ext3d/LuaExt3DModules.h"
#include "talp/scripting/lua-bindings/studio/LuaStudioBindings.h"

#include <cstdio>
#include <functional>
#include <vector>

using namespace talp;
using luaengine_test::LuaEngineTest;
// Plays the native side of the event system: it builds the payloads that engine code would send,
// passes them in, and compares what Lua recorders wrote down and the int that came back. A
// recorder is registered for an object and a handler type, or its id travels inside the payload;
// sendEvent takes event kinds, while handleEvent takes handler types. Payloads point at locals,
// which must live until the call returns. The cases share one Lua state, so the call log and the
// stack have to be emptied between them.
typedef ScriptHandlerMgr::HandlerType HT;

namespace {

// Six significant digits hide the rounding of a float: float(0.1) is about 0.100000001 and still
// prints as 0.1. Whole numbers come out without a decimal point.
std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.6g", v);
    return buf;
}

// The GL-space position a view point reaches scripts as.
std::string gl(float x, float y)
{
    // The Director is asked instead of writing the result out, so the expected text follows the
    // view size in force. That happens while the case table is being built, before the first case
    // is delivered.
    Vec2 p = Director::getInstance()->convertToGL(Vec2(x, y));
    return num(p.x) + ", " + num(p.y);
}

// Hands the reference that new gives to the autorelease pool. The caller may use the object until
// the pool drains and must not release it.
template <class T> T* autoreleased(T* obj)
{
    obj->autorelease();
    return obj;
}

Touch* makeTouch(int id, float x, float y)
{
    auto* t = autoreleased(new Touch());
    t->setTouchInfo(id, x, y);
    return t;
}

} // namespace

// The helpers are public because the cases are lambdas outside the class that reach the fixture
// through a reference.
class NativeEventTest : public LuaEngineTest
{
public:
    // Bare nodes and custom events stand in for the menu items, views, controls and event
    // kinds the events name, so they must reach scripts under the type the sending code
    // names, not under their own.
    void SetUp() override
    {
        // The view, updater and armature kinds are dispatched by the modules that own them,
        // which the stack has installed.
        LuaEngineTest::SetUp();
        // This must follow the base SetUp, which prepares the script state. With the entry left in
        // place, the node standing in for a menu item would reach its handler as tp.Node and not
        // as the tp.MenuItem the sender names.
        g_scriptTypeByNativeType.erase(typeid(Node).name());
        g_scriptTypeByNativeType.erase(typeid(EventCustom).name());
    }

    // Registers a recorder answering `result` for the object under the handler type.
    void listen(void* object, HT type, const std::string& result = "nil")
    {
        // Each call stores a new recorder, so one object can give a different answer for each
        // handler type, and the result then shows which of them ran.
        ScriptHandlerMgr::getInstance()->registerScriptHandler(object, recorderHandler(result), type);
    }

    // For event kinds; cases about handler types call the engine's handleEvent directly with the
    // same sort of payload. The record lives just for the call.
    int send(int kind, ScriptCallRecord* payload)
    {
        ScriptEventRecord record(kind, payload);
        return engine->sendEvent(&record);
    }
};

struct EventCase
{
    std::string name;
    // Builds the objects and payload and makes the call. The fixture comes in as an argument
    // because the table is filled first and run later.
    std::function<int(NativeEventTest&)> deliver;
    std::string calls; // what the handlers saw, " | " between calls
    // The engine's answer, or a sum where a case adds up several calls: 2 from two handlers that
    // answer 1 shows that both ran.
    int result;
};

TEST_F(NativeEventTest, EveryKindReachesItsHandlerWithTheFixedArguments)
{
    std::vector<EventCase> cases = {
        // sendEvent kinds
        {"node enter",
         [](NativeEventTest& t) {
             Node* n = Node::create();
             t.listen(n, HT::NODE, "4");
             int action = kNodeOnEnter;
             ObjectScriptPayload p(n, &action);
             return t.send(kNodeEvent, &p);
         },
         "\"enter\"", 4},
        {"node actions 1 to 4",
         [](NativeEventTest& t) {
             Node* n = Node::create();
             t.listen(n, HT::NODE);
             // Together with action 0 in the case before, this covers the five named actions, 0 to
             // 4, in order.
             for (int action : {1, 2, 3, 4}) {
                 ObjectScriptPayload p(n, &action);
                 t.send(kNodeEvent, &p);
             }
             return 0;
         },
         "\"exit\" | \"enterTransitionFinish\" | \"exitTransitionStart\" | \"cleanup\"", 0},
        {"node action outside the table",
         [](NativeEventTest& t) {
             Node* n = Node::create();
             t.listen(n, HT::NODE, "4");
             // One past the last named action. The recorder would answer 4, so a result of 0 shows
             // that it was not run.
             int action = 5;
             ObjectScriptPayload p(n, &action);
             return t.send(kNodeEvent, &p);
         },
         "", 0},
        {"node without handler",
         [](NativeEventTest& t) {
             Node* n = Node::create();
             int action = kNodeOnEnter;
             ObjectScriptPayload p(n, &action);
             return t.send(kNodeEvent, &p);
         },
         "", 0},
        {"menu clicked",
         [](NativeEventTest& t) {
             Node* item = Node::create();
             // The tag is handed to the handler ahead of the item itself, which is where the 7 in
             // the expected text comes from.
             item->setTag(7);
             t.listen(item, HT::MENU_CLICKED, "true");
             ObjectScriptPayload p(item, nullptr);
             return t.send(kMenuClickedEvent, &p);
         },
         "7, <tp.MenuItem>", 1},
        {"call-func with target",
         [](NativeEventTest& t) {
             Node* action = Node::create();
             Node* target = Node::create();
             // The handler belongs to the action, while the target is what the handler receives.
             t.listen(action, HT::CALLFUNC, "2");
             ObjectScriptPayload p(action, target);
             return t.send(kCallFuncEvent, &p);
         },
         "<tp.Node>", 2},
        {"call-func without target",
         [](NativeEventTest& t) {
             Node* action = Node::create();
             t.listen(action, HT::CALLFUNC);
             ObjectScriptPayload p(action, nullptr);
             return t.send(kCallFuncEvent, &p);
         },
         "", 0},
        {"schedule",
         [](NativeEventTest& t) {
             // No registration is needed here: the payload carries the handler id itself, and the
             // elapsed time becomes the argument.
             ScheduleScriptPayload p(t.recorderHandler("3"), 0.25f, nullptr);
             return t.send(kScheduleEvent, &p);
         },
         "0.25", 3},
        {"layer touch",
         [](NativeEventTest& t) {
             Node* layer = Node::create();
             t.listen(layer, HT::TOUCHES, "true");
             TouchScriptPayload p(kTouchBegan, layer, makeTouch(0, 10, 20), nullptr);
             return t.send(kTouchEvent, &p);
         },
         "\"began\", " + gl(10, 20), 1},
        {"layer touch, unknown phase",
         [](NativeEventTest& t) {
             Node* layer = Node::create();
             t.listen(layer, HT::TOUCHES, "true");
             // 7 matches no touch phase, so there is no name to pass and the handler is skipped;
             // had it run, its true would have come back as 1.
             TouchScriptPayload p(7, layer, makeTouch(0, 10, 20), nullptr);
             return t.send(kTouchEvent, &p);
         },
         "", 0},
        {"layer touches",
         [](NativeEventTest& t) {
             Node* layer = Node::create();
             t.listen(layer, HT::TOUCHES);
             // A layer gets its touches flattened into one table of x, y, id triples, so two
             // touches make six numbers. The single-touch event above passes no id.
             std::vector<Touch*> touches = {makeTouch(0, 1, 2), makeTouch(1, 30, 40)};
             TouchesScriptPayload p(kTouchMoved, layer, &touches, nullptr);
             return t.send(kTouchesEvent, &p);
         },
         "\"moved\", {" + gl(1, 2) + ", 0, " + gl(30, 40) + ", 1}", 0},
        {"layer touches, empty list",
         [](NativeEventTest& t) {
             Node* layer = Node::create();
             t.listen(layer, HT::TOUCHES, "1");
             // The list is empty but not null. The recorder answers 1, so the expected 0 proves
             // that an empty list calls nothing.
             std::vector<Touch*> touches;
             TouchesScriptPayload p(kTouchMoved, layer, &touches, nullptr);
             return t.send(kTouchesEvent, &p);
         },
         "", 0},
        {"keypad back and menu",
         [](NativeEventTest& t) {
             Node* layer = Node::create();
             t.listen(layer, HT::KEYPAD, "1");
             // Two payloads with different key codes go to the same handler, and the sum of 2
             // confirms that both were delivered.
             KeypadScriptPayload back(7, layer), menu(18, layer);
             return t.send(kKeypadEvent, &back) + t.send(kKeypadEvent, &menu);
         },
         "\"backClicked\" | \"menuClicked\"", 2},
        {"keypad, other key codes run nothing",
         [](NativeEventTest& t) {
             Node* layer = Node::create();
             t.listen(layer, HT::KEYPAD, "1");
             // A marker that must survive: with no name for the key, the send has to return before
             // it pushes or clears anything.
             lua_pushstring(t.L, "left on the stack");
             KeypadScriptPayload other(5, layer);
             int r = t.send(kKeypadEvent, &other);
             EXPECT_EQ(lua_gettop(t.L), 1) << "nothing was run, the stack is untouched";
             // The marker is removed here because the loop over the cases expects an empty stack
             // after each one.
             lua_settop(t.L, 0);
             return r;
         },
         "", 0},
        {"accelerometer",
         [](NativeEventTest& t) {
             Node* layer = Node::create();
             t.listen(layer, HT::ACCELEROMETER, "1");
             Acceleration acc;
             acc.x = 0.1;
             acc.y = -0.5;
             acc.z = 1;
             acc.timestamp = 12.5;
             ObjectScriptPayload p(layer, &acc);
             return t.send(kAccelerometerEvent, &p);
         },
         num(float(0.1)) + ", -0.5, 1, 12.5", 1},
        {"control, bits 0 and 2",
         [](NativeEventTest& t) {
             Node* control = Node::create();
             // Bit n of the mask selects the kind CONTROL_TOUCH_DOWN + n, so mask 5 (bits 0 and 2)
             // runs the first and the third. Each receives the whole mask, not its own bit, and
             // the last answer wins: the result is 9, not the sum 16.
             t.listen(control, HT::CONTROL_TOUCH_DOWN, "7");
             t.listen(control, HT(9), "9");
             t.listen(control, HT(8), "8"); // bit 1 is not set
             int mask = 1 | 4;
             ObjectScriptPayload p(control, &mask);
             return t.send(kControlEvent, &p);
         },
         "<tp.Ref>, 5 | <tp.Ref>, 5", 9},
        {"common with source of no class name",
         [](NativeEventTest& t) {
             CommonScriptPayload p(nullptr, t.recorderHandler("1"), "clicked", Node::create(), "");
             return t.send(kCommonEvent, &p);
         },
         "\"clicked\", <tp.Ref>", 1},
        {"common with a source class",
         [](NativeEventTest& t) {
             // The handler id and the source's class name both travel in the payload, so the
             // source reaches the script under the name given here and no registration is looked
             // up.
             CommonScriptPayload p(nullptr, t.recorderHandler(), "clicked", Node::create(), "tp.Node");
             return t.send(kCommonEvent, &p);
         },
         "\"clicked\", <tp.Node>", 0},
        {"common without source",
         [](NativeEventTest& t) {
             CommonScriptPayload p(nullptr, t.recorderHandler(), "tick");
             return t.send(kCommonEvent, &p);
         },
         "\"tick\"", 0},
        {"component and above",
         [](NativeEventTest& t) {
             Node* n = Node::create();
             t.listen(n, HT::NODE, "1");
             // Action 0 would be "enter" for a node event, and a node handler is registered, so it
             // is the kind alone that keeps the handler from running.
             int action = 0;
             ObjectScriptPayload p(n, &action);
             // Three sends in one sum: the component kind, a kind with no meaning to the engine,
             // and a null record. A single handler run would make the result differ from 0.
             return t.send(kComponentEvent, &p) + t.send(42, &p) + t.engine->sendEvent(nullptr);
         },
         "", 0},

        // handleEvent types
        {"scroll view scrolled",
         [](NativeEventTest& t) {
             Node* view = Node::create();
             t.listen(view, HT::SCROLLVIEW_SCROLL, "1");
             ObjectScriptPayload p(view, nullptr);
             return t.engine->handleEvent(int(HT::SCROLLVIEW_SCROLL), &p);
         },
         "<tp.TableView>", 1},
        {"table cell touched",
         [](NativeEventTest& t) {
             Node* view = Node::create();
             t.listen(view, HT::TABLECELL_TOUCHED, "1");
             // The payload's value points to a wrapper around the cell, and the handler gets the
             // cell after the view.
             LuaTableViewEventData cell(Node::create());
             ObjectScriptPayload p(view, &cell);
             return t.engine->handleEvent(int(HT::TABLECELL_TOUCHED), &p);
         },
         "<tp.TableView>, <tp.TableViewCell>", 1},
        {"table cell recycled, null cell",
         [](NativeEventTest& t) {
             Node* view = Node::create();
             t.listen(view, HT::TABLECELL_WILL_RECYCLE, "1");
             // The wrapper is present but its cell is null. The handler is skipped and is not
             // called with nil, so its answer of 1 does not appear.
             LuaTableViewEventData cell(nullptr);
             ObjectScriptPayload p(view, &cell);
             return t.engine->handleEvent(int(HT::TABLECELL_WILL_RECYCLE), &p);
         },
         "", 0},
        {"updater progress and success",
         [](NativeEventTest& t) {
             Node* updater = Node::create();
             t.listen(updater, HT::ASSETSMANAGER_PROGRESS, "1");
             t.listen(updater, HT::ASSETSMANAGER_SUCCESS, "1");
             int percent = 40;
             // Success carries no value, and a call without arguments is logged as empty text.
             // That is why the expected log ends in a separator: two calls, the second with
             // nothing to show.
             ObjectScriptPayload p(updater, &percent), q(updater, nullptr);
             return t.engine->handleEvent(31, &p) + t.engine->handleEvent(32, &q);
         },
         "40 | ", 2},
        {"armature movement, frame and progress",
         [](NativeEventTest& t) {
             Node* armature = Node::create();
             t.listen(armature, HT::ARMATURE_EVENT, "5");
             LuaArmatureMovementEventData move{Node::create(), 1, "walk"};
             LuaArmatureFrameEventData frame{Node::create(), "hit", 3, 4};
             float progress = 0.5f;
             // The number says what the pointer refers to: 0 a movement, 1 a frame event, 2 a
             // progress float. The two must agree, since the number decides how the data is read.
             // 9 names none of them and runs nothing.
             LuaArmatureWrapperEventData w0(0, &move), w1(1, &frame), w2(2, &progress), w9(9, &move);
             int sum = 0;
             for (auto* w : {&w0, &w1, &w2, &w9}) {
                 ObjectScriptPayload p(armature, w);
                 // The handler answers 5 on each of its three runs, yet the sum stays 0: answers
                 // to armature events are not passed back.
                 sum += t.engine->handleEvent(int(HT::ARMATURE_EVENT), &p);
             }
             return sum;
         },
         "<tps.Armature>, 1, \"walk\" | <tps.Bone>, \"hit\", 3, 4 | 0.5", 0},
        {"acceleration listener",
         [](NativeEventTest& t) {
             Node* listener = Node::create();
             t.listen(listener, HT::EVENT_ACC, "1");
             Acceleration acc;
             acc.x = 0.1;
             acc.y = 0.2;
             acc.z = 0.3;
             acc.timestamp = 4;
             LuaEventAccelerationData data(&acc, autoreleased(new EventCustom("acc")));
             ObjectScriptPayload p(listener, &data);
             return t.engine->handleEvent(int(HT::EVENT_ACC), &p);
         },
         "<tp.Event>, 0.1, 0.2, 0.3, 4", 1},
        {"custom listener",
         [](NativeEventTest& t) {
             Node* listener = Node::create();
             t.listen(listener, HT::EVENT_CUSTOM, "1");
             // Unlike the other listener events, the event is the payload's value itself, with no
             // wrapper around it.
             ObjectScriptPayload p(listener, autoreleased(new EventCustom("game")));
             return t.engine->handleEvent(int(HT::EVENT_CUSTOM), &p);
         },
         "<tp.EventCustom>", 1},
        {"keyboard pressed",
         [](NativeEventTest& t) {
             Node* listener = Node::create();
             t.listen(listener, HT::EVENT_KEYBOARD_PRESSED, "1");
             // The key code goes through as a plain number, ahead of the event.
             LuaEventKeyboardData key(124, autoreleased(new EventCustom("key")));
             ObjectScriptPayload p(listener, &key);
             return t.engine->handleEvent(int(HT::EVENT_KEYBOARD_PRESSED), &p);
         },
         "124, <tp.Event>", 1},
        {"single touch began answers true",
         [](NativeEventTest& t) {
             Node* listener = Node::create();
             t.listen(listener, HT::EVENT_TOUCH_BEGAN, "true");
             LuaEventTouchData data(makeTouch(1, 0, 0), autoreleased(new EventCustom("t")));
             ObjectScriptPayload p(listener, &data);
             return t.engine->handleEvent(int(HT::EVENT_TOUCH_BEGAN), &p);
         },
         "<tp.Touch>, <tp.Event>", 1},
        {"single touch began answers nothing",
         [](NativeEventTest& t) {
             Node* listener = Node::create();
             // Same arguments as the case before, but the recorder answers nil. The log is equal
             // and the result alone changes, from 1 to 0.
             t.listen(listener, HT::EVENT_TOUCH_BEGAN);
             LuaEventTouchData data(makeTouch(1, 0, 0), autoreleased(new EventCustom("t")));
             ObjectScriptPayload p(listener, &data);
             return t.engine->handleEvent(int(HT::EVENT_TOUCH_BEGAN), &p);
         },
         "<tp.Touch>, <tp.Event>", 0},
        {"single touch without event",
         [](NativeEventTest& t) {
             Node* listener = Node::create();
             t.listen(listener, HT::EVENT_TOUCH_ENDED, "1");
             // The touch is valid and the event is null, which is enough to skip the handler.
             LuaEventTouchData data(makeTouch(1, 0, 0), nullptr);
             ObjectScriptPayload p(listener, &data);
             return t.engine->handleEvent(int(HT::EVENT_TOUCH_ENDED), &p);
         },
         "", 0},
        {"multi touch",
         [](NativeEventTest& t) {
             Node* listener = Node::create();
             t.listen(listener, HT::EVENT_TOUCHES_MOVED, "1");
             // Listeners receive a table of touch objects followed by the event, where a layer's
             // touches arrive as plain numbers.
             std::vector<Touch*> touches = {makeTouch(0, 0, 0), makeTouch(1, 0, 0)};
             LuaEventTouchesData data(touches, autoreleased(new EventCustom("t")));
             ObjectScriptPayload p(listener, &data);
             return t.engine->handleEvent(int(HT::EVENT_TOUCHES_MOVED), &p);
         },
         "{<tp.Touch>, <tp.Touch>}, <tp.Event>", 1},
        {"multi touch, empty list",
         [](NativeEventTest& t) {
             Node* listener = Node::create();
             t.listen(listener, HT::EVENT_TOUCHES_BEGAN, "1");
             std::vector<Touch*> touches;
             LuaEventTouchesData data(touches, autoreleased(new EventCustom("t")));
             ObjectScriptPayload p(listener, &data);
             return t.engine->handleEvent(int(HT::EVENT_TOUCHES_BEGAN), &p);
         },
         "", 0},
        {"mouse scroll",
         [](NativeEventTest& t) {
             Node* listener = Node::create();
             t.listen(listener, HT::EVENT_MOUSE_SCROLL, "1");
             LuaEventMouseData data(autoreleased(new EventCustom("m")));
             ObjectScriptPayload p(listener, &data);
             return t.engine->handleEvent(int(HT::EVENT_MOUSE_SCROLL), &p);
         },
         "<tp.Event>", 1},
        {"types without a dispatcher",
         [](NativeEventTest& t) {
             Node* obj = Node::create();
             int sum = 0;
             // Each type gets a handler answering 1 and a value that is not null, so a sum of 0
             // can come only from the types having no dispatcher here.
             for (int type : {27, 28, 29, 30, 34, 52, 57, 64, 10000}) {
                 t.listen(obj, HT(type), "1");
                 int v = 1;
                 ObjectScriptPayload p(obj, &v);
                 sum += t.engine->handleEvent(type, &p);
             }
             // A null payload must be refused before the object is looked up, even for a type that
             // does have a dispatcher.
             return sum + t.engine->handleEvent(int(HT::EVENT_CUSTOM), nullptr);
         },
         "", 0},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int result = c.deliver(*this);
        // Taking the calls also empties the log, so the next case starts from nothing.
        EXPECT_EQ(takeCalls(), c.calls);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(lua_gettop(L), 0) << "the stack is left empty";
        // Clears whatever a failing case left, so that one failure does not spread to the cases
        // after it.
        lua_settop(L, 0);
    }
}

TEST_F(NativeEventTest, TableViewDataSourceReturnsTheRequestedResults)
{
    // These are written out instead of using recorders because the size function has to return two
    // values, the first computed from the index: 3 gives 30 and 20.
    run("sizeFor = function(view, idx) calls[#calls + 1] = describe(view, idx) return 10 * idx, 20 end\n"
        "count = function(view) calls[#calls + 1] = describe(view) return 6 end");
    Node* view = Node::create();
    lua_getglobal(L, "sizeFor");
    // Storing reads the function at the top of the stack and leaves it there, hence the pop that
    // follows.
    ScriptHandlerMgr::getInstance()->registerScriptHandler(view, sbindfix_store_function(L, -1),
                                                           HT::TABLECELL_SIZE_FOR_INDEX);
    lua_pop(L, 1);
    lua_getglobal(L, "count");
    ScriptHandlerMgr::getInstance()->registerScriptHandler(view, sbindfix_store_function(L, -1),
                                                           HT::TABLEVIEW_NUMS_OF_CELLS);
    lua_pop(L, 1);

    ssize_t index = 3;
    // The data points to the index and does not hold the number, so index has to stay in scope for
    // the calls below.
    LuaTableViewEventData data(&index);
    ObjectScriptPayload p(view, &data);
    std::vector<double> got;
    // The n results lie on top of the stack. Counting i down from n reads them in the order they
    // were returned: with n = 2, index -2 gives 30 and then -1 gives 20. Popping them is left to
    // the callback.
    auto collect = [&](lua_State* state, int n) {
        for (int i = n; i >= 1; --i)
            got.push_back(lua_tonumber(state, -i));
        lua_pop(state, n);
    };
    // The call asks for 1 result, yet both values of the size arrive. The returned 1 says that the
    // function was run and is not a count of values.
    EXPECT_EQ(engine->handleEventWithResult(int(HT::TABLECELL_SIZE_FOR_INDEX), &p, 1, collect), 1);
    EXPECT_EQ(got, (std::vector<double>{30, 20}));
    EXPECT_EQ(takeCalls(), "<tp.TableView>, 3");

    got.clear();
    // The same payload serves again, although the counting function is given the view alone and no
    // index.
    EXPECT_EQ(engine->handleEventWithResult(int(HT::TABLEVIEW_NUMS_OF_CELLS), &p, 1, collect), 1);
    EXPECT_EQ(got, (std::vector<double>{6}));

    // A result count below 1 runs nothing; other types are not data-source calls.
    got.clear();
    EXPECT_EQ(engine->handleEventWithResult(int(HT::TABLECELL_SIZE_FOR_INDEX), &p, 0, collect), 0);
    EXPECT_EQ(engine->handleEventWithResult(int(HT::TABLECELL_TOUCHED), &p, 1, collect), 0);
    EXPECT_TRUE(got.empty());
    // The one entry is from the cell count above, whose log was not taken there; the two refused
    // calls added nothing.
    EXPECT_EQ(takeCalls(), "<tp.TableView>");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(NativeEventTest, DirectEngineCalls)
{
    EXPECT_EQ(engine->getScriptType(), kScriptTypeLua);
    EXPECT_FALSE(engine->inertScriptHookB());
    EXPECT_EQ(engine->inertScriptHookC() + engine->inertScriptHookD() + engine->inertScriptHookE() +
                  engine->inertScriptHookF() + engine->inertScriptHookG() + engine->inertScriptHookH() +
                  engine->inertScriptHookI(),
              0);

    // Id 0 stands for no handler and answers 0 without running anything.
    EXPECT_EQ(engine->executeSchedule(0, 1.0f), 0);
    EXPECT_EQ(engine->executeSchedule(recorderHandler("2"), 0.5f), 2);
    EXPECT_EQ(takeCalls(), "0.5");

    int h = recorderHandler("1");
    // One handler, three shapes of call: a null object leaves just the name, an object without a
    // type name arrives as tp.Ref, and a given type name is used as it is.
    EXPECT_EQ(engine->executeHandlerWithObject(h, "hello", nullptr, nullptr), 1);
    EXPECT_EQ(engine->executeHandlerWithObject(h, "with", Node::create(), nullptr), 1);
    EXPECT_EQ(engine->executeHandlerWithObject(h, "typed", Node::create(), "tp.Node"), 1);
    EXPECT_EQ(takeCalls(), "\"hello\" | \"with\", <tp.Ref> | \"typed\", <tp.Node>");

    __NotificationCenter* center = __NotificationCenter::getInstance();
    // The observer named "second" is added first, so the answer of 3 shows that the name picks the
    // handler and not the order of adding.
    center->addObserver(__NotificationObserver::create("second", recorderHandler("1")));
    center->addObserver(__NotificationObserver::create("first", recorderHandler("3")));
    EXPECT_EQ(engine->executeObjectHandlerByName(center, "first"), 3);
    EXPECT_EQ(engine->executeObjectHandlerByName(center, "none"), 0);
    // The center is a singleton, so its observers would otherwise outlast this test along with
    // handler ids of this Lua state. The calls were logged on the Lua side and can still be read.
    __NotificationCenter::destroyInstance();
    EXPECT_EQ(takeCalls(), "\"first\"");

    // parseConfig: without the script function the stack stays as it was.
    lua_pushinteger(L, 99);
    EXPECT_FALSE(engine->parseConfig(1, "text"));
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
    // The answer depends on the kind, so the calls below show both that it is passed on and that
    // the script's boolean comes back.
    run("function __onParseConfig(kind, text) calls[#calls + 1] = describe(kind, text) return kind == 2 end");
    EXPECT_TRUE(engine->parseConfig(2, "a=b"));
    EXPECT_FALSE(engine->parseConfig(3, "c"));
    EXPECT_EQ(takeCalls(), "2, \"a=b\" | 3, \"c\"");
    // The script need not answer with a boolean: the number 7 also counts as true.
    run("function __onParseConfig() return 7 end");
    EXPECT_TRUE(engine->parseConfig(0, ""));

    // A failing handler is contained and answers 0.
    run("function boom() error('broken') end");
    lua_getglobal(L, "boom");
    int bad = sbindfix_store_function(L, -1);
    lua_pop(L, 1);
    // The error ends inside the engine: the caller sees 0, the same as for a handler that answers
    // nothing, and the stack is left empty.
    EXPECT_EQ(engine->executeSchedule(bad, 1.0f), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    // Here 0 means that the chunk ran without error; the global it set is then read back as proof.
    EXPECT_EQ(engine->executeString("x_from_engine = 5"), 0);
    EXPECT_EQ(text("x_from_engine"), "5");
}
