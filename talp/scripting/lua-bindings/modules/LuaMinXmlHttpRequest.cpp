/*
 * Gives Lua scripts an XMLHttpRequest-style object on top of the native HTTP client. A script
 * opens a request, may add headers and a ready-state handler, and then sends; send hands the
 * native request to the client and retains the object until the response callback. That callback
 * stores status, headers and body, runs the script's handler and then drops the retain. The
 * functions in the second half are the Lua glue: they check self, convert the arguments, and call
 * the C++ object. Request headers and the handler need to be set before the exchange completes to
 * have an effect on it.
 */
#include "talp/scripting/lua-bindings/modules/LuaMinXmlHttpRequest.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/network/HttpClient.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/LuaValue.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/scripting/lua-bindings/manual/sbind_aliases.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>

namespace talp {

namespace {

using HT = ScriptHandlerMgr::HandlerType;

// Works on its own copy, so callers keep the original spelling. The cast to unsigned char is
// needed because toupper is undefined for negative char values, which bytes above 127 can be.
std::string upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The size test comes first because the three-iterator std::equal reads as many characters from b
// as a has, and would run past a shorter b.
bool sameLetters(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool hasLineBreak(const std::string& s)
{
    // The length 3 is passed explicitly: built from the bare literal, the string would end at its
    // NUL and hold just CR and LF, letting a NUL through.
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

} // namespace

// The allocation may give null without throwing, so the later steps test the pointer, and open
// tries again if there is none.
LuaMinXmlHttpRequest::LuaMinXmlHttpRequest() : _httpRequest(new (std::nothrow) network::HttpRequest())
{
    if (_httpRequest) _httpRequest->setRequestType(network::HttpRequest::Type::UNKNOWN);
}

// Handlers are looked up by this object's address, so they are removed before that address can
// belong to another object. The request pointer is null here after a send, because the reference
// was given up there.
LuaMinXmlHttpRequest::~LuaMinXmlHttpRequest()
{
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this);
    if (_httpRequest) _httpRequest->release();
}

bool LuaMinXmlHttpRequest::open(const std::string& method, const std::string& url)
{
    // The client owns a sent request; a second exchange gets a request of its own.
    if (!_httpRequest) _httpRequest = new (std::nothrow) network::HttpRequest();
    if (!_httpRequest) return false;
    _url = url;
    _method = method;
    _readyState = 1;
    // The size test keeps the unsigned subtraction from wrapping and leaves out a bare ".json".
    // "a/list.json" switches the response type to JSON, while "list.json?v=2" leaves the type as
    // it was.
    if (url.size() > 5 && url.compare(url.size() - 5, 5, ".json") == 0) _responseType = kJson;
    // Methods are case-insensitive on the wire; anything but the four named types goes
    // out as its own word rather than not at all.
    const std::string word = upper(method);
    using Type = network::HttpRequest::Type;
    Type type = word == "POST"     ? Type::POST
                : word == "GET"    ? Type::GET
                : word == "PUT"    ? Type::PUT
                : word == "DELETE" ? Type::DELETE
                                   : Type::UNKNOWN;
    _httpRequest->setRequestType(type);
    // The custom word is emptied for the four named types, because an unsent request is reused by
    // a second open: "patch" followed by "get" must not go out with PATCH left over. For "patch"
    // alone the type is UNKNOWN and the word is "PATCH".
    _httpRequest->setCustomMethod(type == Type::UNKNOWN ? word : std::string());
    _httpRequest->setUrl(url);
    // Cleared so that the reply to this new exchange is handled; after an abort the flag would
    // make the callback ignore it.
    _aborted = false;
    return true;
}

// Both strings are checked before the map is touched, so a refused call changes nothing. A
// repeated name is joined with a comma: "Accept" set to "a" and then to "b" is stored as "a,b".
bool LuaMinXmlHttpRequest::setRequestHeader(const std::string& name, const std::string& value)
{
    if (hasLineBreak(name) || hasLineBreak(value)) return false;
    auto it = _requestHeaders.find(name);
    if (it != _requestHeaders.end())
        it->second += "," + value;
    else
        _requestHeaders[name] = value;
    return true;
}

// Hands the prepared request to the client and returns without waiting. A body is attached just
// for POST, PUT and PATCH; with other methods the bytes are dropped. The order matters: data,
// headers and callback have to be on the request before sendNow passes it on.
void LuaMinXmlHttpRequest::send(const char* bytes, size_t length)
{
    // The headers of an earlier exchange go first, since parsing the next response adds to this
    // map and does not empty it.
    _responseHeaders.clear();
    _errorFlag = false;
    if (!_httpRequest) {
        refuse("XMLHttpRequest: send without open");
        return;
    }
    const std::string word = upper(_method);
    if (bytes && length > 0 && (word == "POST" || word == "PUT" || word == "PATCH"))
        _httpRequest->setRequestData(bytes, length);
    if (!_requestHeaders.empty()) {
        std::vector<std::string> lines;
        for (const auto& h : _requestHeaders)
            lines.push_back(h.first + ": " + h.second);
        _httpRequest->setHeaders(lines);
    }
    // The lambda holds a bare this pointer. It stays valid because of the retain at the end of
    // this method, which handleRequestResponse balances with its release.
    _httpRequest->setResponseCallback([this](network::HttpClient* client, network::HttpResponse* response) {
        handleRequestResponse(client, response);
    });
    network::HttpClient::getInstance()->sendNow(_httpRequest);
    // From here the client holds the request. The pointer is set to null so that the destructor
    // does not release it a second time and the next open creates a fresh one.
    _httpRequest->release();
    _httpRequest = nullptr;
    _sent = true;
    retain();
}

// The transfer itself is not stopped. The flag makes the callback skip the result and the script
// handler, while the callback still runs to release the object.
void LuaMinXmlHttpRequest::abort()
{
    _aborted = true;
    _readyState = 0;
}

void LuaMinXmlHttpRequest::parseHeaderLine(const std::string& line)
{
    // Splitting at the first colon keeps a value with colons of its own whole, such as a Location
    // header with a full URL. If a name is repeated, the last line wins.
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
        _responseHeaders[line.substr(0, colon)] = line.substr(colon + 1);
        return;
    }
    // A status line: the text after its "HTTP/x" token is the code and the whole reason phrase,
    // spaces and all, without the line's end. The last status line read wins (after a redirect).
    size_t p = line.find_first_not_of(' ');
    // Drops an empty line. The line of a lone CR that ends a header block gets past this test but
    // has no space in it, so the next check drops it.
    if (p == std::string::npos) return;
    size_t end = line.find(' ', p);
    if (end == std::string::npos || line.substr(p, end - p).find("HTTP") == std::string::npos) return;
    size_t first = line.find_first_not_of(' ', end);
    size_t last = line.find_last_not_of(" \r\n");
    // Worked example: in "HTTP/1.1 404 Not Found\r" the token ends at 8, first is 9 and last is
    // 21, which gives the 13 characters "404 Not Found". For "HTTP/1.1 \r" first is 9 and last is
    // 7, so there is no text and the previous value stays.
    if (first == std::string::npos || last == std::string::npos || last < first) return;
    _statusText = line.substr(first, last - first + 1);
}

void LuaMinXmlHttpRequest::handleRequestResponse(network::HttpClient*, network::HttpResponse* response)
{
    // An aborted exchange or a null response changes no field and runs no handler, but still
    // reaches the release at the end.
    if (!_aborted && response) {
        const long code = response->getResponseCode();
        if (code <= 0) {
            // No answer, or a transfer that broke off: done, with the error flag.
            const char* why = response->getErrorBuffer();
            logError("XMLHttpRequest: %s %s failed: %s", _method.c_str(), _url.c_str(),
                     why && *why ? why : "no answer");
            // The ready state becomes 4 here too, so a script waiting for completion is woken. The
            // error flag is what lets get_response tell this case from an answered one.
            _errorFlag = true;
            _status = 0;
            _statusText.clear();
            _readyState = 4;
        } else {
            const std::vector<char>& header = *response->getResponseHeader();
            std::string bytes(header.begin(), header.end());
            size_t p = 0;
            // Cuts the header block at line feeds. A last line without one is taken up to the end,
            // and p then moves to the size to stop the loop: "A: 1\nB: 2" gives lines starting at
            // 0 and 5, and then p is 9.
            while (p < bytes.size()) {
                size_t nl = bytes.find('\n', p);
                parseHeaderLine(bytes.substr(p, nl == std::string::npos ? std::string::npos : nl - p));
                p = nl == std::string::npos ? bytes.size() : nl + 1;
            }
            // Every answered exchange is done with its real status, 204, 404 and 500 too.
            _readyState = 4;
            _status = int(code);
            const std::vector<char>& body = *response->getResponseData();
            _responseData.assign(body.begin(), body.end());
        }
        // Runs after the fields are filled in, because the script handler reads status and body
        // from this object while it runs.
        callReadyStateHandler();
    }
    // Balances the retain in send and may destroy the object, so nothing after it may touch a
    // member.
    release();
}

void LuaMinXmlHttpRequest::callReadyStateHandler()
{
    // A handler number of 0 means that the script registered none, which is a normal case and ends
    // quietly.
    int handler = ScriptHandlerMgr::getInstance()->findObjectHandler(this, HT::XMLHTTPREQUEST_READY_STATE_CHANGE);
    if (!handler) return;
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (!engine) return;
    // The record points at args, which lives on this stack frame, so the event has to be used up
    // before sendEvent returns.
    CommonScriptArgs args(this, handler, "");
    ScriptEventRecord record(kCommonEvent, &args);
    engine->sendEvent(&record);
}

std::string LuaMinXmlHttpRequest::getAllResponseHeaders() const
{
    // The lines come out in the map's order, sorted by name, and not in the order in which they
    // arrived.
    std::string out;
    for (const auto& h : _responseHeaders)
        out += h.first + ": " + h.second + "\n";
    return out;
}

// Tries the exact spelling through the map first and then scans for a match without letter case,
// so "content-type" finds "Content-Type". If two stored names differ just in case, the exact one
// wins. A null value pointer turns the call into a test for presence.
bool LuaMinXmlHttpRequest::getResponseHeader(const std::string& name, std::string* value) const
{
    auto it = _responseHeaders.find(name);
    if (it == _responseHeaders.end())
        it = std::find_if(
            _responseHeaders.begin(), _responseHeaders.end(),
            [&](const std::pair<const std::string, std::string>& h) { return sameLetters(h.first, name); });
    if (it == _responseHeaders.end()) return false;
    if (value) *value = it->second;
    return true;
}

} // namespace talp

