/*
 * Connects the voice classes to the scripts in both directions. Calls from scripts arrive through
 * the platform class registry as dictionaries, are converted to engine values and passed on to
 * voice or MediasoupBridge. Answers that come later travel back through the delivery functions set
 * by installDeliveries, which find the script function by its id and call it with one argument.
 * registerPlatformClasses sets up the first direction and installDeliveries the second; neither
 * calls the other.
 */
#include "game/Classes/startup/VoiceScripts.h"

#include "game/voice/MediasoupBridge.h"
#include "game/voice/voice.h"
#include "talp/scripting/lua-bindings/manual/LuaFunctionIdBridge.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua_extensions/PlatformClassRegistry.h"

namespace VoiceScripts {

namespace {

using talp::PlatformDict;
using talp::PlatformValue;

// Converts one value and recurses into dictionaries, so nesting of any depth is carried over. NIL
// and OTHER both become an empty Value, which means an unsupported kind keeps its key in the map
// but loses its content.
talp::Value valueOf(const PlatformValue& v)
{
    switch (v.kind) {
    case PlatformValue::Kind::BOOL:
        return talp::Value(v.b);
    case PlatformValue::Kind::INT:
        return talp::Value(v.i);
    case PlatformValue::Kind::FLOAT:
        return talp::Value(v.f);
    case PlatformValue::Kind::STRING:
        return talp::Value(v.s);
    case PlatformValue::Kind::DICT: {
        talp::ValueMap map;
        for (const auto& entry : v.dict)
            map.emplace(entry.first, valueOf(entry.second));
        return talp::Value(std::move(map));
    }
    case PlatformValue::Kind::NIL:
    case PlatformValue::Kind::OTHER:
        break;
    }
    return talp::Value();
}

talp::ValueMap mapOf(const PlatformDict& dict)
{
    talp::ValueMap map;
    for (const auto& entry : dict)
        map.emplace(entry.first, valueOf(entry.second));
    return map;
}

// What the voice class answers: a level or a length, else nothing.
PlatformValue answerOf(const talp::Value& v)
{
    // A DOUBLE is narrowed to float here. Types not listed, strings and maps among them, give an
    // empty answer.
    switch (v.getType()) {
    case talp::Value::Type::FLOAT:
    case talp::Value::Type::DOUBLE:
        return PlatformValue::number(v.asFloat());
    case talp::Value::Type::INTEGER:
        return PlatformValue::integer(v.asInt());
    default:
        return PlatformValue();
    }
}

// Calls the script function of the id with the one argument push leaves; the stack is
// left as it was found, also when the id names no function any more.
template <class Push> void callFunction(int functionId, Push push)
{
    lua_State* L = talp::LuaFunctionIdBridge::getLuaState();
    talp::LuaStack* stack = talp::LuaFunctionIdBridge::getStack();
    // Ids of 0 or below count as no function, and without a Lua state or stack there is nothing to
    // call.
    if (functionId <= 0 || !L || !stack) return;
    // Taken before anything is pushed, so that the lua_settop below removes whatever the push or
    // the call leaves behind.
    const int top = lua_gettop(L);
    // Only the answer -1 leads to the call; with any other, push is not run and the script hears
    // nothing.
    if (talp::LuaFunctionIdBridge::pushFunctionById(functionId) == -1) {
        push(stack);
        // The 1 is the argument count, so push must leave exactly one value on top of the
        // function.
        stack->executeFunction(1);
    }
    lua_settop(L, top);
}

// Registers a bridge method that has no answer for the script: the wrapper returns an empty value
// whatever the method does.
void addBridgeMethod(const char* selector, void (*method)(const talp::ValueMap*))
{
    talp::PlatformClassRegistry::getInstance()->addClassMethod("MediasoupBridge", selector,
                                                               {"", [method](const PlatformDict* args) {
                                                                    talp::ValueMap map;
                                                                    if (args) map = mapOf(*args);
                                                                    // Missing arguments reach the method as null, which
                                                                    // keeps them distinct from an empty dictionary. The
                                                                    // map is local to the wrapper, so the pointer is
                                                                    // good only during the call.
                                                                    method(args ? &map : nullptr);
                                                                    return PlatformValue();
                                                                }});
}

} // namespace

void registerPlatformClasses()
{
    talp::PlatformClassRegistry::getInstance()->addClassMethod(
        "voice", "call:", {"@", [](const PlatformDict* args) {
                               talp::ValueMap map;
                               if (args) map = mapOf(*args);
                               // Unlike the bridge methods, this one passes its result back to the
                               // script, limited to the numbers answerOf lets through.
                               return answerOf(voice::call(args ? &map : nullptr));
                           }});
    addBridgeMethod("initSDK:", MediasoupBridge::initSDK);
    addBridgeMethod("loginWithRoomID:", MediasoupBridge::loginWithRoomID);
    addBridgeMethod("logout:", MediasoupBridge::logout);
    addBridgeMethod("mic:", MediasoupBridge::mic);
    addBridgeMethod("setMicMode:", MediasoupBridge::setMicMode);
    addBridgeMethod("setLuaCallback:", MediasoupBridge::setLuaCallback);
}

void installDeliveries()
{
    // The bridge's one callback gets each answer as its JSON text.
    MediasoupBridge::Delivery bridgeDelivery;
    bridgeDelivery.deliver = [](int callbackId, const std::string& json) {
        // Capturing json by reference is enough, because callFunction runs the push before it
        // returns. The explicit size keeps the push from depending on a terminating zero.
        callFunction(callbackId, [&json](talp::LuaStack* stack) { stack->pushString(json.c_str(), int(json.size())); });
    };
    // Delivery itself does not let go of the id; the bridge decides through keep whether it is
    // retained or released.
    bridgeDelivery.hold = [](int callbackId, bool keep) {
        if (keep)
            talp::LuaFunctionIdBridge::retainFunctionById(callbackId);
        else
            talp::LuaFunctionIdBridge::releaseFunctionById(callbackId);
    };
    MediasoupBridge::setDelivery(std::move(bridgeDelivery));
    // A conversion's callback hears its result once; its id is let go after.
    voice::setCallbackDelivery([](int functionId, bool success) {
        callFunction(functionId, [success](talp::LuaStack* stack) { stack->pushBoolean(success); });
        // Released after the call, since an id let go earlier might no longer find its function.
        // This also runs when callFunction made no call.
        talp::LuaFunctionIdBridge::releaseFunctionById(functionId);
    });
}

} // namespace VoiceScripts
