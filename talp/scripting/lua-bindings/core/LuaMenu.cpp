// tp.Menu's create over any number of items and its per-row and per-column layouts.
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/scene/Menu.h"
#include "talp/scene/MenuItem.h"

using namespace talp;

// Builds menus from a list of Lua items and passes row or column counts on to a menu's layout.
// Creation collects the items it can read into one vector, logging and leaving out the others.
// Both layout bindings run through alignItems, which picks between them only at its last step.
int sbind_talp_Menu_create(lua_State* L)
{
    int top = lua_gettop(L);
    if (top == 0) return luaL_error(L, "create wrong number of arguments: %d, was expecting %d", top - 1, 0);
    Menu* menu = nullptr;
    // Slot 1 is what create was called on, so a top of 1 means no items, while a top of 3 puts
    // items in slots 2 and 3.
    if (top == 1) {
        menu = Menu::create();
    } else {
        Vector<MenuItem*> items;
        for (int lo = 2; lo <= top; ++lo) {
            MenuItem* item = nullptr;
            if (readRefObject(L, lo, "tp.MenuItem", &item) && item)
                items.pushBack(item);
            else if (!lua_isnil(L, lo))
                luaLogWrongArgumentHere(L, lo - 1, lo, "tp.MenuItem");
        }
        menu = Menu::createWithArray(items);
    }
    pushRefObject(L, "tp.Menu", menu);
    return 1;
}

namespace {

int alignItems(lua_State* L, const char* name, bool rows)
{
    auto* menu = luaSelf<Menu>(L, "tp.Menu");
    int argc = lua_gettop(L) - 1;
    if (argc < 1)
        return luaL_error(L, "'%s' has wrong number of arguments in sbind_talp_Menu_%s: %d, was expecting %d", name,
                          name, argc, 1);
    ValueVector counts;
    // Slots run one ahead of argument numbers: with argc 2, slots 2 and 3 are tested and told as
    // arguments 1 and 2. A mismatch is logged but does not end the call.
    for (int lo = 2; lo <= argc + 1; ++lo)
        if (!lua_isnumber(L, lo)) luaLogWrongArgumentHere(L, lo - 1, lo, "number");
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
