/*
 * Defines the process's single copy of both type-name maps.
 */
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"

ScriptTypeMap g_scriptTypeByNativeType;
// LuaStack::init clears only the map above, not this one.
ScriptTypeMap g_scriptTypeByClassName;
