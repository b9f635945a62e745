// The forwarders that take the media library's and the WebSocket client's calls and
// pass them to the bridge's class methods. No state of their own.
#pragma once

#include "talp/network/WebSocket.h"
#include "talp/sfu/SfuClient.h"

// One instance serves both directions: the bridge passes the same object when it creates the send
// and the receive transport. It therefore derives from the send variant, the one that also has
// onProduce.
class MediasoupTransportListener : public talp::sfu::SendTransportListener
{
public:
    void onConnect(talp::sfu::Transport* transport, const std::string& dtlsParameters) override;
    void onConnectionStateChange(talp::sfu::Transport* transport, const std::string& state) override;
    // The callback takes the producer's id; the bridge answers it with an empty string, since the
    // server's id arrives later as a message.
    void onProduce(talp::sfu::SendTransport* transport, const std::string& kind, const std::string& rtpParameters,
                   const std::string& appData, const std::function<void(const std::string&)>& callback) override;
};

class MediasoupProducerListener : public talp::sfu::ProducerListener
{
public:
    void onTransportClose(talp::sfu::Producer* producer) override;
};

class MediasoupConsumerListener : public talp::sfu::ConsumerListener
{
public:
    void onTransportClose(talp::sfu::Consumer* consumer) override;
};

// Every call names its socket, because events of a dropped socket can still arrive and must be
// ignored.
class MediasoupWebSocketDelegate : public talp::network::WebSocket::Delegate
{
public:
    void onOpen(talp::network::WebSocket* ws) override;
    void onMessage(talp::network::WebSocket* ws, const talp::network::WebSocket::MessageData& data) override;
    void onClose(talp::network::WebSocket* ws) override;
    void onError(talp::network::WebSocket* ws, const talp::network::WebSocket::ErrorCode& error) override;
};
