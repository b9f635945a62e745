// A second, reference-counted numbering of script functions, for platform
// classes that scripts call through the platform class bridge and that call
// back later. Ids live while their retain count is positive.
#pragma once

#include <lua.hpp>

namespace talp {

class LuaStack;

class LuaFunctionIdBridge
{
public:
    // The state the ids live in; set by the platform class bridge's registration.
    static void setLuaState(lua_State* L);
    static lua_State* getLuaState();

    static LuaStack* getStack();
    // The id of the function at the index (relative to the top, e.g. -1); counts one more use.
    static int retainFunction(lua_State* L, int functionIndex, int* retainCountOut);
    static int retainFunctionById(int functionId);
    // The remaining count; at 0 the function is forgotten.
    static int releaseFunctionById(int functionId);
    // -1 with the id table and, above it, the function on the stack; 0 (stack unchanged) when unknown.
    static int pushFunctionById(int functionId);
};

} // namespace talp
