// Send and receive transports over one webrtcbin each. The server's ICE, DTLS and RTP
// parameters become the remote session description: the send side offers and the
// server's answer is written from its parameters; the receive side is offered the
// server's consumers and answers. ICE gathers host candidates on loopback and the
// addresses given to the device only, with no STUN server.
#pragma once

#include "talp/sfu/GstVoiceModule.h"

#include <memory>
#include <string>

namespace talp {
namespace sfu {

std::shared_ptr<SendTransport> createWebRtcSendTransport(SendTransportListener* listener, const std::string& id,
                                                         const RemoteParameters& remote, const TransportHost& host);
std::shared_ptr<RecvTransport> createWebRtcRecvTransport(TransportListener* listener, const std::string& id,
                                                         const RemoteParameters& remote, const TransportHost& host);

} // namespace sfu
} // namespace talp
