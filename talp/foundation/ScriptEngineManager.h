// The one abstract script engine that engine code talks to, the event records
// it is sent, and the process-wide holder of the current engine.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

struct lua_State;

namespace talp {

class Ref;
class Node;
class Touch;
class Event;
class __NotificationCenter;

enum ScriptType
{
    kScriptTypeNone = 0,
    kScriptTypeLua = 1,
    kScriptTypeOther = 2,
};

enum ScriptEventKind
{
    kNodeEvent = 0,
    kMenuClickedEvent = 1,
    kCallFuncEvent = 2,
    kScheduleEvent = 3,
    kTouchEvent = 4,
    kTouchesEvent = 5,
    kKeypadEvent = 6,
    kAccelerometerEvent = 7,
    kControlEvent = 8,
    kCommonEvent = 9,
    kComponentEvent = 10,
};

// Node life-cycle actions carried by kNodeEvent.
enum NodeScriptAction
{
    kNodeOnEnter = 0,
    kNodeOnExit = 1,
    kNodeOnEnterTransitionDidFinish = 2,
    kNodeOnExitTransitionDidStart = 3,
    kNodeOnCleanup = 4,
};

// Touch phases carried by kTouchEvent and kTouchesEvent.
enum TouchScriptPhase
{
    kTouchBegan = 0,
    kTouchMoved = 1,
    kTouchEnded = 2,
    kTouchCancelled = 3,
};

// Argument records are built on the sender's stack and live only during sendEvent.

// What every script call carries: the object the call runs on. The engine holds it over the
// call (ScriptCallHold), so a handler that drops the last reference to it leaves it alive for
// the sender's code after the call; it then goes when the frame's release pool drains.
struct ScriptCallRecord
{
    Ref* owner;

protected:
    explicit ScriptCallRecord(Ref* object) : owner(object) {}
};

struct ObjectScriptArgs : ScriptCallRecord
{
    Ref* nativeObject;
    void* value;
    ObjectScriptArgs(Ref* object, void* val) : ScriptCallRecord(object), nativeObject(object), value(val) {}
};

struct ScheduleScriptArgs : ScriptCallRecord
{
    int handler;
    float elapse;
    Ref* node;
    ScheduleScriptArgs(int handlerId, float elapsed, Ref* target)
        : ScriptCallRecord(target), handler(handlerId), elapse(elapsed), node(target)
    {
    }
};

struct TouchScriptArgs : ScriptCallRecord
{
    int actionType;
    Ref* nativeObject;
    Touch* touch;
    Event* event;
    TouchScriptArgs(int phase, Ref* object, Touch* t, Event* e)
        : ScriptCallRecord(object), actionType(phase), nativeObject(object), touch(t), event(e)
    {
    }
};

struct TouchesScriptArgs : ScriptCallRecord
{
    int actionType;
    Ref* nativeObject;
    const std::vector<Touch*>* touches;
    Event* event;
    TouchesScriptArgs(int phase, Ref* object, const std::vector<Touch*>* list, Event* e)
        : ScriptCallRecord(object), actionType(phase), nativeObject(object), touches(list), event(e)
    {
    }
};

struct KeyScriptArgs : ScriptCallRecord
{
    int keyCode;
    Ref* nativeObject;
    KeyScriptArgs(int code, Ref* object) : ScriptCallRecord(object), keyCode(code), nativeObject(object) {}
};

// The owner is the object whose handler this is; the source is only passed to the handler and
// is often the owner too.
struct CommonScriptArgs : ScriptCallRecord
{
    int handler;
    char eventName[64];
    Ref* eventSource;
    char eventSourceClassName[64];

    // Names longer than 63 bytes are cut so both texts stay terminated.
    CommonScriptArgs(Ref* callOwner, int handlerId, const char* name, Ref* source = nullptr,
                     const char* className = nullptr)
        : ScriptCallRecord(callOwner), handler(handlerId), eventSource(source)
    {
        copyName(eventName, name);
        copyName(eventSourceClassName, className);
    }

private:
    static void copyName(char (&dst)[64], const char* src)
    {
        std::memset(dst, 0, sizeof(dst));
        if (src) std::strncpy(dst, src, sizeof(dst) - 1);
    }
};

// The script runtime's names for the same records.
typedef ObjectScriptArgs ObjectScriptPayload;
typedef ScheduleScriptArgs ScheduleScriptPayload;
typedef TouchScriptArgs TouchScriptPayload;
typedef TouchesScriptArgs TouchesScriptPayload;
typedef KeyScriptArgs KeypadScriptPayload;
typedef CommonScriptArgs CommonScriptPayload;

struct ScriptEventRecord
{
    int type;
    ScriptCallRecord* data;
    ScriptEventRecord(int kind, ScriptCallRecord* args) : type(kind), data(args) {}
};

typedef int (*ScriptLoaderFunction)(lua_State*);
typedef std::function<void(lua_State*, int)> ScriptResultCallback;

class ScriptEngineProtocol
{
public:
    ScriptEngineProtocol() {}
    virtual ~ScriptEngineProtocol() {}

