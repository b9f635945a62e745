/*
 * Makes LuaSocket, WebSocket and XMLHttpRequest available to scripts: the socket modules go into
 * package.preload, where require finds them, and the classes are registered with the global table
 * on top of the stack.
 */
#include "talp/scripting/lua-bindings/modules/LuaNetworkModule.h"

#include "talp/scripting/lua-bindings/modules/LuaMinXmlHttpRequest.h"
#include "talp/scripting/lua-bindings/modules/LuaSocketSources.h"
#include "talp/scripting/lua-bindings/modules/LuaWebSocket.h"

#include <lua.hpp>

#include <cstring>

extern "C" {
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
}

void openLuaExtensions(lua_State* L)
{
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, "preload");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    lua_pushcfunction(L, luaopen_socket_core);
    lua_setfield(L, -2, "socket.core");
    lua_pushcfunction(L, luaopen_mime_core);
    lua_setfield(L, -2, "mime.core");
    // The list ends at a null name. A chunk that does not compile leaves an error message on the
    // stack, which is popped so that the preload table is on top again for the next one.
    for (const talp::LuaSocketSource* s = talp::luaSocketSources(); s->name; ++s) {
        std::string chunk = std::string("=") + s->name;
        if (luaL_loadbuffer(L, s->text, std::strlen(s->text), chunk.c_str()) != 0) {
            lua_pop(L, 1);
            continue;
        }
        lua_setfield(L, -2, s->name);
    }
    lua_pop(L, 2);
}

int openNetworkBindings(lua_State* L)
{
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) {
        openLuaExtensions(L);
        registerWebSocketClass(L);
        registerWebSocketHandlerFunctions(L);
        registerXMLHttpRequestClass(L);
    }
    lua_pop(L, 1);
    return 1;
}
