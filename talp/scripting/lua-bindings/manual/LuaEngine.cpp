/*
 * Carries native events into Lua scripts through one shared engine and its LuaStack. An event
 * record is sorted by type, the script function is taken from the record or looked up by object
 * and handler kind, the arguments are pushed and the call is made with their count. Other handler
 * kinds go through two tables of functions that libraries register by number. The engine is built
 * on first request and becomes visible only with its stack in place; it then gives the memory
 * policy hooks for collecting script memory, which its destructor takes back.
 */
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"

#include "talp/foundation/MemoryPolicy.h"
#include "talp/foundation/__NotificationCenter.h"
#include "talp/scene/Acceleration.h"
#include "talp/scene/Director.h"
#include "talp/scene/Event.h"
#include "talp/scene/Node.h"
#include "talp/scene/Touch.h"
#include "talp/scripting/lua-bindings/manual/LuaEventNode.h"
#include "talp/scripting/lua-bindings/manual/LuaNodeManager.h"
#include "talp/scripting/lua-bindings/manual/LuaTouchEventManager.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <new>
#include <unordered_map>

namespace talp {

namespace {

// Null until an engine is complete, and again once that engine is destroyed. Read without the lock
// on the fast path, hence atomic.
std::atomic<LuaEngine*> s_engine{nullptr};
// Recursive so that code asking for the engine while its stack is being built (binding
// registrations run inside the stack's init) gets null instead of a deadlock.
std::recursive_mutex& engineMutex()
{
    static std::recursive_mutex m;
    return m;
}
// Read and written only under engineMutex. Since the mutex is recursive, it is this flag that
// stops the building thread from starting a second engine inside the first.
bool s_creating = false;

typedef ScriptHandlerMgr::HandlerType HT;

int findHandler(void* object, HT type)
{
    return ScriptHandlerMgr::getInstance()->findObjectHandler(object, type);
}

int findHandler(void* object, int type)
{
    return findHandler(object, HT(type));
}

// A cast from void* adjusts nothing, so the payload must have been filled with a Ref pointer, not
// with one to a derived object whose Ref part lies elsewhere.
Ref* asRef(void* p)
{
    return static_cast<Ref*>(p);
}

// Gives null for an unknown phase, on which both touch handlers drop the event before pushing
// anything.
const char* phaseName(int phase)
{
    switch (phase) {
    case kTouchBegan:
        return "began";
    case kTouchMoved:
        return "moved";
    case kTouchEnded:
        return "ended";
    case kTouchCancelled:
        return "cancelled";
    default:
        return nullptr;
    }
}

// The dispatchers of the handler kinds, filled by the binding libraries that own them.
std::unordered_map<int, LuaEventHandler>& eventHandlers()
{
    static std::unordered_map<int, LuaEventHandler> table;
    return table;
}

std::unordered_map<int, LuaEventResultHandler>& eventResultHandlers()
{
    static std::unordered_map<int, LuaEventResultHandler> table;
    return table;
}

// At the end of a frame that replaced a scene: the scene's dead userdata and the tables sized
// for them go before the heap is handed back.
void collectEngineScripts()
{
    // Reads the pointer instead of calling getInstance, so a collection never builds an engine.
    LuaEngine* engine = s_engine.load(std::memory_order_acquire);
    if (engine && engine->getLuaStack()) engine->getLuaStack()->collectFully();
}

// The collector paced by the native memory its dead objects hold: a step worth `stepBytes` of
// script memory, as if the script had made that much; the script heap's bytes.
size_t paceEngineScripts(size_t stepBytes, bool* cycleEnded)
{
    LuaEngine* engine = s_engine.load(std::memory_order_acquire);
    LuaStack* stack = engine ? engine->getLuaStack() : nullptr;
    lua_State* L = stack ? stack->getLuaState() : nullptr;
    // With no state nothing is collected, and cycleEnded keeps the caller's value, as it does for
    // a step of 0 bytes.
    if (!L) return 0;
    if (stepBytes > 0) {
        // The step is given in kilobytes: 3145728 bytes become 3072. Clamping before the cast
        // keeps a huge size from turning negative. lua_gc gives 1 when the step finished a cycle.
        const int ended = lua_gc(L, LUA_GCSTEP, int(std::min<size_t>(stepBytes >> 10, INT_MAX)));
        if (cycleEnded) *cycleEnded = ended != 0;
    }
    // Lua reports whole kilobytes and the remaining bytes apart: 300 and 512 give 300 * 1024 + 512
    // = 307712 bytes.
    return (size_t(lua_gc(L, LUA_GCCOUNT, 0)) << 10) + size_t(lua_gc(L, LUA_GCCOUNTB, 0));
}

Vec2 glLocation(Touch* touch)
{
    return Director::getInstance()->convertToGL(touch->getLocationInView());
}

// The touch proxies run the script dispatcher on this engine's stack and reach the touch
// manager through here; the manager is made when the first proxy turns its touch on.
LuaStack* proxyScriptStack()
{
    LuaEngine* engine = LuaEngine::getInstance();
    return engine ? engine->getLuaStack() : nullptr;
}

void addTouchableProxy(LuaEventNode* proxy)
{
    if (LuaTouchEventManager* manager = LuaTouchEventManager::getInstance()) manager->addTouchableNode(proxy);
}

void removeTouchableProxy(LuaEventNode* proxy)
{
    if (LuaTouchEventManager* manager = LuaTouchEventManager::getInstance()) manager->removeTouchableNode(proxy);
}

} // namespace

// Gives null inside the engine's own construction or when the stack cannot be made. A failed build
// leaves nothing published, so the next call tries again.
LuaEngine* LuaEngine::getInstance()
{
    LuaEngine* engine = s_engine.load(std::memory_order_acquire);
    if (engine) return engine;

    std::lock_guard<std::recursive_mutex> lock(engineMutex());
    // Another thread may have finished while this one waited. The mutex already orders the memory,
    // so a relaxed load is enough.
    engine = s_engine.load(std::memory_order_relaxed);
    if (engine || s_creating) return engine;

    engine = new (std::nothrow) LuaEngine();
    if (!engine) return nullptr;
    // The stack function looks the engine up when called, so the host can be set before the stack
    // exists; a call from inside the build finds no stack.
    LuaEventNodeHost host;
    host.scriptStack = proxyScriptStack;
    host.addTouchable = addTouchableProxy;
    host.removeTouchable = removeTouchableProxy;
    LuaEventNode::setHost(host);
    s_creating = true;
    LuaStack* stack = nullptr;
    try {
        // An exception counts as a failed build, so s_creating is reset on either way out; left
        // set, it would make each later call return null.
        stack = LuaStack::create();
    } catch (...) {
        stack = nullptr;
    }
    s_creating = false;
    if (!stack) {
        delete engine;
        return nullptr;
    }
    stack->retain();
    engine->_stack = stack;
    // Published only now, complete, so no caller ever sees an engine without a stack.
    s_engine.store(engine, std::memory_order_release);
    MemoryPolicy::setScriptCollect(&collectEngineScripts);
    MemoryPolicy::setScriptPace(&paceEngineScripts);
    return engine;
}

LuaEngine::~LuaEngine()
{
    LuaEngine* self = this;
    // Only the published engine takes the hooks back; one that was never published must not unhook
    // another. A failed exchange overwrites its first argument, hence the local copy of this.
    if (s_engine.compare_exchange_strong(self, nullptr)) {
        MemoryPolicy::setScriptCollect(nullptr);
        MemoryPolicy::setScriptPace(nullptr);
    }
    if (_stack) {
        LuaStack* stack = _stack;
        // Cleared before the release, so calls that come back into the engine meanwhile find no
        // stack; dispatchEvent and removeScriptHandler test for that.
        _stack = nullptr;
        stack->release();
    }
}

void LuaEngine::removeScriptObjectByObject(Ref* object)
{
    if (_stack) _stack->removeScriptObjectByObject(object);
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(object);
}

void LuaEngine::removeScriptHandler(int handler)
{
    if (_stack) _stack->removeScriptHandler(handler);
}

int LuaEngine::removeNodeEventProxy(Node* node)
{
    return LuaNodeManager::removeNodeEventProxy(node);
}

// Uses _stack unchecked, as the execute functions do: getInstance hands out only engines that have
// one. The result is taken before clean() runs.
int LuaEngine::reallocateScriptHandler(int handler)
{
    int ret = _stack->reallocateScriptHandler(handler);
    _stack->clean();
    return ret;
}

int LuaEngine::executeString(const char* codes)
{
    int ret = _stack->executeString(codes);
    _stack->clean();
    return ret;
}

int LuaEngine::executeScriptFile(const char* filename)
{
    int ret = _stack->executeScriptFile(filename);
    _stack->clean();
    return ret;
}

int LuaEngine::executeGlobalFunction(const char* functionName)
{
    int ret = _stack->executeGlobalFunction(functionName);
    _stack->clean();
    return ret;
}

bool LuaEngine::handleAssert(const char* msg, const char* cond, const char* file, int line)
{
    bool ret = _stack->handleAssert(msg, cond, file, line);
    _stack->clean();
    return ret;
}

// Asks the script's global __onParseConfig, called with the type and the text; true when it gives
// a nonzero result, false when there is no such function.
bool LuaEngine::parseConfig(int configType, const std::string& text)
{
    lua_State* L = _stack->getLuaState();
    lua_getglobal(L, "__onParseConfig");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    _stack->pushInt(configType);
    _stack->pushString(text.c_str(), int(text.size()));
    return _stack->executeFunction(2) != 0;
}

void LuaEngine::addSearchPath(const char* path)
{
    _stack->addSearchPath(path);
}

void LuaEngine::addLuaLoader(ScriptLoaderFunction loader)
{
    _stack->addLuaLoader(loader);
}

int LuaEngine::reload(const char* moduleName)
{
    return _stack->reload(moduleName);
}

int LuaEngine::executeObjectHandlerByName(__NotificationCenter* center, const char* name)
{
    if (!center || !name) return 0;
    int handler = center->findHandlerByName(name);
    if (!handler) return 0;
    _stack->pushString(name);
    int ret = _stack->executeFunctionByHandler(handler, 1, center);
    _stack->clean();
    return ret;
}

int LuaEngine::executeSchedule(int handler, float elapsed)
{
    if (!handler) return 0;
    _stack->pushFloat(elapsed);
    // A bare scheduled function runs on no object.
    int ret = _stack->executeFunctionByHandler(handler, 1, nullptr);
    _stack->clean();
    return ret;
}

// The count must match the pushes: the text alone is 1, text and object are 2. Without a type name
// the object is pushed as tp.Ref.
int LuaEngine::executeHandlerWithObject(int handler, const char* text, Ref* object, const char* typeName)
{
    _stack->pushString(text ? text : "");
    int args = 1;
    if (object) {
        _stack->pushObject(object, typeName ? typeName : "tp.Ref");
        args = 2;
    }
    int ret = _stack->executeFunctionByHandler(handler, args, object);
    _stack->clean();
    return ret;
}

// The type decides which payload struct the handler casts data to, with no check, so the two must
// agree. 0 stands for an ignored event as well as for a handler's own 0.
int LuaEngine::dispatchEvent(ScriptEventRecord* record)
{
    if (!record || !_stack) return 0;
    switch (record->type) {
    case kNodeEvent:
        return handleNodeEvent(record->data);
    case kMenuClickedEvent:
        return handleMenuClickedEvent(record->data);
    case kCallFuncEvent:
        return handleCallFuncActionEvent(record->data);
    case kScheduleEvent:
        return handleScheduler(record->data);
    case kTouchEvent:
        return handleTouchEvent(record->data);
    case kTouchesEvent:
        return handleTouchesEvent(record->data);
    case kKeypadEvent:
        return handleKeypadEvent(record->data);
    case kAccelerometerEvent:
        return handleAccelerometerEvent(record->data);
    case kControlEvent:
        return handleControlEvent(record->data);
    case kCommonEvent:
        return handleCommonEvent(record->data);
    default:
        return 0;
    }
}

int LuaEngine::handleNodeEvent(ScriptCallRecord* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->value) return 0;
    int handler = findHandler(args->nativeObject, HT::NODE);
    if (!handler) return 0;
    int action = *static_cast<int*>(args->value);
    // The action selects the name that pushNodeEventName pushes, so it must lie within the name
    // count.
    if (action < 0 || action >= LuaStack::kNodeEventCount) return 0;
    // finishHandlerCall runs even when the call is not ready; only the push of the one argument
    // depends on ready.
    LuaStack::PreparedCall call = _stack->beginHandlerCall(handler);
    if (call.ready) _stack->pushNodeEventName(action);
    return _stack->finishHandlerCall(call, 1);
}

