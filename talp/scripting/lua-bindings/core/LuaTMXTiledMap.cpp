// tp.TMXTiledMap's tile properties as a script value.
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/effects/TMXTiledMap.h"

using namespace talp;

// The map is checked before the argument, so a bad id is reported only for a live map.
int lua_talp_TMXTiledMap_getPropertiesForGID(lua_State* L, const char* fn)
{
    auto* map = luaSelf<TMXTiledMap>(L, "tp.TMXTiledMap");
    int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.TMXTiledMap", "getPropertiesForGID", argc, 1);
    if (!map) return luaInvalidSelfError(L, "lua_talp_TMXTiledMap_getPropertiesForGID");
    int gid = 0;
    // An id that does not convert is reported and the script gets no value; the map is not asked.
    if (!luaToldArgument(L, lua_to_int32(L, 2, &gid), fn, 1, 2, "number")) return 0;
    value_to_lua(L, map->getPropertiesForGID(gid));
    return 1;
}
