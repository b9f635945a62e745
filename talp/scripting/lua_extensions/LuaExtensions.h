// The native Lua modules that scripts reach through require without any file:
// their open functions are entered into package.preload in a fixed order.
#pragma once

#include <lua.hpp>

namespace talp {

struct PreloadedModule
{
    const char* name;
    lua_CFunction open;
};

// The fixed preload list, ending with an entry whose function is null.
const PreloadedModule* preloadedModuleList();

} // namespace talp

int registerPreloadedModules(lua_State* L);
