// The relay's view of time, name lookup, addresses and logging. Tests replace these to run
// the protocol against loopback peers with a fast clock; they are set only while stopped.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace talp {
namespace relay {

struct Hooks
{
    // Monotonic milliseconds used for every time limit of the protocol.
    std::function<uint64_t()> monotonicMs;
    // Wall-clock milliseconds since 1970 (server date without server time).
    std::function<uint64_t()> wallMs;
    // IPv4 lookup of a host name; addresses in network byte order.
    std::function<bool(const std::string& host, std::vector<uint32_t>& out)> resolve;
    // Where a peer address (network order) and its derived port (host order) is dialled.
    // Returning false skips that peer.
    std::function<bool(uint32_t addr, uint16_t port, sockaddr_in& out)> dial;
    // One log line (without line feed).
    std::function<void(const char* line)> log;
    // Longest real wait, in ms, for a span of a clock that does not follow real time (a fast
    // or stepped one): waits then end in time to read it again. 0: waits last their span.
    uint32_t maxWaitMs = 0;
};

void setHooks(const Hooks& hooks);
void resetHooks();

uint64_t monotonicMs();
uint64_t wallMs();
bool resolveHost(const std::string& host, std::vector<uint32_t>& out);
// The lookup resolveHost uses now, as a copy a thread can keep after the hooks change.
using HostLookup = std::function<bool(const std::string& host, std::vector<uint32_t>& out)>;
HostLookup hostLookup();
bool dialAddress(uint32_t addr, uint16_t port, sockaddr_in& out);
void logLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The relay's poll step: 0.5 ms.
void sleepStep();

// A span of waiting no deadline ends.
constexpr uint64_t kWaitForever = ~0ull;
// Milliseconds to block (a poll timeout, -1 for none) for `relayMs` of the relay's clock.
int realWaitMs(uint64_t relayMs);

} // namespace relay
} // namespace talp
