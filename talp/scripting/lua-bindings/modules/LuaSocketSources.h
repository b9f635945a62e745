// LuaSocket's Lua modules as text kept in the program, in their preload order.
#pragma once

namespace talp {

struct LuaSocketSource
{
    const char* name;
    const char* text;
};

// Ends with an entry whose name is null.
const LuaSocketSource* luaSocketSources();

} // namespace talp
