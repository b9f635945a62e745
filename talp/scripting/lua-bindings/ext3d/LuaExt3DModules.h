// Module entries of the 3D model layer and of the extensions, run among the engine's
// optional modules of the start-up's module list. Each works only when the global table is a
// table, and leaves the Lua stack as it found it.
#pragma once

#include <lua.hpp>

namespace talp {

// The payload value of the table view kinds: 23 to 26 the cell; 27, 28 points to the cell
// index (ssize_t).
struct LuaTableViewEventData
{
    void* value;
    explicit LuaTableViewEventData(void* v) : value(v) {}
};

} // namespace talp

int register_extension_module(lua_State* L);
// The dispatchers of the scroll view, table view and updater handler kinds (21 to 33), which
// register_extension_module registers with the engine.
void registerExtensionEventHandlers();
int register_talp3d_module(lua_State* L);

// The generated registrations the entries run, and the hand-written additions.
int register_all_talp_extension(lua_State* L);
int register_all_talp_assetsmanager(lua_State* L);
int register_all_talp_3d(lua_State* L);
