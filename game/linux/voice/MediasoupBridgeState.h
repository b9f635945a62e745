// The bridge's process-wide state, shared by its entry points and its signalling
// handlers. Main thread only, except the producer (under producerLock) and the
// connected-transport set (under its own lock).
#pragma once

#include "game/linux/voice/MediasoupForwarders.h"
#include "talp/network/WebSocket.h"
#include "talp/sfu/SfuClient.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace voicechat {

struct BridgeState
{
    bool initialized = false;
    std::string signalingUrl;
    std::shared_ptr<talp::sfu::Device> device;
    std::string peerId;
    std::string roomId;
    std::string token;
    bool isLoggedIn = false;
    bool isLoggingOut = false;
    bool redirected = false;
    // The socket closed while in a room: its next opening joins again.
    bool rejoin = false;
    // The microphone was on when the socket dropped: ask for it again after the rejoin.
    bool micBeforeRejoin = false;
    // Failed reopenings in a row while rejoining; the bridge gives up after a few.
    int reconnectFailures = 0;
    talp::network::WebSocket* webSocket = nullptr;
    MediasoupWebSocketDelegate webSocketDelegate;
    MediasoupTransportListener transportListener;
    MediasoupProducerListener producerListener;
    MediasoupConsumerListener consumerListener;
    std::shared_ptr<talp::sfu::SendTransport> sendTransport;
    std::shared_ptr<talp::sfu::RecvTransport> recvTransport;
    std::string sendTransportId;
    std::string recvTransportId;
    std::string routerRtpCapabilities; // JSON text, "" when none
    std::mutex producerLock;
    std::shared_ptr<talp::sfu::Producer> producer;
    std::string producerId;
    std::shared_ptr<talp::sfu::AudioTrack> localAudioTrack;
    std::shared_ptr<talp::sfu::PeerConnectionFactory> peerConnectionFactory;
    bool isMicOn = false;
    std::string micGamedata;
    bool pendingMic = false;
    std::string pendingMicGamedata;
    int micMode = 0;
    int luaCallbackId = 0;
    std::map<std::string, std::shared_ptr<talp::sfu::Consumer>> consumers;
    std::map<std::string, std::string> peerGamedata;
    std::map<std::string, std::string> pendingConsumers;
    std::mutex connectedTransportsLock;
    std::set<std::string> connectedTransports;
    bool audioCategorySaved = false;
    std::string savedAudioCategory;
    bool observingAudioSession = false;
};

BridgeState& bridge();

// Closes and forgets the current socket; its own close report is not ours any more.
void dropWebSocket();

} // namespace voicechat