// ---- script class ----

using talp::LuaMinXmlHttpRequest;

namespace {

// The same name must be used for registration, for pushing new objects and in the self check, or
// valid objects would be refused.
const char* kXhrType = "tp.XMLHttpRequest";

// luaL_error does not come back to its caller; the int result lets the callers write the error as
// their return statement.
int countError(lua_State* L, const char* method, int argc, int expected)
{
    return luaL_error(L, "'%s' function of XMLHttpRequest wrong number of arguments: %d, was expecting %d", method,
                      argc, expected);
}

// Self of every method and property; a value that holds no live request raises.
LuaMinXmlHttpRequest* self(lua_State* L, const char* name)
{
    if (!sbind_is_kind_of(L, 1, kXhrType)) {
        luaL_error(L, "invalid 'self' in function '%s'", name);
        return nullptr;
    }
    // The cast relies on the type check above. Callers use the returned pointer without a null
    // test, because both error paths leave the function through luaL_error.
    auto* object = static_cast<LuaMinXmlHttpRequest*>(sbind_to_object(L, 1, nullptr));
    if (!object) luaL_error(L, "invalid 'self' in function '%s'", name);
    return object;
}

// Accepts strings and numbers; other types and missing arguments give an empty string. The length
// is taken along so that an embedded NUL is kept and setRequestHeader can refuse it.
std::string textArg(lua_State* L, int lo)
{
    if (lua_type(L, lo) == LUA_TSTRING || lua_type(L, lo) == LUA_TNUMBER) {
        size_t len = 0;
        const char* s = lua_tolstring(L, lo, &len);
        return std::string(s, len);
    }
    return "";
}

// One is subtracted from the top because slot 1 holds the receiver of the colon call. If the
// allocation fails no value is returned, and the script sees nil.
int xhr_new(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d", "XMLHttpRequest", argc, 0);
    auto* object = new (std::nothrow) LuaMinXmlHttpRequest();
    if (!object) return 0;
    object->autorelease();
    sbindfix_push_ref_object(L, int(object->id), &object->scriptId, object, kXhrType);
    return 1;
}

int xhr_open(lua_State* L)
{
    LuaMinXmlHttpRequest* object = self(L, "open");
    int argc = lua_gettop(L) - 1;
    // More than two arguments are accepted and the rest ignored, so a browser-style call with an
    // async flag works.
    if (argc < 2) return countError(L, "open", argc, 2);
    object->open(textArg(L, 2), textArg(L, 3));
    return 0;
}

int xhr_send(lua_State* L)
{
    LuaMinXmlHttpRequest* object = self(L, "send");
    const char* bytes = nullptr;
    size_t length = 0;
    // The pointer refers to the Lua string in slot 2, which stays alive for the length of this
    // call because it is still on the stack. Another type, or a different number of arguments,
    // leaves bytes null and sends no body.
    if (lua_gettop(L) - 1 == 1 && (lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER))
        bytes = lua_tolstring(L, 2, &length);
    object->send(bytes, length);
    return 0;
}

int xhr_abort(lua_State* L)
{
    LuaMinXmlHttpRequest* object = self(L, "abort");
    if (lua_gettop(L) - 1 == 0) object->abort();
    return 0;
}

int xhr_setRequestHeader(lua_State* L)
{
    LuaMinXmlHttpRequest* object = self(L, "setRequestHeader");
    int argc = lua_gettop(L) - 1;
    if (argc != 2) return countError(L, "setRequestHeader", argc, 2);
    // The temporary strings are destroyed when the condition ends, before luaL_error jumps out of
    // the function.
    if (!object->setRequestHeader(textArg(L, 2), textArg(L, 3)))
        return luaL_error(L, "'setRequestHeader' function of XMLHttpRequest: a header may not hold CR, LF or NUL");
    return 0;
}

int xhr_getAllResponseHeaders(lua_State* L)
{
    LuaMinXmlHttpRequest* object = self(L, "getAllResponseHeaders");
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return countError(L, "getAllResponseHeaders", argc, 0);
    std::string all = object->getAllResponseHeaders();
    lua_pushlstring(L, all.data(), all.size());
    return 1;
}

int xhr_getResponseHeader(lua_State* L)
{
    LuaMinXmlHttpRequest* object = self(L, "getResponseHeader");
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return countError(L, "getResponseHeader", argc, 1);
    std::string value;
    // An unknown header returns no value, so the script can tell it from a header that is present
    // but empty.
    if (!object->getResponseHeader(textArg(L, 2), &value)) return 0;
    lua_pushlstring(L, value.data(), value.size());
    return 1;
}

int xhr_registerScriptHandler(lua_State* L)
{
    LuaMinXmlHttpRequest* object = self(L, "registerScriptHandler");
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return countError(L, "registerScriptHandler", argc, 1);
    // The Lua function is stored outside the stack and known from then on by its number, the one
    // callReadyStateHandler looks up for this object.
    int handler = sbindfix_store_function(L, 2);
    talp::ScriptHandlerMgr::getInstance()->registerScriptHandler(
        object, handler, talp::ScriptHandlerMgr::HandlerType::XMLHTTPREQUEST_READY_STATE_CHANGE);
    return 0;
}

int xhr_unregisterScriptHandler(lua_State* L)
{
    LuaMinXmlHttpRequest* object = self(L, "unregisterScriptHandler");
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return countError(L, "unregisterScriptHandler", argc, 0);
    talp::ScriptHandlerMgr::getInstance()->unregisterScriptHandler(
        object, talp::ScriptHandlerMgr::HandlerType::XMLHTTPREQUEST_READY_STATE_CHANGE);
    return 0;
}

int get_responseType(lua_State* L)
{
    lua_pushnumber(L, self(L, "responseType")->getResponseType());
    return 1;
}

int set_responseType(lua_State* L)
{
    LuaMinXmlHttpRequest* object = self(L, "setResponseType");
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return countError(L, "setResponseType", argc, 1);
    // A value that is not a number reads as 0. The negated comparison below also catches NaN,
    // which becomes 0; 1e12 becomes 2147483647 and -1e12 becomes -2147483648.
    double v = lua_tonumber(L, 2);
    // Saturated: a value out of range would be undefined as an int.
    if (!(v > -2147483648.0)) v = std::isnan(v) ? 0 : -2147483648.0;
    if (v > 2147483647.0) v = 2147483647.0;
    object->setResponseType(int(v));
    return 0;
}

int get_withCredentials(lua_State* L)
{
    lua_pushboolean(L, self(L, "withCredentials")->getWithCredentials());
    return 1;
}

int set_withCredentials(lua_State* L)
{
    LuaMinXmlHttpRequest* object = self(L, "setWithCredentials");
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return countError(L, "setWithCredentials", argc, 1);
    // Follows Lua's truth rule: nil and false turn it off, and the number 0 turns it on.
    object->setWithCredentials(lua_toboolean(L, 2) != 0);
    return 0;
}

int get_timeout(lua_State* L)
{
    lua_pushnumber(L, self(L, "timeout")->getTimeout());
    return 1;
}

int set_timeout(lua_State* L)
{
    LuaMinXmlHttpRequest* object = self(L, "setTimeout");
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return countError(L, "setTimeout", argc, 1);
    double v = lua_tonumber(L, 2);
    // Written as a negation so that NaN ends up at 0 together with the negative values. Fractions
    // are cut off, so 1.9 is stored as 1.
    if (!(v > 0)) v = 0;
    if (v > 4294967295.0) v = 4294967295.0;
    object->setTimeout(unsigned(v));
    return 0;
}

int get_readyState(lua_State* L)
{
    lua_pushinteger(L, self(L, "readyState")->getReadyState());
    return 1;
}

int get_status(lua_State* L)
{
    lua_pushinteger(L, self(L, "status")->getStatus());
    return 1;
}

int get_statusText(lua_State* L)
{
    lua_pushstring(L, self(L, "statusText")->getStatusText().c_str());
    return 1;
}

int get_responseText(lua_State* L)
{
    const std::string& data = self(L, "responseText")->getResponseData();
    // Pushed with its length, because a body may hold zero bytes that would end a C string early.
    lua_pushlstring(L, data.data(), data.size());
    return 1;
}

// The response type picks the form: a table of byte values for an array buffer, otherwise the
// stored text. JSON is not decoded here; the script gets the text. Array buffer and JSON give nil
// until the exchange is done without error, while the other types return whatever is stored so
// far.
int get_response(lua_State* L)
{
    LuaMinXmlHttpRequest* object = self(L, "response");
    const std::string& data = object->getResponseData();
    const int type = object->getResponseType();
    const bool done = object->getReadyState() == 4 && !object->getErrorFlag();
    if (type == LuaMinXmlHttpRequest::kArrayBuffer) {
        if (!done) return 0;
        talp::LuaEngine* engine = talp::LuaEngine::getInstance();
        talp::LuaStack* stack = engine ? engine->getLuaStack() : nullptr;
        if (!stack || !stack->getLuaState()) return 0;
        talp::LuaValueArray bytes;
        // Reading as unsigned char keeps the numbers within 0 to 255; a byte 0xFF would be -1
        // where char is signed.
        for (unsigned char c : data)
            bytes.push_back(talp::LuaValue::intValue(c));
        stack->pushLuaValueArray(bytes);
        return 1;
    }
    if (type == LuaMinXmlHttpRequest::kJson && !done) return 0;
    lua_pushlstring(L, data.data(), data.size());
    return 1;
}

int xhr_collect(lua_State* L)
{
    delete static_cast<LuaMinXmlHttpRequest*>(sbind_to_object(L, 1, nullptr));
    return 0;
}

} // namespace

