/*
 * Finds a live API server, sends it one enciphered request and keeps the settings record that
 * comes back. A request runs on its own connection: the address table is dialled, the first server
 * with a valid hello supplies the seed, and that seed enciphers the request and deciphers the
 * reply. A valid settings reply replaces the shared record under a mutex, and a hook then tells
 * its listener. The accessors read that record under the same mutex, so a reader sees an old or a
 * new record but no mixture.
 */
#include "relay/RelayApiServer.h"

#include "relay/RelayBytes.h"
#include "relay/RelayCipher.h"
#include "relay/RelayConfig.h"
#include "relay/RelayConstants.h"
#include "relay/RelayEnv.h"
#include "relay/RelaySocket.h"
#include "relay/RelayState.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

using namespace talp::relay;

namespace {

// Guards g_settings and g_settingsLoaded; the hook is atomic instead, so it can be read after this
// lock is released.
std::mutex g_settingsMutex;
uint8_t g_settings[kRelaySettingsSize];
bool g_settingsLoaded = false;
std::atomic<RelaySettingsStoredHook> g_settingsStored{nullptr};

constexpr uint64_t kHelloWaitMs = 6000;
constexpr uint64_t kReplyWaitMs = 6000;
constexpr uint64_t kLoadLimitMs = 30000;
constexpr uint64_t kRetryGapMs = 250;

// The checksum is tested first, so the status at offset 12 is read only from an intact hello.
bool validHello(const uint8_t* hello)
{
    return RLY_CheckMessage(hello, kRelayHelloSize, 4) && readLE<uint32_t>(hello + 12) == 200;
}

// Sleeps for `ms` in poll steps, ending early on the exit flag.
void waitMs(uint64_t ms)
{
    uint64_t start = monotonicMs();
    while (monotonicMs() - start < ms && !RLY_ShouldExit())
        sleepStep();
}

} // namespace

// Both sides must compute the same port, so the 32-bit wraparound and the signed widening of each
// character are part of the result. The second pass starts from the first hash. For the text "1",
// h is 49, a is 49 * 65 + 49 = 3234 and m is 229.
uint16_t RLY_PROX_GetApiServerPortA(const char* dotted)
{
    if (!dotted) return 0;
    uint32_t h = 0;
    for (const char* p = dotted; *p; ++p)
        h = h * 31 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    uint32_t a = h;
    for (const char* p = dotted; *p; ++p)
        a = a * 65 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    uint32_t m = a % 601;
    // The added 1 gives the port the parity of h, within 400 to 1001. With m = 229 and h = 49 both
    // are odd, so nothing is added and the port is 629.
    return static_cast<uint16_t>(400 + m + (((m ^ h) & 1) ? 1 : 0));
}

// Dials every filled slot at once and polls them all, so a dead server costs no extra wait while
// another answers. The caller owns the returned socket; the outputs are written only on success.
int RLY_PROXY_ConnectToApiServer(uint32_t* addrOut, uint64_t* seedOut)
{
    int fds[kRelayApiSlots];
    uint32_t addrs[kRelayApiSlots];
    int open = 0;
    for (size_t s = 0; s < kRelayApiSlots; ++s) {
        fds[s] = -1;
        addrs[s] = RLY_PROXY_Config.apiAddrs[s].load();
        if (!addrs[s]) continue;
        char dotted[INET_ADDRSTRLEN];
        in_addr ia{addrs[s]};
        inet_ntop(AF_INET, &ia, dotted, sizeof dotted);
        sockaddr_in to{};
        if (!dialAddress(addrs[s], RLY_PROX_GetApiServerPortA(dotted), to)) continue;
        int fd = openProbeSocket();
        if (fd < 0) continue;
        if (!startConnect(fd, to)) {
            closeSocket(fd);
            continue;
        }
        fds[s] = fd;
        ++open;
    }
    if (open == 0) return -1;

    int winner = -1;
    uint64_t seed = 0;
    uint32_t winnerAddr = 0;
    uint64_t start = monotonicMs();
    while (winner < 0 && open > 0 && monotonicMs() - start <= kHelloWaitMs && !RLY_ShouldExit()) {
        for (size_t s = 0; s < kRelayApiSlots && winner < 0; ++s) {
            if (fds[s] < 0) continue;
            uint8_t hello[kRelayHelloSize];
            // Peeking leaves a partly arrived hello in the socket, so a later pass can take all 88
            // bytes together.
            ssize_t n = peekBytes(fds[s], hello, sizeof hello);
            bool drop = false;
            if (n == 0) {
                drop = true;
            } else if (n < 0) {
                // A connection still being set up may report ENOTCONN, which is not a failure yet.
                drop = !wouldBlock(errno) && errno != ENOTCONN;
            } else if (static_cast<size_t>(n) == kRelayHelloSize) {
                readBytes(fds[s], hello, sizeof hello);
                if (validHello(hello)) {
                    winner = fds[s];
                    winnerAddr = addrs[s];
                    seed = readLE<uint64_t>(hello + 80);
                    // Taking the winner out of the array keeps the closing loop below from closing
                    // it.
                    fds[s] = -1;
                } else {
                    drop = true;
                }
            }
            if (drop) {
                closeSocket(fds[s]);
                --open;
            }
        }
        if (winner < 0 && open > 0) sleepStep();
    }
    for (int& fd : fds)
        closeSocket(fd);
    if (winner >= 0) {
        if (addrOut) *addrOut = winnerAddr;
        if (seedOut) *seedOut = seed;
    }
    return winner;
}

