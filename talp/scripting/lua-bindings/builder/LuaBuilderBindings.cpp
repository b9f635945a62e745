/*
 * Lets Lua scripts create the builder proxy, load documents, attach callbacks and edit animation
 * managers. The binding functions find self in stack slot 1 and their arguments from slot 2, check
 * count, self and types, and only then call the engine object and push the result.
 * register_builder_module is the entry point: it registers the generated classes first, then the
 * proxy class and the extra functions that are added to generated classes.
 */
#include "talp/scripting/lua-bindings/builder/LuaBuilderBindings.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <typeinfo>

#include "talp/actions/ActionInstant.h"
#include "talp/builder/TPBAnimationManager.h"
#include "talp/builder/TPBReader.h"
#include "talp/extensions/Control.h"
#include "talp/scene/Director.h"
#include "talp/scene/MenuItem.h"
#include "talp/scripting/lua-bindings/builder/TPBProxy.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"

using namespace talp;
using builder::TPBAnimationManager;
using builder::TPBReader;

namespace {

// Each format takes the function name, the count received and the count expected, in that order.
// luaL_error understands only a few plain conversions, %s and %d among them, so keep to those when
// changing a text.
constexpr const char* kHandFormat = "%s function of TPBProxy has wrong number of arguments: %d, was expecting %d";
constexpr const char* kTwoBlankFormat = "%s function of TPBProxy  has wrong number of arguments: %d, was expecting %d";
constexpr const char* kLeadingBlankFormat = " %s has wrong number of arguments: %d, was expecting %d";
constexpr const char* kPlainFormat = "%s has wrong number of arguments: %d, was expecting %d";

// An object argument of the class (or derived), or nil for none. Anything else is refused,
// so that a value of another class is never used as this one.
template <class T> bool optionalObject(lua_State* L, int lo, const char* type, T** out)
{
    *out = nullptr;
    // A slot beyond the top of the stack is treated like nil, so callers may ask for an argument
    // that was left out.
    if (lo > lua_gettop(L) || lua_isnil(L, lo)) return true;
    // Light userdata has a different type code and is refused too. The accepted pointer is read as
    // a Ref before the step down to T, so the compiler can adjust the address if Ref is not at T's
    // start.
    if (lua_type(L, lo) != LUA_TUSERDATA || !sbind_is_kind_of(L, lo, type)) return false;
    *out = static_cast<T*>(static_cast<Ref*>(sbind_to_object(L, lo, nullptr)));
    return true;
}

// A mask of control-event bits, modulo 2^32 like every bit mask scripts pass.
int eventMask(double value)
{
    // NaN and infinities have no remainder that could be converted to an integer.
    if (!std::isfinite(value)) return 0;
    // fmod brings the value below 2^32 in magnitude, so it fits an int64, and the unsigned cast
    // wraps negatives: -1 sets all 32 bits, and 4294967297 becomes 1.
    return int(uint32_t(int64_t(std::fmod(value, 4294967296.0))));
}

// Uses the director only if one exists, so asking for the size does not create it; without one the
// size is a default Size.
Size windowSize()
{
    Director* director = Director::getInstanceIfExists();
    return director ? director->getWinSize() : Size();
}

// ---- tp.TPBProxy

int lua_talp_builder_TPBProxy_create(lua_State* L)
{
    // Slot 1 holds the class table of a colon call and is not counted. Calling with a dot and no
    // arguments gives -1 and is refused as well.
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaL_error(L, kHandFormat, "tp.TPBProxy:create", argc, 0);
    TPBProxy* proxy = TPBProxy::create();
    luaPushObject(L, "tp.TPBProxy", proxy);
    return 1;
}

int lua_talp_builder_TPBProxy_createTPBReader(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaL_error(L, kTwoBlankFormat, "tp.TPBProxy:createTPBReader", argc, 0);
    auto* proxy = luaSelf<TPBProxy>(L, "tp.TPBProxy");
    if (!proxy) return luaInvalidSelfError(L, "lua_talp_builder_TPBProxy_createTPBReader");
    luaPushObject(L, "tp.TPBReader", proxy->createTPBReader());
    return 1;
}

// Takes a file name, a reader and an optional owner flag. A nil reader passes the type check, but
// the proxy then returns null without reading.
int lua_talp_builder_TPBProxy_readTPBFromFile(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 2 && argc != 3) return luaL_error(L, kTwoBlankFormat, "tp.TPBReader:readTPBFromFile", argc, 2);
    auto* proxy = luaSelf<TPBProxy>(L, "tp.TPBProxy");
    if (!proxy) return luaInvalidSelfError(L, "lua_talp_builder_TPBProxy_readTPBFromFile");
    // Only a real string counts as a file name; a number or any other type becomes null, which the
    // proxy answers with a null root.
    const char* file = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    TPBReader* reader = nullptr;
    if (!optionalObject(L, 3, "tp.TPBReader", &reader))
        return luaInvalidArgumentsError(L, "lua_talp_builder_TPBProxy_readTPBFromFile");
    // Left out, the flag is true, unlike the default of the C++ method. An explicit nil counts as
    // a third argument and means false, while 0 is true as everywhere in Lua.
    bool setOwner = argc == 3 ? lua_toboolean(L, 4) != 0 : true;
    Node* root = proxy->readTPBFromFile(file, reader, setOwner);
    luaPushObject(L, scriptTypeOfObject(root, "tp.Node"), root);
    return 1;
}

