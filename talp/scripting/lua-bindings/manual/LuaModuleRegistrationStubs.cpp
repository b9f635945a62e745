// Empty stand-ins for registrations whose subsystems are not built yet. A subsystem
// that brings its own registration removes its line here.
#include "talp/scripting/lua-bindings/manual/LuaModuleRegistrations.h"

#define TALP_EMPTY_REGISTRATION(name)                                                                                  \
    int name(lua_State*)                                                                                               \
    {                                                                                                                  \
        return 0;                                                                                                      \
    }

