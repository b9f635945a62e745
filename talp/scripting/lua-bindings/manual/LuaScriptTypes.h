// The two process-wide maps from native classes to script type names: by the
// run-time type name (typeid(...).name()) and by the class's own short name.
// Class registrations fill both; the Lua stack empties the first at start-up.
#pragma once

#include <string>
#include <unordered_map>

extern std::unordered_map<std::string, std::string> g_scriptTypeByNativeType;
extern std::unordered_map<std::string, std::string> g_scriptTypeByClassName;