int LuaEngine::handleMenuClickedEvent(ScriptCallRecord* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject) return 0;
    int handler = findHandler(args->nativeObject, HT::MENU_CLICKED);
    if (!handler) return 0;
    auto* item = static_cast<Node*>(asRef(args->nativeObject));
    _stack->pushInt(item->getTag());
    _stack->pushObject(item, "tp.MenuItem");
    int ret = _stack->callHandlerUnheld(handler, 2);
    _stack->clean();
    return ret;
}

int LuaEngine::handleCallFuncActionEvent(ScriptCallRecord* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject) return 0;
    int handler = findHandler(args->nativeObject, HT::CALLFUNC);
    if (!handler) return 0;
    int numArgs = 0;
    // The value is an optional node: with it the function gets one argument, without it none.
    if (args->value) {
        _stack->pushObject(asRef(args->value), "tp.Node");
        numArgs = 1;
    }
    int ret = _stack->callHandlerUnheld(handler, numArgs);
    _stack->clean();
    return ret;
}

int LuaEngine::handleScheduler(ScriptCallRecord* data)
{
    auto* args = static_cast<ScheduleScriptPayload*>(data);
    if (!args || !args->handler) return 0;
    LuaStack::PreparedCall call = _stack->beginHandlerCall(args->handler);
    if (call.ready) _stack->pushFloat(args->elapse);
    return _stack->finishHandlerCall(call, 1);
}

