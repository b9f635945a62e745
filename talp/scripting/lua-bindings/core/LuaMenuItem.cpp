// Menu items' tap handlers, the create functions of items and menus in the forms scripts
// use (variable item lists, optional images), the per-row and per-column layouts, and the
// scheduler's script timers.
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/scene/Menu.h"
#include "talp/scene/MenuItem.h"
#include "talp/scene/Scheduler.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"

using namespace talp;
using HT = ScriptHandlerMgr::HandlerType;

namespace {

// A string as it is, a number as its text, anything else as the empty text.
std::string textAt(lua_State* L, int lo)
{
    return lua_isstring(L, lo) ? std::string(lua_tostring(L, lo)) : std::string();
}

// A node at the slot, else null: the items keep only what they can draw.
Node* nodeAt(lua_State* L, int lo)
{
    Node* node = nullptr;
    return readRefObject(L, lo, "tp.Node", &node) ? node : nullptr;
}

MenuItem* itemAt(lua_State* L, int lo)
{
    MenuItem* item = nullptr;
    return readRefObject(L, lo, "tp.MenuItem", &item) ? item : nullptr;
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
    case 0: return pushItem(L, "tp.MenuItemImage", MenuItemImage::create());
    case 2: return pushItem(L, "tp.MenuItemImage", MenuItemImage::create(textAt(L, 2), textAt(L, 3)));
    case 3:
        return pushItem(L, "tp.MenuItemImage", MenuItemImage::create(textAt(L, 2), textAt(L, 3), textAt(L, 4)));
    default: return luaManualCountError(L, "tp.MenuItemImage", "create", argc, 0);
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

int sbind_talp_Menu_create(lua_State* L)
{
    int top = lua_gettop(L);
    if (top == 0) return luaL_error(L, "create wrong number of arguments: %d, was expecting %d\n", top - 1, 0);
    if (top == 1) return pushItem(L, "tp.Menu", Menu::create());
    Vector<MenuItem*> items;
    for (int lo = 2; lo <= top; ++lo)
        if (MenuItem* item = itemAt(L, lo)) items.pushBack(item);
    return pushItem(L, "tp.Menu", Menu::createWithArray(items));
}

namespace {

int alignItems(lua_State* L, const char* name, bool rows)
{
    auto* menu = luaSelf<Menu>(L, "tp.Menu");
    int argc = lua_gettop(L) - 1;
    if (argc < 1)
        return luaL_error(L, "'%s' has wrong number of arguments in sbind_talp_Menu_%s: %d, was expecting %d\n", name,
                          name, argc, 1);
    ValueVector counts;
    lua_variadic_to_value_vector(L, argc, &counts);
    if (!menu) return 0;
    if (rows)
        menu->alignItemsInRowsWithArray(counts);
    else
        menu->alignItemsInColumnsWithArray(counts);
    return 0;
}

} // namespace

int sbind_talp_Menu_alignItemsInRows(lua_State* L)
{
    return alignItems(L, "alignItemsInRows", true);
}

int sbind_talp_Menu_alignItemsInColumns(lua_State* L)
{
    return alignItems(L, "alignItemsInColumns", false);
}

int sbind_talp_Scheduler_scheduleScriptFunc(lua_State* L)
{
    auto* scheduler = luaSelf<Scheduler>(L, "tp.Scheduler");
    int argc = lua_gettop(L) - 1;
    if (argc != 3) return luaManualCountError(L, "tp.Scheduler", "scheduleScriptFunc", argc, 3);
    int handler = sbindfix_store_function(L, 2);
    float interval = float(lua_isnumber(L, 3) ? lua_tonumber(L, 3) : 0);
    bool paused = lua_toboolean(L, 4) != 0;
    if (!scheduler) {
        if (handler) sbindfix_remove_function(L, handler);
        return luaInvalidSelfError(L, "sbind_talp_Scheduler_scheduleScriptFunc");
    }
    lua_pushnumber(L, scheduler->scheduleScriptFunc(unsigned(handler), interval, paused));
    return 1;
}

int sbind_talp_Scheduler_unscheduleScriptEntry(lua_State* L)
{
    auto* scheduler = luaSelf<Scheduler>(L, "tp.Scheduler");
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaManualCountError(L, "tp.Scheduler", "unscheduleScriptEntry", argc, 1);
    if (lua_isnil(L, 2) || !scheduler) return 0;
    unsigned int id = 0;
    lua_to_uint32(L, 2, &id);
    scheduler->unscheduleScriptEntry(id);
    return 0;
}
