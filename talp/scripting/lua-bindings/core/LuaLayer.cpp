// A layer's script input: one Lua handler each for its touches, keypad keys and the
// accelerometer, and the switches for them. The settings and the engine listeners live in
// a dictionary kept as the layer's user object, so turning input off and on rebuilds the
// listener from what was stored.
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/foundation/ScriptEngineManager.h"
#include "talp/foundation/__Bool.h"
#include "talp/foundation/__Dictionary.h"
#include "talp/foundation/__Integer.h"
#include "talp/platform/Device.h"
#include "talp/scene/Acceleration.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventListenerAcceleration.h"
#include "talp/scene/EventListenerKeyboard.h"
#include "talp/scene/EventListenerTouch.h"
#include "talp/scene/Layer.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"

using namespace talp;
using HT = ScriptHandlerMgr::HandlerType;

namespace {

// Connects a layer's touch, key and accelerometer input to Lua. Registering a handler stores the
// function with ScriptHandlerMgr, while the enable setters create the engine listeners; the two
// steps are separate, and registering alone does not switch input on. When input arrives, a
// listener's callback wraps the layer and the event in a record and passes it to the script
// engine. Both sides meet in the dictionary found by settings, whose keys are the strings below.
// Touch settings go through storeSetting, which rebuilds an active listener through
// setTouchEnabledForLayer.
const char* const kTouchEnabled = "touchEnabled";
// Kept as an __Integer: 0 is all touches at once, any other value one touch at a time.
const char* const kTouchMode = "touchMode";
const char* const kSwallow = "swallowTouches";
// 0 means no fixed priority, and the listener then follows the layer's place in the scene graph.
const char* const kPriority = "priority";
// The two touch listeners have separate keys, but setTouchEnabledForLayer clears both before it
// stores one, so at most one is present.
const char* const kAllAtOnceListener = "touchListenerAllAtOnce";
const char* const kOneByOneListener = "touchListenerOneByOne";
// The enabled flags are __Bool objects while mode, swallowing and priority are __Integer. A key
// must be read with the matching helper, because readInt gives 0 for a __Bool and readBool gives
// false for an __Integer.
const char* const kKeyboardEnabled = "keyboardEnabled";
const char* const kKeyboardListener = "keyboardListener";
const char* const kAccEnabled = "accelerometerEnabled";
const char* const kAccListener = "accListener";

Layer* selfLayer(lua_State* L)
{
    return luaSelf<Layer>(L, "tp.Layer");
}

// A listener added with a fixed priority is not tied to the layer in the dispatcher, and
// its callbacks name the layer: it leaves the dispatcher when the layer lets go of the
// dictionary that holds it, so no callback outlives the layer.
class LayerInputDictionary : public __Dictionary
{
public:
    // The object is autoreleased, so the caller has to hand it to an owner before the pool drains;
    // settings gives it to the layer at once.
    static LayerInputDictionary* create()
    {
        auto* dict = new LayerInputDictionary();
        dict->autorelease();
        return dict;
    }