// Passes phase, x and y. handleTouchesEvent uses the same handler kind but passes the phase and
// one table, so a script function must fit the form it receives.
int LuaEngine::handleTouchEvent(ScriptCallRecord* data)
{
    auto* args = static_cast<TouchScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->touch) return 0;
    int handler = findHandler(args->nativeObject, HT::TOUCHES);
    if (!handler) return 0;
    const char* phase = phaseName(args->actionType);
    if (!phase) return 0;
    Vec2 pt = glLocation(args->touch);
    _stack->pushString(phase);
    _stack->pushFloat(pt.x);
    _stack->pushFloat(pt.y);
    int ret = _stack->callHandlerUnheld(handler, 3);
    _stack->clean();
    return ret;
}

int LuaEngine::handleTouchesEvent(ScriptCallRecord* data)
{
    auto* args = static_cast<TouchesScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->touches || args->touches->empty()) return 0;
    int handler = findHandler(args->nativeObject, HT::TOUCHES);
    if (!handler) return 0;
    const char* phase = phaseName(args->actionType);
    if (!phase) return 0;
    lua_State* L = _stack->getLuaState();
    _stack->pushString(phase);
    // A flat list with three slots a touch: x, y and id. Two touches fill 1 to 6, the second one
    // starting at 4.
    lua_createtable(L, int(args->touches->size() * 3), 0);
    int i = 1;
    for (Touch* touch : *args->touches) {
        Vec2 pt = glLocation(touch);
        lua_pushnumber(L, pt.x);
        lua_rawseti(L, -2, i++);
        lua_pushnumber(L, pt.y);
        lua_rawseti(L, -2, i++);
        lua_pushinteger(L, touch->getID());
        lua_rawseti(L, -2, i++);
    }
    int ret = _stack->callHandlerUnheld(handler, 2);
    _stack->clean();
    return ret;
}

