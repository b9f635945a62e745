// Event listeners built from scripts: each listener kind's create, registerScriptHandler
// and clone, and the custom and acceleration listeners made with their handler. A Lua
// function is filed with the handler manager under (listener, type); the listener's
// callback slot holds a bridge that finds it again through the listener at every call.
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scene/Acceleration.h"
#include "talp/scene/EventCustom.h"
#include "talp/scene/EventListenerAcceleration.h"
#include "talp/scene/EventListenerCustom.h"
#include "talp/scene/EventListenerKeyboard.h"
#include "talp/scene/EventListenerMouse.h"
#include "talp/scene/EventListenerTouch.h"
#include "talp/scene/EventMouse.h"
#include "talp/scene/Touch.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"

#include <memory>
#include <string>

using namespace talp;
using HT = ScriptHandlerMgr::HandlerType;

namespace {

// ---- the listener kinds' dispatchers, registered with the engine

int handlerOf(void* object, HT type)
{
    // The dispatchers below read 0 as no handler filed for this object and type, and then return
    // without calling into Lua.
    return ScriptHandlerMgr::getInstance()->findObjectHandler(object, type);
}

// For the dispatchers that serve several types: they get the type as a plain int and look up the
// handler with that same value.
int handlerOf(void* object, int type)
{
    return handlerOf(object, HT(type));
}

// Reads the record that dispatch() builds: nativeObject is the listener, the key for the handler
// lookup, and value is the event data. The Lua function is called as (event, x, y, z, timestamp).
int dispatchAcceleration(LuaStack* stack, int /*handlerType*/, ScriptCallRecord* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->value) return 0;
    int handler = handlerOf(args->nativeObject, HT::EVENT_ACC);
    if (!handler) return 0;
    auto* accData = static_cast<LuaEventAccelerationData*>(args->value);
    // The checks come before the first push, so an early return leaves nothing behind on the Lua
    // stack.
    if (!accData->acc) return 0;
    auto* acc = static_cast<Acceleration*>(accData->acc);
    lua_State* L = stack->getLuaState();
    // Push order is the Lua argument order, and the number of pushes must equal the 5 given to
    // executeFunctionByHandler.
    stack->pushObject(static_cast<Ref*>(accData->event), "tp.Event");
    lua_pushnumber(L, acc->x);
    lua_pushnumber(L, acc->y);
    lua_pushnumber(L, acc->z);
    lua_pushnumber(L, acc->timestamp);
    // The engine's door that dispatched the record holds the listener over this call.
    int ret = stack->executeFunctionByHandler(handler, 5, nullptr);
    // The result is already held in ret, so clearing the stack here does not lose it.
    stack->clean();
    return ret;
}

// Here the record's value is the event itself, with no data struct around it, so the cast differs
// from the other dispatchers. The Lua function gets that event as its one argument.
int dispatchCustom(LuaStack* stack, int /*handlerType*/, ScriptCallRecord* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->value) return 0;
    int handler = handlerOf(args->nativeObject, HT::EVENT_CUSTOM);
    if (!handler) return 0;
    stack->pushObject(static_cast<Ref*>(args->value), "tp.EventCustom");
    // The engine's door that dispatched the record holds the listener over this call.
    int ret = stack->executeFunctionByHandler(handler, 1, nullptr);
    stack->clean();
    return ret;
}

// Serves both pressed and released: handlerType tells them apart in the lookup. The Lua function
// is called as (keyCode, event).
int dispatchKeyboard(LuaStack* stack, int handlerType, ScriptCallRecord* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->value) return 0;
    int handler = handlerOf(args->nativeObject, handlerType);
    if (!handler) return 0;
    auto* key = static_cast<LuaEventKeyboardData*>(args->value);
    stack->pushInt(key->keyCode);
    stack->pushObject(static_cast<Ref*>(key->event), "tp.Event");
    // The engine's door that dispatched the record holds the listener over this call.
    int ret = stack->executeFunctionByHandler(handler, 2, nullptr);
    stack->clean();
    return ret;
}

