#include "talp/scripting/lua-bindings/manual/LuaEngine.h"

#include "talp/foundation/__NotificationCenter.h"
#include "talp/scene/Acceleration.h"
#include "talp/scene/Director.h"
#include "talp/scene/Event.h"
#include "talp/scene/Node.h"
#include "talp/scene/Touch.h"
#include "talp/scripting/lua-bindings/manual/LuaNodeManager.h"

#include <atomic>
#include <mutex>
#include <new>

namespace talp {

namespace {

std::atomic<LuaEngine*> s_engine{nullptr};
// Recursive so that code asking for the engine while its stack is being built (binding
// registrations run inside the stack's init) gets null instead of a deadlock.
std::recursive_mutex& engineMutex()
{
    static std::recursive_mutex m;
    return m;
}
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

Ref* asRef(void* p)
{
    return static_cast<Ref*>(p);
}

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

Vec2 glLocation(Touch* touch)
{
    return Director::getInstance()->convertToGL(touch->getLocationInView());
}

} // namespace

LuaEngine* LuaEngine::getInstance()
{
    LuaEngine* engine = s_engine.load(std::memory_order_acquire);
    if (engine) return engine;

    std::lock_guard<std::recursive_mutex> lock(engineMutex());
    engine = s_engine.load(std::memory_order_relaxed);
    if (engine || s_creating) return engine;

    engine = new (std::nothrow) LuaEngine();
    if (!engine) return nullptr;
    s_creating = true;
    LuaStack* stack = nullptr;
    try {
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
    return engine;
}

LuaEngine::~LuaEngine()
{
    LuaEngine* self = this;
    s_engine.compare_exchange_strong(self, nullptr);
    if (_stack) {
        LuaStack* stack = _stack;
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
    int ret = _stack->executeFunctionByHandler(handler, 1);
    _stack->clean();
    return ret;
}

int LuaEngine::executeSchedule(int handler, float elapsed)
{
    if (!handler) return 0;
    _stack->pushFloat(elapsed);
    int ret = _stack->executeFunctionByHandler(handler, 1);
    _stack->clean();
    return ret;
}

int LuaEngine::executeHandlerWithObject(int handler, const char* text, Ref* object, const char* typeName)
{
    _stack->pushString(text ? text : "");
    int args = 1;
    if (object) {
        _stack->pushObject(object, typeName ? typeName : "tp.Ref");
        args = 2;
    }
    int ret = _stack->executeFunctionByHandler(handler, args);
    _stack->clean();
    return ret;
}

int LuaEngine::sendEvent(ScriptEventRecord* record)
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

int LuaEngine::handleNodeEvent(void* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->value) return 0;
    int handler = findHandler(args->nativeObject, HT::NODE);
    if (!handler) return 0;
    int action = *static_cast<int*>(args->value);
    if (action < 0 || action >= LuaStack::kNodeEventCount) return 0;
    LuaStack::PreparedCall call = _stack->beginHandlerCall(handler);
    if (call.ready) _stack->pushNodeEventName(action);
    return _stack->finishHandlerCall(call, 1);
}

int LuaEngine::handleMenuClickedEvent(void* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject) return 0;
    int handler = findHandler(args->nativeObject, HT::MENU_CLICKED);
    if (!handler) return 0;
    auto* item = static_cast<Node*>(asRef(args->nativeObject));
    _stack->pushInt(item->getTag());
    _stack->pushObject(item, "tp.MenuItem");
    int ret = _stack->executeFunctionByHandler(handler, 2);
    _stack->clean();
    return ret;
}

int LuaEngine::handleCallFuncActionEvent(void* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject) return 0;
    int handler = findHandler(args->nativeObject, HT::CALLFUNC);
    if (!handler) return 0;
    int numArgs = 0;
    if (args->value) {
        _stack->pushObject(asRef(args->value), "tp.Node");
        numArgs = 1;
    }
    int ret = _stack->executeFunctionByHandler(handler, numArgs);
    _stack->clean();
    return ret;
}

