// The script key and sign of this build, installed on the Lua stack at start-up.
// Their values are build settings (TALP_SCRIPT_KEY, TALP_SCRIPT_SIGN), never source text.
#pragma once

#include <string>

namespace talp {

class LuaStack;

std::string builtInScriptKey();
std::string builtInScriptSign();
// Deciphering stays off when the build has no key.
void installBuiltInScriptKey(LuaStack* stack);

} // namespace talp