// Called for the four single-touch types with (touch, event). The returned value matters for the
// began type, where touchBeganBridge turns it into the listener's bool answer; touchBridge drops
// it for the others.
int dispatchTouch(LuaStack* stack, int handlerType, ScriptCallRecord* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->value) return 0;
    int handler = handlerOf(args->nativeObject, handlerType);
    if (!handler) return 0;
    auto* touchData = static_cast<LuaEventTouchData*>(args->value);
    if (!touchData->touch || !touchData->event) return 0;
    stack->pushObject(touchData->touch, "tp.Touch");
    stack->pushObject(static_cast<Ref*>(touchData->event), "tp.Event");
    // The engine's door that dispatched the record holds the listener over this call.
    int ret = stack->executeFunctionByHandler(handler, 2, nullptr);
    stack->clean();
    return ret;
}

// Passes the touches as one Lua array followed by the event, so the handler takes two arguments
// however many touches there are. An empty list never reaches the script.
int dispatchTouches(LuaStack* stack, int handlerType, ScriptCallRecord* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->value) return 0;
    int handler = handlerOf(args->nativeObject, handlerType);
    if (!handler) return 0;
    auto* touchesData = static_cast<LuaEventTouchesData*>(args->value);
    if (!touchesData->event || touchesData->touches.empty()) return 0;
    lua_State* L = stack->getLuaState();
    lua_createtable(L, int(touchesData->touches.size()), 0);
    int i = 1;
    for (Touch* touch : touchesData->touches) {
        stack->pushObject(touch, "tp.Touch");
        // The touch just pushed is on top and the array is below it at -2. lua_rawseti pops the
        // touch, leaving the array on top for the next round; two touches end up at indices 1 and
        // 2.
        lua_rawseti(L, -2, i++);
    }
    stack->pushObject(static_cast<Ref*>(touchesData->event), "tp.Event");
    // The engine's door that dispatched the record holds the listener over this call.
    int ret = stack->executeFunctionByHandler(handler, 2, nullptr);
    stack->clean();
    return ret;
}

// The event is tested before the handler is looked up, and is the only argument the Lua function
// gets.
int dispatchMouse(LuaStack* stack, int handlerType, ScriptCallRecord* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->value) return 0;
    auto* mouse = static_cast<LuaEventMouseData*>(args->value);
    if (!mouse->event) return 0;
    int handler = handlerOf(args->nativeObject, handlerType);
    if (!handler) return 0;
    stack->pushObject(mouse->event, "tp.Event");
    // The engine's door that dispatched the record holds the listener over this call.
    int ret = stack->executeFunctionByHandler(handler, 1, nullptr);
    stack->clean();
    return ret;
}

// The way from a C++ callback into the engine: handleEvent is given the type and a record pairing
// listener with value. Both the record and the data the bridges pass in are locals, so they are
// valid only during this call. Without an engine the answer is 0, the same as for a missing
// handler.
int dispatch(HT type, EventListener* listener, void* value)
{
    LuaEngine* engine = LuaEngine::getInstance();
    if (!engine) return 0;
    ObjectScriptPayload record(listener, value);
    return engine->handleEvent(int(type), &record);
}

// The bridges capture the listener without retaining it: they live inside it.
std::function<void(EventKeyboard::KeyCode, Event*)> keyboardBridge(EventListener* listener, HT type)
{
    // The type is captured with the listener, so one bridge function can fill both the pressed and
    // the released slot. No handler id is captured: a handler filed later for the same listener
    // and type is found without setting the slot again.
    return [listener, type](EventKeyboard::KeyCode code, Event* event) {
        LuaEventKeyboardData data(int(code), event);
        dispatch(type, listener, &data);
    };
}

std::function<void(Touch*, Event*)> touchBridge(EventListener* listener, HT type)
{
    // For moved, ended and cancelled, whose callbacks return nothing; the handler's result is
    // dropped.
    return [listener, type](Touch* touch, Event* event) {
        LuaEventTouchData data(touch, event);
        dispatch(type, listener, &data);
    };
}

