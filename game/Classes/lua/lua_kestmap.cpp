/*
 * Gives Lua scripts the map reader and the fields of its tiles. create and constructor allocate a
 * map, release deletes it, and macros generate a getter and setter pair for nearly every tile
 * field, which a table then feeds to registration. A setter writes straight into the tile object;
 * for one from kestmap::gettile that is the cached record, so the change lasts as long as the map,
 * while the blocked grid and the file keep their values.
 */
#include "game/Classes/kestmap.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <cmath>
#include <cstring>
#include <string>
#include <typeinfo>

namespace {

// Numbers truncated toward zero, saturating; anything else reads as 0.
long long truncated(lua_State* L, int lo)
{
    double v = sbind_to_number(L, lo, 0);
    // NaN would pass both range tests below and reach a cast that is undefined for it.
    if (!(v == v)) return 0;
    // The limit lies a little under 2^63, about 9.223e18, so the cast further down is always in
    // range.
    if (v >= 9.2e18) return 9200000000000000000LL;
    if (v <= -9.2e18) return -9200000000000000000LL;
    return (long long)std::trunc(v);
}

// Self must be a live map; a value of another type would otherwise be read as one.
kestmap* mapSelf(lua_State* L, const char* binding)
{
    if (!sbind_is_kind_of(L, 1, "kestmap")) {
        luaInvalidSelfError(L, binding);
        return nullptr;
    }
    return static_cast<kestmap*>(sbind_to_object(L, 1, nullptr));
}

// kestmap has no virtual functions, so typeid gives the static type; the lookup only finds the
// script name registered for it, with "kestmap" as the fallback.
void pushMap(lua_State* L, kestmap* map)
{
    auto it = g_scriptTypeByNativeType.find(typeid(*map).name());
    sbind_push_object(L, map, it != g_scriptTypeByNativeType.end() ? it->second.c_str() : "kestmap");
}

// kestmaptile fields.

kestmaptile* tileSelf(lua_State* L)
{
    if (!sbind_is_kind_of(L, 1, "kestmaptile")) {
        luaInvalidSelfError(L, "kestmaptile");
        return nullptr;
    }
    auto* tile = static_cast<kestmaptile*>(sbind_to_object(L, 1, nullptr));
    // A userdata of the right type can still hold a null object, hence this second check.
    if (!tile) luaInvalidSelfError(L, "kestmaptile");
    return tile;
}

// The strict setters: a kestmaptile self and a number, else the standard argument error.
kestmaptile* strictSelf(lua_State* L)
{
    // luaL_typerror does not return, so a wrong self is reported before a wrong value. The number
    // check also lets numeric strings such as "12" through.
    if (!lua_isuserdata(L, 1) || !sbind_is_kind_of(L, 1, "kestmaptile")) luaL_typerror(L, 1, "kestmaptile");
    luaL_checknumber(L, 2);
    return tileSelf(L);
}

// The value is truncated, then cast to the field's own width, so it wraps: 300 stored in light
// becomes 44, and -1 in offsetx becomes 65535. Nothing is decoded again: setting bgidx to 0x8005
// keeps the top bit and leaves canWalk as it was.
#define TILE_NUMBER(field, strict)                                                                                     \
    int get_##field(lua_State* L)                                                                                      \
    {                                                                                                                  \
        lua_pushnumber(L, double(tileSelf(L)->field));                                                                 \
        return 1;                                                                                                      \
    }                                                                                                                  \
    int set_##field(lua_State* L)                                                                                      \
    {                                                                                                                  \
        kestmaptile* t = strict ? strictSelf(L) : tileSelf(L);                                                         \
        t->field = decltype(t->field)(truncated(L, 2));                                                                \
        return 0;                                                                                                      \
    }

// The setter goes by Lua truth, so assigning 0 stores true and assigning nil stores false.
#define TILE_BOOL(field)                                                                                               \
    int get_##field(lua_State* L)                                                                                      \
    {                                                                                                                  \
        lua_pushboolean(L, tileSelf(L)->field);                                                                        \
        return 1;                                                                                                      \
    }                                                                                                                  \
    int set_##field(lua_State* L)                                                                                      \
    {                                                                                                                  \
        tileSelf(L)->field = lua_toboolean(L, 2) != 0;                                                                 \
        return 0;                                                                                                      \
    }

// The second argument picks the setter's manners: with false, assigning nil stores 0; with true,
// it raises an argument error.
TILE_NUMBER(bgidx, false)
TILE_NUMBER(mididx, false)
TILE_NUMBER(objidx, false)
TILE_NUMBER(doorIndex, false)
TILE_NUMBER(doorOffset, false)
TILE_NUMBER(aniFrame, false)
TILE_NUMBER(aniTick, true)
TILE_NUMBER(objFileIdx, true)
TILE_NUMBER(light, true)
TILE_NUMBER(tileLib, true)
TILE_NUMBER(smTileLib, true)
TILE_NUMBER(aniNo, true)
TILE_NUMBER(aniLib, true)
TILE_NUMBER(smTilesAniFrameAndSpeed, true)
TILE_NUMBER(smTilesAniCount, true)
TILE_NUMBER(aniCount, true)
TILE_NUMBER(aniFrameAndSpeed, true)
TILE_NUMBER(reverse, true)
TILE_NUMBER(offsetx, true)
TILE_NUMBER(offsety, true)
TILE_NUMBER(midAniOfs, true)
TILE_NUMBER(midAniCnt, true)
TILE_NUMBER(aniOfs, true)
TILE_NUMBER(aniCnt, true)
TILE_BOOL(blend)
TILE_BOOL(canWalk)
TILE_BOOL(canFly)
TILE_BOOL(doorOpen)
TILE_BOOL(r1)
TILE_BOOL(r2)
TILE_BOOL(r3)
TILE_BOOL(midAniBlend)
TILE_BOOL(aniBlend)

int get_r4(lua_State* L)
{
    lua_pushboolean(L, tileSelf(L)->r4);
    return 1;
}
// Unlike the TILE_BOOL setters this one wants a number, so assigning true raises an error.
// Truncation comes before the test, so 0.5 stores false.
int set_r4(lua_State* L)
{
    kestmaptile* t = strictSelf(L);
    t->r4 = truncated(L, 2) != 0;
    return 0;
}

int get_reversed(lua_State* L)
{
    kestmaptile* t = tileSelf(L);
    // decode copies all six bytes from the file, so there may be no terminator and the length has
    // to be bounded.
    lua_pushlstring(L, t->reversed, strnlen(t->reversed, sizeof(t->reversed)));
    return 1;
}
int set_reversed(lua_State* L)
{
    kestmaptile* t = tileSelf(L);
    size_t len = 0;
    // Raises on a bad value before the tile is touched.
    const char* s = luaL_checklstring(L, 2, &len);
    std::memset(t->reversed, 0, sizeof(t->reversed));
    // At most five bytes are copied, so the sixth stays zero: "abcdefg" is stored as "abcde". The
    // clearing above keeps a shorter text from showing the tail of the old one.
    std::memcpy(t->reversed, s, len < 5 ? len : 5);
    return 0;
}

// Ties a script-visible name to its accessors. A new field needs both a get_ and set_ pair and a
// FIELD row below; without the row it is never registered.
struct TileField
{
    const char* name;
    lua_CFunction get;
    lua_CFunction set;
};

#define FIELD(f)                                                                                                       \
    {                                                                                                                  \
#f, get_##f, set_##f                                                                                           \
    }
const TileField kTileFields[] = {
    FIELD(bgidx),
    FIELD(mididx),
    FIELD(objidx),
    FIELD(doorIndex),
    FIELD(doorOffset),
    FIELD(aniFrame),
    FIELD(aniTick),
    FIELD(objFileIdx),
    FIELD(light),
    FIELD(tileLib),
    FIELD(smTileLib),
    FIELD(aniNo),
    FIELD(aniLib),
    FIELD(smTilesAniFrameAndSpeed),
    FIELD(smTilesAniCount),
    FIELD(aniCount),
    FIELD(aniFrameAndSpeed),
    FIELD(reverse),
    FIELD(offsetx),
    FIELD(offsety),
    FIELD(reversed),
    FIELD(blend),
    FIELD(canWalk),
    FIELD(canFly),
    FIELD(doorOpen),
    FIELD(r1),
    FIELD(r2),
    FIELD(r3),
    FIELD(r4),
    FIELD(midAniOfs),
    FIELD(midAniCnt),
    FIELD(midAniBlend),
    FIELD(aniOfs),
    FIELD(aniCnt),
    FIELD(aniBlend),
};
#undef FIELD

} // namespace

