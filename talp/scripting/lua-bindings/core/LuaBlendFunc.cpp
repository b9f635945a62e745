// The two-number setBlendFunc (source and destination factor) of the eight node classes
// that keep a blend function: one body, entered under each class's name so that its self
// check and its table entry name that class.

#include "talp/effects/ParticleBatchNode.h"
#include "talp/effects/ParticleSystem.h"
#include "talp/scene/AtlasNode.h"
#include "talp/scene/DrawNode.h"
#include "talp/scene/LayerColor.h"
#include "talp/scene/MotionStreak.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteBatchNode.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"

#include <string>

using namespace talp;

namespace {

// Sets a node's blend function from two Lua integers. An entry function per class supplies both
// the C++ type for the self lookup and the script name that goes with it, so the two have to
// agree. Self is looked up first, then the argument count is checked, then both factors are
// converted. The node is written only when all of that succeeds, and Lua gets no results back.
template <class T> int setBlendFunc(lua_State* L, const char* type)
{
    auto* node = luaSelf<T>(L, type);
    // Index 1 holds the node, so node:setBlendFunc(1, 771) gives a top of 3 and an argc of 2, with
    // the factors at indices 2 and 3.
    int argc = lua_gettop(L) - 1;
    if (argc != 2) return luaL_error(L, "'setBlendFunc' has wrong number of arguments: %d, was expecting %d", argc, 2);
    int src = 0, dst = 0;
    // Built after the count check because luaL_error does not return, and its jump could skip the
    // string's destructor.
    const std::string function = std::string(type) + ":setBlendFunc";
    if (!luaToldArgument(L, lua_to_int32(L, 2, &src), function.c_str(), 1, 2, "number") ||
        !luaToldArgument(L, lua_to_int32(L, 3, &dst), function.c_str(), 2, 3, "number") || !node)
        return 0;
    node->setBlendFunc(BlendFunc{GLenum(src), GLenum(dst)});
    return 0;
}

} // namespace

int sbind_talp_DrawNode_setBlendFunc(lua_State* L)
{
    return setBlendFunc<DrawNode>(L, "tp.DrawNode");
}
int sbind_talp_Sprite_setBlendFunc(lua_State* L)
{
    return setBlendFunc<Sprite>(L, "tp.Sprite");
}
int sbind_talp_LayerColor_setBlendFunc(lua_State* L)
{
    return setBlendFunc<LayerColor>(L, "tp.LayerColor");
}
int sbind_talp_ParticleSystem_setBlendFunc(lua_State* L)
{
    return setBlendFunc<ParticleSystem>(L, "tp.ParticleSystem");
}
int sbind_talp_SpriteBatchNode_setBlendFunc(lua_State* L)
{
    return setBlendFunc<SpriteBatchNode>(L, "tp.SpriteBatchNode");
}
int sbind_talp_MotionStreak_setBlendFunc(lua_State* L)
{
    return setBlendFunc<MotionStreak>(L, "tp.MotionStreak");
}
int sbind_talp_AtlasNode_setBlendFunc(lua_State* L)
{
    return setBlendFunc<AtlasNode>(L, "tp.AtlasNode");
}
int sbind_talp_ParticleBatchNode_setBlendFunc(lua_State* L)
{
    return setBlendFunc<ParticleBatchNode>(L, "tp.ParticleBatchNode");
}
