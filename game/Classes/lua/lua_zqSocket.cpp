#include "game/Classes/lua/lua_zqSocket.h"

#include "game/Classes/lua/ScriptReadyFlag.h"
#include "game/Classes/zqSocket.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <typeinfo>

namespace {

zqSocket* socketSelf(lua_State* L)
{
    if (!sbind_is_kind_of(L, 1, "zqSocket")) return nullptr;
    return static_cast<zqSocket*>(sbind_to_object(L, 1, nullptr));
}

void setField(lua_State* L, const char* key, double value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

zqSocket::Delivery deliverToScript(zqSocket*, const zqSocketEvent& e)
{
    if (!scriptReadyFlag().load()) return zqSocket::Delivery::NOT_READY;
    talp::ScriptEngineProtocol* engine = talp::ScriptEngineManager::getInstance()->getScriptEngine();
    if (!engine || engine->getScriptType() != talp::kScriptTypeLua) return zqSocket::Delivery::NOT_READY;
    talp::LuaStack* stack = static_cast<talp::LuaEngine*>(engine)->getLuaStack();
    if (!stack) return zqSocket::Delivery::NOT_READY;
    lua_State* L = stack->getLuaState();
    stack->clean();
    lua_getglobal(L, "net_socket_event");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return zqSocket::Delivery::NO_HANDLER;
    }
    stack->pushInt(e.type);
    if (e.type == zqSocketEvent::MESSAGE) {
        lua_newtable(L);
        setField(L, "sign", e.header.sign);
        setField(L, "reservationByte", e.header.reservationByte);
        setField(L, "cmd", e.header.cmd);
        setField(L, "dataLength", e.header.dataLength);
        setField(L, "dataIndex", e.header.dataIndex);
        lua_newtable(L);
        if (e.hasGameHeader) {
            setField(L, "recog", e.gameHeader.recog);
            setField(L, "ident", e.gameHeader.ident);
            setField(L, "param", e.gameHeader.param);
            setField(L, "tag", e.gameHeader.tag);
            setField(L, "series", e.gameHeader.series);
        }
        if (e.length > 0 && e.data) {
            stack->pushString(reinterpret_cast<const char*>(e.data), e.length);
            stack->pushInt(e.length);
        } else {
            stack->pushNil();
            stack->pushNil();
        }
    } else {
        for (int i = 0; i < 4; ++i)
            stack->pushNil();
    }
    stack->executeFunction(5);
    return zqSocket::Delivery::DELIVERED;
}

int lua_kest_zqSocket_create(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return luaL_error(L, "zqSocket:create has wrong number of arguments: %d, was expecting %d\n", argc, 2);
    if (!lua_isnumber(L, 2) || !lua_isnumber(L, 3))
        return luaL_error(L, "invalid arguments in function 'lua_kest_zqSocket_create'");
    zqSocket* socket = zqSocket::create(uint32_t(lua_tonumber(L, 2)), uint32_t(lua_tonumber(L, 3)));
    if (!socket) return luaL_error(L, "zqSocket:create failed to create zqSocket instance.");
    auto it = g_scriptTypeByNativeType.find(typeid(*socket).name());
    sbind_push_object(L, socket, it != g_scriptTypeByNativeType.end() ? it->second.c_str() : "zqSocket");
    return 1;
}

int lua_kest_zqSocket_connect(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return luaL_error(L, "zqSocket:connect has wrong number of arguments: %d, was expecting %d\n", argc, 2);
    zqSocket* socket = socketSelf(L);
    if (!socket) return luaL_error(L, "Invalid 'self' in function 'zqSocket:connect'");
    if (lua_type(L, 2) != LUA_TSTRING || !lua_isnumber(L, 3))
        return luaL_error(L, "invalid arguments in function 'lua_kest_zqSocket_connect'");
    size_t length = 0;
    const char* host = lua_tolstring(L, 2, &length);
    lua_pushinteger(L, socket->connect(std::string(host, length), int(lua_tointeger(L, 3))));
    return 1;
}

int lua_kest_zqSocket_send(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc < 1)
        return luaL_error(L, "zqSocket:send has wrong number of arguments: %d, was expecting at least %d\n", argc, 1);
    zqSocket* socket = socketSelf(L);
    if (!socket) return luaL_error(L, "Invalid 'self' in function 'zqSocket:send'");
    if (!lua_isstring(L, 2)) return luaL_error(L, "invalid arguments in function 'lua_kest_zqSocket_send'");
    size_t length = 0;
    const char* bytes = lua_tolstring(L, 2, &length);
    lua_pushinteger(L, socket->send(bytes, int(length)));
    return 1;
}

int lua_kest_zqSocket_close(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaL_error(L, "zqSocket:close has wrong number of arguments: %d, was expecting %d\n", argc, 0);
    zqSocket* socket = socketSelf(L);
    if (!socket) return luaL_error(L, "Invalid 'self' in function 'zqSocket:close'");
    socket->close();
    return 0;
}

} // namespace

int lua_register_kest_zqSocket(lua_State* L)
{
    sbind_open_runtime(L);
    sbind_declare_usertype(L, "zqSocket");
    sbind_declare_class(L, "zqSocket", "zqSocket", "", nullptr);
    sbind_enter_module(L, "zqSocket");
    sbind_add_function(L, "create", lua_kest_zqSocket_create);
    sbind_add_function(L, "connect", lua_kest_zqSocket_connect);
    sbind_add_function(L, "send", lua_kest_zqSocket_send);
    sbind_add_function(L, "close", lua_kest_zqSocket_close);
    sbind_leave_module(L);
    return 0;
}

void installZqSocketScriptDelivery()
{
    zqSocket::setDefaultDelivery(deliverToScript);
}