    // Runs before the base class destructor, so the entries can still be looked up here.
    ~LayerInputDictionary() override
    {
        // During shutdown the director may be gone already, and then there is no dispatcher left
        // to take the listeners out of.
        Director* director = Director::getInstanceIfExists();
        EventDispatcher* dispatcher = director ? director->getEventDispatcher() : nullptr;
        if (!dispatcher) return;
        // A key with no entry gives null, which the cast passes on and the if skips, so input that
        // was never enabled needs no special case.
        for (const char* key : {kAllAtOnceListener, kOneByOneListener, kKeyboardListener, kAccListener})
            if (auto* listener = dynamic_cast<EventListener*>(objectForKey(key)))
                dispatcher->removeEventListener(listener);
    }
};

// The layer's input dictionary; null when the user object is something else.
__Dictionary* settings(Layer* layer, bool create)
{
    if (!layer) return nullptr;
    Ref* user = layer->getUserObject();
    // The cast accepts a __Dictionary of any origin, not just the class above.
    if (auto* dict = dynamic_cast<__Dictionary*>(user)) return dict;
    // A user object of another type is left in place, and input settings are then unavailable for
    // this layer. Callers that only read pass create as false, so a question never attaches a
    // dictionary.
    if (user || !create) return nullptr;
    __Dictionary* dict = LayerInputDictionary::create();
    layer->setUserObject(dict);
    return dict;
}

// A null dictionary, a missing key and a value of another type all read as 0. That makes 0 the
// default of the integer settings: all at once, no swallowing, scene graph order.
int readInt(__Dictionary* dict, const char* key)
{
    auto* v = dict ? dynamic_cast<__Integer*>(dict->objectForKey(key)) : nullptr;
    return v ? v->getValue() : 0;
}

bool readBool(__Dictionary* dict, const char* key)
{
    auto* v = dict ? dynamic_cast<__Bool*>(dict->objectForKey(key)) : nullptr;
    return v && v->getValue();
}

// Takes the listener out of the dispatcher but leaves its dictionary entry, which the caller
// removes or overwrites. Layer and dict must not be null.
void removeListener(Layer* layer, __Dictionary* dict, const char* key)
{
    EventDispatcher* dispatcher = layer->getEventDispatcher();
    auto* listener = dynamic_cast<EventListener*>(dict->objectForKey(key));
    if (dispatcher && listener) dispatcher->removeEventListener(listener);
}

// Returns the engine's answer, which matters in the began phase: nonzero makes onTouchBegan return
// true. Without a script engine the answer is 0.
int sendTouch(Layer* layer, int phase, Touch* touch, Event* event)
{
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (!engine) return 0;
    // The record points at args and both live on this stack frame, so they are valid just until
    // sendEvent returns.
    TouchScriptArgs args(phase, layer, touch, event);
    ScriptEventRecord record(kTouchEvent, &args);
    return engine->sendEvent(&record);
}

// Sends a whole batch of touches as one event; nothing comes back, as the batch callbacks have no
// result.
void sendTouches(Layer* layer, int phase, const std::vector<Touch*>& touches, Event* event)
{
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (!engine) return;
    TouchesScriptArgs args(phase, layer, &touches, event);
    ScriptEventRecord record(kTouchesEvent, &args);
    engine->sendEvent(&record);
}

// Re-switches touch when it is on, so a changed setting takes effect at once.
void storeSetting(Layer* layer, __Dictionary* dict, const char* key, int value)
{
    // An unchanged value must not disturb a working listener. A missing key reads as 0, so storing
    // 0 in a fresh dictionary writes nothing either.
    if (readInt(dict, key) == value) return;
    dict->setObject(__Integer::create(value), key);
    // A listener gets its mode, swallowing and priority when it is built, so a new value needs a
    // new listener. The first call drops the old one, the second builds another from the values
    // now stored.
    if (readBool(dict, kTouchEnabled)) {
        setTouchEnabledForLayer(layer, false);
        setTouchEnabledForLayer(layer, true);
    }
}

// The default applies only when the slot is absent; an explicit nil is false. For the swallow flag
// of registerScriptTouchHandler, (f, false, 0) therefore gives true and (f, false, 0, nil) gives
// false.
bool flagAt(lua_State* L, int lo, bool def)
{
    if (lo > lua_gettop(L)) return def;
    return lua_toboolean(L, lo) != 0;
}

// The flag of a setter, as Lua reads a condition; a value that is no boolean is told.
bool flagArgument(lua_State* L, int lo)
{
    const int t = lua_type(L, lo);
    // The message does not change the outcome. In Lua the number 0 counts as true, so
    // setTouchEnabled(0) is logged and still switches touch on.
    if (t != LUA_TBOOLEAN && t != LUA_TNIL) luaLogWrongArgumentHere(L, lo - 1, lo, "boolean");
    return lua_toboolean(L, lo) != 0;
}

// Numeric text converts as Lua does it; anything else gives 0.
double numberAt(lua_State* L, int lo)
{
    return lua_isnumber(L, lo) ? lua_tonumber(L, lo) : 0.0;
}

int countError(lua_State* L, const char* method, int argc, int expected)
{
    return luaManualCountError(L, "tp.Layer", method, argc, expected);
}

// Shared by the three questions about enabled flags. A layer without an input dictionary yields no
// value at all, not false, and asking does not create one.
int pushFlag(lua_State* L, const char* method, const char* key)
{
    Layer* layer = selfLayer(L);
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return countError(L, method, argc, 0);
    __Dictionary* dict = settings(layer, false);
    if (!dict) return 0;
    lua_pushboolean(L, readBool(dict, key));
    return 1;
}

} // namespace

