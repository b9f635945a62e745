/*
 * Connects WebSocket clients to Lua in both directions. The three create functions go through
 * makeSocket, which makes the socket its own delegate and hands its lifetime to the Lua collector.
 * Script handlers are kept in ScriptHandlerMgr under the socket's address and a kind, and the
 * delegate methods look them up there when an event arrives. Since a handler can drop the last
 * script reference to its socket, those methods hold the userdata until they are done.
 * registerWebSocketClass has to run before registerWebSocketHandlerFunctions, which extends the
 * class table.
 */
#include "talp/scripting/lua-bindings/modules/LuaWebSocket.h"

#include "talp/foundation/ScriptEngineManager.h"
#include "talp/foundation/__Array.h"
#include "talp/foundation/__String.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/LuaValue.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/scripting/lua-bindings/manual/sbind_aliases.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"

#include <lua.hpp>

#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace talp {

namespace {

using HT = ScriptHandlerMgr::HandlerType;

// Used for events that carry no data: open, close and a failed connection. With no handler
// registered for the kind, or no script engine, the event is dropped.
void sendCommonEvent(void* object, HT kind)
{
    int handler = ScriptHandlerMgr::getInstance()->findObjectHandler(object, kind);
    if (!handler) return;
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (!engine) return;
    // The socket is no counted object: its script userdata keeps it (SbindObjectHold).
    CommonScriptArgs args(nullptr, handler, "");
    ScriptEventRecord record(kCommonEvent, &args);
    engine->sendEvent(&record);
}

// The state whose userdata owns the sockets: a handler may drop its socket and collect it, so
// each delegate call holds the socket until it has done with it.
lua_State* scriptState()
{
    LuaEngine* engine = LuaEngine::getInstance();
    LuaStack* stack = engine ? engine->getLuaStack() : nullptr;
    return stack ? stack->getLuaState() : nullptr;
}

// The handler called with one text of any length (a common event's name is cut at 63 bytes).
void sendText(void* object, HT kind, const std::string& text)
{
    // The id is looked up for each event and not cached, so a handler that the script replaced or
    // removed since the last event is respected.
    int handler = ScriptHandlerMgr::getInstance()->findObjectHandler(object, kind);
    if (handler <= 0) return;
    LuaEngine* engine = LuaEngine::getInstance();
    LuaStack* stack = engine ? engine->getLuaStack() : nullptr;
    if (!stack || !stack->getLuaState()) return;
    // Pushed with its length, so zero bytes inside the text reach the script.
    lua_pushlstring(stack->getLuaState(), text.data(), text.size());
    // The socket is no counted object: the caller's SbindObjectHold keeps it.
    stack->executeFunctionByHandler(handler, 1, nullptr);
    stack->clean();
}

} // namespace

// Decodes each sequence to its code point and then checks the value, since the byte patterns alone
// don't rule out overlongs and surrogates. The bytes E2 82 AC give cp 0x2, then 0x82, then 0x20AC,
// which is accepted. An empty input is valid.
bool isValidUtf8(const char* bytes, size_t length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < length) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t n;
        unsigned cp;
        // n is the number of continuation bytes and cp starts with the payload bits of the lead
        // byte. C0 and C1 are left out because they could only begin overlong two-byte forms, and
        // leads above F4 because they would pass U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The sequence needs n + 1 bytes. Because i < length here, the subtraction can't wrap, and
        // the test keeps s[i + k] below inside the buffer.
        if (length - i <= n) return false;
        for (size_t k = 1; k <= n; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Catches what the lead byte let through: E0 80 80 decodes to 0, which is below 0x800, ED
        // A0 80 to the surrogate 0xD800, and F4 90 80 80 to 0x110000. Two-byte forms need no
        // minimum here, as C2 80 already gives 0x80.
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Handlers are recorded under the object's address. If they stayed behind, a later object at the
// same address would be found with the handlers of this one.
LuaWebSocket::~LuaWebSocket()
{
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this);
}

