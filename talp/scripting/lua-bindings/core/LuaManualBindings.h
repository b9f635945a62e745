// The hand-written bindings of the tp classes, named by their binding tables (auto/tp) as
// { name = ..., hand = ... } entries, and the engine-side helpers they share.
#pragma once

#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

#include <string>
#include <vector>

namespace talp {
class EventListenerAcceleration;
class EventListenerCustom;
class Layer;

// Engine listeners whose callback is the script bridge (handler types 37 and 36).
struct LuaEventListenerCustom
{
    static EventListenerCustom* create(const std::string& eventName);
};
struct LuaEventListenerAcceleration
{
    static EventListenerAcceleration* create();
};

// Switches a layer's script touch input, building its listener from the stored settings.
void setTouchEnabledForLayer(Layer* layer, bool enabled);

// Calls the handler with what push left on the stack of the engine's Lua state, on `owner`
// (held over the call; nullptr when no counted object is at stake).
template <class Push> void callScriptHandler(int handler, int numArgs, Ref* owner, Push push)
{
    LuaEngine* engine = LuaEngine::getInstance();
    if (!engine || !engine->getLuaStack()) return;
    LuaStack* stack = engine->getLuaStack();
    push(stack->getLuaState());
    stack->executeFunctionByHandler(handler, numArgs, owner);
}
} // namespace talp

// Registers the dispatchers of the event listeners' handler kinds (36 to 51) with the engine.
void registerEventListenerHandlers();
