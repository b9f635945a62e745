// tp.SpriteBatchNode's descendants as a list.
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteBatchNode.h"

#include <vector>

using namespace talp;

// The sprites stay the batch node's: scripts get them without an extra reference of
// their own to give back.
int sbind_talp_SpriteBatchNode_getDescendants(lua_State* L)
{
    auto* batch = luaSelf<SpriteBatchNode>(L, "tp.SpriteBatchNode");
    int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.SpriteBatchNode", "getDescendants", argc, 0);
    lua_newtable(L);
    if (!batch) return 1;
    int index = 1;
    std::vector<Sprite*> sprites = batch->getDescendants();
    for (Sprite* sprite : sprites) {
        if (!sprite) continue;
        pushRefObject(L, "tp.Sprite", sprite);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}
