// tp.TMXLayer's tile access: a cell's id and flags, and all cells from one table.
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/effects/TMXLayer.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/NumberCast.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace talp;

// Returns two numbers, the tile id and its flags. The second argument only switches the flags on:
// it must be a number, but its value is not used. Without it the layer is not asked for flags and
// the second result is 0.
int sbind_talp_TMXLayer_getTileGIDAt(lua_State* L, const char* fn)
{
    auto* layer = luaSelf<TMXLayer>(L, "tp.TMXLayer");
    int argc = lua_gettop(L) - 1;
    if (argc != 1 && argc != 2)
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.TMXLayer", "getTileGIDAt", argc, 1);
    Vec2 pos;
    if (!lua_istable(L, 2) || !lua_to_vec2(L, 2, &pos)) {
        luaLogWrongArgument(L, fn, 1, 2, "table {x, y}");
        return 0;
    }
    if (!layer) return 0;
    if (argc == 2 && !lua_isnumber(L, 3)) {
        luaLogWrongArgument(L, fn, 2, 3, "number");
        return 0;
    }
    uint32_t flags = 0;
    // The layer refuses cells outside itself (gid 0).
    uint32_t gid = layer->getTileGIDAt(pos, argc == 2 ? &flags : nullptr);
    lua_pushnumber(L, gid);
    // The flags go out as a signed number while the id stays unsigned: flags of 0x80000000 reach
    // the script as -2147483648.
    lua_pushnumber(L, int32_t(flags));
    return 2;
}

// Replaces all cells of the layer from a flat list, where entry 1 is the first cell. For a 4 x 3
// layer, 10 values leave cells 11 and 12 empty, and 15 values lose the last three.
int sbind_talp_TMXLayer_setTiles(lua_State* L, const char* fn)
{
    auto* layer = luaSelf<TMXLayer>(L, "tp.TMXLayer");
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.TMXLayer", "setTiles", argc, 1);
    size_t n = lua_istable(L, 2) ? lua_objlen(L, 2) : 0;
    if (n == 0) {
        if (!lua_istable(L, 2)) luaLogWrongArgument(L, fn, 1, 2, "table of tile numbers");
        return luaL_error(L, "Table's len equal 0");
    }
    if (!layer) return luaInvalidSelfError(L, "sbind_talp_TMXLayer_setTiles");
    // The layer reads width x height cells: the array always has that many, a shorter
    // table's missing cells empty and a longer table's extra ones dropped.
    const Size& size = layer->getLayerSize();
    size_t cells = size_t(size.width) * size_t(size.height);
    if (n != cells) talp::logError("TMXLayer:setTiles: %zu values for a layer of %zu cells", n, cells);
    // At least one element is requested, because calloc may return null for zero bytes, and that
    // would be taken for a lack of memory.
    size_t total = std::max(cells, size_t(1));
    // The zeroed memory is what makes unwritten cells empty. It must come from the malloc family,
    // since the layer's array is released with std::free below.
    auto* tiles = static_cast<uint32_t*>(std::calloc(total, sizeof(uint32_t)));
    if (!tiles) return luaL_error(L, "TMXLayer:setTiles: no memory for %zu tiles", total);
    size_t refused = 0;
    for (size_t i = 0; i < std::min(n, total); ++i) {
        lua_rawgeti(L, 2, int(i + 1));
        // Only numbers that do not fit a tile id are counted as refused; a value that is no number
        // leaves its cell at 0 without being counted.
        if (lua_isnumber(L, -1) && !talp::toIntegerChecked(lua_tonumber(L, -1), tiles[i])) ++refused;
        lua_pop(L, 1);
    }
    if (refused)
        talp::logError(
            "tp.TMXLayer:setTiles: %zu values are not tile numbers from 0 to 4294967295; those cells stay empty",
            refused);
    // The old array goes first, then the layer takes the new one. From there on the array belongs
    // to the layer and must not be freed here.
    std::free(layer->getTiles());
    layer->setTiles(tiles);
    return luaReturnSelf(L, layer, "tp.TMXLayer");
}
