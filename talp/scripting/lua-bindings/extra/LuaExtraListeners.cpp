/*
 * Turns script handler ids into C++ callbacks that build a Lua event table and call the script
 * function with it. Both listener factories put the id in one shared HeldHandler, so copies of a
 * callback share a single release. The engine is looked up when a callback runs, not when it is
 * made, and the call is dropped if no Lua stack is found. The cipher key source looks up its
 * engine just as late.
 */
#include "talp/scripting/lua-bindings/extra/LuaExtraListeners.h"

#include "talp/extra/HelperFunc.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/LuaValue.h"

#include <cstring>
#include <memory>

using namespace talp;

namespace {

struct HeldHandler
{
    explicit HeldHandler(int id) : handler(id) {}
    ~HeldHandler()
    {
        // With no engine left there is nothing to release the id through, so the destructor skips
        // it.
        if (ScriptEngineProtocol* engine = ScriptEngineManager::peekScriptEngine())
            engine->removeScriptHandler(handler);
    }
    // A copy would release the same id a second time, so owners share one instance through
    // shared_ptr.
    HeldHandler(const HeldHandler&) = delete;
    HeldHandler& operator=(const HeldHandler&) = delete;

    int handler;
};

} // namespace

extra::NativePlatform::AlertListener luaAlertListener(int handler)
{
    if (!handler) return nullptr;
    auto held = std::make_shared<HeldHandler>(handler);
    return [held](int index) {
        auto* engine = dynamic_cast<LuaEngine*>(ScriptEngineManager::peekScriptEngine());
        LuaStack* stack = engine ? engine->getLuaStack() : nullptr;
        if (!stack) return;
        LuaValueDict event;
        event["action"] = LuaValue::stringValue("clicked");
        // Scripts count from one: a click on index 0 arrives as buttonIndex 1.
        event["buttonIndex"] = LuaValue::intValue(index + 1);
        stack->pushLuaValueDict(event);
        // An alert is the platform's, no counted object.
        stack->executeFunctionByHandler(held->handler, 1, nullptr);
    };
}

extra::HTTPRequest::Listener luaRequestListener(int handler)
{
    if (!handler) return nullptr;
    auto held = std::make_shared<HeldHandler>(handler);
    return [held](extra::HTTPRequest* request, const char* name) {
        LuaEngine* engine = LuaEngine::getInstance();
        LuaStack* stack = engine ? engine->getLuaStack() : nullptr;
        lua_State* L = stack ? stack->getLuaState() : nullptr;
        if (!L) return;
        stack->clean();
        lua_newtable(L);
        // Each lua_setfield pops the value just pushed, which leaves the table on top and at -2
        // for the next field.
        lua_pushstring(L, name);
        lua_setfield(L, -2, "name");
        if (std::strcmp(name, "progress") == 0) {
            lua_pushinteger(L, lua_Integer(request->getDownloadTotal()));
            lua_setfield(L, -2, "total");
            lua_pushinteger(L, lua_Integer(request->getDownloadedBytes()));
            lua_setfield(L, -2, "dltotal");
        }
        pushRefObject(L, "tp.HTTPRequest", request);
        lua_setfield(L, -2, "request");
        stack->executeFunctionByHandler(held->handler, 1, request);
        stack->clean();
    };
}

void luaUseScriptCipherKey()
{
    extra::HelperFunc::setCipherKeySource([] {
        extra::HelperFunc::CipherKey cipher;
        auto* engine = dynamic_cast<LuaEngine*>(ScriptEngineManager::peekScriptEngine());
        if (LuaStack* stack = engine ? engine->getLuaStack() : nullptr) {
            cipher.key = stack->getXXTEAKey(&cipher.keyLength);
            cipher.sign = stack->getXXTEASign(&cipher.signLength);
        }
        return cipher;
    });
}
