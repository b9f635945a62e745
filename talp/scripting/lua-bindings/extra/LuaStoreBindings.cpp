// The script class of the in-app store, tp.Store, and its receipt constants. The store
// object that scripts hold stands for the one store: every function reaches the current
// shared store, so a script's object stays harmless after purgeSharedStore.
#include "talp/extra/store/Store.h"
#include "talp/extra/store/StoreReceiptVerify.h"
#include "talp/scripting/lua-bindings/extra/LuaExtraModules.h"
#include "talp/scripting/lua-bindings/extra/LuaExtraSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

#include <string>
#include <typeinfo>
#include <vector>

using namespace talp;
using talp::extra::Store;

namespace {

constexpr const char* kStoreType = "tp.Store";

// Asked for on every call and not cached, as a kept pointer would dangle after
// store_purgeSharedStore.
Store* store()
{
    return Store::sharedStore();
}

// Delivers a store event to a script function as one table argument. The handler is an id such as
// luaFunctionArg returns, where 0 means no function.
void callScript(int handler, const ValueMap& event)
{
    // A missing engine or stack makes L null, so an event that arrives without a running script
    // engine is dropped.
    LuaEngine* engine = LuaEngine::getInstance();
    LuaStack* stack = engine ? engine->getLuaStack() : nullptr;
    lua_State* L = stack ? stack->getLuaState() : nullptr;
    if (!L || !handler) return;
    // Cleaned before the push so that the event is the only argument on the stack, and again after
    // the call so that no results are left behind.
    stack->clean();
    value_map_to_lua(L, event);
    // The store is a plain singleton, no counted object.
    stack->executeFunctionByHandler(handler, 1, nullptr);
    stack->clean();
}

int store_sharedStore(lua_State* L)
{
    pushPlainObjectTyped(L, kStoreType, store());
    return 1;
}
int store_purgeSharedStore(lua_State*)
{
    Store::purgeSharedStore();
    return 0;
}
int store_postInitWithTransactionListener(lua_State* L)
{
    // Without a function in slot 2 the store is given 0 as its listener.
    store()->postInitWithTransactionListener(luaFunctionArg(L, 2));
    return 0;
}
int store_canMakePurchases(lua_State* L)
{
    lua_pushboolean(L, store()->canMakePurchases() ? 1 : 0);
    return 1;
}
// (identifiers table, callback): the table right below the function on top.
int store_loadProducts(lua_State* L)
{
    // Positions are counted from the top: in store:loadProducts({"a", "b"}, cb) top is 3, with the
    // function at 3 and the table at 2. At least three slots are needed because slot 1 is self.
    int top = lua_gettop(L);
    if (top < 3 || !lua_isfunction(L, top) || !lua_istable(L, top - 1)) return 0;
    // A pending load keeps its own callback; this one would never be called.
    if (store()->isLoadProductsPending()) return 0;
    std::vector<std::string> ids;
    // The nil is the start key for lua_next. The table is addressed as top - 1, an absolute index,
    // which stays right while keys and values are pushed.
    lua_pushnil(L);
    while (lua_next(L, top - 1) != 0) {
        // Compares the exact type, so numbers are skipped and not turned into text. Keys are
        // ignored, duplicates are kept, and the order is whatever lua_next yields.
        if (lua_type(L, -1) == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L, -1, &len);
            ids.emplace_back(s, len);
        }
        // Drops the value but keeps the key, which lua_next needs to find the following entry.
        lua_pop(L, 1);
    }
    // The loop's last lua_next removed the key, so top is still the callback. An empty list is
    // passed on as well.
    store()->loadProducts(ids, luaFunctionArg(L, top));
    return 0;
}
int store_cancelLoadProducts(lua_State*)
{
    store()->cancelLoadProducts();
    return 0;
}
int store_isProductLoaded(lua_State* L)
{
    // A missing or non-text identifier is looked up as an empty string. The temporary string lives
    // until the whole statement ends, which covers the call.
    lua_pushboolean(L, store()->isProductLoaded(luaTextOr(L, 2).c_str()) ? 1 : 0);
    return 1;
}
int store_purchase(lua_State* L)
{
    // Held in locals so that the c_str pointers stay valid during the purchase. An absent argument
    // is passed as null, which keeps it distinct from an empty text.
    auto id = luaTextArg(L, 2);
    auto info = luaTextArg(L, 3);
    lua_pushboolean(L, store()->purchase(id ? id->c_str() : nullptr, info ? info->c_str() : nullptr) ? 1 : 0);
    return 1;
}
int store_restore(lua_State*)
{
    store()->restore();
    return 0;
}
int store_finishTransaction(lua_State* L)
{
    store()->finishTransaction(luaTextOr(L, 2).c_str());
    return 0;
}
int store_getReceiptVerifyMode(lua_State* L)
{
    lua_pushinteger(L, store()->getReceiptVerifyMode());
    return 1;
}
int store_setReceiptVerifyMode(lua_State* L)
{
    // A missing or non-numeric mode becomes 0; a numeric string is accepted.
    int mode = lua_gettop(L) >= 2 && lua_isnumber(L, 2) ? int(lua_tointeger(L, 2)) : 0;
    // Sandbox is the default when the argument is missing or nil. Otherwise Lua truth applies, so
    // false alone turns it off and the number 0 still means true.
    bool sandbox = lua_gettop(L) >= 3 && !lua_isnil(L, 3) ? lua_toboolean(L, 3) != 0 : true;
    store()->setReceiptVerifyMode(mode, sandbox);
    return 0;
}
int store_getReceiptVerifyServerUrl(lua_State* L)
{
    const char* url = store()->getReceiptVerifyServerUrl();
    if (url)
        lua_pushstring(L, url);
    else
        lua_pushnil(L);
    return 1;
}
int store_setReceiptVerifyServerUrl(lua_State* L)
{
    auto url = luaTextArg(L, 2);
    // Anything but text or a number is passed as null.
    store()->setReceiptVerifyServerUrl(url ? url->c_str() : nullptr);
    return 0;
}

} // namespace