int lua_kest_kestmap_create(lua_State* L, const char* fn)
{
    // Index 1 holds the class the function is called on, so it is not counted, and the path is at
    // index 2.
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d", fn, argc, 1);
    std::string path;
    // lua_isstring accepts numbers too, so 12 is taken as the path "12".
    if (!lua_isstring(L, 2) || !lua_to_std_string(L, 2, &path)) {
        luaInvalidArgumentsError(L, "lua_kest_kestmap_create");
        return 0;
    }
    // A file that cannot be opened still yields an object; the script learns of it through
    // isValid. The matching delete is in lua_kest_kestmap_release.
    pushMap(L, new kestmap(path));
    return 1;
}

int lua_kest_kestmap_constructor(lua_State* L)
{
    std::string path;
    // Here the path is at index 1, and a missing or non-string argument is no error: the path just
    // stays empty. Numbers are not converted, unlike in create.
    if (lua_type(L, 1) == LUA_TSTRING) lua_to_std_string(L, 1, &path);
    pushMap(L, new kestmap(path));
    return 1;
}

int lua_kest_kestmap_release(lua_State* L)
{
    // Releasing nil, or calling with no argument, does nothing.
    if (lua_isnoneornil(L, 1)) return 0;
    kestmap* map = mapSelf(L, "lua_kest_kestmap_release");
    // This also frees each tile the map has cached, so a tile obtained from it must not be used
    // afterwards.
    delete map;
    return 0;
}

