/*
 * Turns a relay key into the record from which connections introduce themselves to the router. The
 * key text is decoded into a fixed-size binary record and deciphered with a seed held in that same
 * record. The project id and server addresses come from it, while the client codes and instance
 * text are made locally. Text that does not decode leaves the previous record alone, but a later
 * rejection leaves it cleared or partly filled, so callers must go by the return value. Addresses
 * are stored last, once the groups have passed their checks.
 */
#include "relay/RelayConfig.h"

#include "relay/RelayBytes.h"
#include "relay/RelayCipher.h"
#include "relay/RelayEnv.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

using namespace talp::relay;

// Only the addresses are atomic; the other fields are plain, so they must be filled before
// connection threads start reading them.
RelayConfigRecord RLY_PROXY_Config;

namespace {

constexpr size_t kRecordSize = 10240;
// The enciphered range runs through the 8-byte seed itself: 2504 + 8 = 2512.
constexpr size_t kEnciphered = 2512;
constexpr size_t kGroupCountAt = 16;
constexpr size_t kGroupsAt = 24;
constexpr size_t kAddrsAt = 504;
constexpr size_t kSeedAt = 2504;
// Thirty entries of 16 bytes fill offsets 24 to 503, right up to the addresses, and thirty groups
// with at most two picks each fill the 60 slots exactly. Raising this limit means moving the
// offsets too.
constexpr uint32_t kMaxGroups = 30;
constexpr uint64_t kAddrCapacity = (kSeedAt - kAddrsAt) / 4;

int base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Random bytes from the system; the codes identify this client, so they must not repeat.
void systemRandom(void* out, size_t n)
{
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0) {
        // getrandom may deliver fewer bytes than asked, so the loop goes on from where it stopped.
        ssize_t got = getrandom(p, n, 0);
        if (got <= 0) {
            // No entropy source: fall back to the clock mixed through a generator.
            std::mt19937_64 g(std::chrono::high_resolution_clock::now().time_since_epoch().count());
            for (; n > 0; --n)
                *p++ = static_cast<uint8_t>(g());
            return;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
}

// The instance text names this process to the servers: drawn once and kept.
const char* processInstanceText()
{
    static char text[32];
    static std::once_flag once;
    std::call_once(once, [] {
        static const char digits[] = "0123456789abcdef";
        uint8_t raw[32];
        systemRandom(raw, sizeof raw);
        for (size_t i = 0; i < 32; ++i)
            text[i] = digits[raw[i] % 16];
    });
    return text;
}

} // namespace

// Skips blanks around the text and dashes at its end, then decodes groups of four characters.
// Empty text gives 0 bytes, which RLY_PROXY_Initialize rejects like an error.
int RLY_PROXY_BASE64_Decode(const char* text, int length, uint8_t* out, size_t capacity)
{
    if (!text || length < 0) return -1;
    size_t begin = 0, end = static_cast<size_t>(length);
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin) {
        char c = text[end - 1];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-') {
            --end;
        } else {
            break;
        }
    }
    for (size_t i = begin; i < end; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 128) return -2;
    }
    // Whole groups only, which also keeps the inner loop from reading past the end.
    if ((end - begin) % 4 != 0) return -2;
    size_t written = 0;
    for (size_t i = begin; i < end; i += 4) {
        int v[4] = {0, 0, 0, 0};
        int count = 0;
        for (; count < 4; ++count) {
            unsigned char c = static_cast<unsigned char>(text[i + count]);
            if (c == '=') break;
            v[count] = base64Value(c);
            if (v[count] < 0) return -2;
        }
        // One character carries just 6 bits, too few for a byte.
        if (count < 4 && count < 2) return -2;
        // Three characters give two bytes and two give one: "TWE=" has the values 19, 22 and 4,
        // packs to 0x4D6100 and writes 0x4D 0x61.
        size_t produce = count == 4 ? 3 : static_cast<size_t>(count - 1);
        if (!out || written + produce > capacity) return -2;
        uint32_t bits = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                        (count > 2 ? static_cast<uint32_t>(v[2]) << 6 : 0) |
                        (count > 3 ? static_cast<uint32_t>(v[3]) : 0);
        out[written++] = static_cast<uint8_t>(bits >> 16);
        if (produce > 1) out[written++] = static_cast<uint8_t>(bits >> 8);
        if (produce > 2) out[written++] = static_cast<uint8_t>(bits);
        if (count < 4) break; // the first '=' ends the text
    }
    return static_cast<int>(written);
}

// Wall time minus monotonic time is the moment the monotonic clock started, in whole seconds:
// 1700000000 s less 5000 s gives 1699995000. It is worked out once, so later clock changes do not
// alter it within the process.
uint64_t RLY_PROXY_GetSystemSerialNumber()
{
    static std::once_flag once;
    static uint64_t code = 0;
    std::call_once(once, [] {
        timespec wall{}, mono{};
        clock_gettime(CLOCK_REALTIME, &wall);
        clock_gettime(CLOCK_MONOTONIC, &mono);
        int64_t wallNs = static_cast<int64_t>(wall.tv_sec) * 1000000000 + wall.tv_nsec;
        int64_t monoNs = static_cast<int64_t>(mono.tv_sec) * 1000000000 + mono.tv_nsec;
        int64_t boot = wallNs - monoNs;
        // A wall clock that is not ahead of the monotonic one by a second gives no usable start
        // time, so its own seconds serve instead.
        code = boot >= 1000000000 ? static_cast<uint64_t>(boot / 1000000000) : static_cast<uint64_t>(wall.tv_sec);
    });
    return code;
}

