// The one Lua state of the program and the single door through which native
// code reaches scripts: running code, calling handlers, pushing values, module
// search, and the key and sign with which script chunks are deciphered.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/scripting/lua-bindings/manual/LuaValue.h"

#include <functional>
#include <lua.hpp>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace talp {

// One named install step of the script modules: registers its classes and functions in a
// fresh Lua state (its result is not used).
struct LuaModuleInstaller
{
    const char* name;
    int (*install)(lua_State* L);
};

class __Array;

class LuaStack : public Ref
{
public:
    static LuaStack* create();
    // The steps each stack made from now on runs on its new state, in order; a table kept by
    // the caller and ended by an entry without a function. The program's start-up hands in
    // its whole module list; null (the default) installs none.
    static void setModuleInstallers(const LuaModuleInstaller* installers);
    static const LuaModuleInstaller* getModuleInstallers();
    // Runs the steps of such a table on a state, in order.
    static void installModules(lua_State* L, const LuaModuleInstaller* installers);
    // The stack that owns a state (the one created by init), or null.
    static LuaStack* fromState(lua_State* L);

    ~LuaStack() override;

    lua_State* getLuaState() { return _state; }

    virtual void addSearchPath(const char* path);
    virtual void addLuaLoader(lua_CFunction func);
    virtual int reload(const char* moduleFileName);

    virtual void removeScriptObjectByObject(Ref* object);
    virtual void removeScriptHandler(int handler);
    virtual int reallocateScriptHandler(int handler);

    virtual int executeString(const char* codes);
    virtual int executeScriptFile(const char* filename);
    virtual int executeGlobalFunction(const char* functionName);

    virtual void clean();

    // A full collection that also gives back the space of the bridge's per-object tables
    // (rooted userdata, the boxes of each class family, the id, type and handler maps and the
    // collector's list): Lua never shrinks a table, so one that grew for objects since gone
    // keeps its size. Once kRebuildAfterDropped objects or handlers left them since the last
    // rebuild, the bridge rebuilds each at the size of what it still holds (moving every
    // reference to the new one), and a second collection frees the old ones with the dead userdata.
    // Costs walks of what is live: for the moments a script expects a pause (a scene replaced).
    void collectFully();
    static constexpr unsigned kRebuildAfterDropped = 8192;

    virtual void pushInt(int intValue);
    virtual void pushFloat(float floatValue);
    virtual void pushLong(long longValue);
    virtual void pushBoolean(bool boolValue);
    virtual void pushString(const char* stringValue);
    virtual void pushString(const char* stringValue, int length);
    virtual void pushNil();
    virtual void pushObject(Ref* objectValue, const char* typeName);
    virtual void pushLuaValue(const LuaValue& value);
    virtual void pushLuaValueDict(const LuaValueDict& dict);
    virtual void pushLuaValueArray(const LuaValueArray& array);

    virtual bool pushFunctionByHandler(int handler);
    // The function sits below its numArgs arguments. Script errors never escape:
    // they give 0 and only the script's traceback handler sees them.
    virtual int executeFunction(int numArgs);
    // A stored handler called with the numArgs values on top, for a callback that runs on
    // `owner`: the owner is held over the call (ScriptCallHold), as the engine's doors hold
    // theirs, so a handler that drops it leaves it to the frame's end. nullptr only where no
    // counted object is at stake (the caller says why).
    int executeFunctionByHandler(int handler, int numArgs, Ref* owner);
    virtual int executeFunctionReturnArray(int handler, int numArgs, int numResults, __Array& resultArray);
    virtual int executeFunctionWithResultCallback(int handler, int numArgs, int numResults,
                                                  const std::function<void(lua_State*, int)>& func);

    // A stored handler called with arguments pushed after it, in order: nothing is moved
    // under them. begin pushes the message handler and the function (not ready, stack as
    // it was, when the handler is no function); finish calls it with the numArgs values
    // pushed since, then clears the stack, giving what executeFunctionByHandler gives.
    struct PreparedCall
    {
        bool ready = false;
    };
    PreparedCall beginHandlerCall(int handler);
    int finishHandlerCall(const PreparedCall& call, int numArgs);

    // The node event names by action ("enter", "exit", "enterTransitionFinish",
    // "exitTransitionStart", "cleanup"), kept as Lua strings so a push skips hashing.
    static constexpr int kNodeEventCount = 5;
    void pushNodeEventName(int action) { lua_rawgeti(_state, LUA_REGISTRYINDEX, _nodeEventNameRefs[action]); }