// Registers the class inside the tp table. The two begin calls nest, so what is added between the
// inner pair belongs to the class, and both ends are needed to get back to the table that was
// current before. Properties with a null setter have no write function.
int registerXMLHttpRequestClass(lua_State* L)
{
    sbind_declare_usertype(L, kXhrType);
    sbind_declare_module(L, "tp");
    sbind_begin_module(L, "tp");
    sbind_declare_class(L, "XMLHttpRequest", kXhrType, "tp.Ref", xhr_collect);
    sbind_begin_module(L, "XMLHttpRequest");
    sbind_add_variable(L, "responseType", get_responseType, set_responseType);
    sbind_add_variable(L, "withCredentials", get_withCredentials, set_withCredentials);
    sbind_add_variable(L, "timeout", get_timeout, set_timeout);
    sbind_add_variable(L, "readyState", get_readyState, nullptr);
    sbind_add_variable(L, "status", get_status, nullptr);
    sbind_add_variable(L, "statusText", get_statusText, nullptr);
    sbind_add_variable(L, "responseText", get_responseText, nullptr);
    sbind_add_variable(L, "response", get_response, nullptr);
    sbind_add_function(L, "new", xhr_new);
    sbind_add_function(L, "open", xhr_open);
    sbind_add_function(L, "send", xhr_send);
    sbind_add_function(L, "abort", xhr_abort);
    sbind_add_function(L, "setRequestHeader", xhr_setRequestHeader);
    sbind_add_function(L, "getAllResponseHeaders", xhr_getAllResponseHeaders);
    sbind_add_function(L, "getResponseHeader", xhr_getResponseHeader);
    sbind_add_function(L, "registerScriptHandler", xhr_registerScriptHandler);
    sbind_add_function(L, "unregisterScriptHandler", xhr_unregisterScriptHandler);
    sbind_end_module(L);
    sbind_end_module(L);
    return 1;
}