// Draws six random bytes rather than asking a network interface, so each call gives a different
// result.
int RLY_PROXY_GetMacAddress(uint8_t out[6])
{
    systemRandom(out, 6);
    return 1;
}

int RLY_PROXY_Initialize(const char* key)
{
    if (!key) return 0;
    size_t length = std::strlen(key);
    if (length < kRelayKeyMinLength || length > kRelayKeyMaxLength) return 0;
    if (std::strncmp(key, "RLY", 3) == 0) {
        key += 3;
        length -= 3;
    }
    std::vector<uint8_t> rec(kRecordSize, 0);
    int decoded = RLY_PROXY_BASE64_Decode(key, static_cast<int>(length), rec.data(), rec.size());
    if (decoded <= 0) return 0;

    // Read before deciphering, which works in place over a range that includes the seed.
    uint64_t seed = readLE<uint64_t>(&rec[kSeedAt]);
    RLY_PROXY_DecryptBuf(rec.data(), kEnciphered, seed);

    RelayConfigRecord& cfg = RLY_PROXY_Config;
    cfg.projectId = cfg.macCode = cfg.machineCode = 0;
    std::memset(cfg.instance, 0, sizeof cfg.instance);
    for (auto& a : cfg.apiAddrs)
        a.store(0);

    cfg.projectId = readLE<uint64_t>(&rec[0]);
    if (cfg.projectId == 0) return 0;
    logLine("m_ProjectGuid:%lld", static_cast<long long>(cfg.projectId));
    cfg.machineCode = RLY_PROXY_GetSystemSerialNumber();
    if (cfg.machineCode == 0) return 0;
    logLine("m_MachineCode:%lld", static_cast<long long>(cfg.machineCode));
    uint8_t mac[6];
    RLY_PROXY_GetMacAddress(mac);
    // The first byte lands lowest: 01 02 03 04 05 06 becomes 0x060504030201. The field was zeroed
    // above because the bytes are OR-ed in.
    for (int i = 0; i < 6; ++i)
        cfg.macCode |= static_cast<uint64_t>(mac[i]) << (8 * i);
    logLine("m_MacCode:%lld", static_cast<long long>(cfg.macCode));

    // The choice inside large groups only spreads clients over servers; a generator seeded
    // with the machine code keeps that choice stable across starts of one process.
    std::minstd_rand draw(static_cast<uint32_t>(cfg.machineCode % 4294967295ull));

    uint32_t groups = readLE<uint32_t>(&rec[kGroupCountAt]);
    if (groups > kMaxGroups) groups = kMaxGroups;
    uint32_t slots[kRelayApiSlots] = {};
    size_t j = 0;
    uint64_t pos = 0;
    for (uint32_t g = 0; g < groups && j < kRelayApiSlots; ++g) {
        // Group sizes alone locate the addresses: sizes 1, 2 and 5 start at addresses 0, 1 and 3.
        // An empty group uses neither a slot nor an address.
        uint32_t count = readLE<uint32_t>(&rec[kGroupsAt + 16 * g]);
        if (count == 0) continue;
        // A group that reaches past the address array means the key is malformed.
        if (pos + count > kAddrCapacity) return 0;
        auto addrAt = [&](uint64_t k) { return readLE<uint32_t>(&rec[kAddrsAt + 4 * (pos + k)]); };
        if (count == 1) {
            slots[j] = addrAt(0);
            j += 1;
        } else if (count == 2) {
            slots[j] = addrAt(0);
            if (j + 1 < kRelayApiSlots) slots[j + 1] = addrAt(1);
            j += 2;
        } else {
            uint32_t first = addrAt(draw() % count);
            slots[j] = first;
            bool second = false;
            if (j + 1 < kRelayApiSlots) {
                // Looks for a second, different address. The limit ends the search when the group
                // repeats a single address, and the group then takes one slot.
                for (int tries = 0; tries < 1000; ++tries) {
                    uint32_t other = addrAt(draw() % count);
                    if (other != first) {
                        slots[j + 1] = other;
                        second = true;
                        break;
                    }
                }
            }
            j += second ? 2 : 1;
        }
        pos += count;
    }
    for (size_t s = 0; s < kRelayApiSlots; ++s) {
        cfg.apiAddrs[s].store(slots[s]);
        if (slots[s]) {
            char dotted[INET_ADDRSTRLEN];
            in_addr a{slots[s]};
            inet_ntop(AF_INET, &a, dotted, sizeof dotted);
            logLine("[DEBUG][分配API服务器:%s]", dotted);
        }
    }
    // Exactly 32 characters with no terminating zero, so neither side may be used as a C string.
    std::memcpy(cfg.instance, processInstanceText(), sizeof cfg.instance);
    return 1;
}
