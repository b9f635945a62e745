// tp.ParticleSystemQuad's create: a string is always a description file (a refused file
// gives nil without trying the table form), any table a description read into a map.
#include "talp/effects/ParticleSystemQuad.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"

using namespace talp;

int lua_talp_ParticleSystemQuad_create(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc == 0) {
        pushRefObject(L, "tp.ParticleSystemQuad", ParticleSystemQuad::create());
        return 1;
    }
    if (argc == 1) {
        if (lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER) {
            std::string file;
            lua_to_std_string(L, 2, &file);
            pushRefObject(L, "tp.ParticleSystemQuad", ParticleSystemQuad::create(file));
            return 1;
        }
        ValueMap description;
        if (lua_to_value_map(L, 2, &description)) {
            pushRefObject(L, "tp.ParticleSystemQuad", ParticleSystemQuad::create(description));
            return 1;
        }
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::StaticOverload, "tp.ParticleSystemQuad", "create", argc, 1);
}
