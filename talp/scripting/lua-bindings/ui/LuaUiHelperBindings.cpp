// The tree searches by tag and by name take any node as their root: the root is
// tested itself, then the search goes on below its widget children only.
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/ui/Helper.h"
#include "talp/ui/Widget.h"

#include <string>

using talp::Node;
using talp::ui::Helper;
using talp::ui::Widget;

namespace {

// The shared body of both searches, with the table itself expected at index 1, so argc leaves it
// out: Helper:seekWidgetByTag(node, 5) has a stack top of 3 and argc 2. read converts argument 3,
// matches tests the root, and seek searches the subtree of one child.
template <class V, class Read, class Matches, class Seek>
int seekFromNode(lua_State* L, const char* binding, const char* op, Read read, Matches matches, Seek seek)
{
    int argc = lua_gettop(L) - 1;
    if (argc == 2) {
        Node* root = nullptr;
        V value{};
        bool ok = readRefObject(L, 2, "tp.Node", &root);
        // The conversion stands left of && so that it runs even when the node was refused.
        ok = read(L, 3, &value, binding) && ok;
        if (!ok) return luaInvalidArgumentsError(L, binding);
        // The root may be a plain node, so it is pushed as "tp.Node", while a hit below it is
        // pushed as "tpui.Widget".
        if (matches(root, value)) {
            luaPushObject(L, "tp.Node", root);
            return 1;
        }
        for (Node* child : root->getChildren()) {
            auto* w = dynamic_cast<Widget*>(child);
            // A child that is no widget is skipped with its whole subtree, so a widget beneath it
            // is not found.
            if (!w) continue;
            if (Widget* found = seek(w, value)) {
                luaPushObject(L, "tpui.Widget", found);
                return 1;
            }
        }
        lua_pushnil(L);
        return 1;
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::StaticSingle, "tpui.Helper", op, argc, 2);
}

} // namespace

int lua_talp_ui_Helper_seekWidgetByTag(lua_State* L)
{
    return seekFromNode<int>(
        L, "lua_talp_ui_Helper_seekWidgetByTag", "seekWidgetByTag",
        [](lua_State* s, int lo, int* out, const char* f) { return lua_to_int32(s, lo, out, f); },
        [](Node* n, int tag) { return n->getTag() == tag; },
        [](Widget* w, int tag) { return Helper::seekWidgetByTag(w, tag); });
}

int lua_talp_ui_Helper_seekWidgetByName(lua_State* L)
{
    return seekFromNode<std::string>(
        L, "lua_talp_ui_Helper_seekWidgetByName", "seekWidgetByName",
        [](lua_State* s, int lo, std::string* out, const char* f) { return lua_to_std_string(s, lo, out, f); },
        [](Node* n, const std::string& name) { return n->getName() == name; },
        [](Widget* w, const std::string& name) { return Helper::seekWidgetByName(w, name); });
}