int lua_talp_builder_TPBProxy_getNodeTypeName(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaL_error(L, kLeadingBlankFormat, "tp.TPBProxy:getNodeTypeName", argc, 1);
    auto* proxy = luaSelf<TPBProxy>(L, "tp.TPBProxy");
    if (!proxy) return luaInvalidSelfError(L, "lua_talp_builder_TPBProxy_getNodeTypeName");
    Node* node = nullptr;
    if (!optionalObject(L, 2, "tp.Node", &node))
        return luaInvalidArgumentsError(L, "lua_talp_builder_TPBProxy_getNodeTypeName");
    const char* name = proxy->getNodeTypeName(node);
    // A nil node has no type name, so the script gets nil; a node of an unlisted class still gets
    // a string.
    if (name)
        lua_pushstring(L, name);
    else
        lua_pushnil(L);
    return 1;
}

// Takes a node, a function and an optional event mask. The function is stored under an id, and the
// proxy registers that id for the node.
int lua_talp_builder_TPBProxy_setCallback(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 2 && argc != 3) return luaL_error(L, kLeadingBlankFormat, "tp.TPBProxy:setCallback", argc, 2);
    auto* proxy = luaSelf<TPBProxy>(L, "tp.TPBProxy");
    if (!proxy) return luaInvalidSelfError(L, "lua_talp_builder_TPBProxy_setCallback");
    Node* node = nullptr;
    if (!optionalObject(L, 2, "tp.Node", &node))
        return luaInvalidArgumentsError(L, "lua_talp_builder_TPBProxy_setCallback");
    // Without a numeric mask, only bit 0 is set, which the proxy maps to the touch-down event.
    int mask = argc == 3 && lua_isnumber(L, 4) ? eventMask(lua_tonumber(L, 4)) : 1;
    // Must come before handle() runs, or a call without a node would store a function that nothing
    // uses.
    if (!node) return 0;
    const bool isFunction = lua_isfunction(L, 3);
    // Every call stores the function again and yields an id for that copy; a third argument that
    // is not a function gives 0.
    auto handle = [&]() { return isFunction ? sbindfix_store_function(L, 3) : 0; };
    // A menu item has a single click handler, so one id is enough and the proxy ignores the mask.
    if (dynamic_cast<MenuItem*>(node)) {
        proxy->setCallback(node, handle(), mask);
        return 0;
    }
    // One id per event kind: replacing or dropping one kind later must leave the others.
    for (int k = 0; k < extension::Control::EVENT_COUNT; ++k)
        if (mask & (1 << k)) proxy->setCallback(node, handle(), 1 << k);
    return 0;
}

// ---- functions added to the generated classes

int lua_talp_builder_TPBReader_load(lua_State* L)
{
    // Arguments are the file, an optional owner and an optional size; a size can only be given
    // together with an owner, which may be nil.
    int argc = lua_gettop(L) - 1;
    if (argc < 1 || argc > 3) return luaL_error(L, kPlainFormat, "tp.TPBReader:load", argc, 1);
    auto* reader = luaSelf<TPBReader>(L, "tp.TPBReader");
    if (!reader) return luaInvalidSelfError(L, "lua_talp_builder_TPBReader_load");
    std::string file;
    if (!luaToldArgument(L, lua_to_std_string(L, 2, &file), "tp.TPBReader:load", 1, 2, "string")) return 0;
    Ref* owner = nullptr;
    if (argc >= 2 && !optionalObject(L, 3, "tp.Ref", &owner))
        return luaInvalidArgumentsError(L, "lua_talp_builder_TPBReader_load");
    // The window size stands unless the script passes a size of its own.
    Size size = windowSize();
    if (argc == 3 && !luaToldArgument(L, lua_to_size(L, 4, &size), "tp.TPBReader:load", 3, 4, "table {width, height}"))
        return 0;
    Node* root = reader->loadNodeGraphFromFile(file.c_str(), owner, size);
    luaPushObject(L, scriptTypeOfObject(root, "tp.Node"), root);
    return 1;
}

