// Hand-written bindings of editor scenes and components: the scene reader's target
// callback and destruction, the audio component's end and the controller's new.
#include "talp/scripting/lua-bindings/studio/LuaStudioBindings.h"
#include "talp/scripting/lua-bindings/studio/LuaStudioSupport.h"

#include "talp/editor/components/ComAudio.h"
#include "talp/editor/components/ComController.h"
#include "talp/editor/scene/SceneReader.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"

#include <memory>

namespace {

const char* kSceneReaderType = "tps.SceneReader";

} // namespace

// A function becomes the reader's target: it receives every component the reader makes.
// Anything else removes the target.
int lua_talp_studio_SceneReader_setTarget(lua_State* L, const char* fn)
{
    const char* binding = "lua_talp_studio_SceneReader_setTarget";
    auto* self = luaPlainSelf<studio::SceneReader>(L, kSceneReaderType);
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaWrongArgCountError(L, LuaArgCountStyle::Method, kSceneReaderType, "setTarget", argc, 1);
    if (!self) return luaInvalidSelfError(L, binding);
    if (!lua_isfunction(L, 2)) {
        // nil removes the target silently; any other value that is not a function is logged under
        // the name in fn and then removes it too.
        if (!lua_isnil(L, 2)) luaLogWrongArgument(L, fn, 1, 2, "function or nil");
        self->setTarget(nullptr);
        // Cutting the stack to index 1 leaves self as the result, so script calls can be chained.
        lua_settop(L, 1);
        return 1;
    }
    // The target function may be copied, and the copies share this one handler object, so the
    // stored function belongs to all of them together.
    auto handler = std::make_shared<LuaStudioHandler>(sbindfix_store_function(L, 2));
    self->setTarget([handler](talp::Ref* component, void*) {
        // The engine is looked up at each call and not captured, since it may be gone by then; the
        // component is then simply not reported.
        talp::LuaEngine* engine = talp::LuaEngine::getInstance();
        if (!engine) return;
        talp::LuaStack* stack = engine->getLuaStack();
        // Uses the engine's own state and not the L of setTarget, which may belong to a coroutine
        // that has ended since.
        pushRefObject(stack->getLuaState(), "tp.Ref", component);
        stack->executeFunctionByHandler(handler->id(), 1, component);
    });
    lua_settop(L, 1);
    return 1;
}

int lua_talp_studio_SceneReader_destroyInstance(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaWrongArgCountError(L, LuaArgCountStyle::StaticSingle, kSceneReaderType, "destroyInstance", argc, 0);
    // Has to come before the destruction: the script values are found through the reader's
    // address, and afterwards they would refer to freed memory.
    luaStudioRetirePlainObject(L, studio::SceneReader::getInstance(), kSceneReaderType);
    studio::SceneReader::destroyInstance();
    // For this static call index 1 is the class table, which becomes the result.
    lua_settop(L, 1);
    return 1;
}

int lua_talp_studio_ComAudio_end(lua_State* L)
{
    auto* self = luaSelf<studio::ComAudio>(L, "tps.ComAudio");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tps.ComAudio", "end", argc, 0);
    if (!self) return luaInvalidSelfError(L, "lua_talp_studio_ComAudio_end");
    // end is called on the class, so self is only checked and handed back; which component the
    // script used makes no difference to the call.
    studio::ComAudio::end();
    return luaReturnSelf(L, self, "tps.ComAudio");
}

// The controller's constructor is its own; its create does no more than construct.
int lua_talp_studio_ComController_constructor(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tps.ComController", "ComController", argc, 0);
    luaPushObject(L, "tps.ComController", studio::ComController::create());
    return 1;
}