void LuaWebSocket::onOpen(network::WebSocket* ws)
{
    // The delegate interface passes the base type. The handler manager is keyed by the
    // LuaWebSocket address, so the pointer is converted before any lookup, and other sockets are
    // ignored.
    auto* self = dynamic_cast<LuaWebSocket*>(ws);
    if (!self) return;
    SbindObjectHold hold(scriptState(), self);
    sendCommonEvent(self, HT::WEBSOCKET_OPEN);
}

// Gives the handler one argument: a string for a text message, or an array of byte values for a
// binary one. The handler is looked up before the payload is converted, so an unheard message
// costs no conversion.
void LuaWebSocket::onMessage(network::WebSocket* ws, const network::WebSocket::MessageData& data)
{
    auto* self = dynamic_cast<LuaWebSocket*>(ws);
    if (!self) return;
    SbindObjectHold hold(scriptState(), self);
    int handler = ScriptHandlerMgr::getInstance()->findObjectHandler(self, HT::WEBSOCKET_MESSAGE);
    if (handler <= 0) return;
    LuaEngine* engine = LuaEngine::getInstance();
    LuaStack* stack = engine ? engine->getLuaStack() : nullptr;
    if (!stack || !stack->getLuaState()) return;
    if (data.isBinary) {
        if (!data.bytes) return;
        LuaValueArray bytes;
        // Going through unsigned char gives the script 0 to 255; with a signed char the byte FF
        // would arrive as -1 instead of 255.
        for (int64_t i = 0; i < data.len; ++i)
            bytes.push_back(LuaValue::intValue(static_cast<unsigned char>(data.bytes[i])));
        stack->pushLuaValueArray(bytes);
    } else {
        // A text message without bytes arrives as an empty string, whereas a binary one without
        // bytes was dropped above.
        lua_pushlstring(stack->getLuaState(), data.bytes ? data.bytes : "", data.bytes ? size_t(data.len) : 0);
    }
    // The socket is no counted object: the SbindObjectHold above keeps it.
    stack->executeFunctionByHandler(handler, 1, nullptr);
    stack->clean();
}

void LuaWebSocket::onClose(network::WebSocket* ws)
{
    auto* self = dynamic_cast<LuaWebSocket*>(ws);
    if (!self) return;
    SbindObjectHold hold(scriptState(), self);
    sendCommonEvent(self, HT::WEBSOCKET_CLOSE);
}

// A failed connection would otherwise leave the script waiting in state 2 for ever: it
// hears the error handler (kind 3) and then the close handler, and the state becomes 3. A
// message the engine refused is told with its text (the bound or rule, and the close code).
void LuaWebSocket::onError(network::WebSocket* ws, const network::WebSocket::ErrorCode& error)
{
    auto* self = dynamic_cast<LuaWebSocket*>(ws);
    if (!self) return;
    SbindObjectHold hold(scriptState(), self);
    if (error == network::WebSocket::ErrorCode::CONNECTION_FAILURE)
        sendCommonEvent(self, HT::WEBSOCKET_ERROR);
    else
        sendText(self, HT::WEBSOCKET_ERROR, self->getErrorText());
    // Runs after the handler has returned, so the hold above must last to the end of the method:
    // the script may have let go of the socket in its error handler.
    self->close();
}

} // namespace talp

// ---- script class ----

using talp::LuaWebSocket;

namespace {

const char* kWebSocketType = "tp.WebSocket";

int raiseWebSocket(lua_State* L, const char* name, SbindCheckError* err)
{
    std::string text = std::string("#ferror in function '") + name + "'.";
    sbind_raise_error(L, text.c_str(), err);
    return 0;
}

// Leaves the new userdata on top of the Lua stack, which is what the create functions return to
// the script. A null protocols pointer means that none were given.
LuaWebSocket* makeSocket(lua_State* L, const std::string& url, const std::vector<std::string>* protocols)
{
    auto* ws = new (std::nothrow) LuaWebSocket();
    if (!ws) return nullptr;
    // The first argument is the delegate: the socket reports to itself, so no second object has to
    // be kept alive beside it.
    ws->init(*ws, url, protocols);
    sbind_push_usertype(L, ws, kWebSocketType);
    // Ties the userdata just pushed to the class collector, ws_collect, so the socket lives as
    // long as Lua can reach the userdata.
    sbind_register_collector(L, lua_gettop(L));
    return ws;
}

// Nil becomes an empty string, and the length is taken from Lua so that zero bytes are kept.
std::string textAt(lua_State* L, int lo)
{
    size_t len = 0;
    const char* s = lua_type(L, lo) == LUA_TNIL ? nullptr : lua_tolstring(L, lo, &len);
    return s ? std::string(s, len) : std::string();
}

int ws_create(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_class_table(L, 1, kWebSocketType, 0, &err) || !sbind_check_string(L, 2, 0, &err) ||
        !sbind_check_noarg(L, 3, &err))
        return raiseWebSocket(L, "create", &err);
    makeSocket(L, textAt(L, 2), nullptr);
    return 1;
}

