// The script engine of the program: turns every native event that scripts may
// handle into a call of the Lua handler the object registered for it. It keeps
// no script state of its own; everything goes through its one LuaStack.
#pragma once

#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"

#include <string>
#include <vector>

namespace talp {

class Event;
class Touch;

// The data records that the event listeners' payload value points to, by handler type.
struct LuaEventTouchData // 40 to 43
{
    Touch* touch;
    Event* event;
    LuaEventTouchData(Touch* t, Event* e) : touch(t), event(e) {}
};

struct LuaEventTouchesData // 44 to 47
{
    const std::vector<Touch*>& touches;
    Event* event;
    LuaEventTouchesData(const std::vector<Touch*>& list, Event* e) : touches(list), event(e) {}
};

struct LuaEventKeyboardData // 38, 39
{
    int keyCode;
    Event* event;
    LuaEventKeyboardData(int code, Event* e) : keyCode(code), event(e) {}
};

struct LuaEventMouseData // 48 to 51
{
    Event* event;
    explicit LuaEventMouseData(Event* e) : event(e) {}
};

struct LuaEventAccelerationData // 36; acc is a talp::Acceleration
{
    void* acc;
    Event* event;
    LuaEventAccelerationData(void* a, Event* e) : acc(a), event(e) {}
};

// Turns the payload of one handler kind into the call of the Lua handler its object
// registered; answers what handleEvent answers (0 when no handler ran).
typedef int (*LuaEventHandler)(LuaStack* stack, int handlerType, ScriptCallRecord* data);
// The same for kinds whose handler answers values, which go to the callback.
typedef int (*LuaEventResultHandler)(LuaStack* stack, int handlerType, ScriptCallRecord* data, int numResults,
                                     const ScriptResultCallback& callback);

class LuaEngine : public ScriptEngineProtocol
{
public:
    // Created complete on first use; null while it is being created and when creation fails.
    static LuaEngine* getInstance();

    ~LuaEngine() override;

    LuaStack* getLuaStack() { return _stack; }

    // The binding library that owns a handler kind registers its dispatcher when its module
    // is installed; handleEvent and handleEventWithResult reach no script for a kind that
    // nobody registered. A later registration of a kind replaces the earlier one; null
    // removes it. On the script thread, like every call of the engine.
    static void registerEventHandler(int handlerType, LuaEventHandler handler);
    static void registerEventResultHandler(int handlerType, LuaEventResultHandler handler);

    int getScriptType() override { return kScriptTypeLua; }
    void removeScriptObjectByObject(Ref* object) override;
    void removeScriptHandler(int handler) override;
    int removeNodeEventProxy(Node* node) override;
    int reallocateScriptHandler(int handler) override;
    int executeString(const char* codes) override;
    int executeScriptFile(const char* filename) override;
    int executeGlobalFunction(const char* functionName) override;
    bool handleAssert(const char* msg, const char* cond, const char* file, int line) override;
    void inertScriptHookA(bool) override {}
    bool inertScriptHookB() override { return false; }
    bool parseConfig(int configType, const std::string& text) override;
    void addSearchPath(const char* path) override;
    void addLuaLoader(ScriptLoaderFunction loader) override;
    int reload(const char* moduleName) override;
    int inertScriptHookC() override { return 0; }
    int inertScriptHookD() override { return 0; }
    int executeObjectHandlerByName(__NotificationCenter* center, const char* name) override;
    int inertScriptHookE() override { return 0; }
    int executeSchedule(int handler, float elapsed) override;
    int inertScriptHookF() override { return 0; }
    int inertScriptHookG() override { return 0; }
    int inertScriptHookH() override { return 0; }
    int inertScriptHookI() override { return 0; }
    int executeHandlerWithObject(int handler, const char* text, Ref* object, const char* typeName) override;

protected:
    int dispatchEvent(ScriptEventRecord* record) override;
    int dispatchHandlerEvent(int handlerType, ScriptCallRecord* data) override;
    int dispatchHandlerEventWithResult(int handlerType, ScriptCallRecord* data, int numResults,
                                       const ScriptResultCallback& callback) override;

private:
    LuaEngine() = default;

    int handleNodeEvent(ScriptCallRecord* data);
    int handleMenuClickedEvent(ScriptCallRecord* data);
    int handleCallFuncActionEvent(ScriptCallRecord* data);
    int handleScheduler(ScriptCallRecord* data);
    int handleTouchEvent(ScriptCallRecord* data);
    int handleTouchesEvent(ScriptCallRecord* data);
    int handleKeypadEvent(ScriptCallRecord* data);
    int handleAccelerometerEvent(ScriptCallRecord* data);
    int handleControlEvent(ScriptCallRecord* data);
    int handleCommonEvent(ScriptCallRecord* data);

    LuaStack* _stack = nullptr;
};

} // namespace talp