int lua_kest_kestmap_isValid(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    // A nil self answers false instead of raising an error, so a script can test a variable that
    // holds no map; extra arguments are still refused.
    if (lua_isnil(L, 1)) {
        if (argc != 0) return luaWrongArgCountError(L, LuaArgCountStyle::Method, "kestmap", "isValid", argc, 0);
        lua_pushboolean(L, 0);
        return 1;
    }
    kestmap* map = mapSelf(L, "lua_kest_kestmap_isValid");
    if (argc != 0) return luaWrongArgCountError(L, LuaArgCountStyle::Method, "kestmap", "isValid", argc, 0);
    lua_pushboolean(L, map && map->isValid());
    return 1;
}

// The map tile's fields, in a module table of its own name, with the map's table on top.
void lua_register_kest_kestmaptile_fields(lua_State* L)
{
    // The class is declared inside a module of the same name, so it sits at
    // kestmaptile.kestmaptile below the map's table. The two enters need the two leaves at the end
    // to bring that table back on top.
    sbind_open_module(L, "kestmaptile", 0);
    sbind_enter_module(L, "kestmaptile");
    // This type name must match the one that tileSelf and strictSelf test for, or the accessors
    // would reject their own tiles.
    sbind_declare_usertype(L, "kestmaptile");
    sbind_declare_class(L, "kestmaptile", "kestmaptile", "", nullptr);
    sbind_enter_module(L, "kestmaptile");
    for (const TileField& f : kTileFields)
        sbind_add_variable(L, f.name, f.get, f.set);
    sbind_leave_module(L);
    sbind_leave_module(L);
}