// `size` must be at least 92, since the fixed fields are written up to byte 91 without a check.
// The time fills bytes 116 to 123, hence the test for 124.
void RLY_PROXY_BuildRequest(uint8_t* out, uint32_t size, uint32_t command)
{
    std::memset(out, 0, size);
    const RelayConfigRecord& cfg = RLY_PROXY_Config;
    writeLE<uint32_t>(out + 0, size);
    writeLE<uint32_t>(out + 4, command);
    writeLE<uint64_t>(out + 16, cfg.projectId);
    writeLE<uint32_t>(out + 32, 3);
    writeLE<uint64_t>(out + 36, cfg.machineCode);
    writeLE<uint64_t>(out + 44, cfg.macCode);
    std::memcpy(out + 52, cfg.instance, 32);
    std::memcpy(out + 84, kProtocolDate, 8);
    if (size >= 124) writeLE<uint64_t>(out + 116, monotonicMs());
}

// `reply` is meaningful only when this returns true: a reply of another permitted size is still
// read whole before it is refused.
bool RLY_PROXY_RequestReply(uint32_t command, size_t maxSize, size_t expect, bool waitShortPeek,
                            std::vector<uint8_t>& reply)
{
    uint64_t seed = 0;
    int fd = RLY_PROXY_ConnectToApiServer(nullptr, &seed);
    if (fd < 0) return false;
    uint8_t request[kRelayRequestSize];
    RLY_PROXY_BuildRequest(request, kRelayRequestSize, command);
    RLY_CHANNEL_EncryptBuf(request, sizeof request, seed);
    bool ok = false;
    if (sendBytes(fd, request, sizeof request) == static_cast<ssize_t>(sizeof request)) {
        // The reply may be larger than the socket's receive buffer, so once its head is
        // known it is read as it arrives instead of waiting to peek it whole.
        uint64_t start = monotonicMs();
        size_t size = 0, have = 0;
        while (monotonicMs() - start <= kReplyWaitMs && !RLY_ShouldExit()) {
            if (size == 0) {
                uint8_t head[17];
                ssize_t n = peekBytes(fd, head, sizeof head);
                if (n == 17) {
                    // Only the peeked copy is deciphered here. The same bytes are read again below
                    // and deciphered with the rest, from the start of the message.
                    RLY_CHANNEL_DecryptBuf(head, sizeof head, seed);
                    size = readLE<uint32_t>(head);
                    // Checked before the buffer is sized, so a damaged length cannot ask for a
                    // huge allocation.
                    if (size < 17 || size > maxSize) break;
                    reply.assign(size, 0);
                    continue;
                }
                if ((n < 0 && wouldBlock(errno)) || (n > 0 && waitShortPeek)) {
                    sleepStep();
                    continue;
                }
                break;
            }
            ssize_t got = readBytes(fd, reply.data() + have, size - have);
            if (got > 0) {
                have += static_cast<size_t>(got);
                if (have == size) {
                    RLY_CHANNEL_DecryptBuf(reply.data(), size, seed);
                    ok = size == expect;
                    break;
                }
            } else if (got < 0 && wouldBlock(errno)) {
                sleepStep();
            } else {
                break;
            }
        }
    }
    closeSocket(fd);
    return ok;
}

int RLY_PROXY_ProcessLoadSettingsFromServer()
{
    std::vector<uint8_t> reply;
    if (!RLY_PROXY_RequestReply(kRelayCmdSettings, 12240, kRelaySettingsSize, false, reply)) return 0;
    // The server table starts at 5272 with 6 bytes per entry, so 1000 entries end exactly at
    // 11272, the record's size; a larger count would point past it.
    if (readLE<uint32_t>(&reply[kSettingsServerCountAt]) > kRelayMaxServers) return 0;
    RLY_SettingsStore(reply.data());
    return 1;
}

