/*
 * Turns a finished load into a call of a global Lua function, making a texture from the image on
 * the way. isReady and deliver both look the Lua state up afresh, so neither keeps a pointer to an
 * engine that has been replaced. deliver does not test the script-ready flag; that is left to
 * isReady, to be asked first.
 */
#include "game/Classes/lua/ResLoadEndDelivery.h"

#include "game/Classes/lua/ScriptReadyFlag.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/platform/Image.h"
#include "talp/render/Texture2D.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

namespace {

lua_State* luaState()
{
    talp::ScriptEngineProtocol* engine = talp::ScriptEngineManager::getInstance()->getScriptEngine();
    // The type check is what makes the cast to LuaEngine below valid.
    if (!engine || engine->getScriptType() != talp::kScriptTypeLua) return nullptr;
    talp::LuaStack* stack = static_cast<talp::LuaEngine*>(engine)->getLuaStack();
    return stack ? stack->getLuaState() : nullptr;
}

} // namespace

ResLoadEndDelivery* ResLoadEndDelivery::getInstance()
{
    static ResLoadEndDelivery delivery;
    return &delivery;
}

bool ResLoadEndDelivery::isReady()
{
    return scriptReadyFlag().load() && luaState() != nullptr;
}

void ResLoadEndDelivery::deliver(const std::string& key, int id, talp::Image* image)
{
    lua_State* L = luaState();
    if (!L) return;
    // Each later exit returns the stack to this height.
    int top = lua_gettop(L);
    lua_getglobal(L, "res_loadEndForAsync");
    // Without a handler the result is dropped here, before a texture exists that would need
    // releasing.
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return;
    }
    lua_pushlstring(L, key.data(), key.size());
    lua_pushinteger(L, id);
    talp::Texture2D* texture = nullptr;
    if (image) {
        texture = new talp::Texture2D();
        if (!texture->initWithImage(image)) {
            // Gives up the only reference, since no script will receive this texture.
            texture->release();
            texture = nullptr;
        }
    }
    // A failed decode reaches the script as nil, not as an empty texture.
    if (texture)
        pushRefObject(L, "Texture2D", texture);
    else
        lua_pushnil(L);
    // Through the stack, so an error in the handler is reported like any other callback's.
    if (talp::LuaStack* stack = talp::LuaStack::fromState(L))
        stack->executeFunction(3);
    else
        lua_pcall(L, 3, 0, 0);
    lua_settop(L, top);
}