// Same as ws_create, with the one protocol name wrapped in a list. Index 1 is the class table, so
// the call must be written with a colon.
int ws_createByAProtocol(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_class_table(L, 1, kWebSocketType, 0, &err) || !sbind_check_string(L, 2, 0, &err) ||
        !sbind_check_string(L, 3, 0, &err) || !sbind_check_noarg(L, 4, &err))
        return raiseWebSocket(L, "createByAProtocol", &err);
    std::vector<std::string> protocols{textAt(L, 3)};
    makeSocket(L, textAt(L, 2), &protocols);
    return 1;
}

int ws_createByProtocolArray(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_class_table(L, 1, kWebSocketType, 0, &err) || !sbind_check_string(L, 2, 0, &err) ||
        !sbind_check_usertype(L, 3, "TPArray", 0, &err) || !sbind_check_noarg(L, 4, &err))
        return raiseWebSocket(L, "createByProtocolArray", &err);
    std::vector<std::string> protocols;
    // A null array leaves the list empty but still passes it, unlike ws_create, which passes no
    // list.
    auto* array = static_cast<talp::__Array*>(sbind_to_object(L, 3, nullptr));
    if (array) {
        for (ssize_t i = 0; i < array->count(); ++i) {
            // Elements that are not strings end the list rather than being misread.
            auto* text = dynamic_cast<talp::__String*>(array->objectAtIndex(i));
            if (!text) break;
            protocols.push_back(text->getCString());
        }
    }
    makeSocket(L, textAt(L, 2), &protocols);
    return 1;
}

int ws_getReadyState(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_usertype(L, 1, kWebSocketType, 0, &err) || !sbind_check_noarg(L, 2, &err))
        return raiseWebSocket(L, "getReadyState", &err);
    auto* ws = static_cast<LuaWebSocket*>(sbind_to_object(L, 1, nullptr));
    // A userdata that no longer has an object behind it answers -1 instead of raising an error.
    lua_pushnumber(L, ws ? int(ws->getReadyState()) : -1);
    return 1;
}

int ws_close(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_usertype(L, 1, kWebSocketType, 0, &err) || !sbind_check_noarg(L, 2, &err))
        return raiseWebSocket(L, "close", &err);
    if (auto* ws = static_cast<LuaWebSocket*>(sbind_to_object(L, 1, nullptr))) ws->close();
    return 0;
}

int ws_sendString(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_usertype(L, 1, kWebSocketType, 0, &err) || !sbind_check_string(L, 2, 0, &err) ||
        !sbind_check_noarg(L, 3, &err))
        return raiseWebSocket(L, "sendString", &err);
    auto* ws = static_cast<LuaWebSocket*>(sbind_to_object(L, 1, nullptr));
    // A nil argument sends nothing, not even an empty frame.
    if (!ws || lua_isnil(L, 2)) return 0;
    size_t len = 0;
    const char* bytes = lua_tolstring(L, 2, &len);
    if (!bytes) return 0;
    // Text frames must carry UTF-8 (peers close with 1007 otherwise); anything else,
    // zero bytes included, goes out as a binary message.
    if (std::strlen(bytes) == len && talp::isValidUtf8(bytes, len))
        ws->send(std::string(bytes, len));
    else
        ws->send(reinterpret_cast<const unsigned char*>(bytes), unsigned(len));
    return 0;
}

