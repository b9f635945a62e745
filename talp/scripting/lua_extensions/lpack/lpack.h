// Byte-string packing for scripts: adds string.pack and string.unpack
// (formats z p P a A f d n c b h H i I l L with < > = byte order and repeat counts).
#pragma once

#include <lua.hpp>

extern "C" int luaopen_pack(lua_State* L);
