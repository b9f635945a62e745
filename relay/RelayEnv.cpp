/*
 * Gives the relay its clocks, name lookup, peer addresses and log output, taking each from an
 * installed hook or, where that hook is empty, from the system. The hooks sit in one shared object
 * without a lock, so they may be replaced only while no other thread uses these functions.
 */
#include "relay/RelayEnv.h"

#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace talp {
namespace relay {

namespace {

uint64_t realMonotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint64_t realWallMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool realResolve(const std::string& host, std::vector<uint32_t>& out)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0) return false;
    for (addrinfo* p = res; p; p = p->ai_next) {
        // The cast holds because only AF_INET was asked for. Results are appended; what the caller
        // had in the vector stays.
        out.push_back(reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr);
    }
    freeaddrinfo(res);
    return true;
}

bool realDial(uint32_t addr, uint16_t port, sockaddr_in& out)
{
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_addr.s_addr = addr;
    out.sin_port = htons(port);
    return true;
}

Hooks& hooks()
{
    static Hooks h;
    return h;
}

} // namespace

void setHooks(const Hooks& h)
{
    hooks() = h;
}

void resetHooks()
{
    hooks() = Hooks{};
}

uint64_t monotonicMs()
{
    return hooks().monotonicMs ? hooks().monotonicMs() : realMonotonicMs();
}

uint64_t wallMs()
{
    return hooks().wallMs ? hooks().wallMs() : realWallMs();
}

bool resolveHost(const std::string& host, std::vector<uint32_t>& out)
{
    return hooks().resolve ? hooks().resolve(host, out) : realResolve(host, out);
}

HostLookup hostLookup()
{
    if (hooks().resolve) return hooks().resolve;
    return realResolve;
}

bool dialAddress(uint32_t addr, uint16_t port, sockaddr_in& out)
{
    return hooks().dial ? hooks().dial(addr, port, out) : realDial(addr, port, out);
}

void logLine(const char* fmt, ...)
{
    // Longer lines are cut to 511 characters and still end in a zero.
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (hooks().log) {
        hooks().log(line);
    } else {
        std::fprintf(stderr, "velorix: %s\n", line);
    }
}

void sleepStep()
{
    usleep(500);
}

// With a cap, even an endless wait becomes a short one (cap 5 turns 30000 into 5), so callers must
// check their condition again after waking. Without one, finite spans stop at 2^30 ms, which keeps
// them positive as an int and distinct from -1.
int realWaitMs(uint64_t relayMs)
{
    const uint64_t cap = hooks().maxWaitMs;
    if (cap) return static_cast<int>(std::min<uint64_t>(relayMs, cap));
    if (relayMs == kWaitForever) return -1;
    return static_cast<int>(std::min<uint64_t>(relayMs, 1u << 30));
}

} // namespace relay
} // namespace talp
