#include "talp/scripting/lua-bindings/manual/LuaStack.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/RefHold.h"
#include "talp/foundation/StringUtils.h"
#include "talp/foundation/__Array.h"
#include "talp/foundation/__Bool.h"
#include "talp/foundation/__Double.h"
#include "talp/foundation/__String.h"
#include "talp/platform/FileUtils.h"
#include "talp/scripting/lua-bindings/manual/LuaArgumentLines.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/ScriptModuleLoader.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <string>

namespace talp {

namespace {

// Registry key under which a state remembers the stack that owns it.
const char kStackKey = 0;
// By node event action, pushed as the handler's one argument.
const char* const kNodeEventNames[] = {"enter", "exit", "enterTransitionFinish", "exitTransitionStart", "cleanup"};
static_assert(sizeof kNodeEventNames / sizeof kNodeEventNames[0] == LuaStack::kNodeEventCount, "one name per action");

// Joins all arguments through the global tostring with tabs, as print does.
bool buildPrintLine(lua_State* L, std::string& out)
{
    int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        if (!s) {
            luaL_error(L, "'tostring' must return a string to 'print'");
            return false;
        }
        if (i > 1) out += '\t';
        out.append(s, len);
        lua_pop(L, 1);
    }
    return true;
}

int luaPrint(lua_State* L)
{
    std::string line;
    buildPrintLine(L, line);
    return 0;
}

int luaReleasePrint(lua_State* L)
{
    std::string line;
    if (buildPrintLine(L, line)) log("[LUA-print] %s", line.c_str());
    return 0;
}

// A Lua string literal for any text, so that names cannot break out of the code they are put in.
std::string quoteLua(const char* text)
{
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += char(*p);
        } else if (*p < 0x20 || *p == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\%03u", unsigned(*p));
            out += buf;
        } else {
            out += char(*p);
        }
    }
    out += '"';
    return out;
}

// The native object a script result stands for, or null; never raises.
Ref* refOfValue(lua_State* L, int idx)
{
    if (lua_type(L, idx) != LUA_TUSERDATA || sbind_is_destroyed(L, idx)) return nullptr;
    if (!lua_getmetatable(L, idx)) return nullptr;
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool classed = lua_type(L, -1) == LUA_TSTRING;
    lua_pop(L, 1);
    if (!classed) return nullptr;
    return static_cast<Ref*>(*static_cast<void**>(lua_touserdata(L, idx)));
}

// The state's memory comes from the C heap rather than LuaJIT's own allocator, which keeps
// the pages of freed objects mapped wherever a live one shares their segment: a big scene's
// dead userdata would keep their pages after a collection. From the C heap, the program's
// hand-back (MemoryPolicy) returns them with the rest of a replaced scene.
void* allocateForLua(void* /*ud*/, void* block, size_t /*oldSize*/, size_t newSize)
{
    if (newSize == 0) {
        std::free(block);
        return nullptr;
    }
    void* moved = std::realloc(block, newSize);
    // Lua counts on a shrink never failing.
    return moved || !block ? moved : (newSize <= malloc_usable_size(block) ? block : nullptr);
}

int reportPanic(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    logError("[LUA ERROR] unprotected error in a call to Lua: %s", message ? message : "(not a text)");
    return 0;
}

// What the module loader finds is compiled as the state's stack compiles a chunk.
int compileModuleChunk(lua_State* L, const char* bytes, int size, const char* name)
{
    LuaStack* stack = LuaStack::fromState(L);
    return stack ? stack->loadScriptChunk(L, bytes, size, name) : luaL_loadbuffer(L, bytes, size_t(size), name);
}

} // namespace

LuaStack::LuaStack()
    : _state(nullptr), _callDepth(0), _xxteaEnabled(false), _xxteaKey(nullptr), _xxteaKeyLen(0), _xxteaSign(nullptr),
      _xxteaSignLen(0)
{
}

