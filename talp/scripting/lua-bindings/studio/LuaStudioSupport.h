// Helpers shared by the hand-written editor-data bindings.
#pragma once

#include <lua.hpp>

// Adds the functions to the registered class table of that script type; nothing when the
// class is not registered.
void luaStudioInstallMethods(lua_State* L, const char* type, const luaL_Reg* methods);

// A plain (not reference-counted) object is about to be deleted: its script value, if any,
// raises the destroyed-object error from now on, and a later object at the same address
// gets a fresh one.
void luaStudioRetirePlainObject(lua_State* L, void* object, const char* type);

// Owns a script function id and releases it when the last copy of the callback that holds
// it goes, so replaced and cleared callbacks do not leave their functions behind.
class LuaStudioHandler
{
public:
    explicit LuaStudioHandler(int id) : _id(id) {}
    ~LuaStudioHandler();
    LuaStudioHandler(const LuaStudioHandler&) = delete;
    LuaStudioHandler& operator=(const LuaStudioHandler&) = delete;

    int id() const { return _id; }

private:
    int _id;
};
