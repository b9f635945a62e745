#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"

std::unordered_map<std::string, std::string> g_scriptTypeByNativeType;
std::unordered_map<std::string, std::string> g_scriptTypeByClassName;
