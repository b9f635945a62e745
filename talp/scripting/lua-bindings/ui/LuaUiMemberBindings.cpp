// Widget members whose generated form would be unsafe or lossy: list and rich-text
// inserts refuse an index outside the items, a placeholder colour without alpha is
// opaque, and the edit box's keyboard notifications, which scripts cannot supply.
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/ui/EditBox.h"
#include "talp/ui/ListView.h"
#include "talp/ui/RichElement.h"
#include "talp/ui/RichText.h"
#include "talp/ui/TextField.h"

using talp::ui::EditBox;
using talp::ui::ListView;
using talp::ui::RichElement;
using talp::ui::RichText;
using talp::ui::TextField;
using talp::ui::Widget;

namespace {

// luaL_error leaves by a non-local jump and does not return; the int result only allows the usual
// "return error" form. The index comes as a lua_Number because the format prints it with %g.
int indexOutsideError(lua_State* L, const char* binding, lua_Number index, size_t count)
{
    return luaL_error(L, "%s: index %g is outside 0 to %d", binding, index, int(count));
}

// Refuses an index outside 0 to count, the places an item can be inserted at.
int checkInsertIndex(lua_State* L, const char* binding, ssize_t index, size_t count)
{
    // An index equal to count passes, which means inserting after the last item. With 3 items, 0
    // to 3 pass, while -1 and 4 raise the error. The sign is tested first because the cast would
    // turn a negative index into a huge unsigned one.
    if (index < 0 || size_t(index) > count) return indexOutsideError(L, binding, lua_Number(index), count);
    return 0;
}

// (object of the item type, index) after self.
template <class Self, class Item, class Count, class Insert>
int insertAt(lua_State* L, const char* selfType, const char* itemType, const char* method, const char* binding,
             Count count, Insert insert)
{
    auto* cobj = luaSelf<Self>(L, selfType);
    int argc = lua_gettop(L) - 1;
    if (argc == 2) {
        Item* item = nullptr;
        ssize_t index = 0;
        bool ok = readRefObject(L, 2, itemType, &item);
        // The index is converted even when the item was refused, because the call stands left of
        // &&.
        ok = lua_to_ssize(L, 3, &index, binding) && ok;
        if (!ok) return luaInvalidArgumentsError(L, binding);
        // Bad arguments are reported before a bad self. This test must still come before
        // count(cobj), which uses the object.
        if (!cobj) return luaInvalidSelfError(L, binding);
        // The result can be ignored: a bad index raises a Lua error inside the check, so control
        // comes back only when the index is within range. The count is taken here, just before the
        // insert, so it matches the list that the item goes into.
        checkInsertIndex(L, binding, index, count(cobj));
        insert(cobj, item, index);
        return luaReturnSelf(L, cobj, selfType);
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, selfType, method, argc, 2);
}

// Each path ends in an error report and the edit box is not touched. Exactly one argument counts
// as an invalid argument, and another number of arguments as a wrong count with 1 expected.
int keyboardNotification(lua_State* L, const char* method, const char* binding)
{
    luaSelf<EditBox>(L, "tpui.EditBox");
    int argc = lua_gettop(L) - 1;
    // The notification's parameter has no script form, so no value converts.
    if (argc == 1) return luaInvalidArgumentsError(L, binding);
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tpui.EditBox", method, argc, 1);
}

} // namespace

// Takes (item, index). The first lambda gives insertAt the upper limit for the index and the
// second does the insert, so a list of 2 items accepts 0, 1 and 2.
int lua_talp_ui_ListView_insertCustomItem(lua_State* L)
{
    return insertAt<ListView, Widget>(
        L, "tpui.ListView", "tpui.Widget", "insertCustomItem", "lua_talp_ui_ListView_insertCustomItem",
        [](ListView* list) { return list->getItems().size(); },
        [](ListView* list, Widget* item, ssize_t index) { list->insertCustomItem(item, index); });
}