int LuaEngine::handleScheduler(void* data)
{
    auto* args = static_cast<ScheduleScriptPayload*>(data);
    if (!args || !args->handler) return 0;
    LuaStack::PreparedCall call = _stack->beginHandlerCall(args->handler);
    if (call.ready) _stack->pushFloat(args->elapse);
    return _stack->finishHandlerCall(call, 1);
}

int LuaEngine::handleTouchEvent(void* data)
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
    int ret = _stack->executeFunctionByHandler(handler, 3);
    _stack->clean();
    return ret;
}

int LuaEngine::handleTouchesEvent(void* data)
{
    auto* args = static_cast<TouchesScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->touches || args->touches->empty()) return 0;
    int handler = findHandler(args->nativeObject, HT::TOUCHES);
    if (!handler) return 0;
    const char* phase = phaseName(args->actionType);
    if (!phase) return 0;
    lua_State* L = _stack->getLuaState();
    _stack->pushString(phase);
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
    int ret = _stack->executeFunctionByHandler(handler, 2);
    _stack->clean();
    return ret;
}

int LuaEngine::handleKeypadEvent(void* data)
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
    int ret = _stack->executeFunctionByHandler(handler, 1);
    _stack->clean();
    return ret;
}

int LuaEngine::handleAccelerometerEvent(void* data)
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
    int ret = _stack->executeFunctionByHandler(handler, 4);
    _stack->clean();
    return ret;
}

int LuaEngine::handleControlEvent(void* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->value) return 0;
    int mask = *static_cast<int*>(args->value);
    int ret = 0;
    for (int bit = 0; bit <= 8; ++bit) {
        if (!(mask & (1 << bit))) continue;
        int handler = findHandler(args->nativeObject, int(HT::CONTROL_TOUCH_DOWN) + bit);
        if (!handler) continue;
        _stack->pushObject(asRef(args->nativeObject), "tp.Ref");
        _stack->pushInt(mask);
        ret = _stack->executeFunctionByHandler(handler, 2);
        _stack->clean();
    }
    return ret;
}

int LuaEngine::handleCommonEvent(void* data)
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
    int ret = _stack->executeFunctionByHandler(args->handler, numArgs);
    _stack->clean();
    return ret;
}

int LuaEngine::handleEvent(int handlerType, void* data)
{
    if (!_stack) return 0;
    switch (HT(handlerType)) {
    case HT::SCROLLVIEW_SCROLL:
    case HT::SCROLLVIEW_ZOOM:
    case HT::TABLECELL_TOUCHED:
    case HT::TABLECELL_HIGHLIGHT:
    case HT::TABLECELL_UNHIGHLIGHT:
    case HT::TABLECELL_WILL_RECYCLE:
        return handleTableViewEvent(handlerType, data);
    case HT::ASSETSMANAGER_PROGRESS:
    case HT::ASSETSMANAGER_SUCCESS:
    case HT::ASSETSMANAGER_ERROR:
        return handleAssetsManagerEvent(handlerType, data);
    case HT::ARMATURE_EVENT:
        return handleArmatureWrapper(data);
    case HT::EVENT_ACC:
        return handleEventAcc(data);
    case HT::EVENT_CUSTOM:
        return handleEventCustom(data);
    case HT::EVENT_KEYBOARD_PRESSED:
    case HT::EVENT_KEYBOARD_RELEASED:
        return handleEventKeyboard(handlerType, data);
    case HT::EVENT_TOUCH_BEGAN:
    case HT::EVENT_TOUCH_MOVED:
    case HT::EVENT_TOUCH_ENDED:
    case HT::EVENT_TOUCH_CANCELLED:
        return handleEventTouch(handlerType, data);
    case HT::EVENT_TOUCHES_BEGAN:
    case HT::EVENT_TOUCHES_MOVED:
    case HT::EVENT_TOUCHES_ENDED:
    case HT::EVENT_TOUCHES_CANCELLED:
        return handleEventTouches(handlerType, data);
    case HT::EVENT_MOUSE_DOWN:
    case HT::EVENT_MOUSE_UP:
    case HT::EVENT_MOUSE_MOVE:
    case HT::EVENT_MOUSE_SCROLL:
        return handleEventMouse(handlerType, data);
    default:
        return 0;
    }
}