namespace talp {

// Stores the flag, drops the current touch listener and, when enabling, builds a new one from the
// stored mode, swallowing and priority. Calling it twice with true leaves one listener, since the
// second call removes the first one's.
void setTouchEnabledForLayer(Layer* layer, bool enabled)
{
    __Dictionary* dict = settings(layer, true);
    // Covers a null layer too, for which settings returns null, so layer can be used freely below.
    if (!dict) return;
    dict->setObject(__Bool::create(enabled), kTouchEnabled);
    EventDispatcher* dispatcher = layer->getEventDispatcher();
    if (dispatcher && (dict->objectForKey(kAllAtOnceListener) || dict->objectForKey(kOneByOneListener))) {
        // The dispatcher comes first, because removeListener finds the listener through the
        // dictionary entry that is erased two lines later.
        removeListener(layer, dict, kAllAtOnceListener);
        removeListener(layer, dict, kOneByOneListener);
        dict->removeObjectForKey(kAllAtOnceListener);
        dict->removeObjectForKey(kOneByOneListener);
    }
    if (!enabled || !dispatcher) return;

    EventListener* listener = nullptr;
    const char* key = nullptr;
    // A layer whose mode was never set reads 0 here and gets the all-at-once listener.
    if (readInt(dict, kTouchMode) != 0) {
        auto* one = EventListenerTouchOneByOne::create();
        one->setSwallowTouches(readInt(dict, kSwallow) != 0);
        // The callbacks hold a bare pointer to the layer, so the listener has to leave the
        // dispatcher before the layer is gone. Of the four phases, only this one uses the script's
        // answer.
        one->onTouchBegan = [layer](Touch* t, Event* e) { return sendTouch(layer, kTouchBegan, t, e) != 0; };
        one->onTouchMoved = [layer](Touch* t, Event* e) { sendTouch(layer, kTouchMoved, t, e); };
        one->onTouchEnded = [layer](Touch* t, Event* e) { sendTouch(layer, kTouchEnded, t, e); };
        one->onTouchCancelled = [layer](Touch* t, Event* e) { sendTouch(layer, kTouchCancelled, t, e); };
        listener = one;
        key = kOneByOneListener;
    } else {
        auto* all = EventListenerTouchAllAtOnce::create();
        // These callbacks return nothing, so in this mode a script's result cannot claim a touch.
        all->onTouchesBegan = [layer](const std::vector<Touch*>& t, Event* e) {
            sendTouches(layer, kTouchBegan, t, e);
        };
        all->onTouchesMoved = [layer](const std::vector<Touch*>& t, Event* e) {
            sendTouches(layer, kTouchMoved, t, e);
        };
        all->onTouchesEnded = [layer](const std::vector<Touch*>& t, Event* e) {
            sendTouches(layer, kTouchEnded, t, e);
        };
        all->onTouchesCancelled = [layer](const std::vector<Touch*>& t, Event* e) {
            sendTouches(layer, kTouchCancelled, t, e);
        };
        listener = all;
        key = kAllAtOnceListener;
    }
    if (!listener) return;
    int priority = readInt(dict, kPriority);
    // A priority of -128, for example, gives a fixed-priority listener, while 0 ties the listener
    // to the layer's node.
    if (priority != 0)
        dispatcher->addEventListenerWithFixedPriority(listener, priority);
    else
        dispatcher->addEventListenerWithSceneGraphPriority(listener, layer);
    // Without this entry a later switch-off, or the dictionary's destructor, could not find the
    // listener to remove it.
    dict->setObject(listener, key);
}

} // namespace talp

// Takes (function[, all at once[, priority[, swallow]]]). On a fresh layer
// registerScriptTouchHandler(f) stores mode 1 and swallowing 1, and skips priority because 0 is
// already what it reads as.
int sbind_talp_Layer_registerScriptTouchHandler(lua_State* L, const char* fn)
{
    Layer* layer = selfLayer(L);
    int argc = lua_gettop(L) - 1;
    if (argc < 1 || argc > 4) return countError(L, "registerScriptTouchHandler", argc, 1);
    // The function is stored before the dictionary is known to be available, so the failure path
    // below has to release it again.
    int handler = sbindfix_store_function(L, 2);
    bool allAtOnce = flagAt(L, 3, false);
    int priority = 0;
    luaIntegerArgument(L, 4, 3, fn, &priority);
    bool swallow = flagAt(L, 5, true);
    __Dictionary* dict = settings(layer, true);
    if (!dict) {
        if (handler) sbindfix_remove_function(L, handler);
        return 0;
    }
    // The flag and the stored mode run opposite ways: all at once true becomes mode 0. If touch is
    // already on, each of these three calls that changes a value rebuilds the listener.
    storeSetting(layer, dict, kTouchMode, allAtOnce ? 0 : 1);
    storeSetting(layer, dict, kPriority, priority);
    storeSetting(layer, dict, kSwallow, swallow ? 1 : 0);
    ScriptHandlerMgr::getInstance()->registerScriptHandler(layer, handler, HT::TOUCHES);
    return 0;
}

