/*
 * Converts a label's font settings between a Lua table and a TTFConfig, using the same six keys in
 * both directions. Reading replaces a missing key or one of the wrong type with a default, so only
 * a bad table or a null pointer makes it fail. Writing leaves one new table on the stack.
 */
#include "talp/scripting/lua-bindings/core/LuaTTFConfig.h"

#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/text/TTFConfig.h"

using namespace talp;

bool lua_to_ttf_config(lua_State* L, int lo, TTFConfig* out, const char*)
{
    SbindCheckError err;
    if (!out || !L || !sbind_check_table(L, lo, 0, &err)) return false;
    // The reads below push values, which would shift a relative index: with 5 slots in use, -1
    // becomes 5. Pseudo-indices such as the registry are left as they are.
    if (lo < 0 && lo > LUA_REGISTRYINDEX) lo = lua_gettop(L) + lo + 1;
    // Leaves the value on the stack and returns its absolute slot. The values pile up until the
    // lua_settop at the end removes them together.
    auto field = [&](const char* key) {
        lua_getfield(L, lo, key);
        return lua_gettop(L);
    };
    int top = lua_gettop(L);
    int at = field("fontFilePath");
    // lua_type is compared exactly, so a number is not taken as a path, nor the string "12" as a
    // size.
    out->fontFilePath = lua_type(L, at) == LUA_TSTRING ? lua_tostring(L, at) : "";
    at = field("fontSize");
    out->fontSize = lua_type(L, at) == LUA_TNUMBER ? int(lua_tointeger(L, at)) : 0;
    at = field("glyphs");
    out->glyphs = GlyphSet(lua_type(L, at) == LUA_TNUMBER ? int(lua_tointeger(L, at)) : 1);
    at = field("customGlyphs");
    const char* glyphs = lua_type(L, at) == LUA_TSTRING ? lua_tostring(L, at) : nullptr;
    out->customGlyphs = glyphs && glyphs[0] ? glyphs : nullptr;
    at = field("distanceFieldEnabled");
    out->distanceFieldEnabled = lua_type(L, at) == LUA_TBOOLEAN && lua_toboolean(L, at);
    at = field("outlineSize");
    out->outlineSize = lua_type(L, at) == LUA_TNUMBER ? int(lua_tointeger(L, at)) : 0;
    lua_settop(L, top);
    return true;
}

void ttf_config_to_lua(lua_State* L, const TTFConfig& config)
{
    if (!L) return;
    lua_newtable(L);
    lua_pushlstring(L, config.fontFilePath.data(), config.fontFilePath.size());
    lua_setfield(L, -2, "fontFilePath");
    lua_pushnumber(L, config.fontSize);
    lua_setfield(L, -2, "fontSize");
    lua_pushnumber(L, int(config.glyphs));
    lua_setfield(L, -2, "glyphs");
    // A null glyph set is written as an empty string, which lua_to_ttf_config reads back as null.
    lua_pushstring(L, config.customGlyphs ? config.customGlyphs : "");
    lua_setfield(L, -2, "customGlyphs");
    lua_pushboolean(L, config.distanceFieldEnabled);
    lua_setfield(L, -2, "distanceFieldEnabled");
    lua_pushnumber(L, config.outlineSize);
    lua_setfield(L, -2, "outlineSize");
}