int LuaEngine::handleTableViewEvent(int handlerType, void* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject) return 0;
    int handler = findHandler(args->nativeObject, handlerType);
    if (!handler) return 0;
    Ref* view = asRef(args->nativeObject);
    if (handlerType == int(HT::SCROLLVIEW_SCROLL) || handlerType == int(HT::SCROLLVIEW_ZOOM)) {
        _stack->pushObject(view, "tp.TableView");
        int ret = _stack->executeFunctionByHandler(handler, 1);
        _stack->clean();
        return ret;
    }
    auto* eventData = static_cast<LuaTableViewEventData*>(args->value);
    if (!eventData || !eventData->value) return 0;
    _stack->pushObject(view, "tp.TableView");
    _stack->pushObject(asRef(eventData->value), "tp.TableViewCell");
    int ret = _stack->executeFunctionByHandler(handler, 2);
    _stack->clean();
    return ret;
}

int LuaEngine::handleAssetsManagerEvent(int handlerType, void* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject) return 0;
    int handler = findHandler(args->nativeObject, handlerType);
    if (!handler) return 0;
    int numArgs = 0;
    if (handlerType != int(HT::ASSETSMANAGER_SUCCESS)) {
        if (!args->value) return 0;
        _stack->pushInt(*static_cast<int*>(args->value));
        numArgs = 1;
    }
    int ret = _stack->executeFunctionByHandler(handler, numArgs);
    _stack->clean();
    return ret;
}

int LuaEngine::handleArmatureWrapper(void* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->value) return 0;
    int handler = findHandler(args->nativeObject, HT::ARMATURE_EVENT);
    if (!handler) return 0;
    auto* wrapper = static_cast<LuaArmatureWrapperEventData*>(args->value);
    if (!wrapper->eventData) return 0;
    switch (wrapper->eventType) {
    case LuaArmatureWrapperEventData::MOVEMENT_EVENT: {
        auto* ev = static_cast<LuaArmatureMovementEventData*>(wrapper->eventData);
        _stack->pushObject(ev->objTarget, "tps.Armature");
        _stack->pushInt(ev->movementType);
        _stack->pushString(ev->movementID.c_str());
        _stack->executeFunctionByHandler(handler, 3);
        break;
    }
    case LuaArmatureWrapperEventData::FRAME_EVENT: {
        auto* ev = static_cast<LuaArmatureFrameEventData*>(wrapper->eventData);
        _stack->pushObject(ev->objTarget, "tps.Bone");
        _stack->pushString(ev->frameEventName.c_str());
        _stack->pushInt(ev->originFrameIndex);
        _stack->pushInt(ev->currentFrameIndex);
        _stack->executeFunctionByHandler(handler, 4);
        break;
    }
    case LuaArmatureWrapperEventData::FILE_ASYNC:
        _stack->pushFloat(*static_cast<float*>(wrapper->eventData));
        _stack->executeFunctionByHandler(handler, 1);
        break;
    default:
        break;
    }
    _stack->clean();
    return 0;
}

int LuaEngine::handleEventAcc(void* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->value) return 0;
    int handler = findHandler(args->nativeObject, HT::EVENT_ACC);
    if (!handler) return 0;
    auto* accData = static_cast<LuaEventAccelerationData*>(args->value);
    if (!accData->acc) return 0;
    auto* acc = static_cast<Acceleration*>(accData->acc);
    lua_State* L = _stack->getLuaState();
    _stack->pushObject(static_cast<Ref*>(accData->event), "tp.Event");
    lua_pushnumber(L, acc->x);
    lua_pushnumber(L, acc->y);
    lua_pushnumber(L, acc->z);
    lua_pushnumber(L, acc->timestamp);
    int ret = _stack->executeFunctionByHandler(handler, 5);
    _stack->clean();
    return ret;
}

int LuaEngine::handleEventCustom(void* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->value) return 0;
    int handler = findHandler(args->nativeObject, HT::EVENT_CUSTOM);
    if (!handler) return 0;
    _stack->pushObject(static_cast<Ref*>(args->value), "tp.EventCustom");
    int ret = _stack->executeFunctionByHandler(handler, 1);
    _stack->clean();
    return ret;
}