int sbind_talp_Layer_unregisterScriptTouchHandler(lua_State* L)
{
    Layer* layer = selfLayer(L);
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return countError(L, "unregisterScriptTouchHandler", argc, 0);
    if (!layer) return 0;
    // Here the listeners leave the dispatcher and the handler its manager; the dictionary, with
    // its settings and enabled flag, is not modified.
    if (__Dictionary* dict = settings(layer, false)) {
        removeListener(layer, dict, kAllAtOnceListener);
        removeListener(layer, dict, kOneByOneListener);
    }
    ScriptHandlerMgr::getInstance()->unregisterScriptHandler(layer, HT::TOUCHES);
    return 0;
}

namespace {

// Used for key and accelerometer handlers, which have no settings of their own. No listener is
// created here; that is left to the matching enable setter.
int registerPlain(lua_State* L, const char* method, HT type)
{
    Layer* layer = selfLayer(L);
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return countError(L, method, argc, 1);
    int handler = sbindfix_store_function(L, 2);
    // With a layer the stored function passes to ScriptHandlerMgr. Without one nobody would hold
    // its id, so it is released at once.
    if (layer)
        ScriptHandlerMgr::getInstance()->registerScriptHandler(layer, handler, type);
    else if (handler)
        sbindfix_remove_function(L, handler);
    return 0;
}

// The listener key must belong to the same input as the handler type, since one selects what
// leaves the dispatcher and the other what leaves ScriptHandlerMgr.
int unregisterPlain(lua_State* L, const char* method, HT type, const char* listenerKey)
{
    Layer* layer = selfLayer(L);
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return countError(L, method, argc, 0);
    if (!layer) return 0;
    if (__Dictionary* dict = settings(layer, false)) removeListener(layer, dict, listenerKey);
    ScriptHandlerMgr::getInstance()->unregisterScriptHandler(layer, type);
    return 0;
}

} // namespace

int sbind_talp_Layer_registerScriptKeypadHandler(lua_State* L)
{
    return registerPlain(L, "registerScriptKeypadHandler", HT::KEYPAD);
}

int sbind_talp_Layer_unregisterScriptKeypadHandler(lua_State* L)
{
    return unregisterPlain(L, "unregisterScriptKeypadHandler", HT::KEYPAD, kKeyboardListener);
}

int sbind_talp_Layer_registerScriptAccelerateHandler(lua_State* L)
{
    return registerPlain(L, "registerScriptAccelerateHandler", HT::ACCELEROMETER);
}

int sbind_talp_Layer_unregisterScriptAccelerateHandler(lua_State* L)
{
    return unregisterPlain(L, "unregisterScriptAccelerateHandler", HT::ACCELEROMETER, kAccListener);
}

int sbind_talp_Layer_setTouchEnabled(lua_State* L)
{
    Layer* layer = selfLayer(L);
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return countError(L, "setTouchEnabled", argc, 1);
    // Needs no null check, as setTouchEnabledForLayer does nothing for a null layer.
    setTouchEnabledForLayer(layer, flagArgument(L, 2));
    return 0;
}

int sbind_talp_Layer_isTouchEnabled(lua_State* L)
{
    return pushFlag(L, "isTouchEnabled", kTouchEnabled);
}

int sbind_talp_Layer_setTouchMode(lua_State* L, const char* fn)
{
    Layer* layer = selfLayer(L);
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return countError(L, "setTouchMode", argc, 1);
    int mode = 0;
    luaIntegerArgument(L, 2, 1, fn, &mode);
    // The number is stored as given, and getTouchMode returns it unchanged; a mode of 5 acts like
    // 1. If touch is on, the new mode applies straight away.
    if (__Dictionary* dict = settings(layer, true)) storeSetting(layer, dict, kTouchMode, mode);
    return 0;
}

int sbind_talp_Layer_getTouchMode(lua_State* L)
{
    Layer* layer = selfLayer(L);
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return countError(L, "getTouchMode", argc, 0);
    __Dictionary* dict = settings(layer, false);
    if (!dict) return 0;
    lua_pushnumber(L, readInt(dict, kTouchMode));
    return 1;
}