    virtual int getScriptType() { return kScriptTypeNone; }
    // Drops the script handle and every handler of a dying object.
    virtual void removeScriptObjectByObject(Ref* object) = 0;
    virtual void removeScriptHandler(int handler) = 0;
    virtual int removeNodeEventProxy(Node* /*node*/) { return 0; }
    virtual int reallocateScriptHandler(int /*handler*/) { return 0; }
    virtual int executeString(const char* codes) = 0;
    virtual int executeScriptFile(const char* filename) = 0;
    virtual int executeGlobalFunction(const char* functionName) = 0;
    // The three doors every native event comes through on its way to a script (this one and
    // the two handler doors at the end). Each holds the record's owner over the call
    // (ScriptCallHold), then hands the record to the engine's dispatch behind it, which keeps
    // the door's slot in the protocol's order. sendEvent answers non-zero when a script handled
    // the event.
    int sendEvent(ScriptEventRecord* record);

protected:
    virtual int dispatchEvent(ScriptEventRecord* record) = 0;

public:
    virtual bool handleAssert(const char* /*msg*/, const char* /*cond*/, const char* /*file*/, int /*line*/)
    {
        return false;
    }
    virtual void inertScriptHookA(bool /*flag*/) {}
    virtual bool inertScriptHookB() { return false; }
    virtual bool parseConfig(int /*configType*/, const std::string& /*text*/) { return false; }
    virtual void addSearchPath(const char* /*path*/) {}
    virtual void addLuaLoader(ScriptLoaderFunction /*loader*/) {}
    virtual int reload(const char* /*moduleName*/) { return -1; }
    virtual int inertScriptHookC() { return 0; }
    virtual int inertScriptHookD() { return 0; }
    virtual int executeObjectHandlerByName(__NotificationCenter* /*center*/, const char* /*name*/) { return 0; }
    virtual int inertScriptHookE() { return 0; }
    virtual int executeSchedule(int /*handler*/, float /*elapsed*/) { return 0; }
    virtual int inertScriptHookF() { return 0; }
    virtual int inertScriptHookG() { return 0; }
    virtual int inertScriptHookH() { return 0; }
    virtual int inertScriptHookI() { return 0; }
    virtual int executeHandlerWithObject(int /*handler*/, const char* /*text*/, Ref* /*object*/,
                                         const char* /*typeName*/)
    {
        return 0;
    }
    // handlerType: the script handler registry's type number; data usually an ObjectScriptPayload.
    int handleEvent(int handlerType, ScriptCallRecord* data);
    int handleEventWithResult(int handlerType, ScriptCallRecord* data, int numResults,
                              const ScriptResultCallback& callback);

protected:
    virtual int dispatchHandlerEvent(int /*handlerType*/, ScriptCallRecord* /*data*/) { return 0; }
    virtual int dispatchHandlerEventWithResult(int /*handlerType*/, ScriptCallRecord* /*data*/, int /*numResults*/,
                                               const ScriptResultCallback& /*callback*/)
    {
        return 0;
    }
};

class ScriptEngineManager
{
public:
    static ScriptEngineManager* getInstance();
    static void destroyInstance();

    // Owns the engine: a different engine replaces (and deletes) the held one.
    void setScriptEngine(ScriptEngineProtocol* engine);
    ScriptEngineProtocol* getScriptEngine() const { return _scriptEngine; }
    void removeScriptEngine();

    // The held engine, or null; never creates the holder (used by dying objects at shutdown).
    static ScriptEngineProtocol* peekScriptEngine() { return s_instance ? s_instance->_scriptEngine : nullptr; }

    // Kind-0 node events (the node is a Node); without a registered engine nothing is sent.
    static void sendNodeEventToScript(Ref* node, int action);
    static bool sendNodeEventUnlessFromScript(Ref* node, int action);

private:
    ScriptEngineManager() : _scriptEngine(nullptr) {}
    ~ScriptEngineManager();

    static ScriptEngineManager* s_instance;
    ScriptEngineProtocol* _scriptEngine;
};

} // namespace talp
