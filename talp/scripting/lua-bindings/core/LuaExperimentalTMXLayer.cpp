// The tpexp module of the second tile map implementation: the hand-written "new" and setLayerSize of tpexp.TMXLayer,
// and getTileGIDAt with flags.
#include "talp/effects/FastTMXLayer.h"
#include "talp/scripting/lua-bindings/core/LuaModuleRegistrations.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"

#include <cmath>
#include <cstdint>

using namespace talp;
using talp::experimental::FastTMXLayer;

namespace {

// The engine keeps the layer's constructor to its factories; "new" makes the same
// empty layer.
class ScriptMadeLayer : public FastTMXLayer
{
public:
    ScriptMadeLayer() = default;
};

} // namespace

int lua_talp_experimental_TMXLayer_constructor(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tpexp.TMXLayer", "TMXLayer", argc, 0);
    FastTMXLayer* layer = new ScriptMadeLayer();
    layer->autorelease();
    sbindfix_push_ref_object(L, int(layer->id), &layer->scriptId, layer, "tpexp.TMXLayer");
    return 1;
}

// The tile array keeps the cell count of the size it was read with; a size that would
// address more cells than the layer has now is refused, since every tile operation
// indexes the array through the size.
int lua_talp_experimental_TMXLayer_setLayerSize(lua_State* L)
{
    auto* cobj = luaSelf<FastTMXLayer>(L, "tpexp.TMXLayer");
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tpexp.TMXLayer", "setLayerSize", argc, 1);
    Size size;
    if (!lua_to_size(L, 2, &size)) return luaInvalidArgumentsError(L, "lua_talp_experimental_TMXLayer_setLayerSize");
    if (!cobj) return luaInvalidSelfError(L, "lua_talp_experimental_TMXLayer_setLayerSize");
    if (cobj->getTiles()) {
        const Size& now = cobj->getLayerSize();
        double cells = std::floor(double(size.width)) * std::floor(double(size.height));
        if (size.width < 0 || size.height < 0 || cells > double(now.width) * double(now.height))
            return luaL_error(L,
                              "tpexp.TMXLayer:setLayerSize: %gx%g needs more cells than the layer's %gx%g tiles hold",
                              double(size.width), double(size.height), double(now.width), double(now.height));
    }
    cobj->setLayerSize(size);
    lua_settop(L, 1);
    return 1;
}

int lua_talp_experimental_TMXLayer_getTileGIDAt(lua_State* L, const char* fn)
{
    auto* cobj = luaSelf<FastTMXLayer>(L, "tpexp.TMXLayer");
    int argc = lua_gettop(L) - 1;
    if (argc != 1 && argc != 2)
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tpexp.TMXLayer", "getTileGIDAt", argc, 1);
    Vec2 pos;
    if (!lua_to_vec2(L, 2, &pos)) {
        luaLogWrongArgument(L, fn, 1, 2, "table {x, y}");
        return 0;
    }
    int given = 0;
    if (argc == 2 && !lua_to_int32(L, 3, &given)) {
        luaLogWrongArgument(L, fn, 2, 3, "number");
        return 0;
    }
    if (!cobj) return luaInvalidSelfError(L, "lua_talp_experimental_TMXLayer_getTileGIDAt");
    // Coordinates outside the layer read as an empty tile.
    uint32_t flags = 0;
    uint32_t gid = argc == 2 ? cobj->getTileGIDAt(pos, &flags) : cobj->getTileGIDAt(pos);
    lua_pushnumber(L, lua_Number(gid));
    lua_pushnumber(L, lua_Number(int32_t(flags)));
    return 2;
}