// Began needs a bridge of its own because its callback returns bool. A nonzero result from the Lua
// function gives true; 0 gives false, which is also the answer when there is no engine or no
// handler.
std::function<bool(Touch*, Event*)> touchBeganBridge(EventListener* listener)
{
    return [listener](Touch* touch, Event* event) {
        LuaEventTouchData data(touch, event);
        return dispatch(HT::EVENT_TOUCH_BEGAN, listener, &data) != 0;
    };
}

EventListenerTouchAllAtOnce::TouchesCallback touchesBridge(EventListener* listener, HT type)
{
    return [listener, type](const std::vector<Touch*>& touches, Event* event) {
        // The record is built from a local copy, so the caller's list itself is not handed on. The
        // copy stays alive until dispatch has returned.
        std::vector<Touch*> copy(touches);
        LuaEventTouchesData data(copy, event);
        dispatch(type, listener, &data);
    };
}

std::function<void(Event*)> mouseBridge(EventListener* listener, HT type)
{
    // The data wraps just the event; dispatchMouse tells down, up, move and scroll apart by the
    // type captured here.
    return [listener, type](Event* event) {
        LuaEventMouseData data(event);
        dispatch(type, listener, &data);
    };
}

// Points the slot of the type at a bridge; false for a type the kind has no slot for.
bool setSlot(EventListenerKeyboard* l, HT type)
{
    // The type goes into the bridge as well as choosing the slot. The two must match, or the
    // bridge would look for a handler filed under another type.
    if (type == HT::EVENT_KEYBOARD_PRESSED)
        l->onKeyPressed = keyboardBridge(l, type);
    else if (type == HT::EVENT_KEYBOARD_RELEASED)
        l->onKeyReleased = keyboardBridge(l, type);
    else
        return false;
    return true;
}

bool setSlot(EventListenerTouchOneByOne* l, HT type)
{
    switch (type) {
    // Began is the one slot here that takes touchBeganBridge, as its callback must return a bool.
    case HT::EVENT_TOUCH_BEGAN:
        l->onTouchBegan = touchBeganBridge(l);
        return true;
    case HT::EVENT_TOUCH_MOVED:
        l->onTouchMoved = touchBridge(l, type);
        return true;
    case HT::EVENT_TOUCH_ENDED:
        l->onTouchEnded = touchBridge(l, type);
        return true;
    case HT::EVENT_TOUCH_CANCELLED:
        l->onTouchCancelled = touchBridge(l, type);
        return true;
    default:
        return false;
    }
}

// The four slots share one callback signature, so one bridge function serves them all.
bool setSlot(EventListenerTouchAllAtOnce* l, HT type)
{
    switch (type) {
    case HT::EVENT_TOUCHES_BEGAN:
        l->onTouchesBegan = touchesBridge(l, type);
        return true;
    case HT::EVENT_TOUCHES_MOVED:
        l->onTouchesMoved = touchesBridge(l, type);
        return true;
    case HT::EVENT_TOUCHES_ENDED:
        l->onTouchesEnded = touchesBridge(l, type);
        return true;
    case HT::EVENT_TOUCHES_CANCELLED:
        l->onTouchesCancelled = touchesBridge(l, type);
        return true;
    default:
        return false;
    }
}

// An accepted type gets a new bridge in place of whatever the slot held; another type leaves the
// listener unchanged.
bool setSlot(EventListenerMouse* l, HT type)
{
    switch (type) {
    case HT::EVENT_MOUSE_DOWN:
        l->onMouseDown = mouseBridge(l, type);
        return true;
    case HT::EVENT_MOUSE_UP:
        l->onMouseUp = mouseBridge(l, type);
        return true;
    case HT::EVENT_MOUSE_MOVE:
        l->onMouseMove = mouseBridge(l, type);
        return true;
    case HT::EVENT_MOUSE_SCROLL:
        l->onMouseScroll = mouseBridge(l, type);
        return true;
    default:
        return false;
    }
}

