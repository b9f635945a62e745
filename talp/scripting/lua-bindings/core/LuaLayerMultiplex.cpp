// tp.LayerMultiplex's create over any number of layers.
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/scene/LayerMultiplex.h"

using namespace talp;

// Gathers the layers given from Lua slot 2 upward into one vector and builds the multiplex from
// it; a nil is passed over silently, another non-userdata value is logged and left out.
int sbind_talp_LayerMultiplex_create(lua_State* L, const char* fn)
{
    int argc = lua_gettop(L) - 1;
    if (argc < 1) return luaManualCountError(L, "tp.LayerMultiplex", "create", argc, 1);
    Vector<Layer*> layers;
    for (int lo = 2; lo <= lua_gettop(L); ++lo) {
        if (lua_type(L, lo) != LUA_TUSERDATA) {
            if (!lua_isnil(L, lo)) luaLogWrongArgument(L, fn, lo - 1, lo, "tp.Layer");
            continue;
        }
        Layer* layer = nullptr;
        // Unlike a plain value of the wrong kind, a userdata that does not read as a layer ends
        // the whole call with a Lua error.
        if (!readRefObject(L, lo, "tp.Layer", &layer) || !layer)
            return luaL_error(L, "error in sbind_talp_LayerMultiplex_create");
        layers.pushBack(layer);
    }
    pushRefObject(L, "tp.LayerMultiplex", LayerMultiplex::createWithArray(layers));
    return 1;
}
