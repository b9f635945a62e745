// Hand-written editor-loader bindings: the timeline of an exported file, and the shared
// loader's destruction, after which script values of it raise instead of reaching freed memory.
#include "talp/scripting/lua-bindings/studio/LuaStudioBindings.h"
#include "talp/scripting/lua-bindings/studio/LuaStudioSupport.h"

#include "talp/editor/readers/CSLoader.h"
#include "talp/editor/readers/timeline/ActionTimeline.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"

#include <string>

namespace {

const char* kLoaderType = "tp.CSLoader";

} // namespace

int lua_talp_csloader_CSLoader_destroyInstance(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaWrongArgCountError(L, LuaArgCountStyle::StaticSingle, kLoaderType, "destroyInstance", argc, 0);
    // The loader takes the timeline cache with it.
    luaStudioRetirePlainObject(L, talp::CSLoader::getInstance(), kLoaderType);
    luaStudioDestroyTimelineCache(L);
    talp::CSLoader::destroyInstance();
    lua_settop(L, 1);
    return 1;
}

int lua_talp_csloader_CSLoader_createTimeline(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaWrongArgCountError(L, LuaArgCountStyle::StaticSingle, kLoaderType, "createTimeline", argc, 1);
    std::string fileName;
    if (!luaToldArgument(L, lua_to_std_string(L, 2, &fileName), "tp.CSLoader:createTimeline", 1, 2, "string")) return 0;
    luaPushObject(L, "tps.ActionTimeline", talp::CSLoader::createTimeline(fileName));
    return 1;
}

int register_all_talp_csloader_manual(lua_State* L)
{
    static const luaL_Reg loader[] = {{"createTimeline", lua_talp_csloader_CSLoader_createTimeline},
                                      {nullptr, nullptr}};
    luaStudioInstallMethods(L, kLoaderType, loader);
    return 0;
}