int LuaEngine::handleKeypadEvent(ScriptCallRecord* data)
{
    auto* args = static_cast<KeypadScriptPayload*>(data);
    if (!args || !args->nativeObject) return 0;
    int handler = findHandler(args->nativeObject, HT::KEYPAD);
    if (!handler) return 0;
    // Only the two keys that have names reach the handler: calling it for the others with an
    // argument that was never pushed would hand it whatever lay on the stack.
    const char* name = nullptr;
    if (args->keyCode == 7)
        name = "backClicked";
    else if (args->keyCode == 18)
        name = "menuClicked";
    if (!name) return 0;
    _stack->pushString(name);
    int ret = _stack->callHandlerUnheld(handler, 1);
    _stack->clean();
    return ret;
}

int LuaEngine::handleAccelerometerEvent(ScriptCallRecord* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->value) return 0;
    int handler = findHandler(args->nativeObject, HT::ACCELEROMETER);
    if (!handler) return 0;
    auto* acc = static_cast<Acceleration*>(args->value);
    _stack->pushFloat(float(acc->x));
    _stack->pushFloat(float(acc->y));
    _stack->pushFloat(float(acc->z));
    _stack->pushFloat(float(acc->timestamp));
    int ret = _stack->callHandlerUnheld(handler, 4);
    _stack->clean();
    return ret;
}