int ws_registerScriptHandler(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_usertype(L, 1, kWebSocketType, 0, &err) ||
        !sbindfix_check_function(L, 2, "LUA_FUNCTION", 0, &err) || !sbind_check_number(L, 3, 0, &err) ||
        !sbind_check_noarg(L, 4, &err))
        return raiseWebSocket(L, "registerScriptHandler", &err);
    auto* ws = static_cast<LuaWebSocket*>(sbind_to_object(L, 1, nullptr));
    if (!ws) return 0;
    // The script's kinds count from 0; the manager's WebSocket kinds (the kinds page's) from 16.
    double number = 0;
    // The upper bound leaves room for the 16 added below, so the sum stays within int.
    luaIntegerArgumentIn(L, 3, 2, "tp.WebSocket:registerScriptHandler", INT_MIN, INT_MAX - 16, &number);
    if (!luaHandlerKindIn("tp.WebSocket:registerScriptHandler", number, 0, 3, "0 open, 1 message, 2 close, 3 error"))
        return 0;
    // Stored only after the kind has been accepted, so a refused kind leaves no stored function
    // behind. The script's kind 2 (close) becomes 18 in the manager.
    int handler = sbindfix_store_function(L, 2);
    int kind = int(number) + 16;
    talp::ScriptHandlerMgr::getInstance()->registerScriptHandler(ws, handler,
                                                                 talp::ScriptHandlerMgr::HandlerType(kind));
    return 0;
}

int ws_unregisterScriptHandler(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_usertype(L, 1, kWebSocketType, 0, &err) || !sbind_check_number(L, 2, 0, &err) ||
        !sbind_check_noarg(L, 3, &err))
        return raiseWebSocket(L, "unregisterScriptHandler", &err);
    auto* ws = static_cast<LuaWebSocket*>(sbind_to_object(L, 1, nullptr));
    if (!ws) return 0;
    double number = 0;
    luaIntegerArgumentIn(L, 2, 1, "tp.WebSocket:unregisterScriptHandler", INT_MIN, INT_MAX - 16, &number);
    int kind = int(number) + 16;
    talp::ScriptHandlerMgr::getInstance()->unregisterScriptHandler(ws, talp::ScriptHandlerMgr::HandlerType(kind));
    return 0;
}

// The userdata was filled from a LuaWebSocket pointer, so it must be cast back to that same type
// before the delete: the class has two bases, and a pointer to one of them could differ. The
// destructor then removes the handlers.
int ws_collect(lua_State* L)
{
    delete static_cast<LuaWebSocket*>(sbind_to_object(L, 1, nullptr));
    return 0;
}

} // namespace

// Each begin needs its end: the first end leaves the class table and the second leaves tp.
// Functions added between them land in the table opened last.
int registerWebSocketClass(lua_State* L)
{
    sbind_declare_usertype(L, kWebSocketType);
    sbind_declare_module(L, "tp");
    sbind_begin_module(L, "tp");
    sbind_declare_class(L, "WebSocket", kWebSocketType, "", ws_collect);
    sbind_begin_module(L, "WebSocket");
    sbind_add_function(L, "create", ws_create);
    sbind_add_function(L, "createByAProtocol", ws_createByAProtocol);
    sbind_add_function(L, "createByProtocolArray", ws_createByProtocolArray);
    sbind_add_function(L, "getReadyState", ws_getReadyState);
    sbind_add_function(L, "close", ws_close);
    sbind_add_function(L, "sendString", ws_sendString);
    sbind_end_module(L);
    sbind_end_module(L);
    return 1;
}

// The class table is found in the registry under its type name. If the class has not been
// registered yet, the lookup gives no table and nothing is added.
int registerWebSocketHandlerFunctions(lua_State* L)
{
    if (!L) return 0;
    lua_pushstring(L, kWebSocketType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "registerScriptHandler");
        lua_pushcfunction(L, ws_registerScriptHandler);
        lua_rawset(L, -3);
        lua_pushstring(L, "unregisterScriptHandler");
        lua_pushcfunction(L, ws_unregisterScriptHandler);
        lua_rawset(L, -3);
    }
    // Pops the looked-up value whether it was a table or nil, leaving the stack as it was.
    lua_pop(L, 1);
    return 1;
}
