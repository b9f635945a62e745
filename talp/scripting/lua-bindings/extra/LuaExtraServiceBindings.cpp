// The script classes of the device services: tp.Crypto, tp.Native, tp.Network,
// tp.HTTPRequest with their constants, and tp.HelperFunc. Arguments are not type-checked:
// a missing or non-text argument is an empty text, and failures reach scripts as nil or
// as the operation's own result, never as an error.
#include "talp/extra/Crypto.h"
#include "talp/extra/HTTPRequest.h"
#include "talp/extra/HelperFunc.h"
#include "talp/extra/Native.h"
#include "talp/extra/Network.h"
#include "talp/scripting/lua-bindings/extra/LuaExtraListeners.h"
#include "talp/scripting/lua-bindings/extra/LuaExtraModules.h"
#include "talp/scripting/lua-bindings/extra/LuaExtraSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"

#include <algorithm>
#include <optional>
#include <string>
#include <typeinfo>

using namespace talp;
using talp::extra::Crypto;
using talp::extra::HTTPRequest;

namespace {

// Used for registration, for the self lookup and for pushing requests. luaRequestListener spells
// the same text on its own, so a rename has to change both places.
constexpr const char* kRequestType = "tp.HTTPRequest";

// Reads an integer without ever raising an error. An absent or non-numeric argument gives def,
// numeric strings count as numbers because lua_isnumber accepts them, and fractions are cut toward
// zero: 2.9 becomes 2 and "12" becomes 12.
int intArg(lua_State* L, int lo, int def = 0)
{
    if (lo > lua_gettop(L) || !lua_isnumber(L, lo)) return def;
    double v = lua_tonumber(L, lo);
    // Only NaN differs from itself. It has no integer value, so it is treated like a missing
    // argument.
    if (!(v == v)) return def;
    // Converting a double outside the range of int is undefined in C++, so both ends are clamped
    // before the cast: 3000000000 becomes 2147483647.
    if (v >= 2147483647.0) return 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int literal.
    if (v <= -2147483648.0) return -2147483647 - 1;
    return int(v);
}

// A data argument and the length the script claims for it, held to the data itself: a
// length beyond the string never reads past it.
std::string dataArg(lua_State* L, int lo, int lengthAt)
{
    std::string data = luaTextOr(L, lo);
    // The default is the real size, so leaving the length out takes the whole string. For ten
    // bytes, a claim of 4 keeps the first four, 20 keeps all ten and -1 keeps none.
    int claimed = intArg(L, lengthAt, int(data.size()));
    // Has to come before the size_t cast below: a negative number would turn into a huge one there
    // and the string would stay uncut.
    if (claimed < 0) claimed = 0;
    if (size_t(claimed) < data.size()) data.resize(size_t(claimed));
    return data;
}

// Keeps failure apart from an empty result: no value becomes nil, while an empty string stays a
// string. One value is pushed either way, so callers can return this result directly.
int pushOptional(lua_State* L, const std::optional<std::string>& s)
{
    if (s)
        luaPushStdString(L, *s);
    else
        lua_pushnil(L);
    return 1;
}

using CipherForm = std::optional<std::string> (*)(const char*, int, const char*, int);

// Shared body of the four cipher calls, which take data, data length, key and key length at
// indexes 2 to 5. Index 1 is the receiver of the script's colon call, which is why arguments start
// at 2 throughout these functions.
int runCipher(lua_State* L, CipherForm form)
{
    std::string data = dataArg(L, 2, 3);
    std::string key = dataArg(L, 4, 5);
    // The sizes passed on are those of the trimmed strings, not the lengths the script claimed.
    // Both strings are locals, so their pointers hold until the result has been pushed.
    return pushOptional(L, form(data.data(), int(data.size()), key.data(), int(key.size())));
}

// ---- tp.Crypto

int crypto_getAES256KeyLength(lua_State* L)
{
    lua_pushinteger(L, Crypto::getAES256KeyLength());
    return 1;
}
int crypto_encryptAES256(lua_State* L)
{
    return runCipher(L, &Crypto::encryptAES256);
}
int crypto_decryptAES256(lua_State* L)
{
    return runCipher(L, &Crypto::decryptAES256);
}
int crypto_encryptXXTEA(lua_State* L)
{
    return runCipher(L, &Crypto::encryptXXTEA);
}
int crypto_decryptXXTEA(lua_State* L)
{
    return runCipher(L, &Crypto::decryptXXTEA);
}
int crypto_encodeBase64(lua_State* L)
{
    // Encoding takes bytes with a length, so zero bytes are included; decoding below takes plain
    // text that ends at its first zero byte.
    std::string data = dataArg(L, 2, 3);
    return pushOptional(L, Crypto::encodeBase64(data.data(), int(data.size())));
}
int crypto_decodeBase64(lua_State* L)
{
    return pushOptional(L, Crypto::decodeBase64(luaTextOr(L, 2).c_str()));
}
// The digest covers the whole string, zero bytes included.
int crypto_MD5(lua_State* L)
{
    std::string data = luaTextOr(L, 2);
    // Any true value selects the raw form, and in Lua the number 0 is true as well; nil, false or
    // no argument gives the hex text.
    bool raw = lua_gettop(L) >= 3 && lua_toboolean(L, 3);
    unsigned char digest[16];
    Crypto::MD5(data.data(), int(data.size()), digest);
    // The raw digest is pushed with its explicit length of 16, since it may contain zero bytes
    // that would cut a C string short.
    if (raw)
        lua_pushlstring(L, reinterpret_cast<const char*>(digest), sizeof digest);
    else
        luaPushStdString(L, Crypto::hexOf16(digest));
    return 1;
}
int crypto_MD5File(lua_State* L)
{
    return pushOptional(L, Crypto::MD5File(luaTextOr(L, 2).c_str()));
}

// ---- tp.Native

const char* orNull(const std::optional<std::string>& s)
{
    // Lets an absent argument reach Native as null instead of as empty text. The pointer belongs
    // to the optional, so callers keep that in a local variable until the call is over.
    return s ? s->c_str() : nullptr;
}

int native_showActivityIndicator(lua_State*)
{
    extra::Native::showActivityIndicator();
    return 0;
}
int native_hideActivityIndicator(lua_State*)
{
    extra::Native::hideActivityIndicator();
    return 0;
}
int native_createAlert(lua_State* L)
{
    auto title = luaTextArg(L, 2);
    auto message = luaTextArg(L, 3);
    auto cancel = luaTextArg(L, 4);
    extra::Native::createAlert(orNull(title), orNull(message), orNull(cancel));
    return 0;
}
int native_addAlertButton(lua_State* L)
{
    auto title = luaTextArg(L, 2);
    // The number goes out as Native returns it, without the + 1 that luaAlertListener adds to the
    // clicked index.
    lua_pushinteger(L, extra::Native::addAlertButton(orNull(title)));
    return 1;
}
int native_showAlert(lua_State* L)
{
    // Handler 0 becomes an empty listener, so the alert is then shown without a script callback.
    // Otherwise the listener owns the handler id from here on.
    extra::Native::showAlert(luaAlertListener(luaFunctionArg(L, 2)));
    return 0;
}
int native_cancelAlert(lua_State*)
{
    extra::Native::cancelAlert();
    return 0;
}
int native_getOpenUDID(lua_State* L)
{
    luaPushStdString(L, extra::Native::getOpenUDID());
    return 1;
}
int native_openURL(lua_State* L)
{
    auto url = luaTextArg(L, 2);
    extra::Native::openURL(orNull(url));
    return 0;
}
int native_getInputText(lua_State* L)
{
    auto title = luaTextArg(L, 2);
    auto message = luaTextArg(L, 3);
    auto value = luaTextArg(L, 4);
    luaPushStdString(L, extra::Native::getInputText(orNull(title), orNull(message), orNull(value)));
    return 1;
}
int native_getDeviceName(lua_State* L)
{
    luaPushStdString(L, extra::Native::getDeviceName());
    return 1;
}
int native_vibrate(lua_State*)
{
    extra::Native::vibrate();
    return 0;
}

// ---- tp.HTTPRequest

HTTPRequest* requestArg(lua_State* L)
{
    // A null result makes REQUEST_SELF leave the calling method before it touches the object.
    return luaSelf<HTTPRequest>(L, kRequestType);
}

// Not started requests stay in the release pool; a started one holds itself until its
// transfer ends.
int pushRequest(lua_State* L, HTTPRequest* request)
{
    pushRefObject(L, kRequestType, request);
    return 1;
}

int request_createWithUrl(lua_State* L)
{
    // luaRequestListener takes over this id and releases it with the listener's last copy, so
    // nothing here has to free it.
    int listener = luaFunctionArg(L, 2);
    std::string url = luaTextOr(L, 3);
    // The method defaults to 0 when the fourth argument is missing; scripts pass one of the
    // kTPHTTPRequestMethod constants. The request is handed back unstarted, so headers and body
    // can be set before the script calls start.
    return pushRequest(L, HTTPRequest::createWithUrl(luaRequestListener(listener), url.c_str(), intArg(L, 4)));
}

// Opens each request method: declares request in the method's own scope and returns no values if
// there is no object, which a script reads as nil. It is not wrapped in a block because the
// variable must stay visible to the lines after it, and it relies on a parameter named L.
#define REQUEST_SELF                                                                                                   \
    HTTPRequest* request = requestArg(L);                                                                              \
    if (!request) return 0

int request_setRequestUrl(lua_State* L)
{
    REQUEST_SELF;
    request->setRequestUrl(luaTextOr(L, 2).c_str());
    return 0;
}
int request_getRequestUrl(lua_State* L)
{
    REQUEST_SELF;
    luaPushStdString(L, request->getRequestUrl());
    return 1;
}
int request_addRequestHeader(lua_State* L)
{
    REQUEST_SELF;
    // The receiver is not counted. An explicit nil is, so a name followed by nil still takes the
    // two-argument path.
    int argc = lua_gettop(L) - 1;
    if (argc == 1) {
        // A single argument is taken as the complete header line.
        request->addRequestHeader(luaTextOr(L, 2).c_str());
        return 0;
    }
    if (argc == 2) {
        // Name and value are joined into one line: "Accept" and "text/html" become "Accept:
        // text/html".
        std::string line = luaTextOr(L, 2) + ": " + luaTextOr(L, 3);
        request->addRequestHeader(line.c_str());
        return 0;
    }
    // luaL_error does not return. The strings above live in inner scopes that have already ended,
    // so none is skipped over when it jumps out.
    return luaL_error(L, "error in function 'addRequestHeader'. Invalid number of arguments.");
}
int request_addPOSTValue(lua_State* L)
{
    REQUEST_SELF;
    // Both texts go over as C strings and so end at a zero byte; binary content belongs in
    // setPOSTData, which passes a size.
    request->addPOSTValue(luaTextOr(L, 2).c_str(), luaTextOr(L, 3).c_str());
    return 0;
}
int request_setPOSTData(lua_State* L)
{
    REQUEST_SELF;
    std::string data = luaTextOr(L, 2);
    // Passing the size keeps zero bytes in the body.
    request->setPOSTData(data.data(), unsigned(data.size()));
    return 0;
}
int request_addFormFile(lua_State* L)
{
    REQUEST_SELF;
    // The content type is optional and falls back to the generic binary type. Name and path at
    // indexes 2 and 3 become empty texts when missing.
    auto type = luaTextArg(L, 4);
    request->addFormFile(luaTextOr(L, 2).c_str(), luaTextOr(L, 3).c_str(),
                         type ? type->c_str() : "application/octet-stream");
    return 0;
}
int request_addFormContents(lua_State* L)
{
    REQUEST_SELF;
    request->addFormContents(luaTextOr(L, 2).c_str(), luaTextOr(L, 3).c_str());
    return 0;
}
int request_setCookieString(lua_State* L)
{
    REQUEST_SELF;
    request->setCookieString(luaTextOr(L, 2).c_str());
    return 0;
}
int request_getCookieString(lua_State* L)
{
    REQUEST_SELF;
    luaPushStdString(L, request->getCookieString());
    return 1;
}
int request_setAcceptEncoding(lua_State* L)
{
    REQUEST_SELF;
    // Expects one of the kTPHTTPRequestAcceptEncoding constants; a missing argument is passed on
    // as 0.
    request->setAcceptEncoding(intArg(L, 2));
    return 0;
}
int request_setTimeout(lua_State* L)
{
    REQUEST_SELF;
    request->setTimeout(intArg(L, 2));
    return 0;
}
int request_start(lua_State* L)
{
    REQUEST_SELF;
    // A request that cannot start is reported as false, not as an error, so scripts have to check
    // this result.
    lua_pushboolean(L, request->start() ? 1 : 0);
    return 1;
}
int request_cancel(lua_State* L)
{
    REQUEST_SELF;
    request->cancel();
    return 0;
}
int request_getState(lua_State* L)
{
    REQUEST_SELF;
    // Scripts compare this number with the kTPHTTPRequestState constants.
    lua_pushinteger(L, request->getState());
    return 1;
}
int request_getResponseStatusCode(lua_State* L)
{
    REQUEST_SELF;
    lua_pushinteger(L, request->getResponseStatusCode());
    return 1;
}
int request_getResponseHeadersString(lua_State* L)
{
    REQUEST_SELF;
    luaPushStdString(L, request->getResponseHeadersString());
    return 1;
}
int request_getResponseString(lua_State* L)
{
    REQUEST_SELF;
    luaPushStdString(L, request->getResponseString());
    return 1;
}
int request_getResponseData(lua_State* L)
{
    REQUEST_SELF;
    const char* data = request->getResponseData();
    int64_t length = request->getResponseDataLength();
    // Pushed with its length, so binary responses keep their zero bytes. A null pointer or a
    // length of zero or less gives an empty string, never nil. Lua makes its own copy, which stays
    // valid after the request is gone.
    lua_pushlstring(L, data ? data : "", data && length > 0 ? size_t(length) : 0);
    return 1;
}
int request_getResponseDataLength(lua_State* L)
{
    REQUEST_SELF;
    // The 64-bit length is pushed as a Lua number because lua_Integer can be narrower on some
    // builds; a double holds whole numbers exactly up to 2 to the power of 53.
    lua_pushnumber(L, lua_Number(request->getResponseDataLength()));
    return 1;
}
int request_saveResponseData(lua_State* L)
{
    REQUEST_SELF;
    // Uses the same number form as the length above and passes on whatever saveResponseData
    // returns.
    lua_pushnumber(L, lua_Number(request->saveResponseData(luaTextOr(L, 2).c_str())));
    return 1;
}
int request_getErrorCode(lua_State* L)
{
    REQUEST_SELF;
    lua_pushinteger(L, request->getErrorCode());
    return 1;
}
int request_getErrorMessage(lua_State* L)
{
    REQUEST_SELF;
    luaPushStdString(L, request->getErrorMessage());
    return 1;
}

#undef REQUEST_SELF

// ---- tp.Network

int network_isLocalWiFiAvailable(lua_State* L)
{
    lua_pushboolean(L, extra::Network::isLocalWiFiAvailable() ? 1 : 0);
    return 1;
}
int network_isInternetConnectionAvailable(lua_State* L)
{
    lua_pushboolean(L, extra::Network::isInternetConnectionAvailable() ? 1 : 0);
    return 1;
}
int network_isHostNameReachable(lua_State* L)
{
    lua_pushboolean(L, extra::Network::isHostNameReachable(luaTextOr(L, 2).c_str()) ? 1 : 0);
    return 1;
}
int network_getInternetConnectionStatus(lua_State* L)
{
    // The value matches the kTPNetworkStatus constants registered below.
    lua_pushinteger(L, extra::Network::getInternetConnectionStatus());
    return 1;
}
// Takes the same arguments as createWithUrl but starts the request before the script receives it,
// so anything that must be set before the start needs createWithUrl instead.
int network_createHTTPRequest(lua_State* L)
{
    int listener = luaFunctionArg(L, 2);
    std::string url = luaTextOr(L, 3);
    HTTPRequest* request = HTTPRequest::createWithUrl(luaRequestListener(listener), url.c_str(), intArg(L, 4));
    // The result of start is not passed to the script, which can learn the outcome from getState
    // or its listener.
    if (request) request->start();
    return pushRequest(L, request);
}

// ---- tp.HelperFunc

int helper_getFileData(lua_State* L)
{
    return pushOptional(L, extra::HelperFunc::getFileData(luaTextOr(L, 2).c_str()));
}

// Deduces the row count from the array, so adding or removing a method needs no separate number to
// be kept in step.
template <size_t N>
void registerClass(lua_State* L, const char* name, const char* type, const char* base, const char* runtimeName,
                   const LuaClassMethod (&methods)[N])
{
    luaRegisterClass(L, name, type, base, runtimeName, methods, N);
}

} // namespace