// Copies one script handler to another listener of the same kind, under a fresh id.
template <class L> void cloneHandler(L* source, L* target, HT type)
{
    if (!source || !target) return;
    ScriptHandlerMgr* mgr = ScriptHandlerMgr::getInstance();
    int handler = mgr->findObjectHandler(source, type);
    // With no handler at the source, the target's slot stays as it was, so a clone gets bridges
    // only for the types the source has handlers for.
    if (!handler) return;
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (!engine) return;
    // The target is filed under the id returned by reallocateScriptHandler, so the two listeners
    // do not share one entry's id.
    mgr->registerScriptHandler(target, engine->reallocateScriptHandler(handler), type);
    // Filing and slot are both needed: without the slot nothing calls the bridge, and without the
    // filed handler the bridge finds 0 and does nothing.
    setSlot(target, type);
}

// Describes a listener kind for the templates below: its Lua type name and its range of handler
// types, both ends included. The range is compared and stepped through as integers, so the kind's
// types must lie between first and last in the enum.
struct Kind
{
    const char* type;
    HT first;
    HT last;
};

// Called on the class, which takes slot 1, hence the 1 taken off the argument count. A null
// listener gives the script no value back at all.
template <class L> int create(lua_State* L_, const Kind& kind)
{
    int argc = lua_gettop(L_) - 1;
    if (argc != 0) return luaManualCountError(L_, kind.type, "create", argc, 0);
    L* listener = L::create();
    if (!listener) return 0;
    pushRefObject(L_, kind.type, listener);
    return 1;
}

// Takes the function at slot 2 and the type at slot 3. The function is stored before the type is
// known to be valid, so the rejecting path has to give the reference back.
template <class L> int registerHandler(lua_State* L_, const Kind& kind)
{
    auto* self = luaSelf<L>(L_, kind.type);
    int argc = lua_gettop(L_) - 1;
    if (argc != 2) return luaManualCountError(L_, kind.type, "registerScriptHandler", argc, 2);
    int handler = sbindfix_store_function(L_, 2);
    int type = 0;
    luaIntegerArgument(L_, 3, 2, (std::string(kind.type) + ":registerScriptHandler").c_str(), &type);
    // The range test keeps a type of another kind from being filed: a mouse type given to a
    // keyboard listener is dropped here, before the handler manager or a slot is touched.
    if (!self || type < int(kind.first) || type > int(kind.last)) {
        // Filed nowhere: drop it rather than keep it for the life of the state.
        if (handler) sbindfix_remove_function(L_, handler);
        return 0;
    }
    ScriptHandlerMgr::getInstance()->registerScriptHandler(self, handler, HT(type));
    // Registering again for the same type replaces the bridge with an equivalent one; the function
    // called is whichever one the manager returns at the time of the event.
    setSlot(self, HT(type));
    return 0;
}

// Makes a new listener and carries over the script handlers only; other settings are left to the
// caller, as the one-by-one clone does for swallowing touches. The copy is not pushed here, so a
// caller can finish it first.
template <class L> L* cloneListener(lua_State* L_, const Kind& kind, bool* ok)
{
    auto* self = luaSelf<L>(L_, kind.type);
    int argc = lua_gettop(L_) - 1;
    *ok = false;
    if (argc != 0) {
        luaManualCountError(L_, kind.type, "clone", argc, 0);
        return nullptr;
    }
    L* copy = L::create();
    if (!copy) return nullptr;
    // Steps through the kind's types with last included. If self is null, cloneHandler returns at
    // once for each type and the copy comes out with no handlers.
    for (int t = int(kind.first); t <= int(kind.last); ++t)
        cloneHandler(self, copy, HT(t));
    *ok = true;
    return copy;
}

// For kinds that need nothing beyond their handlers copied. A null copy, after a count error or a
// failed create, gives no return value.
template <class L> int clone(lua_State* L_, const Kind& kind)
{
    bool ok = false;
    L* copy = cloneListener<L>(L_, kind, &ok);
    if (!copy) return 0;
    pushRefObject(L_, kind.type, copy);
    return 1;
}

