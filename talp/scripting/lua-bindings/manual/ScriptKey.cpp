/*
 * Reads the script key and sign from the build's setting header and passes them to callers or a
 * Lua stack.
 */
#include "talp/scripting/lua-bindings/manual/ScriptKey.h"

#include "ScriptKeySetting.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

#include <cstring>

namespace talp {

std::string builtInScriptKey()
{
    // The explicit length keeps zero bytes inside the key, whereas the sign ends at its first
    // zero.
    return std::string(reinterpret_cast<const char*>(kBuiltInScriptKey), size_t(kBuiltInScriptKeyLength));
}

std::string builtInScriptSign()
{
    return kBuiltInScriptSign;
}

void installBuiltInScriptKey(LuaStack* stack)
{
    if (!stack) return;
    stack->setXXTEAKeyAndSign(reinterpret_cast<const char*>(kBuiltInScriptKey), kBuiltInScriptKeyLength,
                              kBuiltInScriptSign, int(std::strlen(kBuiltInScriptSign)));
}

} // namespace talp
