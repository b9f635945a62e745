// Values the relay shares with its key issuer and its servers (API servers, defenders,
// routers). They are not secrets: a key, a hello or a login made with other values is
// simply refused, so any change here has to be made on the issuer and the servers too.
#pragma once

#include <cstdint>

namespace talp {
namespace relay {

// Message checksum h = h * M + byte over the whole message (its own field zeroed).
constexpr uint32_t kChecksumMultiplier = 131;

// Keystream hashes: h starts at kStart, becomes h * kMultiplier + byte (mod 2^64) for
// each byte of (seed + group) in memory order, and is folded to 32 bits as
// (h ^ (h >> 32)); a folded word of 0 is replaced by kZeroWord.
constexpr uint64_t kKeyCipherStart = 0xCBF29CE484222325ull;
constexpr uint64_t kKeyCipherMultiplier = 0x100000001B3ull;
constexpr uint32_t kKeyCipherZeroWord = 0x5A17C3E1u;

constexpr uint64_t kMessageCipherStart = 0x2545F4914F6CDD1Dull;
constexpr uint64_t kMessageCipherMultiplier = 0x5851F42D4C957F2Dull;
constexpr uint32_t kMessageCipherZeroWord = 0x7F4A7C15u;

// The spare string hash of the proxy side, of the key cipher's family (32-bit form).
constexpr uint32_t kProxyHashStart = 0x811C9DC5u;
constexpr uint32_t kProxyHashMultiplier = 0x01000193u;

// API servers are also found by name: "<project id>.<kServiceDomain>". The default
// resolves nowhere; a deployment sets the service's own domain here.
constexpr const char* kServiceDomain = "api.velorix.invalid";

// Protocol date the servers expect in every request.
constexpr char kProtocolDate[8] = {'2', '0', '2', '5', '0', '2', '1', '4'};

} // namespace relay
} // namespace talp