// Each range must take in the types that the matching setSlot accepts: a type left outside could
// be neither registered nor cloned.
const Kind kKeyboard{"tp.EventListenerKeyboard", HT::EVENT_KEYBOARD_PRESSED, HT::EVENT_KEYBOARD_RELEASED};
const Kind kOneByOne{"tp.EventListenerTouchOneByOne", HT::EVENT_TOUCH_BEGAN, HT::EVENT_TOUCH_CANCELLED};
const Kind kAllAtOnce{"tp.EventListenerTouchAllAtOnce", HT::EVENT_TOUCHES_BEGAN, HT::EVENT_TOUCHES_CANCELLED};
const Kind kMouse{"tp.EventListenerMouse", HT::EVENT_MOUSE_DOWN, HT::EVENT_MOUSE_SCROLL};

} // namespace

namespace talp {

// The listener does not exist before its factory returns, so the bridge reaches it
// through a slot filled right after.
EventListenerCustom* LuaEventListenerCustom::create(const std::string& eventName)
{
    // The pointer sits in shared storage because the lambda captures by value: a plain pointer
    // captured now would stay null for good. Copies of the lambda share the one cell, so the
    // assignment after create reaches them too. It holds the listener's address without retaining
    // it.
    auto self = std::make_shared<EventListener*>(nullptr);
    EventListenerCustom* listener = EventListenerCustom::create(eventName, [self](EventCustom* event) {
        // A null event is dropped here; otherwise it becomes the record's value directly, as
        // dispatchCustom expects.
        if (event) dispatch(HT::EVENT_CUSTOM, *self, event);
    });
    *self = listener;
    return listener;
}

// Uses the same late-filled cell as the custom listener. No Lua function is attached here: the
// caller files it under EVENT_ACC, and until then the bridge finds no handler.
EventListenerAcceleration* LuaEventListenerAcceleration::create()
{
    auto self = std::make_shared<EventListener*>(nullptr);
    EventListenerAcceleration* listener = EventListenerAcceleration::create([self](Acceleration* acc, Event* event) {
        // Acceleration and event are joined in one struct because the record has room for a single
        // value.
        LuaEventAccelerationData data(acc, event);
        dispatch(HT::EVENT_ACC, *self, &data);
    });
    *self = listener;
    return listener;
}

} // namespace talp

int sbind_talp_EventListenerKeyboard_create(lua_State* L)
{
    // In these wrappers the class and the Kind must belong together, since the Kind's type name is
    // what luaSelf is given to fetch an object of that class.
    return create<EventListenerKeyboard>(L, kKeyboard);
}
int sbind_talp_EventListenerKeyboard_registerScriptHandler(lua_State* L)
{
    return registerHandler<EventListenerKeyboard>(L, kKeyboard);
}
int sbind_talp_EventListenerKeyboard_clone(lua_State* L)
{
    return clone<EventListenerKeyboard>(L, kKeyboard);
}
int sbind_talp_EventListenerTouchOneByOne_create(lua_State* L)
{
    return create<EventListenerTouchOneByOne>(L, kOneByOne);
}
int sbind_talp_EventListenerTouchOneByOne_registerScriptHandler(lua_State* L)
{
    return registerHandler<EventListenerTouchOneByOne>(L, kOneByOne);
}
// Has its own body instead of using clone<>, because the swallow setting must be copied besides
// the handlers.
int sbind_talp_EventListenerTouchOneByOne_clone(lua_State* L)
{
    bool ok = false;
    auto* copy = cloneListener<EventListenerTouchOneByOne>(L, kOneByOne, &ok);
    if (!copy) return 0;
    // Self is fetched again because cloneListener hands back only the copy. The setting is applied
    // before the push, so the script receives a finished listener; with no self the copy keeps its
    // default.
    if (auto* self = luaSelf<EventListenerTouchOneByOne>(L, kOneByOne.type))
        copy->setSwallowTouches(self->isSwallowTouches());
    pushRefObject(L, kOneByOne.type, copy);
    return 1;
}
int sbind_talp_EventListenerTouchAllAtOnce_create(lua_State* L)
{
    return create<EventListenerTouchAllAtOnce>(L, kAllAtOnce);
}
int sbind_talp_EventListenerTouchAllAtOnce_registerScriptHandler(lua_State* L)
{
    return registerHandler<EventListenerTouchAllAtOnce>(L, kAllAtOnce);
}
int sbind_talp_EventListenerTouchAllAtOnce_clone(lua_State* L)
{
    return clone<EventListenerTouchAllAtOnce>(L, kAllAtOnce);
}
int sbind_talp_EventListenerMouse_create(lua_State* L)
{
    return create<EventListenerMouse>(L, kMouse);
}
int sbind_talp_EventListenerMouse_registerScriptHandler(lua_State* L)
{
    return registerHandler<EventListenerMouse>(L, kMouse);
}
int sbind_talp_EventListenerMouse_clone(lua_State* L)
{
    return clone<EventListenerMouse>(L, kMouse);
}

