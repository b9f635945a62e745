// The server's side of a transport: its ICE, DTLS and candidate parameters, which become the
// remote session description of the transport's webrtcbin.
#pragma once

#include <string>
#include <utility>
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
    std::string dtlsRole;                                          // "client", "server" or "auto"
    std::vector<std::pair<std::string, std::string>> fingerprints; // algorithm, value
    // Parses the server's three JSON texts; false when something needed is missing.
    bool parse(const std::string& ice, const std::string& candidates, const std::string& dtls);
};

} // namespace sfu
} // namespace talp
