// tp.Label's TrueType factories: the settings as a table, or the text, font and size form.
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/scripting/lua-bindings/core/LuaTTFConfig.h"
#include "talp/text/Label.h"
#include "talp/text/TTFConfig.h"

using namespace talp;

namespace {

// (configuration table, text[, horizontal alignment[, maximum line width]]); quiet when the
// text form has already told what was wrong.
int configForm(lua_State* L, bool quiet)
{
    int argc = lua_gettop(L) - 1;
    if (argc < 2 || argc > 4)
        return luaWrongArgCountError(L, LuaArgCountStyle::StaticSingle, "tp.Label", "createWithTTF", argc, 2);
    TTFConfig config;
    std::string text;
    if (!lua_to_ttf_config(L, 2, &config)) {
        if (!quiet) luaLogWrongArgument(L, "tp.Label:createWithTTF", 1, 2, "table (TTF settings)");
        return 0;
    }
    if (!lua_to_std_string(L, 3, &text)) {
        if (!quiet) luaLogWrongArgument(L, "tp.Label:createWithTTF", 2, 3, "string");
        return 0;
    }
    // A value given that is no number reads as 0, as it always did.
    int alignment = argc >= 3 ? 0 : 1;
    luaIntegerArgument(L, 4, 3, "tp.Label:createWithTTF", &alignment);
    int maxLineWidth = 0;
    luaIntegerArgument(L, 5, 4, "tp.Label:createWithTTF", &maxLineWidth);
    pushRefObject(L, "tp.Label", Label::createWithTTF(config, text, TextHAlignment(alignment), maxLineWidth));
    return 1;
}

} // namespace

int lua_talp_Label_createWithTTFConfig(lua_State* L)
{
    return configForm(L, false);
}

// (text, font file, size[, dimensions[, horizontal[, vertical alignment]]]), else the
// configuration form.
int lua_talp_Label_createWithTTF(lua_State* L, const char* fn)
{
    SbindCheckError err;
    int top = lua_gettop(L);
    bool textForm = sbind_isusertable(L, 1, "tp.Label", 0, &err) && top >= 4 && top <= 7 &&
                    sbind_isstring(L, 2, 0, &err) && sbind_isstring(L, 3, 0, &err) && sbind_isnumber(L, 4, 0, &err) &&
                    sbind_istable(L, 5, 1, &err) && sbind_isnumber(L, 6, 1, &err) && sbind_isnumber(L, 7, 1, &err);
    if (!textForm) {
        // A text first means the text form: its first argument of the wrong kind is told.
        if (top >= 4 && top <= 7 && sbind_isstring(L, 2, 0, &err) && lua_type(L, 2) == LUA_TSTRING) {
            const char* expected[] = {"string", "string", "number", "table {width, height}", "number", "number"};
            for (int slot = 3; slot <= top; ++slot) {
                const int t = lua_type(L, slot);
                const bool fits = slot == 3   ? lua_isstring(L, slot) != 0
                                  : slot == 5 ? t == LUA_TTABLE || t == LUA_TNIL
                                              : lua_isnumber(L, slot) || (slot > 5 && t == LUA_TNIL);
                if (!fits) {
                    luaLogWrongArgument(L, fn, slot - 1, slot, expected[slot - 2]);
                    return configForm(L, true);
                }
            }
        }
        return configForm(L, false);
    }
    std::string text = sbind_tostring(L, 2, "");
    std::string font = sbind_tostring(L, 3, "");
    float size = float(sbind_tonumber(L, 4, 0));
    Size dimensions(0, 0);
    if (lua_istable(L, 5)) lua_to_size(L, 5, &dimensions);
    int hAlignment = 0, vAlignment = 0;
    luaIntegerArgument(L, 6, 5, fn, &hAlignment);
    luaIntegerArgument(L, 7, 6, fn, &vAlignment);
    pushRefObject(
        L, "tp.Label",
        Label::createWithTTF(text, font, size, dimensions, TextHAlignment(hAlignment), TextVAlignment(vAlignment)));
    return 1;
}
