// Menu items' tap handlers and the create functions of the items in the forms scripts use
// (optional images, a toggle over any number of items).
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/scene/MenuItem.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "talp/text/MenuItemLabel.h"

using namespace talp;
using HT = ScriptHandlerMgr::HandlerType;

namespace {

// A string as it is, a number as its text, anything else as the empty text.
// The arguments below are read as they always were; one of another kind is told in the log.
std::string textAt(lua_State* L, int lo)
{
    if (!lua_isstring(L, lo) && !lua_isnil(L, lo)) luaLogWrongArgumentHere(L, lo - 1, lo, "string");
    return lua_isstring(L, lo) ? std::string(lua_tostring(L, lo)) : std::string();
}

// A node at the slot, else null: the items keep only what they can draw.
Node* nodeAt(lua_State* L, int lo)
{
    Node* node = nullptr;
    if (readRefObject(L, lo, "tp.Node", &node)) return node;
    if (!lua_isnil(L, lo)) luaLogWrongArgumentHere(L, lo - 1, lo, "tp.Node");
    return nullptr;
}

MenuItem* itemAt(lua_State* L, int lo)
{
    MenuItem* item = nullptr;
    if (readRefObject(L, lo, "tp.MenuItem", &item)) return item;
    if (!lua_isnil(L, lo)) luaLogWrongArgumentHere(L, lo - 1, lo, "tp.MenuItem");
    return nullptr;
}

int pushItem(lua_State* L, const char* type, Ref* object)
{
    pushRefObject(L, type, object);
    return 1;
}

} // namespace

int sbind_talp_MenuItem_registerScriptTapHandler(lua_State* L)
{
    auto* item = luaSelf<MenuItem>(L, "tp.MenuItem");
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaManualCountError(L, "tp.MenuItem", "registerScriptTapHandler", argc, 1);
    int handler = sbindfix_store_function(L, 2);
    if (item)
        ScriptHandlerMgr::getInstance()->registerScriptHandler(item, handler, HT::MENU_CLICKED);
    else if (handler)
        sbindfix_remove_function(L, handler);
    return 0;
}

int sbind_talp_MenuItem_unregisterScriptTapHandler(lua_State* L)
{
    auto* item = luaSelf<MenuItem>(L, "tp.MenuItem");
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaManualCountError(L, "tp.MenuItem", "unregisterScriptTapHandler", argc, 0);
    if (item) ScriptHandlerMgr::getInstance()->unregisterScriptHandler(item, HT::MENU_CLICKED);
    return 0;
}

int sbind_talp_MenuItemImage_create(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    switch (argc) {
    case 0:
        return pushItem(L, "tp.MenuItemImage", MenuItemImage::create());
    case 2:
        return pushItem(L, "tp.MenuItemImage", MenuItemImage::create(textAt(L, 2), textAt(L, 3)));
    case 3:
        return pushItem(L, "tp.MenuItemImage", MenuItemImage::create(textAt(L, 2), textAt(L, 3), textAt(L, 4)));
    default:
        return luaManualCountError(L, "tp.MenuItemImage", "create", argc, 0);
    }
}

int sbind_talp_MenuItemLabel_create(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaManualCountError(L, "tp.MenuItemLabel", "create", argc, 1);
    return pushItem(L, "tp.MenuItemLabel", MenuItemLabel::create(nodeAt(L, 2)));
}

int sbind_talp_MenuItemFont_create(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaManualCountError(L, "tp.MenuItemFont", "create", argc, 1);
    return pushItem(L, "tp.MenuItemFont", MenuItemFont::create(textAt(L, 2)));
}

int sbind_talp_MenuItemSprite_create(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 2 && argc != 3) return luaManualCountError(L, "tp.MenuItemSprite", "create", argc, 3);
    Node* disabled = argc == 3 ? nodeAt(L, 4) : nullptr;
    return pushItem(L, "tp.MenuItemSprite", MenuItemSprite::create(nodeAt(L, 2), nodeAt(L, 3), disabled));
}

int sbind_talp_MenuItemToggle_create(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc < 1) return luaManualCountError(L, "tp.MenuItemToggle", "create", argc, 1);
    MenuItemToggle* toggle = MenuItemToggle::create();
    if (!toggle) return 0;
    for (int lo = 2; lo <= lua_gettop(L); ++lo)
        if (MenuItem* item = itemAt(L, lo)) toggle->addSubItem(item);
    toggle->setSelectedIndex(0);
    return pushItem(L, "tp.MenuItemToggle", toggle);
}
