/*
 * Picks a room and its router from a requested list, then opens a connection to that router
 * through one of the defenders. RLY_PROXY_UpdateServerAddrList has to succeed first: it fills the
 * room, router and defender globals, which RLY_PROXY_ConnectToServer then reads without a lock.
 * Rooms are chosen by timing the hello that a defender sends after connect. The connection itself
 * is raced, with one thread per defender, and the first socket found ready goes to the caller.
 */
#include "relay/RelayRoom.h"

#include "relay/RelayBytes.h"
#include "relay/RelayCipher.h"
#include "relay/RelayEnv.h"
#include "relay/RelaySocket.h"
#include "relay/RelayState.h"
#include "relay/RelayThread.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace talp::relay;

uint8_t RLY_PROXY_RoomArrayList[kRelayRoomListSize];
uint8_t RLY_PROXY_RoomCurrent[kRelayRoomEntrySize];
uint32_t RLY_PROXY_RouterServerAddr_0 = 0;
// Filled from the front; the first zero ends the list, unless all kRelayMaxDefenders slots are
// used.
uint32_t RLY_PROXY_DefenserServerAddrList_0[kRelayMaxDefenders];

namespace {

// Entries start after 20 leading bytes. In an entry, a zero 64-bit value at 0 marks it unused, 8
// holds the priority, 12 the router address, and 16, 20 and 24 up to three defender addresses.
constexpr size_t kRoomsAt = 20;
constexpr uint64_t kProbeWaitMs = 3000;
constexpr uint64_t kProbeSettleMs = 100;
constexpr uint64_t kCandidateSpanMs = 20;
constexpr uint64_t kDefenderWaitMs = 5000;

const uint8_t* roomEntry(size_t i)
{
    return RLY_PROXY_RoomArrayList + kRoomsAt + kRelayRoomEntrySize * i;
}

// The port is not part of the list: it is computed from the address's dotted text, so the text
// form must stay exactly what inet_ntop writes.
bool dialDefender(uint32_t addr, sockaddr_in& to)
{
    char dotted[INET_ADDRSTRLEN];
    in_addr ia{addr};
    inet_ntop(AF_INET, &ia, dotted, sizeof dotted);
    return dialAddress(addr, RLY_PROXY_GetDefenderServerPortA(dotted), to);
}

bool validDefenderHello(const uint8_t* m)
{
    return readLE<uint16_t>(m) == kRelayDefenderHelloSize && RLY_CheckMessage(m, kRelayDefenderHelloSize, 4);
}

// Shared by the connecting thread and RLY_PROXY_ConnectToServer. Whoever exchanges the socket for
// -1 owns it and must close it or pass it on.
struct ConnectTask
{
    std::atomic<int> socket{-1};
    uint32_t defender = 0;
    uint32_t router = 0;
    std::atomic<uint16_t> state{0}; // 0 pending, 1 forwarded, 2 failed
    // Set once by the waiting side: it cuts short a running wait and permits the thread to close
    // its socket.
    std::atomic<uint16_t> release{0};
};

bool taskAbandoned(const ConnectTask& t)
{
    return t.release.load() != 0 || RLY_ShouldExit();
}

// Waits for `size` bytes; `waitNotConnected` also waits out ENOTCONN (before the connect is done).
bool waitForBytes(ConnectTask& t, int fd, uint8_t* out, size_t size, uint64_t start, bool waitNotConnected)
{
    // The caller passes the same start for both messages, so the 5000 ms cover hello and answer
    // together.
    while (monotonicMs() - start <= kDefenderWaitMs && !taskAbandoned(t)) {
        // Peeking leaves a partial message in the socket; bytes are consumed only once the full
        // size is there.
        ssize_t n = peekBytes(fd, out, size);
        if (n == static_cast<ssize_t>(size)) return readBytes(fd, out, size) == static_cast<ssize_t>(size);
        if (n == 0) return false;
        if (n < 0 && !wouldBlock(errno) && !(waitNotConnected && errno == ENOTCONN)) return false;
        sleepStep();
    }
    return false;
}

bool forwardThroughDefender(ConnectTask& t)
{
    sockaddr_in to{};
    if (!dialDefender(t.defender, to)) return false;
    int fd = openChannelSocket();
    if (fd < 0) return false;
    // Stored before connecting, so every failure return below leaves the socket for runConnectTask
    // to close.
    t.socket.store(fd);
    if (!startConnect(fd, to)) return false;
    uint64_t start = monotonicMs();
    uint8_t hello[kRelayDefenderHelloSize];
    if (!waitForBytes(t, fd, hello, sizeof hello, start, true) || !validDefenderHello(hello)) return false;
    uint64_t seed = readLE<uint64_t>(hello + 12);

    uint8_t login[kRelayDefenderLoginSize] = {};
    writeLE<uint16_t>(login, kRelayDefenderLoginSize);
    login[2] = 1;
    writeLE<uint32_t>(login + 10, t.router);
    writeLE<uint64_t>(login + 14, monotonicMs());
    // The seal goes on the plain bytes and encryption follows, keyed by the seed from this
    // connection's hello. Fields must be written before both.
    RLY_SealMessage(login, sizeof login, 4);
    RLY_CHANNEL_EncryptBuf(login, sizeof login, seed);
    if (sendBytes(fd, login, sizeof login) != static_cast<ssize_t>(sizeof login)) return false;

    uint8_t answer[kRelayDefenderHelloSize];
    if (!waitForBytes(t, fd, answer, sizeof answer, start, false)) return false;
    // The answer has the hello's size and check, with a status at offset 8; only 200 counts as
    // forwarded.
    return validDefenderHello(answer) && readLE<uint32_t>(answer + 8) == 200;
}

void runConnectTask(std::shared_ptr<ConnectTask> t)
{
    t->state.store(forwardThroughDefender(*t) ? 1 : 2);
    // The socket stays open until release, so the other side can still take it or shut it down. If
    // it was taken, the exchange below yields -1.
    while (!t->release.load())
        sleepStep();
    int fd = t->socket.exchange(-1);
    closeSocket(fd);
}

} // namespace

