// The tp.RenderTexture bindings written by hand: saving with a script callback, the
// script-callable end, and images that die with the frame unless kept.
#include "talp/platform/Image.h"
#include "talp/scene/RenderTexture.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

using namespace talp;

namespace {

RenderTexture* selfTexture(lua_State* L)
{
    return luaSelf<RenderTexture>(L, "tp.RenderTexture");
}

// Calls the script function once the save has run, with the texture and the full path,
// then lets it go.
RenderTexture::SaveCallback scriptCallback(lua_State* L, int lo)
{
    int handler = lua_isfunction(L, lo) ? sbindfix_store_function(L, lo) : 0;
    if (!handler) return nullptr;
    return [handler](RenderTexture* texture, const std::string& path) {
        LuaEngine* engine = LuaEngine::getInstance();
        if (!engine) return;
        LuaStack* stack = engine->getLuaStack();
        lua_State* state = stack->getLuaState();
        pushRefObject(state, "tp.RenderTexture", texture);
        lua_pushlstring(state, path.data(), path.size());
        stack->executeFunctionByHandler(handler, 2, texture);
        engine->removeScriptHandler(handler);
    };
}

} // namespace

// (name), (name, format), (name, isRGBA), (name, format, isRGBA), (name, isRGBA, callback),
// (name, format, isRGBA, callback). The format code is accepted for the scripts that pass
// it; the file's format follows its name, as the engine writes it.
int lua_talp_RenderTexture_saveToFile(lua_State* L)
{
    RenderTexture* rt = selfTexture(L);
    int argc = lua_gettop(L) - 1;
    std::string name;
    bool isRGBA = true;
    int format = 0;
    int callbackSlot = 0;
    bool ok = argc >= 1 && argc <= 4 && lua_to_std_string(L, 2, &name);
    if (ok && argc >= 2) {
        bool withFormat = lua_type(L, 3) == LUA_TNUMBER && lua_to_int32(L, 3, &format);
        int flag = withFormat ? 4 : 3;
        if (withFormat && argc == 2) {
            // (name, format)
        } else if (flag <= argc + 1 && lua_to_boolean(L, flag, &isRGBA)) {
            callbackSlot = flag + 1 <= argc + 1 ? flag + 1 : 0;
            if (callbackSlot && flag + 1 != argc + 1) ok = false;
        } else {
            ok = false;
        }
        if (ok && !withFormat && argc == 4) ok = false;
    }
    if (!ok) return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.RenderTexture", "saveToFile", argc, 1);
    if (!rt) return luaInvalidSelfError(L, "lua_talp_RenderTexture_saveToFile");
    lua_pushboolean(L, rt->saveToFile(name, isRGBA, callbackSlot ? scriptCallback(L, callbackSlot) : nullptr));
    return 1;
}

int lua_talp_RenderTexture_endToLua(lua_State* L)
{
    RenderTexture* rt = selfTexture(L);
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.RenderTexture", "endToLua", argc, 0);
    if (!rt) return luaInvalidSelfError(L, "lua_talp_RenderTexture_endToLua");
    rt->end();
    return luaReturnSelf(L, rt, "tp.RenderTexture");
}

int lua_talp_RenderTexture_newImage(lua_State* L)
{
    RenderTexture* rt = selfTexture(L);
    int argc = lua_gettop(L) - 1;
    bool flip = true;
    if (argc > 1 || (argc == 1 && !lua_to_boolean(L, 2, &flip))) {
        if (argc == 1) return luaInvalidArgumentsError(L, "lua_talp_RenderTexture_newImage");
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.RenderTexture", "newImage", argc, 0);
    }
    if (!rt) return luaInvalidSelfError(L, "lua_talp_RenderTexture_newImage");
    Image* image = rt->newImage(flip);
    if (image) image->autorelease();
    pushRefObject(L, "tp.Image", image);
    return 1;
}
