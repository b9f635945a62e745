#include "talp/scripting/lua_extensions/LuaExtensions.h"

#include "talp/scripting/lua_extensions/LuaUnqlite.h"
#include "talp/scripting/lua_extensions/lpack/lpack.h"
#include "talp/scripting/lua_extensions/lsqlite3/lsqlite3.h"
#include "talp/scripting/lua_extensions/pb/pb.h"
#include "talp/scripting/lua_extensions/sproto/sproto.h"

extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_zlib(lua_State* L);
int luaopen_lfs(lua_State* L);
int luaopen_lpeg(lua_State* L);
}

namespace talp {

const PreloadedModule* preloadedModuleList()
{
    static const PreloadedModule list[] = {
        {"cjson", luaopen_cjson}, {"zlib", luaopen_zlib},         {"pack", luaopen_pack},
        {"lfs", luaopen_lfs},     {"lsqlite3", luaopen_lsqlite3}, {"unqlite", luaopen_unqlite},
        {"pb", luaopen_pb},       {"lpeg", luaopen_lpeg},         {"sproto.core", luaopen_sproto_core},
        {nullptr, nullptr},
    };
    return list;
}

} // namespace talp

int registerPreloadedModules(lua_State* L)
{
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    lua_getfield(L, -1, "preload");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        return 0;
    }
    for (const talp::PreloadedModule* m = talp::preloadedModuleList(); m->open; ++m) {
        lua_pushcfunction(L, m->open);
        lua_setfield(L, -2, m->name);
    }
    lua_pop(L, 2);
    return 0;
}