// Does not go through insertAt because the script passes no item, only the index, which therefore
// sits at stack position 2 and is the single expected argument. The order of the checks is the
// same: arguments, self, range, then the insert.
int lua_talp_ui_ListView_insertDefaultItem(lua_State* L)
{
    const char* binding = "lua_talp_ui_ListView_insertDefaultItem";
    auto* cobj = luaSelf<ListView>(L, "tpui.ListView");
    int argc = lua_gettop(L) - 1;
    if (argc == 1) {
        ssize_t index = 0;
        if (!lua_to_ssize(L, 2, &index, binding)) return luaInvalidArgumentsError(L, binding);
        if (!cobj) return luaInvalidSelfError(L, binding);
        // Raises a Lua error for an index outside the items, so the insert below is not reached
        // then.
        checkInsertIndex(L, binding, index, cobj->getItems().size());
        cobj->insertDefaultItem(index);
        return luaReturnSelf(L, cobj, "tpui.ListView");
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tpui.ListView", "insertDefaultItem", argc, 1);
}

int lua_talp_ui_RichText_insertElement(lua_State* L)
{
    // The index is narrowed to int only in the second lambda, after insertAt has held it against
    // the number of elements, so a large index is refused rather than cut down to one that looks
    // valid.
    return insertAt<RichText, RichElement>(
        L, "tpui.RichText", "tpui.RichElement", "insertElement", "lua_talp_ui_RichText_insertElement",
        [](RichText* text) { return text->getElements().size(); },
        [](RichText* text, RichElement* element, ssize_t index) { text->insertElement(element, int(index)); });
}

// A table with an alpha field is a Color4B; one without is an opaque Color3B.
int lua_talp_ui_TextField_setPlaceHolderColor(lua_State* L)
{
    auto* cobj = luaSelf<TextField>(L, "tpui.TextField");
    int argc = lua_gettop(L) - 1;
    if (argc == 1 && lua_istable(L, 2)) {
        // This pushes one value, which must be popped again once it has been tested. Only nil
        // counts as no alpha: {r=255, g=0, b=0, a=0} takes the four-channel branch and keeps its
        // alpha of 0.
        lua_getfield(L, 2, "a");
        bool hasAlpha = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!cobj) return luaInvalidSelfError(L, "lua_talp_ui_TextField_setPlaceHolderColor");
        if (hasAlpha) {
            talp::Color4B c;
            lua_to_color4b(L, 2, &c, "lua_talp_ui_TextField_setPlaceHolderColor");
            // The type of c selects the overload of setPlaceHolderColor, here the one with alpha
            // and in the other branch the one without.
            cobj->setPlaceHolderColor(c);
        } else {
            talp::Color3B c;
            lua_to_color3b(L, 2, &c, "lua_talp_ui_TextField_setPlaceHolderColor");
            cobj->setPlaceHolderColor(c);
        }
        return luaReturnSelf(L, cobj, "tpui.TextField");
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tpui.TextField", "setPlaceHolderColor", argc, 1);
}

// This function and the three after it differ only in the names they hand to keyboardNotification
// for the error text.
int lua_talp_ui_EditBox_keyboardWillShow(lua_State* L)
{
    return keyboardNotification(L, "keyboardWillShow", "lua_talp_ui_EditBox_keyboardWillShow");
}
int lua_talp_ui_EditBox_keyboardDidShow(lua_State* L)
{
    return keyboardNotification(L, "keyboardDidShow", "lua_talp_ui_EditBox_keyboardDidShow");
}
int lua_talp_ui_EditBox_keyboardWillHide(lua_State* L)
{
    return keyboardNotification(L, "keyboardWillHide", "lua_talp_ui_EditBox_keyboardWillHide");
}
int lua_talp_ui_EditBox_keyboardDidHide(lua_State* L)
{
    return keyboardNotification(L, "keyboardDidHide", "lua_talp_ui_EditBox_keyboardDidHide");
}
