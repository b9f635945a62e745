// The filter bindings that the tables cannot state: the grey filter's colour-table form
// and the forms that do nothing. Quiet like the rest: no error texts, no values on a
// call that no form accepts.
#include "talp/extra/filters/GrayFilter.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"

using namespace talp;
using namespace talp::extension;

namespace {

// The weights of a colour table (r, g, b, a), or of three or four numbers (alpha 0).
bool readGrayWeights(lua_State* L, int argc, Vec4* out)
{
    if (argc == 1) {
        Color4F c;
        if (!lua_to_color4f(L, 2, &c, "")) return false;
        *out = Vec4(c.r, c.g, c.b, c.a);
        return true;
    }
    if (argc != 3 && argc != 4) return false;
    double w[4] = {0, 0, 0, 0};
    for (int i = 0; i < argc; ++i)
        if (!lua_to_number(L, i + 2, &w[i], "")) return false;
    *out = Vec4(float(w[0]), float(w[1]), float(w[2]), float(w[3]));
    return true;
}

} // namespace

// Mask names from scripts and parameters that play no part are not taken.
int lua_talp_filter_nothing(lua_State*)
{
    return 0;
}

int lua_talp_GrayFilter_setParameter(lua_State* L, const char* fn)
{
    auto* cobj = luaSelf<GrayFilter>(L, "tp.GrayFilter");
    if (!cobj) return 0;
    Vec4 weights;
    if (readGrayWeights(L, lua_gettop(L) - 1, &weights))
        cobj->setParameter(weights);
    else
        luaLogWrongArgument(L, fn, 1, 2, "table {r, g, b, a} or three or four numbers");
    return 0;
}

int lua_talp_GrayFilter_create(lua_State* L, const char* fn)
{
    int argc = lua_gettop(L) - 1;
    GrayFilter* filter = nullptr;
    Vec4 weights;
    if (argc == 0)
        filter = GrayFilter::create();
    else if (readGrayWeights(L, argc, &weights))
        filter = GrayFilter::create(weights);
    else
        luaLogWrongArgument(L, fn, 1, 2, "table {r, g, b, a} or three or four numbers");
    if (!filter) return 0;
    luaPushObject(L, "tp.GrayFilter", filter);
    return 1;
}