int lua_talp_builder_TPBAnimationManager_setCallFuncForLuaCallbackNamed(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 2) return luaL_error(L, kPlainFormat, "tp.TPBAnimationManager:setCallFuncForLuaCallbackNamed", argc, 2);
    auto* manager = luaSelf<TPBAnimationManager>(L, "tp.TPBAnimationManager");
    if (!manager) return luaInvalidSelfError(L, "lua_talp_builder_TPBAnimationManager_setCallFuncForLuaCallbackNamed");
    // A nil action is accepted and reaches the manager as null.
    CallFunc* action = nullptr;
    if (!optionalObject(L, 2, "tp.CallFunc", &action))
        return luaInvalidArgumentsError(L, "lua_talp_builder_TPBAnimationManager_setCallFuncForLuaCallbackNamed");
    // lua_tostring turns a number into a string in its stack slot. The pointer belongs to Lua and
    // holds while the value stays on the stack, which covers the call below. Other types give an
    // empty name.
    const char* name = lua_type(L, 3) == LUA_TSTRING || lua_type(L, 3) == LUA_TNUMBER ? lua_tostring(L, 3) : nullptr;
    manager->setKeyframeCallFunc(action, name ? name : "");
    return 0;
}

} // namespace

// ---- bodies named in the generated tables

int lua_talp_builder_TPBAnimationManager_getSequences(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    auto* manager = luaSelf<TPBAnimationManager>(L, "tp.TPBAnimationManager");
    // The count is checked before self, so a call wrong in both ways reports the count.
    if (argc != 0)
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.TPBAnimationManager", "getSequences", argc, 0);
    if (!manager) return luaInvalidSelfError(L, "lua_talp_builder_TPBAnimationManager_getSequences");
    pushRefVector(L, manager->getSequences());
    return 1;
}

int lua_talp_builder_TPBAnimationManager_setSequences(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    auto* manager = luaSelf<TPBAnimationManager>(L, "tp.TPBAnimationManager");
    if (argc != 1)
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.TPBAnimationManager", "setSequences", argc, 1);
    // Only sequence objects are taken; anything else in the array is left out.
    Vector<builder::TPBSequence*> sequences;
    // The list is read into a local vector first, so a refused argument leaves the manager's
    // sequences as they were.
    if (!readRefVector<builder::TPBSequence>(L, 2, &sequences))
        return luaInvalidArgumentsError(L, "lua_talp_builder_TPBAnimationManager_setSequences");
    if (!manager) return luaInvalidSelfError(L, "lua_talp_builder_TPBAnimationManager_setSequences");
    manager->setSequences(sequences);
    return luaReturnSelf(L, manager, "tp.TPBAnimationManager");
}

int lua_register_talp_builder_TPBProxy(lua_State* L)
{
    // Every beginmodule needs its endmodule, inner one first: the class module is opened inside tp
    // and closed before it.
    sbind_module(L, "tp", 0);
    sbind_beginmodule(L, "tp");
    sbind_usertype(L, "tp.TPBProxy");
    sbind_cclass(L, "TPBProxy", "tp.TPBProxy", "tp.Layer", nullptr);
    sbind_beginmodule(L, "TPBProxy");
    sbind_function(L, "create", lua_talp_builder_TPBProxy_create);
    sbind_function(L, "createTPBReader", lua_talp_builder_TPBProxy_createTPBReader);
    sbind_function(L, "readTPBFromFile", lua_talp_builder_TPBProxy_readTPBFromFile);
    sbind_function(L, "getNodeTypeName", lua_talp_builder_TPBProxy_getNodeTypeName);
    sbind_function(L, "setCallback", lua_talp_builder_TPBProxy_setCallback);
    sbind_endmodule(L);
    sbind_endmodule(L);
    // Links the C++ runtime type name to the script class name, so lookups by an object's actual
    // type can find it.
    g_scriptTypeByNativeType[typeid(TPBProxy).name()] = "tp.TPBProxy";
    return 1;
}

int register_all_talp_builder_manual(lua_State* L)
{
    lua_register_talp_builder_TPBProxy(L);
    static const LuaClassFunction added[] = {
        {"tp.TPBReader", "load", lua_talp_builder_TPBReader_load},
        {"tp.TPBAnimationManager", "setCallFuncForLuaCallbackNamed",
         lua_talp_builder_TPBAnimationManager_setCallFuncForLuaCallbackNamed},
    };
    // These functions go into classes that must already exist, hence the call after
    // register_all_talp_builder.
    installClassFunctions(L, added);
    return 0;
}

int register_builder_module(lua_State* L)
{
    // Stays on the stack during registration, so the functions called below must leave the stack
    // balanced for the final pop to remove it.
    lua_getfield(L, LUA_GLOBALSINDEX, "_G");
    if (lua_type(L, -1) == LUA_TTABLE) {
        register_all_talp_builder(L);
        register_all_talp_builder_manual(L);
    }
    // Needed in both cases, since lua_getfield pushes a value even when the field is nil.
    lua_pop(L, 1);
    return 1;
}
