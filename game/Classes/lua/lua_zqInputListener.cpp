// The bodies of zqInputListener's functions that no table row expresses (tables/input.toml),
// and the delivery of keyboard events to the listener's script function.
#include "game/Classes/lua/lua_zqInputListener.h"

#include "game/Classes/lua/ScriptReadyFlag.h"
#include "game/Classes/zqInputListener.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/LuaValue.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"

#include <string>
#include <typeinfo>

using talp::LuaValue;
using talp::LuaValueDict;

namespace {

// Turns one event into a table whose type key is set for every kind and whose other keys depend on
// the kind, then calls the stored script function with that table as its only argument.
void deliverToScript(int handlerId, const zqInputEvent& e)
{
    LuaValueDict dict;
    dict["type"] = LuaValue::stringValue(e.typeName());
    switch (e.type) {
    case zqInputEvent::Type::KeyboardWillShow:
        dict["duration"] = LuaValue::floatValue(e.duration);
        dict["ex"] = LuaValue::intValue(e.ex);
        dict["ey"] = LuaValue::intValue(e.ey);
        dict["ew"] = LuaValue::intValue(e.ew);
        dict["eh"] = LuaValue::intValue(e.eh);
        break;
    case zqInputEvent::Type::KeyboardWillHide:
        dict["duration"] = LuaValue::floatValue(e.duration);
        break;
    case zqInputEvent::Type::InsertText:
        dict["text"] = LuaValue::stringValue(e.text);
        dict["len"] = LuaValue::intValue(e.len);
        break;
    // Nothing else goes with a deletion; the script learns of it from the type key alone.
    case zqInputEvent::Type::DeleteBackward:
        break;
    }

    // Events that arrive before the flag is set, or while there is no Lua engine, are dropped:
    // nothing here keeps them for later.
    if (!scriptReadyFlag().load()) return;
    talp::ScriptEngineProtocol* engine = talp::ScriptEngineManager::getInstance()->getScriptEngine();
    // The type test has to come before the cast to LuaEngine, which checks nothing at run time.
    if (!engine || engine->getScriptType() != talp::kScriptTypeLua) return;
    talp::LuaStack* stack = static_cast<talp::LuaEngine*>(engine)->getLuaStack();
    if (!stack) return;
    stack->clean();
    stack->pushLuaValueDict(dict);
    // The listener is no counted object.
    stack->executeFunctionByHandler(handlerId, 1, nullptr);
}

// Uses the script name recorded for the C++ type and falls back to the literal name when the map
// has no entry, so create has a name to push under in either case.
const char* scriptTypeName()
{
    auto it = g_scriptTypeByNativeType.find(typeid(zqInputListener).name());
    return it != g_scriptTypeByNativeType.end() ? it->second.c_str() : "zqInputListener";
}

// Null covers a wrong kind and a missing object alike, and the callers decide: attachOrDetach
// raises an error, setListener returns without effect.
zqInputListener* listenerSelf(lua_State* L)
{
    if (!sbind_is_kind_of(L, 1, "zqInputListener")) return nullptr;
    return static_cast<zqInputListener*>(sbind_to_object(L, 1, nullptr));
}

// Here the count includes self, so the right number is 1; a call with one extra argument reports 2
// against 1. countText must be a format that takes these two ints.
int attachOrDetach(lua_State* L, const char* countText, bool attach)
{
    int top = lua_gettop(L);
    if (top != 1) return luaL_error(L, countText, top, 1);
    zqInputListener* listener = listenerSelf(L);
    if (!listener) return luaL_error(L, "Invalid zqInputListener instance");
    if (attach)
        listener->attachWithIME();
    else
        listener->detachWithIME();
    return 0;
}

} // namespace

int lua_kest_zqInputListener_create(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaL_error(L, "zqInputListener:create has wrong number of arguments: %d, was expecting %d", argc, 0);
    sbind_push_object(L, new zqInputListener(), scriptTypeName());
    return 1;
}

int lua_kest_zqInputListener_setListener(lua_State* L, const char* fn)
{
    zqInputListener* listener = listenerSelf(L);
    if (!listener) return 0;
    if (!lua_isfunction(L, 2)) {
        luaLogWrongArgument(L, fn, 1, 2, "function");
        return luaL_error(L, "Expected a function as the second argument");
    }
    // The old handle is read before it is overwritten and removed only after the new one is set,
    // so the listener never holds a handle whose function is gone. At 0 or below there is nothing
    // to remove.
    int old = listener->getListener();
    listener->setListener(sbindfix_store_function(L, 2));
    // The replaced function would otherwise stay in the registry for good.
    if (old > 0) sbindfix_remove_function(L, old);
    return 0;
}

int lua_kest_zqInputListener_attachWithIME(lua_State* L)
{
    return attachOrDetach(L, "zqInputListener:attachWithIME has wrong number of arguments: %d, was expecting %d", true);
}

int lua_kest_zqInputListener_detachWithIME(lua_State* L)
{
    return attachOrDetach(L, "zqInputListener:detachWithIME has wrong number of arguments: %d, was expecting %d",
                          false);
}

// Listeners stay alive and listed: their userdata has no collector and is not retired.
int lua_kest_zqInputListener_release(lua_State*)
{
    return 0;
}

// The delivery is set on the class, not on one listener, so a single call is enough.
void installZqInputListenerScriptDelivery()
{
    zqInputListener::setDelivery(deliverToScript);
}