int LuaEngine::handleControlEvent(ScriptCallRecord* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->value) return 0;
    int mask = *static_cast<int*>(args->value);
    int ret = 0;
    // Bits 0 to 8 map to consecutive kinds from CONTROL_TOUCH_DOWN, so that enum order must hold.
    // A mask of 5 calls the handlers of bits 0 and 2. The lookup is made per bit, so a handler
    // removed by an earlier one is not called, and the last call's result is returned.
    for (int bit = 0; bit <= 8; ++bit) {
        if (!(mask & (1 << bit))) continue;
        int handler = findHandler(args->nativeObject, int(HT::CONTROL_TOUCH_DOWN) + bit);
        if (!handler) continue;
        _stack->pushObject(asRef(args->nativeObject), "tp.Ref");
        // The whole mask, not this bit alone: with 5 both functions receive 5.
        _stack->pushInt(mask);
        ret = _stack->callHandlerUnheld(handler, 2);
        _stack->clean();
    }
    return ret;
}

int LuaEngine::handleCommonEvent(ScriptCallRecord* data)
{
    auto* args = static_cast<CommonScriptPayload*>(data);
    if (!args || !args->handler) return 0;
    _stack->pushString(args->eventName);
    int numArgs = 1;
    if (args->eventSource) {
        const char* cls = args->eventSourceClassName[0] ? args->eventSourceClassName : "tp.Ref";
        _stack->pushObject(args->eventSource, cls);
        numArgs = 2;
    }
    int ret = _stack->callHandlerUnheld(args->handler, numArgs);
    _stack->clean();
    return ret;
}

// A kind with no registered function gives 0. No clean() follows, so the function must leave the
// stack in order itself.
int LuaEngine::dispatchHandlerEvent(int handlerType, ScriptCallRecord* data)
{
    if (!_stack) return 0;
    auto found = eventHandlers().find(handlerType);
    return found == eventHandlers().end() ? 0 : found->second(_stack, handlerType, data);
}

// Looks in a table of its own: registering a kind for plain events does not serve calls that want
// results.
int LuaEngine::dispatchHandlerEventWithResult(int handlerType, ScriptCallRecord* data, int numResults,
                                              const ScriptResultCallback& callback)
{
    if (!_stack) return 0;
    auto found = eventResultHandlers().find(handlerType);
    return found == eventResultHandlers().end() ? 0 : found->second(_stack, handlerType, data, numResults, callback);
}

// A second registration replaces the first; a null handler removes the kind, and removing an
// absent one does nothing.
void LuaEngine::registerEventHandler(int handlerType, LuaEventHandler handler)
{
    if (handler)
        eventHandlers()[handlerType] = handler;
    else
        eventHandlers().erase(handlerType);
}

void LuaEngine::registerEventResultHandler(int handlerType, LuaEventResultHandler handler)
{
    if (handler)
        eventResultHandlers()[handlerType] = handler;
    else
        eventResultHandlers().erase(handlerType);
}

} // namespace talp
