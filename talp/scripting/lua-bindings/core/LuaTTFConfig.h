// The script form of a label's TrueType settings: a table of fontFilePath, fontSize,
// glyphs, customGlyphs, distanceFieldEnabled and outlineSize.
#pragma once

#include <lua.hpp>

namespace talp {
struct TTFConfig;
}

// customGlyphs points into the script's string, which the table keeps alive for the call;
// an empty text is no custom glyph set.
bool lua_to_ttf_config(lua_State* L, int lo, talp::TTFConfig* out, const char* funcName = "");
void ttf_config_to_lua(lua_State* L, const talp::TTFConfig& config);
