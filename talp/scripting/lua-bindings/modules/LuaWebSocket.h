// The engine side of the script class tp.WebSocket: the WebSocket client that is its
// own delegate and hands open, message, close and error events to script handlers.
#pragma once

#include "talp/network/WebSocket.h"

struct lua_State;

namespace talp {

class LuaWebSocket : public network::WebSocket, public network::WebSocket::Delegate
{
public:
    ~LuaWebSocket() override;
    void onOpen(network::WebSocket* ws) override;
    void onMessage(network::WebSocket* ws, const network::WebSocket::MessageData& data) override;
    void onClose(network::WebSocket* ws) override;
    void onError(network::WebSocket* ws, const network::WebSocket::ErrorCode& error) override;
};

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isValidUtf8(const char* bytes, size_t length);

} // namespace talp

// Registers tp.WebSocket in the current table; returns 1.
int registerWebSocketClass(lua_State* L);
// Adds registerScriptHandler and unregisterScriptHandler to its metatable; returns 1.
int registerWebSocketHandlerFunctions(lua_State* L);
