/*
 * Passes each event from the media library and the WebSocket client on to a static handler of
 * MediasoupBridge, inside the caller's own call, with no queueing or locking here. Most arguments
 * go through untouched; only the socket events are reshaped, message bytes into a string and error
 * codes into text. The socket pointer travels along so that the handlers can tell the current
 * socket from one already replaced.
 */
#include "game/linux/voice/MediasoupForwarders.h"

#include "game/linux/voice/MediasoupBridge.h"

void MediasoupTransportListener::onConnect(talp::sfu::Transport* transport, const std::string& dtlsParameters)
{
    MediasoupBridge::handleTransportConnect(transport, dtlsParameters);
}

void MediasoupTransportListener::onConnectionStateChange(talp::sfu::Transport* transport, const std::string& state)
{
    MediasoupBridge::handleTransportConnectionStateChange(transport, state);
}

void MediasoupTransportListener::onProduce(talp::sfu::SendTransport* transport, const std::string& kind,
                                           const std::string& rtpParameters, const std::string& appData,
                                           const std::function<void(const std::string&)>& callback)
{
    MediasoupBridge::handleTransportProduce(transport, kind, rtpParameters, appData, callback);
}

void MediasoupProducerListener::onTransportClose(talp::sfu::Producer* producer)
{
    MediasoupBridge::handleProducerTransportClose(producer);
}

void MediasoupConsumerListener::onTransportClose(talp::sfu::Consumer* consumer)
{
    MediasoupBridge::handleConsumerTransportClose(consumer);
}

void MediasoupWebSocketDelegate::onOpen(talp::network::WebSocket* ws)
{
    MediasoupBridge::handleWebSocketDidOpen(ws);
}

// A null or zero-length payload becomes an empty string, which still reaches the handler.
void MediasoupWebSocketDelegate::onMessage(talp::network::WebSocket* ws,
                                           const talp::network::WebSocket::MessageData& data)
{
    // Binary payloads are read as UTF-8 text too.
    std::string text = data.bytes && data.len > 0 ? std::string(data.bytes, size_t(data.len)) : std::string();
    MediasoupBridge::handleWebSocketMessage(ws, text);
}

void MediasoupWebSocketDelegate::onClose(talp::network::WebSocket* ws)
{
    // The client reports no close code or reason.
    MediasoupBridge::handleWebSocketDidClose(ws, 1000, "", true);
}

// The code is reported as its plain number, so an enumerator of value 2 gives "connection failure
// 2".
void MediasoupWebSocketDelegate::onError(talp::network::WebSocket* ws, const talp::network::WebSocket::ErrorCode& error)
{
    MediasoupBridge::handleWebSocketDidFail(ws, "connection failure " + std::to_string(int(error)));
}
