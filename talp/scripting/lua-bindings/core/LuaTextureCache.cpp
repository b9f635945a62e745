// tp.TextureCache's asynchronous load with a Lua completion.
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"

using namespace talp;

int lua_talp_TextureCache_addImageAsync(lua_State* L, const char* fn)
{
    auto* cache = luaSelf<TextureCache>(L, "tp.TextureCache");
    int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return luaL_error(L, "%s function of TextureCache has wrong number of arguments: %d, was expecting %d", fn,
                          argc, 2);
    if (!cache) return luaInvalidSelfError(L, "lua_talp_TextureCache_addImageAsync");
    // A path of another kind is told, and loads nothing: the handler gets nil.
    std::string path;
    if (lua_isstring(L, 2))
        path = lua_tostring(L, 2);
    else
        luaLogWrongArgument(L, fn, 1, 2, "string");
    int handler = sbindfix_store_function(L, 3);
    // The bridge owns the id: the cache calls it once, with the texture or null.
    cache->addImageAsync(path, [handler](Texture2D* texture) {
        callScriptHandler(handler, 1, texture,
                          [&](lua_State* state) { pushRefObject(state, "tp.Texture2D", texture); });
        if (handler)
            if (LuaEngine* engine = LuaEngine::getInstance()) engine->removeScriptHandler(handler);
    });
    return 0;
}