// The global table is on top of the stack.
int registerStoreBindings(lua_State* L)
{
    sbind_open_runtime(L);
    sbind_open_module(L, "tp", 0);
    sbind_enter_module(L, "tp");
    static const LuaIntConstant constants[] = {
        {"TPStoreReceiptVerifyModeNone", extra::TPStoreReceiptVerifyModeNone},
        {"TPStoreReceiptVerifyModeDevice", extra::TPStoreReceiptVerifyModeDevice},
        {"TPStoreReceiptVerifyModeServer", extra::TPStoreReceiptVerifyModeServer},
        {"TPStoreReceiptVerifyStatusUnknownError", extra::TPStoreReceiptVerifyStatusUnknownError},
        {"TPStoreReceiptVerifyStatusInvalidReceipt", extra::TPStoreReceiptVerifyStatusInvalidReceipt},
        {"TPStoreReceiptVerifyStatusRequestFailed", extra::TPStoreReceiptVerifyStatusRequestFailed},
        {"TPStoreReceiptVerifyStatusInvalidResult", extra::TPStoreReceiptVerifyStatusInvalidResult},
        {"TPStoreReceiptVerifyStatusNone", extra::TPStoreReceiptVerifyStatusNone},
        {"TPStoreReceiptVerifyStatusOK", extra::TPStoreReceiptVerifyStatusOK},
    };
    // Must run while tp is the entered module, as the constants go into whichever module was
    // entered last.
    luaAddIntConstants(L, constants);
    static const LuaClassMethod methods[] = {
        {"sharedStore", store_sharedStore},
        {"purgeSharedStore", store_purgeSharedStore},
        {"postInitWithTransactionListener", store_postInitWithTransactionListener},
        {"canMakePurchases", store_canMakePurchases},
        {"loadProducts", store_loadProducts},
        {"cancelLoadProducts", store_cancelLoadProducts},
        {"isProductLoaded", store_isProductLoaded},
        {"purchase", store_purchase},
        {"restore", store_restore},
        {"finishTransaction", store_finishTransaction},
        {"getReceiptVerifyMode", store_getReceiptVerifyMode},
        {"setReceiptVerifyMode", store_setReceiptVerifyMode},
        {"getReceiptVerifyServerUrl", store_getReceiptVerifyServerUrl},
        {"setReceiptVerifyServerUrl", store_setReceiptVerifyServerUrl},
    };
    luaRegisterClass(L, "Store", kStoreType, "", typeid(Store).name(), methods, sizeof methods / sizeof methods[0]);
    sbind_leave_module(L);
    return 0;
}

// Hands callScript to the store as its way into Lua. Registering the class does not do this, so it
// has to be called separately.
void installStoreScriptCaller()
{
    Store::setScriptHandlerCaller(callScript);
}