    virtual bool handleAssert(const char* msg, const char* cond, const char* file, int line);

    // Both texts non-empty enable deciphering; key and sign are copied, never logged.
    virtual void setXXTEAKeyAndSign(const char* key, const char* sign);
    virtual void cleanupXXTEAKeyAndSign();
    virtual const char* getXXTEAKey(int* len);
    virtual const char* getXXTEASign(int* len);

    virtual void setChunkNameMapping(const std::string& entryName, const std::string& fileName);
    virtual void clearChunkNameMappings();
    virtual std::string getChunkNameMapping(const std::string& entryName);

    // The same with explicit lengths, for keys that hold zero bytes.
    void setXXTEAKeyAndSign(const char* key, int keyLength, const char* sign, int signLength);

    // Compiles one chunk (deciphering it when it carries the sign) and leaves it,
    // or the error message, on top of the stack; 0 on success.
    int loadScriptChunk(lua_State* L, const char* chunk, int chunkSize, const char* chunkName);
    // Fills package.preload from a chunk archive; false when none could be opened.
    bool loadChunkArchive(const char* zipFilePath);
    // The same from an archive already in memory; `name` is for log lines.
    bool loadChunkArchiveData(const unsigned char* bytes, size_t size, const std::string& name);
    int loadChunkArchiveFromStack(lua_State* L);

    int getCallDepth() const { return _callDepth; }
    // How many calls into scripts began with none running: each callback the engine makes
    // counts one, whatever it calls in turn, so a log reader can tell one callback's lines
    // from the next one's.
    unsigned getOutermostCallCount() const { return _outermostCalls; }
    // Errors raised while no traceback global was defined: each is logged once (message,
    // place and traceback) and counted here.
    int getScriptErrorCount() const { return _scriptErrorCount; }
    // The first of them as it was logged (message, "  at " place, traceback), or empty; a
    // window shows it over the running scene. Since the last clearFirstError.
    const std::string& getFirstErrorReport() const { return _firstErrorReport; }
    // How many times the first one (its message at its place) was raised, told or not.
    unsigned getFirstErrorTimes() const { return _firstErrorTimes; }
    // The script cleared the shown error: the next one is the first again, and errors already
    // told are told anew. The count of errors stays.
    void clearFirstError();
    // Where each of those reports goes as a value, as it is made and before its log line: the
    // report as logged and whether it is the stack's first. The shell installs one to keep what
    // a callback logged before its error; empty (the default) hands them to nobody.
    using ErrorSink = std::function<void(const std::string& report, bool first)>;
    void setErrorSink(ErrorSink sink) { _errorSink = std::move(sink); }

protected:
    LuaStack();
    bool init();

    lua_State* _state;
    int _callDepth;
    bool _xxteaEnabled;
    char* _xxteaKey;
    int _xxteaKeyLen;
    char* _xxteaSign;
    int _xxteaSignLen;
    std::map<std::string, std::string> _chunkNameMap;

private:
    // The engine's doors already hold the record's owner over what they dispatch.
    friend class LuaEngine;
    // The call alone, holding nothing.
    int callHandlerUnheld(int handler, int numArgs);

    // Fills package.preload from one chunk archive's bytes (plain, signed or scrambled).
    bool preloadArchive(lua_State* L, const unsigned char* fileBytes, size_t fileSize, const std::string& archiveName);
    // Registry references fixed at init: the handler function table, the message handler
    // of protected calls and the node event names.
    int _functionTableRef = LUA_NOREF;
    int _messageHandlerRef = LUA_NOREF;
    int _nodeEventNameRefs[kNodeEventCount] = {};
    int _scriptErrorCount = 0;
    unsigned _outermostCalls = 0;
    // Objects retired and handlers removed since the per-object tables were last rebuilt.
    unsigned _entriesDropped = 0;
    void enterCall()
    {
        if (_callDepth++ == 0) ++_outermostCalls;
    }
    std::set<std::string> _toldErrors;
    std::string _firstErrorReport;
    std::string _firstErrorKey;
    unsigned _firstErrorTimes = 0;
    ErrorSink _errorSink;

    static int reportUnhandledError(lua_State* L);

    int internString(const char* text);

    // Pushes the message handler below the function at funcIdx; returns its index.
    int pushMessageHandler(int funcIdx);
    bool makeMessageHandler();
    int resultAtTop() const;
    // Calls the function at funcIdx with the numArgs values above it; 0 or its result.
    int callAt(int funcIdx, int numArgs);
};

} // namespace talp