// The limit is tested between attempts and does not cut one short. An attempt may wait 6 s for a
// hello and 6 s for a reply, so one begun at 29 s can end near 41 s.
int RLY_PROXY_LoadSettingsFromServer()
{
    uint64_t start = monotonicMs();
    for (;;) {
        if (RLY_PROXY_ProcessLoadSettingsFromServer()) return 1;
        if (RLY_ShouldExit() || monotonicMs() - start >= kLoadLimitMs) return 0;
        waitMs(kRetryGapMs);
        if (RLY_ShouldExit() || monotonicMs() - start >= kLoadLimitMs) return 0;
    }
}

bool RLY_PROXY_RequestRoomList(uint8_t out[kRelayRoomListSize])
{
    std::vector<uint8_t> reply;
    if (!RLY_PROXY_RequestReply(kRelayCmdRoomList, 10240, kRelayRoomListSize, true, reply)) return false;
    std::memcpy(out, reply.data(), kRelayRoomListSize);
    return true;
}

std::string RLY_PROXY_ApiServerHostName()
{
    return std::to_string(RLY_PROXY_Config.projectId) + "." + kServiceDomain;
}

// Addresses already present are skipped, and new ones are dropped once no slot is empty.
void RLY_PROXY_AddApiServerAddresses(const std::vector<uint32_t>& found)
{
    auto& table = RLY_PROXY_Config.apiAddrs;
    for (uint32_t addr : found) {
        if (!addr) continue;
        bool known = false;
        for (auto& slot : table)
            known = known || slot.load() == addr;
        if (known) continue;
        for (auto& slot : table) {
            // Reset for each slot, because a failed exchange overwrites it with the slot's current
            // address.
            uint32_t empty = 0;
            if (slot.compare_exchange_strong(empty, addr)) break;
        }
    }
    // Reversal turns A, B, C into C, B, A, on each call even if nothing was added.
    // RLY_PROXY_ConnectToApiServer polls from slot 0, so addresses just appended win when hellos
    // arrive together.
    if (table[0].load() && table[1].load()) {
        size_t run = 0;
        while (run < kRelayApiSlots && table[run].load())
            ++run;
        for (size_t i = 0; i < run / 2; ++i) {
            uint32_t a = table[i].load();
            table[i].store(table[run - 1 - i].load());
            table[run - 1 - i].store(a);
        }
    }
}

void RLY_PROXY_ResolveApiServerAddressesThread()
{
    std::vector<uint32_t> found;
    if (resolveHost(RLY_PROXY_ApiServerHostName(), found)) RLY_PROXY_AddApiServerAddresses(found);
}

bool RLY_SettingsLoaded()
{
    std::lock_guard<std::mutex> g(g_settingsMutex);
    return g_settingsLoaded;
}

// `record` must hold all 11272 bytes. The server count is not checked here, only by the loading
// function.
void RLY_SettingsStore(const uint8_t* record)
{
    {
        std::lock_guard<std::mutex> g(g_settingsMutex);
        std::memcpy(g_settings, record, kRelaySettingsSize);
        g_settingsLoaded = true;
    }
    // Called after the lock is released, since a hook that read the settings would otherwise block
    // on this non-recursive mutex.
    if (RelaySettingsStoredHook hook = g_settingsStored.load()) hook();
}

void RLY_SetSettingsStoredHook(RelaySettingsStoredHook hook)
{
    g_settingsStored.store(hook);
}

void RLY_SettingsClear()
{
    std::lock_guard<std::mutex> g(g_settingsMutex);
    std::memset(g_settings, 0, sizeof g_settings);
    g_settingsLoaded = false;
}

// The caller must keep offset + 4 within the record. Before a load and after a clear this gives 0,
// which the channel takes as no rate limit. Separate calls may see different records.
uint32_t RLY_SettingsU32(size_t offset)
{
    std::lock_guard<std::mutex> g(g_settingsMutex);
    return readLE<uint32_t>(g_settings + offset);
}

uint64_t RLY_SettingsU64(size_t offset)
{
    std::lock_guard<std::mutex> g(g_settingsMutex);
    return readLE<uint64_t>(g_settings + offset);
}

std::vector<RelayServerEntry> RLY_SettingsServers()
{
    std::lock_guard<std::mutex> g(g_settingsMutex);
    // Clamped again because RLY_SettingsStore accepts any count.
    uint32_t count = std::min<uint32_t>(readLE<uint32_t>(g_settings + kSettingsServerCountAt), kRelayMaxServers);
    std::vector<RelayServerEntry> out;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Entry 2 starts at 5272 + 12 = 5284, with its port at 5284 and its address at 5286.
        // Entries with port 0 are returned too, so callers must skip them.
        const uint8_t* e = g_settings + kSettingsServersAt + 6 * i;
        out.push_back({readLE<uint16_t>(e), readLE<uint32_t>(e + 2)});
    }
    return out;
}
