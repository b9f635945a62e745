// Send and receive transports over one webrtcbin each. The server's ICE, DTLS and RTP
// parameters become the remote session description: the send side offers and the
// server's answer is written from its parameters; the receive side is offered the
// server's consumers and answers. ICE gathers host candidates on loopback and the
// addresses given to the device only, with no STUN server.
#pragma once

#include "talp/platform/layers/sfu/SfuClient.h"

#include <memory>
#include <string>
#include <vector>

namespace talp {
namespace sfu {

struct RemoteParameters
{
    std::string iceUfrag;
    std::string icePwd;
    struct Candidate
    {
        std::string foundation;
        long long priority = 1;
        std::string ip;
        int port = 0;
        std::string protocol = "udp";
        std::string type = "host";
    };
    std::vector<Candidate> candidates;
    std::string dtlsRole; // "client", "server" or "auto"
    std::vector<std::pair<std::string, std::string>> fingerprints; // algorithm, value
    // Parses the server's three JSON texts; false when something needed is missing.
    bool parse(const std::string& ice, const std::string& candidates, const std::string& dtls);
};

std::shared_ptr<SendTransport> createWebRtcSendTransport(SendTransportListener* listener, const std::string& id,
                                                         const RemoteParameters& remote);
std::shared_ptr<RecvTransport> createWebRtcRecvTransport(TransportListener* listener, const std::string& id,
                                                         const RemoteParameters& remote);

} // namespace sfu
} // namespace talp
