// Hand-written timeline bindings: the action's frame-event and last-frame callbacks, the
// shared cache's accessors, and the methods whose result differs from the engine's.
#include "talp/scripting/lua-bindings/studio/LuaStudioBindings.h"
#include "talp/scripting/lua-bindings/studio/LuaStudioSupport.h"

#include "talp/editor/readers/timeline/ActionTimeline.h"
#include "talp/editor/readers/timeline/ActionTimelineCache.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"

#include <memory>
#include <string>

using studio::timeline::ActionTimeline;
using studio::timeline::ActionTimelineCache;
using studio::timeline::EventFrame;
using studio::timeline::Frame;

namespace {

// The cache is pushed and later retired under this one name. Retiring finds the script value
// through this class's metatable, so both sides have to agree on it.
const char* kCacheType = "tps.ActionTimelineCache";

// Callers use the result unchecked, so this relies on luaInvalidSelfError raising instead of
// returning when the receiver is not an action.
ActionTimeline* timelineSelf(lua_State* L, const char* binding)
{
    auto* self = luaSelf<ActionTimeline>(L, "tps.ActionTimeline");
    if (!self) luaInvalidSelfError(L, binding);
    return self;
}

// The handler is run on the engine's own stack, not on the state (maybe a coroutine) that
// installed it, which may be gone when the event fires.
talp::LuaStack* engineStack()
{
    talp::LuaEngine* engine = talp::LuaEngine::getInstance();
    return engine ? engine->getLuaStack() : nullptr;
}

// Expects the receiver at index 1 and the function at index 2: action:setLastFrameCallFunc(f) has
// a top of 2 and so an argc of 1. The count is checked first, so a bad call stores nothing. The
// result is shared because std::function needs a copyable callable and LuaStudioHandler cannot be
// copied.
std::shared_ptr<LuaStudioHandler> storeHandler(lua_State* L, const char* method)
{
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        luaL_error(L, "'%s' function of ActionTimeline has wrong number of arguments: %d, was expecting %d", method,
                   argc, 1);
    return std::make_shared<LuaStudioHandler>(sbindfix_store_function(L, 2));
}

} // namespace

int lua_talp_ActionTimeline_setFrameEventCallFunc(lua_State* L)
{
    auto handler = storeHandler(L, "setFrameEventCallFunc");
    ActionTimeline* self = timelineSelf(L, "lua_talp_ActionTimeline_setFrameEventCallFunc");
    // The lambda's copy of handler keeps the script function stored for as long as the action
    // holds this callback. self stays a plain pointer, since a counted reference held by the
    // action's own callback would keep the action alive.
    self->setFrameEventCallFunc([handler, self](Frame* frame) {
        talp::LuaStack* stack = engineStack();
        if (!stack || !handler->id()) return;
        // The frame goes onto the same state that runs the call, and the count of 1 below must
        // match this single push.
        pushRefObject(stack->getLuaState(), "tps.Frame", frame);
        stack->executeFunctionByHandler(handler->id(), 1, self);
    });
    return 0;
}

int lua_talp_studio_ActionTimeline_setLastFrameCallFunc(lua_State* L)
{
    auto handler = storeHandler(L, "setLastFrameCallFunc");
    ActionTimeline* self = timelineSelf(L, "lua_talp_studio_ActionTimeline_setLastFrameCallFunc");
    self->setLastFrameCallFunc([handler, self]() {
        talp::LuaStack* stack = engineStack();
        // This event carries no data, so nothing is pushed and the argument count is 0.
        if (stack && handler->id()) stack->executeFunctionByHandler(handler->id(), 0, self);
    });
    return 0;
}

int lua_talp_studio_EventFrame_init(lua_State* L)
{
    auto* self = luaSelf<EventFrame>(L, "tps.EventFrame");
    const int argc = lua_gettop(L) - 1;
    if (argc == 0) {
        if (!self) return luaInvalidSelfError(L, "lua_talp_studio_EventFrame_init");
        self->init();
        // The script gets the receiver back and not the result of init(), so the call can be
        // chained.
        return luaReturnSelf(L, self, "tps.EventFrame");
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tps.EventFrame", "init", argc, 0);
}

int lua_talp_studio_ActionTimelineCache_getInstance(lua_State* L)
{
    // Called as a class method, index 1 holds the class table, which is why one is taken off the
    // count.
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaWrongArgCountError(L, LuaArgCountStyle::StaticSingle, kCacheType, "getInstance", argc, 0);
    pushPlainObjectTyped(L, kCacheType, ActionTimelineCache::getInstance());
    return 1;
}

// The shared cache's loader, called on the class: the copy it hands out is the script's.
int lua_talp_studio_ActionTimelineCache_createAction(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    if (argc == 1) {
        std::string fileName;
        if (!lua_to_std_string(L, 2, &fileName, "lua_talp_studio_ActionTimelineCache_createAction"))
            return luaInvalidArgumentsError(L, "lua_talp_studio_ActionTimelineCache_createAction");
        luaPushObject(L, "tps.ActionTimeline", ActionTimelineCache::getInstance()->createAction(fileName));
        return 1;
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::StaticSingle, kCacheType, "createAction", argc, 1);
}

void luaStudioDestroyTimelineCache(lua_State* L)
{
    // The address is the key to the script value, so it must be fetched and retired while the
    // instance still exists. After destroyInstance there would be no old address left to look up.
    luaStudioRetirePlainObject(L, ActionTimelineCache::getInstance(), kCacheType);
    ActionTimelineCache::destroyInstance();
}

int lua_talp_studio_ActionTimelineCache_destroyInstance(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaWrongArgCountError(L, LuaArgCountStyle::StaticSingle, kCacheType, "destroyInstance", argc, 0);
    luaStudioDestroyTimelineCache(L);
    // Cutting the stack to index 1 leaves the class the method was called on as the single result.
    lua_settop(L, 1);
    return 1;
}

void luaStudioInstallTimelineMethods(lua_State* L)
{
    // The row of null pointers ends each list; luaStudioInstallMethods has no count and stops at
    // the first null name.
    static const luaL_Reg cache[] = {{"getInstance", lua_talp_studio_ActionTimelineCache_getInstance},
                                     {nullptr, nullptr}};
    static const luaL_Reg action[] = {{"setFrameEventCallFunc", lua_talp_ActionTimeline_setFrameEventCallFunc},
                                      {"setLastFrameCallFunc", lua_talp_studio_ActionTimeline_setLastFrameCallFunc},
                                      {nullptr, nullptr}};
    luaStudioInstallMethods(L, kCacheType, cache);
    luaStudioInstallMethods(L, "tps.ActionTimeline", action);
}