int LuaEngine::handleEventKeyboard(int handlerType, void* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->value) return 0;
    int handler = findHandler(args->nativeObject, handlerType);
    if (!handler) return 0;
    auto* key = static_cast<LuaEventKeyboardData*>(args->value);
    _stack->pushInt(key->keyCode);
    _stack->pushObject(static_cast<Ref*>(key->event), "tp.Event");
    int ret = _stack->executeFunctionByHandler(handler, 2);
    _stack->clean();
    return ret;
}

int LuaEngine::handleEventTouch(int handlerType, void* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->value) return 0;
    int handler = findHandler(args->nativeObject, handlerType);
    if (!handler) return 0;
    auto* touchData = static_cast<LuaEventTouchData*>(args->value);
    if (!touchData->touch || !touchData->event) return 0;
    _stack->pushObject(touchData->touch, "tp.Touch");
    _stack->pushObject(static_cast<Ref*>(touchData->event), "tp.Event");
    int ret = _stack->executeFunctionByHandler(handler, 2);
    _stack->clean();
    return ret;
}

int LuaEngine::handleEventTouches(int handlerType, void* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->value) return 0;
    int handler = findHandler(args->nativeObject, handlerType);
    if (!handler) return 0;
    auto* touchesData = static_cast<LuaEventTouchesData*>(args->value);
    if (!touchesData->event || touchesData->touches.empty()) return 0;
    lua_State* L = _stack->getLuaState();
    lua_createtable(L, int(touchesData->touches.size()), 0);
    int i = 1;
    for (Touch* touch : touchesData->touches) {
        _stack->pushObject(touch, "tp.Touch");
        lua_rawseti(L, -2, i++);
    }
    _stack->pushObject(static_cast<Ref*>(touchesData->event), "tp.Event");
    int ret = _stack->executeFunctionByHandler(handler, 2);
    _stack->clean();
    return ret;
}

int LuaEngine::handleEventMouse(int handlerType, void* data)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->value) return 0;
    auto* mouse = static_cast<LuaEventMouseData*>(args->value);
    if (!mouse->event) return 0;
    int handler = findHandler(args->nativeObject, handlerType);
    if (!handler) return 0;
    _stack->pushObject(mouse->event, "tp.Event");
    int ret = _stack->executeFunctionByHandler(handler, 1);
    _stack->clean();
    return ret;
}

int LuaEngine::handleEventWithResult(int handlerType, void* data, int numResults, const ScriptResultCallback& callback)
{
    if (!_stack) return 0;
    switch (HT(handlerType)) {
    case HT::TABLECELL_SIZE_FOR_INDEX:
    case HT::TABLECELL_AT_INDEX:
    case HT::TABLEVIEW_NUMS_OF_CELLS:
        return handleTableViewEventWithResult(handlerType, data, numResults, callback);
    default:
        return 0;
    }
}

int LuaEngine::handleTableViewEventWithResult(int handlerType, void* data, int numResults,
                                              const ScriptResultCallback& callback)
{
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || numResults < 1) return 0;
    int handler = findHandler(args->nativeObject, handlerType);
    if (!handler) return 0;
    Ref* view = asRef(args->nativeObject);
    int ret = 0;
    if (handlerType == int(HT::TABLEVIEW_NUMS_OF_CELLS)) {
        _stack->pushObject(view, "tp.TableView");
        ret = _stack->executeFunctionWithResultCallback(handler, 1, 1, callback);
    } else {
        auto* eventData = static_cast<LuaTableViewEventData*>(args->value);
        if (!eventData || !eventData->value) return 0;
        _stack->pushObject(view, "tp.TableView");
        lua_pushnumber(_stack->getLuaState(), double(*static_cast<ssize_t*>(eventData->value)));
        int requested = handlerType == int(HT::TABLECELL_SIZE_FOR_INDEX) ? 2 : 1;
        ret = _stack->executeFunctionWithResultCallback(handler, 2, requested, callback);
    }
    _stack->clean();
    return ret;
}

} // namespace talp