int sbind_talp_Layer_setSwallowsTouches(lua_State* L)
{
    Layer* layer = selfLayer(L);
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return countError(L, "setSwallowsTouches", argc, 1);
    // The boolean becomes 1 or 0 because storeSetting compares and stores integers. The argument
    // is examined only when there is a dictionary to write to.
    if (__Dictionary* dict = settings(layer, true)) storeSetting(layer, dict, kSwallow, flagArgument(L, 2) ? 1 : 0);
    return 0;
}

int sbind_talp_Layer_isSwallowsTouches(lua_State* L)
{
    Layer* layer = selfLayer(L);
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return countError(L, "isSwallowsTouches", argc, 0);
    __Dictionary* dict = settings(layer, false);
    if (!dict) return 0;
    lua_pushboolean(L, readInt(dict, kSwallow) != 0);
    return 1;
}

int lua_talp_Layer_setKeyboardEnabled(lua_State* L)
{
    Layer* layer = selfLayer(L);
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return countError(L, "setKeyboardEnabled", argc, 1);
    bool enabled = flagArgument(L, 2);
    __Dictionary* dict = settings(layer, true);
    if (!dict) return 0;
    dict->setObject(__Bool::create(enabled), kKeyboardEnabled);
    // The old listener goes before a new one is made, so enabling twice does not report each key
    // twice.
    removeListener(layer, dict, kKeyboardListener);
    EventDispatcher* dispatcher = layer->getEventDispatcher();
    if (!enabled || !dispatcher) return 0;
    auto* listener = EventListenerKeyboard::create();
    if (!listener) return 0;
    // Scripts hear of a key when it is released; pressing it does nothing here.
    listener->onKeyPressed = [](EventKeyboard::KeyCode, Event*) {};
    listener->onKeyReleased = [layer](EventKeyboard::KeyCode code, Event*) {
        ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
        if (!engine) return;
        KeyScriptArgs args(int(code), layer);
        ScriptEventRecord record(kKeypadEvent, &args);
        engine->sendEvent(&record);
    };
    dispatcher->addEventListenerWithSceneGraphPriority(listener, layer);
    // Replaces an earlier entry under the same key, and is what removeListener will look up next
    // time.
    dict->setObject(listener, kKeyboardListener);
    return 0;
}

int sbind_talp_Layer_isKeyboardEnabled(lua_State* L)
{
    return pushFlag(L, "isKeyboardEnabled", kKeyboardEnabled);
}

int lua_talp_Layer_setAccelerometerEnabled(lua_State* L)
{
    Layer* layer = selfLayer(L);
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return countError(L, "setAccelerometerEnabled", argc, 1);
    bool enabled = flagArgument(L, 2);
    __Dictionary* dict = settings(layer, true);
    if (!dict) return 0;
    dict->setObject(__Bool::create(enabled), kAccEnabled);
    removeListener(layer, dict, kAccListener);
    // The sensor switch is device-wide and names no layer. It is set before the dispatcher check,
    // so it follows the flag even when no listener is added.
    Device::setAccelerometerEnabled(enabled);
    EventDispatcher* dispatcher = layer->getEventDispatcher();
    if (!enabled || !dispatcher) return 0;
    // The callback sends the layer with the acceleration; the pointers in args serve for the
    // length of sendEvent alone.
    auto* listener = EventListenerAcceleration::create([layer](Acceleration* acc, Event*) {
        ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
        if (!engine) return;
        ObjectScriptArgs args(layer, acc);
        ScriptEventRecord record(kAccelerometerEvent, &args);
        engine->sendEvent(&record);
    });
    if (!listener) return 0;
    dispatcher->addEventListenerWithSceneGraphPriority(listener, layer);
    dict->setObject(listener, kAccListener);
    return 0;
}

int sbind_talp_Layer_isAccelerometerEnabled(lua_State* L)
{
    return pushFlag(L, "isAccelerometerEnabled", kAccEnabled);
}

int sbind_talp_Layer_setAccelerometerInterval(lua_State* L)
{
    // The receiver is not read, since the interval belongs to the device and not to one layer.
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return countError(L, "setAccelerometerInterval", argc, 1);
    if (!lua_isnumber(L, 2)) luaLogWrongArgumentHere(L, 1, 2, "number");
    // A value that is no number has been logged above and goes on as 0.
    Device::setAccelerometerInterval(float(numberAt(L, 2)));
    return 0;
}
