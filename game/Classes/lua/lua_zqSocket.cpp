/*
 * Lets Lua scripts create sockets and send bytes, and carries socket events back to the script's
 * global function net_socket_event. Outgoing data goes straight from a Lua string to the socket.
 * Incoming events reach deliverSocketEvents in runs and pass through deliverEach to deliverOne,
 * which makes a script call with five arguments of each. That call needs the script-ready flag, a
 * Lua engine and its stack; the returned value tells the socket class what became of the event.
 * The install function must run before events take this path.
 */
#include "game/Classes/lua/lua_zqSocket.h"

#include "game/Classes/lua/ScriptReadyFlag.h"
#include "game/Classes/zqSocket.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

namespace {

zqSocket* socketSelf(lua_State* L)
{
    if (!sbind_is_kind_of(L, 1, "zqSocket")) return nullptr;
    return static_cast<zqSocket*>(sbind_to_object(L, 1, nullptr));
}

// Expects the table on top of the stack. Once the value is pushed the table sits at -2, and
// lua_setfield pops the value again.
void setField(lua_State* L, const char* key, double value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

zqSocket::Delivery deliverOne(const zqSocketEvent& e)
{
    if (!scriptReadyFlag().load()) return zqSocket::Delivery::NOT_READY;
    talp::ScriptEngineProtocol* engine = talp::ScriptEngineManager::getInstance()->getScriptEngine();
    if (!engine || engine->getScriptType() != talp::kScriptTypeLua) return zqSocket::Delivery::NOT_READY;
    talp::LuaStack* stack = static_cast<talp::LuaEngine*>(engine)->getLuaStack();
    if (!stack) return zqSocket::Delivery::NOT_READY;
    lua_State* L = stack->getLuaState();
    stack->clean();
    // The function must lie below its arguments, so it is pushed first. It is looked up for each
    // event, which lets a script replace it at any time.
    lua_getglobal(L, "net_socket_event");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return zqSocket::Delivery::NO_HANDLER;
    }
    stack->pushInt(e.type);
    if (e.type == zqSocketEvent::MESSAGE) {
        // Sized for their five fields: a table grown field by field is reallocated three times.
        // Read from the frame once each.
        const zqFrameHeader header = e.header();
        const bool hasGameHeader = e.hasGameHeader();
        const int32_t length = e.length();
        const unsigned char* data = e.data();
        lua_createtable(L, 0, 5);
        setField(L, "sign", header.sign);
        setField(L, "reservationByte", header.reservationByte);
        setField(L, "cmd", header.cmd);
        setField(L, "dataLength", header.dataLength);
        setField(L, "dataIndex", header.dataIndex);
        // This table is pushed even without a game header, empty in that case, so the handler can
        // index it and the later arguments keep their places.
        lua_createtable(L, 0, hasGameHeader ? 5 : 0);
        if (hasGameHeader) {
            const zqGameHeader game = e.gameHeader();
            setField(L, "recog", game.recog);
            setField(L, "ident", game.ident);
            setField(L, "param", game.param);
            setField(L, "tag", game.tag);
            setField(L, "series", game.series);
        }
        // A message without a body gives nil for both bytes and length, not an empty string and 0.
        if (length > 0 && data) {
            stack->pushString(reinterpret_cast<const char*>(data), length);
            stack->pushInt(length);
        } else {
            stack->pushNil();
            stack->pushNil();
        }
    } else {
        // Four nils stand in for the two tables, the bytes and the length; with the type they make
        // up the five arguments announced to executeFunction.
        for (int i = 0; i < 4; ++i)
            stack->pushNil();
    }
    stack->executeFunction(5);
    // The result of executeFunction is not read, so the event counts as delivered whatever the
    // script function did.
    return zqSocket::Delivery::DELIVERED;
}

zqSocket::Taken deliverSocketEvents(zqSocket* socket, const zqSocketEvent* events, size_t count)
{
    return zqSocket::deliverEach(socket, events, count, deliverOne);
}

} // namespace

int lua_kest_zqSocket_create(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (!luaCalledOnClass(L)) return luaDotCallError(L, "zqSocket", "create");
    LuaArgMisses misses;
    if (argc != 2)
        return luaWrongArgCountError(L, LuaArgCountStyle::HandWritten, "zqSocket", "create", argc, 2, misses);
    unsigned int sign = 0;
    unsigned int gameCommand = 0;
    // ok is written only on a miss, so a good second argument cannot hide a bad first one, and
    // both misses reach the error.
    bool ok = true;
    if (!luaArgInteger<unsigned int>(L, 2, &sign)) ok = misses.note(1, "number");
    if (!luaArgInteger<unsigned int>(L, 3, &gameCommand)) ok = misses.note(2, "number");
    if (!ok) return luaInvalidArgumentsError(L, "lua_kest_zqSocket_create", misses);
    zqSocket* socket = zqSocket::create(sign, gameCommand);
    if (!socket) return luaL_error(L, "%s", "zqSocket:create failed to create zqSocket instance.");
    luaPushOwnedObject(L, "zqSocket", socket);
    return 1;
}

int lua_kest_zqSocket_send(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc < 1)
        return luaL_error(L, "zqSocket:send has wrong number of arguments: %d, was expecting at least %d", argc, 1);
    zqSocket* socket = socketSelf(L);
    if (!socket) return luaL_error(L, "Invalid 'self' in function 'zqSocket:send'");
    if (!lua_isstring(L, 2)) return luaL_error(L, "invalid arguments in function 'lua_kest_zqSocket_send'");
    size_t length = 0;
    const char* bytes = lua_tolstring(L, 2, &length);
    // The length comes from Lua, so zero bytes do not end the data early. The script receives
    // whatever send returns.
    lua_pushinteger(L, socket->send(bytes, int(length)));
    return 1;
}

namespace {

// Called when Lua collects the userdata. The socket is not deleted here but told to
// dropWhenClosed; a userdata with no object left is skipped.
int collectSocket(lua_State* L)
{
    if (auto* socket = static_cast<zqSocket*>(sbind_to_object(L, 1, nullptr))) socket->dropWhenClosed();
    return 0;
}

} // namespace

void lua_kest_zqSocket_collected(lua_State* L)
{
    sbind_set_collector(L, "zqSocket", collectSocket);
}

void installZqSocketScriptDelivery()
{
    zqSocket::setDefaultRunDelivery(deliverSocketEvents);
}