// Returns the index of the highest priority among rooms at most 20 ms slower than the fastest, or
// -1 if none answered. With times 30, 45, 60 and priorities 1, 5, 9 the limit is 50, so the third
// is out and the second wins.
int RLY_PROXY_ChooseRoom(const RelayRoomProbe* probes, size_t count)
{
    int fastest = -1;
    for (size_t i = 0; i < count; ++i) {
        if (probes[i].answered && (fastest < 0 || probes[i].timeMs < probes[fastest].timeMs))
            fastest = static_cast<int>(i);
    }
    if (fastest < 0) return -1;
    uint64_t limit = probes[fastest].timeMs + kCandidateSpanMs;
    int best = -1;
    for (size_t i = 0; i < count; ++i) {
        const RelayRoomProbe& p = probes[i];
        if (!p.answered || p.timeMs > limit) continue;
        // Equal priority goes to the shorter time; if that is equal too, the lower index stays.
        if (best < 0 || p.priority > probes[best].priority ||
            (p.priority == probes[best].priority && p.timeMs < probes[best].timeMs)) {
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Both ends must compute the same port, so the arithmetic is fixed: unsigned wraparound, and
// signed characters on every platform. For "1", h is 49, a is 49 * 40 + 49 = 2009, m is 2009; m
// and h are both odd, so 1 is added, giving 12010.
uint16_t RLY_PROXY_GetDefenderServerPortA(const char* dotted)
{
    if (!dotted) return 0;
    uint32_t h = 0;
    for (const char* p = dotted; *p; ++p)
        h = h * 31 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    uint32_t a = h;
    for (const char* p = dotted; *p; ++p)
        a = a * 40 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    uint32_t m = a % 50001;
    // The result lies between 10000 and 60001, so it fits 16 bits, and its parity is always
    // opposite to that of h.
    return static_cast<uint16_t>(10000 + m + (((m ^ h) & 1) == 0 ? 1 : 0));
}

// Probes one defender per room at once, taking the one at `position` (0 to 2) in each entry.
// RLY_PROXY_RoomCurrent is written only on success.
bool RLY_PROXY_TestAndSelectRoomA_0(int position)
{
    int fds[kRelayRooms];
    RelayRoomProbe probes[kRelayRooms] = {};
    int open = 0;
    for (size_t i = 0; i < kRelayRooms; ++i) {
        fds[i] = -1;
        const uint8_t* e = roomEntry(i);
        uint32_t defender = readLE<uint32_t>(e + 16 + 4 * position);
        if (!readLE<uint64_t>(e) || !readLE<uint32_t>(e + 12) || !defender) continue;
        sockaddr_in to{};
        if (!dialDefender(defender, to)) continue;
        int fd = openProbeSocket();
        if (fd < 0) continue;
        if (!startConnect(fd, to)) {
            closeSocket(fd);
            continue;
        }
        fds[i] = fd;
        probes[i].priority = readLE<uint32_t>(e + 8);
        ++open;
    }
    uint64_t start = monotonicMs();
    int answered = 0;
    while (open > 0 && !RLY_ShouldExit()) {
        uint64_t elapsed = monotonicMs() - start;
        // With an answer at 40 ms, others still get until 100 ms to compete; with none by then,
        // the first later answer ends the wait, at the latest after 3000 ms.
        if (elapsed > kProbeWaitMs || (elapsed > kProbeSettleMs && answered > 0)) break;
        for (size_t i = 0; i < kRelayRooms; ++i) {
            // An answered probe stays open and counted, so the loop does not end early when all
            // have answered.
            if (fds[i] < 0 || probes[i].answered) continue;
            uint8_t hello[64];
            ssize_t n = peekBytes(fds[i], hello, sizeof hello);
            bool drop = false;
            if (n == 0) {
                drop = true;
            } else if (n < 0) {
                drop = !wouldBlock(errno) && errno != ENOTCONN;
            } else if (n >= 20) {
                // The buffer is larger than a hello so that extra bytes show up: more than 20
                // drops the probe, fewer are left for the next round.
                if (n == 20 && validDefenderHello(hello)) {
                    probes[i].answered = true;
                    probes[i].timeMs = monotonicMs() - start;
                    ++answered;
                } else {
                    drop = true;
                }
            }
            if (drop) {
                closeSocket(fds[i]);
                --open;
            }
        }
        sleepStep();
    }
    int chosen = RLY_PROXY_ChooseRoom(probes, kRelayRooms);
    if (chosen >= 0) std::memcpy(RLY_PROXY_RoomCurrent, roomEntry(chosen), kRelayRoomEntrySize);
    for (int& fd : fds)
        closeSocket(fd);
    return chosen >= 0;
}

int RLY_PROXY_ProcessUpdateServerAddrList()
{
    uint8_t list[kRelayRoomListSize];
    // Received into a local buffer, so a failed request leaves the previous list and selection
    // untouched.
    if (!RLY_PROXY_RequestRoomList(list)) return 0;
    std::memset(RLY_PROXY_RoomCurrent, 0, sizeof RLY_PROXY_RoomCurrent);
    RLY_PROXY_RouterServerAddr_0 = 0;
    std::memcpy(RLY_PROXY_RoomArrayList, list, sizeof list);
    bool chosen = false;
    // The next defender position is tried only when no room answered on the one before.
    for (int p = 0; p < 3 && !chosen; ++p)
        chosen = RLY_PROXY_TestAndSelectRoomA_0(p);
    if (!chosen) return 0;
    RLY_PROXY_RouterServerAddr_0 = readLE<uint32_t>(RLY_PROXY_RoomCurrent + 12);
    if (!RLY_PROXY_RouterServerAddr_0) return 0;
    std::memset(RLY_PROXY_DefenserServerAddrList_0, 0, sizeof RLY_PROXY_DefenserServerAddrList_0);
    size_t n = 0;
    // Defenders of every used room are collected, not just the chosen one's, since each can be
    // asked to forward to the chosen router.
    for (size_t i = 0; i < kRelayRooms && n < kRelayMaxDefenders; ++i) {
        const uint8_t* e = roomEntry(i);
        if (!readLE<uint64_t>(e)) continue;
        for (int k = 0; k < 3 && n < kRelayMaxDefenders; ++k) {
            uint32_t d = readLE<uint32_t>(e + 16 + 4 * k);
            if (!d) break;
            RLY_PROXY_DefenserServerAddrList_0[n++] = d;
        }
    }
    return 1;
}

int RLY_PROXY_UpdateServerAddrList()
{
    uint64_t start = monotonicMs();
    for (;;) {
        if (RLY_PROXY_ProcessUpdateServerAddrList()) return 1;
        uint64_t waitStart = monotonicMs();
        while (monotonicMs() - waitStart < 250 && !RLY_ShouldExit())
            sleepStep();
        // Checked after the attempt and its pause, so there is at least one attempt, and a running
        // one is not cut off at 30 seconds.
        if (RLY_ShouldExit() || monotonicMs() - start >= 30000) return 0;
    }
}

// Returns a connected socket that the caller then owns, or -1. All threads are joined before it
// returns.
int RLY_PROXY_ConnectToServer()
{
    std::vector<std::shared_ptr<ConnectTask>> tasks;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kRelayMaxDefenders && RLY_PROXY_DefenserServerAddrList_0[i]; ++i) {
        auto t = std::make_shared<ConnectTask>();
        t->defender = RLY_PROXY_DefenserServerAddrList_0[i];
        t->router = RLY_PROXY_RouterServerAddr_0;
        try {
            threads.push_back(startThread(runConnectTask, t));
            tasks.push_back(t);
        } catch (const std::system_error& e) {
            // A thread that cannot start costs only this defender; the others still race.
            logLine("no thread to connect to a defender: %s", e.what());
        }
    }
    int winner = -1;
    uint64_t start = monotonicMs();
    while (winner < 0 && monotonicMs() - start <= kDefenderWaitMs && !RLY_ShouldExit()) {
        bool pending = false;
        for (auto& t : tasks) {
            uint16_t s = t->state.load();
            if (s == 1) {
                // Taking the socket out of the task keeps the shutdown below and the thread's own
                // close away from the winner.
                winner = t->socket.exchange(-1);
                break;
            }
            pending = pending || s == 0;
        }
        // Once no task is pending and none succeeded, waiting out the 5000 ms would gain nothing.
        if (winner >= 0 || !pending) break;
        sleepStep();
    }
    for (auto& t : tasks) {
        // Shutdown must come before release: after release the thread may close the socket, and
        // its number could already belong to another one.
        shutdownSocket(t->socket.load());
        t->release.store(1);
    }
    for (auto& th : threads)
        th.join();
    return winner;
}