// The global table is on top of the stack.
int registerExtraBindings(lua_State* L)
{
    // The module must be opened and entered before anything is added, so that the constants and
    // classes land in tp and not in the global table.
    sbind_open_runtime(L);
    sbind_open_module(L, "tp", 0);
    sbind_enter_module(L, "tp");

    // The values come from the C++ enumerators, so scripts follow along when one changes. A new
    // enumerator stays unknown to scripts until it gets a row here.
    static const LuaIntConstant constants[] = {
        {"kTPHTTPRequestMethodGET", extra::kTPHTTPRequestMethodGET},
        {"kTPHTTPRequestMethodPOST", extra::kTPHTTPRequestMethodPOST},
        {"kTPHTTPRequestMethodPUT", extra::kTPHTTPRequestMethodPUT},
        {"kTPHTTPRequestMethodDELETE", extra::kTPHTTPRequestMethodDELETE},
        {"kTPHTTPRequestAcceptEncodingIdentity", extra::kTPHTTPRequestAcceptEncodingIdentity},
        {"kTPHTTPRequestAcceptEncodingGzip", extra::kTPHTTPRequestAcceptEncodingGzip},
        {"kTPHTTPRequestAcceptEncodingDeflate", extra::kTPHTTPRequestAcceptEncodingDeflate},
        {"kTPHTTPRequestStateIdle", extra::kTPHTTPRequestStateIdle},
        {"kTPHTTPRequestStateCleared", extra::kTPHTTPRequestStateCleared},
        {"kTPHTTPRequestStateInProgress", extra::kTPHTTPRequestStateInProgress},
        {"kTPHTTPRequestStateCompleted", extra::kTPHTTPRequestStateCompleted},
        {"kTPHTTPRequestStateCancelled", extra::kTPHTTPRequestStateCancelled},
        {"kTPHTTPRequestStateFailed", extra::kTPHTTPRequestStateFailed},
        {"kTPNetworkStatusNotReachable", extra::kTPNetworkStatusNotReachable},
        {"kTPNetworkStatusReachableViaWiFi", extra::kTPNetworkStatusReachableViaWiFi},
        {"kTPNetworkStatusReachableViaWWAN", extra::kTPNetworkStatusReachableViaWWAN},
    };
    luaAddIntConstants(L, constants);

    // A function becomes callable from scripts through its row here, under the name in the first
    // column.
    static const LuaClassMethod crypto[] = {
        {"getAES256KeyLength", crypto_getAES256KeyLength},
        {"encryptAES256", crypto_encryptAES256},
        {"decryptAES256", crypto_decryptAES256},
        {"encryptXXTEA", crypto_encryptXXTEA},
        {"decryptXXTEA", crypto_decryptXXTEA},
        {"encodeBase64", crypto_encodeBase64},
        {"decodeBase64", crypto_decodeBase64},
        {"MD5", crypto_MD5},
        {"MD5File", crypto_MD5File},
    };
    // The text from typeid depends on the compiler, so it is asked for here and not written out as
    // a literal.
    registerClass(L, "Crypto", "tp.Crypto", "", typeid(extra::Crypto).name(), crypto);

    static const LuaClassMethod native[] = {
        {"showActivityIndicator", native_showActivityIndicator},
        {"hideActivityIndicator", native_hideActivityIndicator},
        {"createAlert", native_createAlert},
        {"addAlertButton", native_addAlertButton},
        {"showAlert", native_showAlert},
        {"cancelAlert", native_cancelAlert},
        {"getOpenUDID", native_getOpenUDID},
        {"openURL", native_openURL},
        {"getInputText", native_getInputText},
        {"getDeviceName", native_getDeviceName},
        {"vibrate", native_vibrate},
    };
    registerClass(L, "Native", "tp.Native", "", typeid(extra::Native).name(), native);

    static const LuaClassMethod request[] = {
        {"createWithUrl", request_createWithUrl},
        {"setRequestUrl", request_setRequestUrl},
        {"getRequestUrl", request_getRequestUrl},
        {"addRequestHeader", request_addRequestHeader},
        {"addPOSTValue", request_addPOSTValue},
        {"setPOSTData", request_setPOSTData},
        {"addFormFile", request_addFormFile},
        {"addFormContents", request_addFormContents},
        {"setCookieString", request_setCookieString},
        {"getCookieString", request_getCookieString},
        {"setAcceptEncoding", request_setAcceptEncoding},
        {"setTimeout", request_setTimeout},
        {"start", request_start},
        {"cancel", request_cancel},
        {"getState", request_getState},
        {"getResponseStatusCode", request_getResponseStatusCode},
        {"getResponseHeadersString", request_getResponseHeadersString},
        {"getResponseString", request_getResponseString},
        {"getResponseData", request_getResponseData},
        {"getResponseDataLength", request_getResponseDataLength},
        {"saveResponseData", request_saveResponseData},
        {"getErrorCode", request_getErrorCode},
        {"getErrorMessage", request_getErrorMessage},
    };
    // This class has tp.Ref as its base because scripts hold real request objects; the other
    // classes here have no base and offer only calls that need no instance.
    registerClass(L, "HTTPRequest", kRequestType, "tp.Ref", typeid(HTTPRequest).name(), request);

    static const LuaClassMethod network[] = {
        {"isLocalWiFiAvailable", network_isLocalWiFiAvailable},
        {"isInternetConnectionAvailable", network_isInternetConnectionAvailable},
        {"isHostNameReachable", network_isHostNameReachable},
        {"getInternetConnectionStatus", network_getInternetConnectionStatus},
        {"createHTTPRequest", network_createHTTPRequest},
    };
    registerClass(L, "Network", "tp.Network", "", typeid(extra::Network).name(), network);

    // Balances sbind_enter_module, so the next install step again finds the global table on top.
    sbind_leave_module(L);
    return 0;
}

// The global table is on top of the stack.
int registerHelperFuncBindings(lua_State* L)
{
    // A separate install step that enters tp on its own, so it does not depend on the module still
    // being entered from registerExtraBindings.
    sbind_open_runtime(L);
    sbind_open_module(L, "tp", 0);
    sbind_enter_module(L, "tp");
    static const LuaClassMethod helper[] = {{"getFileData", helper_getFileData}};
    registerClass(L, "HelperFunc", "tp.HelperFunc", "", typeid(extra::HelperFunc).name(), helper);
    sbind_leave_module(L);
    return 0;
}
