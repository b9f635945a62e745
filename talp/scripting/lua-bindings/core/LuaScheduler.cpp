// tp.Scheduler's script timers.
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/scene/Scheduler.h"

using namespace talp;

// Takes (function, interval, paused) and returns the entry id that unscheduleScriptEntry expects.
// An interval that is not a number counts as 0.
int sbind_talp_Scheduler_scheduleScriptFunc(lua_State* L)
{
    auto* scheduler = luaSelf<Scheduler>(L, "tp.Scheduler");
    int argc = lua_gettop(L) - 1;
    if (argc != 3) return luaManualCountError(L, "tp.Scheduler", "scheduleScriptFunc", argc, 3);
    int handler = sbindfix_store_function(L, 2);
    float interval = float(lua_isnumber(L, 3) ? lua_tonumber(L, 3) : 0);
    bool paused = lua_toboolean(L, 4) != 0;
    if (!scheduler) {
        // The function was stored before the scheduler was checked. No timer will take it over on
        // this path, so its reference is given back here.
        if (handler) sbindfix_remove_function(L, handler);
        return luaInvalidSelfError(L, "sbind_talp_Scheduler_scheduleScriptFunc");
    }
    lua_pushnumber(L, scheduler->scheduleScriptFunc(unsigned(handler), interval, paused));
    return 1;
}

int sbind_talp_Scheduler_unscheduleScriptEntry(lua_State* L, const char* fn)
{
    auto* scheduler = luaSelf<Scheduler>(L, "tp.Scheduler");
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaManualCountError(L, "tp.Scheduler", "unscheduleScriptEntry", argc, 1);
    // A nil id or a missing scheduler ends the call quietly, so a script may pass an entry
    // variable it has not set.
    if (lua_isnil(L, 2) || !scheduler) return 0;
    unsigned int id = 0;
    luaToldArgument(L, lua_to_uint32(L, 2, &id), fn, 1, 2, "number");
    scheduler->unscheduleScriptEntry(id);
    return 0;
}