// Takes the event name at slot 2 and the function at slot 3. There is no setSlot step, unlike the
// kinds above: the bridge is given to the listener when it is built.
int sbind_talp_EventListenerCustom_create(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 2) return luaManualCountError(L, "tp.EventListenerCustom", "create", argc, 2);
    // lua_isstring is also true for numbers, and lua_tostring converts them in place, so 12 names
    // the event "12". Other values give an empty name.
    const char* name = (lua_isstring(L, 2)) ? lua_tostring(L, 2) : "";
    int handler = sbindfix_store_function(L, 3);
    EventListenerCustom* listener = LuaEventListenerCustom::create(name ? name : "");
    // The bridge looks up by listener and EVENT_CUSTOM, so the function must be filed under just
    // that pair to be found.
    if (listener) ScriptHandlerMgr::getInstance()->registerScriptHandler(listener, handler, HT::EVENT_CUSTOM);
    pushRefObject(L, "tp.EventListenerCustom", listener);
    return 1;
}

// Same steps as the custom listener, but with no name, so the function is at slot 2 and one
// argument is expected.
int sbind_talp_EventListenerAcceleration_create(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaManualCountError(L, "tp.EventListenerAcceleration", "create", argc, 1);
    int handler = sbindfix_store_function(L, 2);
    EventListenerAcceleration* listener = LuaEventListenerAcceleration::create();
    if (listener) ScriptHandlerMgr::getInstance()->registerScriptHandler(listener, handler, HT::EVENT_ACC);
    pushRefObject(L, "tp.EventListenerAcceleration", listener);
    return 1;
}

// Connects the two halves: dispatch() hands a type to the engine, and these entries name the
// function that unpacks its record. The pairing must match the data type each bridge builds,
// because the dispatchers cast value without checking it.
void registerEventListenerHandlers()
{
    LuaEngine::registerEventHandler(int(HT::EVENT_ACC), dispatchAcceleration);
    LuaEngine::registerEventHandler(int(HT::EVENT_CUSTOM), dispatchCustom);
    // One function covers the types of a family, as it receives the type with the call. A type
    // newly added to a setSlot needs an entry here as well.
    for (HT type : {HT::EVENT_KEYBOARD_PRESSED, HT::EVENT_KEYBOARD_RELEASED})
        LuaEngine::registerEventHandler(int(type), dispatchKeyboard);
    for (HT type : {HT::EVENT_TOUCH_BEGAN, HT::EVENT_TOUCH_MOVED, HT::EVENT_TOUCH_ENDED, HT::EVENT_TOUCH_CANCELLED})
        LuaEngine::registerEventHandler(int(type), dispatchTouch);
    for (HT type :
         {HT::EVENT_TOUCHES_BEGAN, HT::EVENT_TOUCHES_MOVED, HT::EVENT_TOUCHES_ENDED, HT::EVENT_TOUCHES_CANCELLED})
        LuaEngine::registerEventHandler(int(type), dispatchTouches);
    for (HT type : {HT::EVENT_MOUSE_DOWN, HT::EVENT_MOUSE_UP, HT::EVENT_MOUSE_MOVE, HT::EVENT_MOUSE_SCROLL})
        LuaEngine::registerEventHandler(int(type), dispatchMouse);
}