LuaStack::~LuaStack()
{
    if (_state) {
        lua_close(_state);
        _state = nullptr;
    }
    cleanupXXTEAKeyAndSign();
    _chunkNameMap.clear();
}

namespace {
const LuaModuleInstaller* s_moduleInstallers = nullptr;
}

void LuaStack::setModuleInstallers(const LuaModuleInstaller* installers)
{
    s_moduleInstallers = installers;
}

const LuaModuleInstaller* LuaStack::getModuleInstallers()
{
    return s_moduleInstallers;
}

void LuaStack::installModules(lua_State* L, const LuaModuleInstaller* installers)
{
    for (const LuaModuleInstaller* step = installers; step && step->install; ++step)
        step->install(L);
}

LuaStack* LuaStack::create()
{
    LuaStack* stack = new (std::nothrow) LuaStack();
    if (!stack) return nullptr;
    if (!stack->init()) {
        delete stack;
        return nullptr;
    }
    stack->autorelease();
    return stack;
}

LuaStack* LuaStack::fromState(lua_State* L)
{
    if (!L) return nullptr;
    lua_pushlightuserdata(L, const_cast<char*>(&kStackKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* stack = static_cast<LuaStack*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return stack;
}

bool LuaStack::init()
{
    _state = lua_newstate(allocateForLua, nullptr);
    if (_state) {
        lua_atpanic(_state, reportPanic);
    } else {
        // A LuaJIT built without 64-bit references takes no allocator but its own.
        _state = luaL_newstate();
    }
    if (!_state) {
        logError("LuaStack: cannot create a Lua state");
        return false;
    }
    luaL_openlibs(_state);
    lua_pushlightuserdata(_state, const_cast<char*>(&kStackKey));
    lua_pushlightuserdata(_state, this);
    lua_rawset(_state, LUA_REGISTRYINDEX);
    // Made first: low registry references are read from the table's array part.
    if (!makeMessageHandler()) {
        logError("LuaStack: cannot make the message handler");
        return false;
    }
    for (int i = 0; i < kNodeEventCount; ++i)
        _nodeEventNameRefs[i] = internString(kNodeEventNames[i]);

    sbindfix_create_tables(_state);
    sbindfix_push_function_table(_state);
    _functionTableRef = luaL_ref(_state, LUA_REGISTRYINDEX);

    lua_register(_state, "print", luaPrint);
    lua_register(_state, "release_print", luaReleasePrint);

    g_scriptTypeByNativeType.clear();
    // Every registration opens the layer itself; doing it here keeps "sbind" present even when
    // no binding set is linked in.
    sbind_open_runtime(_state);
    if (!s_moduleInstallers)
        talp::log("LuaStack: no module installers are set (the engine start-up did not run): the new state has no "
                  "engine classes");
    installModules(_state, s_moduleInstallers);

    setScriptChunkCompiler(compileModuleChunk);
    addLuaLoader(scriptModuleLoader);
    installOneKeyRequire(_state);
    lua_settop(_state, 0);
    return true;
}

void LuaStack::addSearchPath(const char* path)
{
    lua_getglobal(_state, "package");
    lua_getfield(_state, -1, "path");
    const char* cur = lua_tostring(_state, -1);
    lua_pushfstring(_state, "%s;%s/?.lua", cur ? cur : "", path ? path : "");
    lua_setfield(_state, -3, "path");
    lua_pop(_state, 2);
}

void LuaStack::addLuaLoader(lua_CFunction func)
{
    if (!func) return;
    lua_getglobal(_state, "package");
    lua_getfield(_state, -1, "loaders");
    if (!lua_istable(_state, -1)) {
        lua_pop(_state, 2);
        return;
    }
    int loaders = lua_gettop(_state);
    int n = int(lua_objlen(_state, loaders));
    for (int i = n; i >= 2; --i) {
        lua_rawgeti(_state, loaders, i);
        lua_rawseti(_state, loaders, i + 1);
    }
    lua_pushcfunction(_state, func);
    lua_rawseti(_state, loaders, 2);
    lua_pop(_state, 2);
}

int LuaStack::reload(const char* moduleFileName)
{
    if (!moduleFileName || !*moduleFileName) return 1;
    // The module is loaded under its file's one key, whichever name reaches it.
    const std::string key = scriptModuleKey(_state, moduleFileName);
    lua_getglobal(_state, "package");
    lua_getfield(_state, -1, "loaded");
    lua_getfield(_state, -1, key.c_str());
    if (!lua_isnil(_state, -1)) {
        lua_pushnil(_state);
        lua_setfield(_state, -3, key.c_str());
    }
    lua_pop(_state, 3);
    std::string code = "require " + quoteLua(moduleFileName);
    return executeString(code.c_str());
}

void LuaStack::removeScriptObjectByObject(Ref* object)
{
    if (object && sbindfix_remove_object(_state, object) == 0) ++_entriesDropped;
}

void LuaStack::removeScriptHandler(int handler)
{
    sbindfix_remove_function(_state, handler);
    ++_entriesDropped;
}

int LuaStack::reallocateScriptHandler(int handler)
{
    if (!pushFunctionByHandler(handler)) return -1;
    int id = sbindfix_store_function(_state, -1);
    lua_pop(_state, 1);
    return id;
}

int LuaStack::executeString(const char* codes)
{
    luaL_loadstring(_state, codes ? codes : "");
    return executeFunction(0);
}

int LuaStack::executeScriptFile(const char* filename)
{
    FileUtils* fu = FileUtils::getInstance();
    if (!fu || !filename) return 0;
    std::string fullPath = fu->fullPathForFilename(filename);
    Data data = fu->getDataFromFile(fullPath);
    if (data.isNull()) return 0;
    if (loadScriptChunk(_state, reinterpret_cast<const char*>(data.getBytes()), int(data.getSize()),
                        fullPath.c_str()) != 0)
        return 0;
    return executeFunction(0);
}

int LuaStack::executeGlobalFunction(const char* functionName)
{
    lua_getglobal(_state, functionName ? functionName : "");
    if (!lua_isfunction(_state, -1)) {
        lua_pop(_state, 1);
        return 0;
    }
    return executeFunction(0);
}

void LuaStack::clean()
{
    lua_settop(_state, 0);
}

void LuaStack::collectFully()
{
    lua_State* L = _state;
    const int top = lua_gettop(L);
    // A dead userdata whose class has a finalizer is only finalized by the first collection
    // (the weak boxes lose it then); the second, after the rebuild, frees it with the old tables.
    lua_gc(L, LUA_GCCOLLECT, 0);
    // Few entries gone: the tables are near their size, and copying what lives (a big scene
    // that just came) would cost more than it gives back.
    if (_entriesDropped < kRebuildAfterDropped) return;
    _entriesDropped = 0;
    sbindfix_compact_tables(L);
    lua_settop(L, top);
    lua_gc(L, LUA_GCCOLLECT, 0);
}

void LuaStack::pushInt(int intValue)
{
    lua_pushinteger(_state, intValue);
}

void LuaStack::pushFloat(float floatValue)
{
    lua_pushnumber(_state, floatValue);
}

void LuaStack::pushLong(long longValue)
{
    lua_pushnumber(_state, double(longValue));
}

void LuaStack::pushBoolean(bool boolValue)
{
    lua_pushboolean(_state, boolValue ? 1 : 0);
}

void LuaStack::pushString(const char* stringValue)
{
    lua_pushstring(_state, stringValue);
}

void LuaStack::pushString(const char* stringValue, int length)
{
    lua_pushlstring(_state, stringValue, size_t(length > 0 ? length : 0));
}

void LuaStack::pushNil()
{
    lua_pushnil(_state);
}

void LuaStack::pushObject(Ref* objectValue, const char* typeName)
{
    if (!objectValue) {
        lua_pushnil(_state);
        return;
    }
    sbindfix_push_ref_object(_state, int(objectValue->id), &objectValue->scriptId, objectValue, typeName);
}

void LuaStack::pushLuaValue(const LuaValue& value)
{
    switch (value.getType()) {
    case LuaValueType::Integer:
        pushInt(value.intValue());
        break;
    case LuaValueType::Float:
        pushFloat(value.floatValue());
        break;
    case LuaValueType::Boolean:
        pushBoolean(value.booleanValue());
        break;
    case LuaValueType::String:
        pushString(value.stringValue().c_str());
        break;
    case LuaValueType::Dict:
        if (value.dictValue())
            pushLuaValueDict(*value.dictValue());
        else
            lua_newtable(_state);
        break;
    case LuaValueType::Array:
        if (value.arrayValue())
            pushLuaValueArray(*value.arrayValue());
        else
            lua_newtable(_state);
        break;
    case LuaValueType::Object:
        pushObject(value.ccobjectValue(), value.getObjectTypename().c_str());
        break;
    }
}

void LuaStack::pushLuaValueDict(const LuaValueDict& dict)
{
    lua_newtable(_state);
    for (const auto& kv : dict) {
        lua_pushstring(_state, kv.first.c_str());
        pushLuaValue(kv.second);
        lua_rawset(_state, -3);
    }
}

void LuaStack::pushLuaValueArray(const LuaValueArray& array)
{
    lua_newtable(_state);
    int index = 1;
    for (const auto& v : array) {
        pushLuaValue(v);
        lua_rawseti(_state, -2, index++);
    }
}

bool LuaStack::pushFunctionByHandler(int handler)
{
    sbindfix_push_function(_state, handler);
    if (!lua_isfunction(_state, -1)) {
        lua_pop(_state, 1);
        return false;
    }
    return true;
}

int LuaStack::pushMessageHandler(int funcIdx)
{
    lua_rawgeti(_state, LUA_REGISTRYINDEX, _messageHandlerRef);
    lua_insert(_state, funcIdx);
    return funcIdx;
}

int LuaStack::executeFunction(int numArgs)
{
    int funcIdx = lua_gettop(_state) - numArgs;
    if (funcIdx < 1) {
        lua_settop(_state, 0);
        return 0;
    }
    if (!lua_isfunction(_state, funcIdx)) {
        lua_settop(_state, funcIdx - 1);
        return 0;
    }
    return callAt(funcIdx, numArgs);
}

// The message handler of every protected call. The traceback global is read when an error
// happens, not on every call, so a script that redefines it is still honoured; it is read
// without metamethods, so a strict-globals metatable cannot raise there. A tail call hands
// it the error: it sees the stack as the error left it, as if it were the handler itself.
// When it is no function the error is logged with its traceback instead (by the same tail
// call), since no script is there to see it.
bool LuaStack::makeMessageHandler()
{
    static const char kSource[] = "local rawget, type, getfenv, report = rawget, type, getfenv, ...\n"
                                  "return function(message)\n"
                                  "  local handler = rawget(getfenv(0), '__G__TRACKBACK__')\n"
                                  "  if type(handler) == 'function' then return handler(message) end\n"
                                  "  return report(message)\n"
                                  "end\n";
    if (luaL_loadbuffer(_state, kSource, sizeof kSource - 1, "=message handler") != 0) {
        lua_settop(_state, 0);
        return false;
    }
    lua_pushlightuserdata(_state, this);
    lua_pushcclosure(_state, reportUnhandledError, 1);
    if (lua_pcall(_state, 1, 1, 0) != 0 || !lua_isfunction(_state, -1)) {
        lua_settop(_state, 0);
        return false;
    }
    _messageHandlerRef = luaL_ref(_state, LUA_REGISTRYINDEX);
    return true;
}

int LuaStack::reportUnhandledError(lua_State* L)
{
    auto* stack = static_cast<LuaStack*>(lua_touserdata(L, lua_upvalueindex(1)));
    std::string message;
    if (const char* text = lua_tostring(L, 1)) {
        message = text;
    } else {
        message = std::string("(error object is a ") + luaL_typename(L, 1) + " value)";
    }
    // Where it was raised: the innermost script line (level 0 is this function).
    const std::string place = luaScriptPlace(L);
    ++stack->_scriptErrorCount;
    // A binding's error about its arguments may come with a line on which did not convert.
    const char* note = sbind_take_error_note(message.c_str());
    // A per-frame handler raises the same error every frame: it is told once.
    constexpr size_t kMaxTold = 256;
    std::string key = place + '\n' + message;
    if (!stack->_firstErrorReport.empty() && key == stack->_firstErrorKey) ++stack->_firstErrorTimes;
    if (stack->_toldErrors.count(key)) return 1;
    if (stack->_toldErrors.size() >= kMaxTold) {
        if (stack->_toldErrors.size() == kMaxTold) {
            stack->_toldErrors.insert(std::string());
            logError("[LUA ERROR] too many different script errors; the next ones are not logged");
        }
        return 1;
    }
    stack->_toldErrors.insert(key);
    luaL_traceback(L, L, nullptr, 1);
    // Some binding texts end in a blank or a line end of their own; shown, they would leave a
    // blank line before the note or the place.
    StringUtils::trimTrailingSpaces(message);
    std::string report = message + (note ? std::string("\n  ") + note : std::string()) + "\n  at " +
                         (place.empty() ? "?" : place) + "\n" + lua_tostring(L, -1);
    const bool first = stack->_firstErrorReport.empty();
    // First, so that a sink that keeps what was logged before the error does not take its line.
    if (stack->_errorSink) stack->_errorSink(report, first);
    logError("[LUA ERROR] %s", report.c_str());
    if (first) {
        stack->_firstErrorReport = std::move(report);
        stack->_firstErrorKey = std::move(key);
        stack->_firstErrorTimes = 1;
    }
    lua_pop(L, 1);
    return 1;
}

void LuaStack::clearFirstError()
{
    _firstErrorReport.clear();
    _firstErrorKey.clear();
    _firstErrorTimes = 0;
    _toldErrors.clear();
}

// A handler's first result: a number truncated, a boolean as 1 or 0, anything else 0.
int LuaStack::resultAtTop() const
{
    // Most handlers return nothing: nil (or false) is told apart in one cheap call.
    if (!lua_toboolean(_state, -1)) return 0;
    int t = lua_type(_state, -1);
    if (t == LUA_TNUMBER) {
        // Held to the int range: converting a larger value (or NaN) is undefined.
        lua_Number n = lua_tonumber(_state, -1);
        if (!(n > double(INT_MIN) - 1.0)) return n < 0 ? INT_MIN : 0;
        return n < double(INT_MAX) + 1.0 ? int(n) : INT_MAX;
    }
    return t == LUA_TBOOLEAN ? 1 : 0;
}

// The function and its arguments are the top values, the function at funcIdx.
int LuaStack::callAt(int funcIdx, int numArgs)
{
    int handlerIdx = pushMessageHandler(funcIdx);
    enterCall();
    int error = lua_pcall(_state, numArgs, 1, handlerIdx);
    --_callDepth;
    if (error) {
        lua_settop(_state, funcIdx - 1);
        return 0;
    }
    int ret = resultAtTop();
    lua_settop(_state, funcIdx - 1);
    return ret;
}

int LuaStack::callHandlerUnheld(int handler, int numArgs)
{
    int ret = 0;
    int top = lua_gettop(_state);
    if (numArgs >= 0 && numArgs <= top) {
        lua_rawgeti(_state, LUA_REGISTRYINDEX, _functionTableRef);
        lua_rawgeti(_state, -1, handler);
        if (lua_type(_state, -1) == LUA_TFUNCTION) {
            lua_replace(_state, -2);
            int funcIdx = top - numArgs + 1;
            if (numArgs > 0) lua_insert(_state, funcIdx);
            ret = callAt(funcIdx, numArgs);
        }
    }
    lua_settop(_state, 0);
    return ret;
}

int LuaStack::executeFunctionByHandler(int handler, int numArgs, Ref* owner)
{
    ScriptCallHold hold(owner);
    return callHandlerUnheld(handler, numArgs);
}

LuaStack::PreparedCall LuaStack::beginHandlerCall(int handler)
{
    // Pushed in the order the call needs them, so nothing moves: the message handler, the
    // function table left in place below the function, then the function.
    PreparedCall call;
    lua_rawgeti(_state, LUA_REGISTRYINDEX, _messageHandlerRef);
    lua_rawgeti(_state, LUA_REGISTRYINDEX, _functionTableRef);
    lua_rawgeti(_state, -1, handler);
    if (lua_type(_state, -1) != LUA_TFUNCTION) {
        lua_pop(_state, 3);
        return call;
    }
    call.ready = true;
    return call;
}

int LuaStack::finishHandlerCall(const PreparedCall& call, int numArgs)
{
    int ret = 0;
    if (call.ready) {
        enterCall();
        // Below the function sit the function table and, below it, the message handler.
        int error = lua_pcall(_state, numArgs, 1, -(numArgs + 3));
        --_callDepth;
        if (!error) ret = resultAtTop();
    }
    lua_settop(_state, 0);
    return ret;
}

int LuaStack::internString(const char* text)
{
    lua_pushstring(_state, text ? text : "");
    return luaL_ref(_state, LUA_REGISTRYINDEX);
}

int LuaStack::executeFunctionReturnArray(int handler, int numArgs, int numResults, __Array& resultArray)
{
    // The arguments are consumed by the call: the stack goes back to what it was below them.
    if (numArgs < 0 || numArgs > lua_gettop(_state)) return 0;
    int top = lua_gettop(_state) - numArgs;
    if (!pushFunctionByHandler(handler)) {
        lua_settop(_state, top);
        return 1;
    }
    if (numArgs > 0) lua_insert(_state, -(numArgs + 1));
    int funcIdx = lua_gettop(_state) - numArgs;
    if (!lua_isfunction(_state, funcIdx)) {
        lua_pop(_state, numArgs + 1);
        return 0;
    }
    int handlerIdx = pushMessageHandler(funcIdx);
    enterCall();
    int error = lua_pcall(_state, numArgs, numResults, handlerIdx);
    --_callDepth;
    if (error) {
        lua_settop(_state, top);
        return 0;
    }
    if (numResults <= 0) {
        lua_settop(_state, top);
        return 0;
    }
    for (int i = 0; i < numResults; ++i) {
        int t = lua_type(_state, -1);
        if (t == LUA_TBOOLEAN) {
            resultArray.addObject(__Bool::create(lua_toboolean(_state, -1) != 0));
        } else if (t == LUA_TNUMBER) {
            resultArray.addObject(__Double::create(lua_tonumber(_state, -1)));
        } else if (t == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(_state, -1, &len);
            resultArray.addObject(__String::create(std::string(s, len)));
        } else if (Ref* obj = refOfValue(_state, -1)) {
            resultArray.addObject(obj);
        }
        lua_pop(_state, 1);
    }
    lua_settop(_state, top);
    return 1;
}

int LuaStack::executeFunctionWithResultCallback(int handler, int numArgs, int numResults,
                                                const std::function<void(lua_State*, int)>& func)
{
    if (numArgs < 0 || numArgs > lua_gettop(_state)) return 0;
    if (!pushFunctionByHandler(handler)) return 1;
    if (numArgs > 0) lua_insert(_state, -(numArgs + 1));
    int funcIdx = lua_gettop(_state) - numArgs;
    if (!lua_isfunction(_state, funcIdx)) {
        lua_pop(_state, numArgs + 1);
        return 0;
    }
    int handlerIdx = pushMessageHandler(funcIdx);
    enterCall();
    int error = lua_pcall(_state, numArgs, numResults, handlerIdx);
    --_callDepth;
    if (error) {
        lua_pop(_state, 2);
        return 0;
    }
    if (numResults > 0 && func) func(_state, numResults);
    lua_remove(_state, handlerIdx);
    return 1;
}

bool LuaStack::handleAssert(const char* msg, const char* cond, const char* file, int line)
{
    if (_callDepth == 0) return false;
    lua_pushstring(_state, "__G__TRACKBACK__");
    lua_rawget(_state, LUA_GLOBALSINDEX);
    lua_pushstring(_state, msg ? msg : "unknown");
    lua_call(_state, 1, 0);
    if (cond && file)
        luaL_error(_state,
                   "\n==============\nASSERT FAILED ON LUA EXECUTE:\n    File: %s\n    Line: %d\n\n    Expression: "
                   "%s\n==============",
                   file, line, cond);
    else
        luaL_error(_state, "\n==============\nASSERT FAILED ON LUA EXECUTE: %s\n==============", msg ? msg : "unknown");
    return true;
}

void LuaStack::setXXTEAKeyAndSign(const char* key, const char* sign)
{
    setXXTEAKeyAndSign(key, key ? int(std::strlen(key)) : 0, sign, sign ? int(std::strlen(sign)) : 0);
}

void LuaStack::setXXTEAKeyAndSign(const char* key, int keyLength, const char* sign, int signLength)
{
    cleanupXXTEAKeyAndSign();
    if (!key || !sign || keyLength <= 0 || signLength <= 0) {
        _xxteaEnabled = false;
        return;
    }
    _xxteaKey = static_cast<char*>(std::malloc(size_t(keyLength)));
    _xxteaSign = static_cast<char*>(std::malloc(size_t(signLength)));
    if (!_xxteaKey || !_xxteaSign) {
        cleanupXXTEAKeyAndSign();
        _xxteaEnabled = false;
        return;
    }
    std::memcpy(_xxteaKey, key, size_t(keyLength));
    std::memcpy(_xxteaSign, sign, size_t(signLength));
    _xxteaKeyLen = keyLength;
    _xxteaSignLen = signLength;
    _xxteaEnabled = true;
}

void LuaStack::cleanupXXTEAKeyAndSign()
{
    if (_xxteaKey) {
        // The key is a secret: do not leave it in freed memory.
        volatile char* p = _xxteaKey;
        for (int i = 0; i < _xxteaKeyLen; ++i)
            p[i] = 0;
    }
    std::free(_xxteaKey);
    std::free(_xxteaSign);
    _xxteaKey = nullptr;
    _xxteaSign = nullptr;
    _xxteaKeyLen = 0;
    _xxteaSignLen = 0;
    _xxteaEnabled = false;
}

const char* LuaStack::getXXTEAKey(int* len)
{
    if (!_xxteaEnabled) return nullptr;
    if (len) *len = _xxteaKeyLen;
    return _xxteaKey;
}

const char* LuaStack::getXXTEASign(int* len)
{
    if (!_xxteaEnabled) return nullptr;
    if (len) *len = _xxteaSignLen;
    return _xxteaSign;
}

void LuaStack::setChunkNameMapping(const std::string& entryName, const std::string& fileName)
{
    _chunkNameMap[entryName] = fileName;
}

void LuaStack::clearChunkNameMappings()
{
    _chunkNameMap.clear();
}

std::string LuaStack::getChunkNameMapping(const std::string& entryName)
{
    auto it = _chunkNameMap.find(entryName);
    return it != _chunkNameMap.end() ? it->second : std::string();
}

} // namespace talp
