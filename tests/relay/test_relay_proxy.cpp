// Local listeners, the connection table and the pumps, against the fake router.
#include "RelayWorld.h"

#include "relay/RelayProxy.h"
#include "relay/velorix.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace relaytest;

namespace {

// True when the peer closed within `ms` (reading and dropping any data first).
bool closedWithin(int fd, int ms, std::string* data = nullptr)
{
    uint64_t end = steadyMs() + ms;
    while (steadyMs() < end) {
        uint8_t buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) return true;
        if (n > 0) {
            if (data) data->append(reinterpret_cast<char*>(buf), n);
            continue;
        }
        if (errno != EAGAIN) return true;
        sleepMs(2);
    }
    return false;
}

FakeRouter::Options sinkRouter()
{
    FakeRouter::Options o;
    o.sink = true;
    return o;
}

// Starts the relay on one protected server and connects a client through it; -1 on failure.
int openClient(RelayWorld& w)
{
    uint16_t port = w.addServer();
    if (velorixStart(w.key.c_str()) != 200) return -1;
    int fd = connectLoopback(port);
    if (fd < 0) return -1;
    if (!eventually([&] { return w.router.connections() == 1; })) {
        close(fd);
        return -1;
    }
    // The open reply has to reach the relay before data for the connection.
    sleepMs(20);
    return fd;
}

// A byte of a stream that differs from message to message, so that bytes of one message
// found in the place of another's show.
uint8_t patternAt(size_t i)
{
    const uint32_t x = static_cast<uint32_t>(i) * 2654435761u;
    return static_cast<uint8_t>((x >> 24) ^ (x >> 9) ^ (i >> 12));
}

// Serves `total` bytes of the pattern to every connection, as the relay's protected server.
class PatternSource
{
public:
    explicit PatternSource(size_t total)
        : _server([total](int fd) {
              std::vector<uint8_t> block(1 << 16);
              for (size_t at = 0; at < total; at += block.size()) {
                  const size_t n = std::min(block.size(), total - at);
                  for (size_t k = 0; k < n; ++k)
                      block[k] = patternAt(at + k);
                  if (!writeAll(fd, block.data(), n, 30000)) return;
              }
              shutdown(fd, SHUT_WR);
          })
    {
    }
    uint16_t port() const { return _server.port(); }

private:
    PeerServer _server;
};

// Connects a client through the relay to `source`; -1 on failure. receiveBuffer as
// connectLoopback takes it.
int openClientTo(RelayWorld& w, const PatternSource& source, int receiveBuffer = 0)
{
    const uint16_t listen = w.addServer();
    const uint16_t target = source.port();
    w.router.setTarget([listen, target](uint16_t p) { return p == listen ? target : 0; });
    if (velorixStart(w.key.c_str()) != 200) return -1;
    return connectLoopback(listen, receiveBuffer);
}

// Reads `total` bytes and says where the first one differs from the pattern ("" when none).
std::string readPattern(int fd, size_t total)
{
    std::vector<uint8_t> buf(1 << 16);
    size_t at = 0;
    const uint64_t end = steadyMs() + 60000;
    while (at < total && steadyMs() < end) {
        ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n == 0) break;
        if (n < 0) {
            if (errno != EAGAIN) break;
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 100);
            continue;
        }
        for (ssize_t k = 0; k < n; ++k) {
            if (buf[k] != patternAt(at + k)) return "byte " + std::to_string(at + k) + " differs";
        }
        at += static_cast<size_t>(n);
    }
    return at == total ? "" : "only " + std::to_string(at) + " bytes arrived";
}

} // namespace

// Several groups of 32 messages of 4096 bytes fit in the client's socket before its client
// reads: the channel's receive thread writes each group there itself. With 64 KiB at most two
// did, and the rest of each group waited for the pump, which the client's reads wake. The
// relay asks for 1 MiB of send buffer; a system caps it at net.core.wmem_max (212,992 bytes on
// a stock kernel) and grants twice what it allows: the case counts on the groups that room
// holds, four at most, three at least. The client's receive buffer is held small, as the
// system would otherwise grow it to take what a small send buffer leaves.
TEST(RelayProxy, SeveralGroupsReachAClientThatIsNotReadingYet)
{
    long cap = 0;
    if (FILE* f = fopen("/proc/sys/net/core/wmem_max", "r")) {
        if (fscanf(f, "%ld", &cap) != 1) cap = 0;
        fclose(f);
    }
    constexpr long kGroup = 32 * 4096, kAsked = 1 << 20;
    const long groups = std::min(4L, 2 * std::min(cap, kAsked) / kGroup);
    if (groups < 3) GTEST_SKIP() << "socket send buffers are capped at " << cap << " bytes here, below three groups";
    constexpr size_t kTotal = 256 * 4096;
    // The receive thread leaves a group to the pump whenever the pump is writing at that
    // moment, which a loaded machine's scheduling can make so: up to three tries, each with
    // every byte intact; a buffer that held fewer groups fails every one.
    std::string counts;
    for (int attempt = 0; attempt < 3; ++attempt) {
        PatternSource source(kTotal);
        RelayWorld w;
        // Granted twice over: 32 KiB, a quarter of a group.
        int fd = openClientTo(w, source, 16 * 1024);
        ASSERT_GE(fd, 0);
        // Acknowledged groups only grow: wait for the last of those, or for the relay to stop.
        const uint32_t last = uint32_t(groups * 32 - 1);
        uint32_t acked = w.router.relayAckedOn(0);
        for (int i = 0; i < 64 && (acked == 0xFFFFFFFFu || acked < last) && w.router.waitRelayAckOn(0, acked, 2000);
             ++i)
            acked = w.router.relayAckedOn(0);
        EXPECT_TRUE(acked != 0xFFFFFFFFu && acked >= last)
            << "acknowledged up to " << acked << " of " << groups << " groups";
        // Those groups are in the client's socket already: only messages after them wait for
        // the pump, which the client's reads wake.
        const uint64_t byPump = RLY_PROXY_PumpDeliveries();
        EXPECT_EQ(readPattern(fd, kTotal), "");
        const uint64_t pumped = RLY_PROXY_PumpDeliveries() - byPump;
        close(fd);
        if (pumped <= uint64_t(256 - groups * 32)) return;
        counts += " " + std::to_string(pumped);
    }
    ADD_FAILURE() << "messages the pump delivered in each try:" << counts << "; at most " << 256 - groups * 32;
}

// The receive thread hands messages on from its receive buffer in place; what a client that
// stopped reading cannot take yet is copied out before that buffer takes the next receive.
TEST(RelayProxy, MessagesHeldForAClientThatStoppedReadingArriveIntact)
{
    // More than the client's socket and the router's window together.
    constexpr size_t kTotal = 4u << 20;
    PatternSource source(kTotal);
    RelayWorld w;
    int fd = openClientTo(w, source);
    ASSERT_GE(fd, 0);
    const uint64_t byPump = RLY_PROXY_PumpDeliveries();
    // Not read until the relay stops acknowledging: the socket is full, and the relay holds
    // what the router sent since.
    uint32_t acked = w.router.relayAckedOn(0);
    for (int i = 0; i < 4096 && w.router.waitRelayAckOn(0, acked, 1000); ++i)
        acked = w.router.relayAckedOn(0);
    EXPECT_EQ(readPattern(fd, kTotal), "");
    EXPECT_GT(RLY_PROXY_PumpDeliveries(), byPump) << "the relay held messages for the client";
    close(fd);
}

// A group is acknowledged as its write to the client begins, not once that write returned:
// on a busy machine the reader the write wakes takes the processor from the writing thread at
// its return, and the router, its window full, waited for that as well. So for a client that
// stopped reading, the last acknowledgement names the group at the head of what the relay
// holds, whose messages have not all begun their way to the client; and the router's window
// behind it still fits the relay's ring, so all of it arrives once the client reads.
TEST(RelayProxy, AGroupIsAcknowledgedNoLaterThanItsWriteToTheClientBegins)
{
    RelayWorld w(sinkRouter());
    int fd = openClient(w);
    ASSERT_GE(fd, 0);
    const uint64_t bytesBefore = RLY_PROXY_Traffic.totalBytes.load();
    const Bytes message(4096, 0x6B);
    constexpr uint32_t kMost = 4096, kWindow = 128;
    uint32_t sent = 0, acked = 0xFFFFFFFFu;
    // As a router does: at most 128 unacknowledged, until the acknowledgements stop.
    for (uint32_t round = 0; round < kMost; ++round) {
        for (; sent - (acked + 1) < kWindow && sent < kMost; ++sent)
            w.router.sendToConnection(0, message);
        if (!w.router.waitRelayAckOn(0, acked, 1000)) break;
        acked = w.router.relayAckedOn(0);
    }
    ASSERT_LT(sent, kMost) << "the client's socket never filled";
    ASSERT_NE(acked, 0xFFFFFFFFu);
    // Messages whose write to the client began (the first of them may be written in part).
    const uint64_t begun = (RLY_PROXY_Traffic.totalBytes.load() - bytesBefore) / message.size();
    EXPECT_GE(uint64_t{acked} + 1, begun) << "sent " << sent;
    std::vector<uint8_t> all(size_t{sent} * message.size());
    EXPECT_TRUE(readExact(fd, all.data(), all.size(), 30000));
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](uint8_t b) { return b == 0x6B; }));
    close(fd);
}

// A group is acknowledged as it arrives, not as it goes on to the client, as long as the
// router's window beyond it (128 messages) still fits the relay's ring of 256 behind the first
// message the client has not taken: a client that stopped reading leaves the relay holding
// up to 255 messages, its acknowledgements at least 96 past what began its way to the client,
// and everything still arrives once it reads. Acknowledged as the writes began, they stood
// at most 64 past it.
TEST(RelayProxy, GroupsAreAcknowledgedAsTheyArriveWhileTheRouterWindowFitsTheRing)
{
    RelayWorld w(sinkRouter());
    int fd = openClient(w);
    ASSERT_GE(fd, 0);
    const uint64_t bytesBefore = RLY_PROXY_Traffic.totalBytes.load();
    Bytes message(4096);
    constexpr uint32_t kMost = 4096, kWindow = 128;
    uint32_t sent = 0, acked = 0xFFFFFFFFu;
    // As a router does, until the acknowledgements stop.
    for (uint32_t round = 0; round < kMost; ++round) {
        for (; sent - (acked + 1) < kWindow && sent < kMost; ++sent) {
            std::fill(message.begin(), message.end(), static_cast<uint8_t>(sent * 7 + 1));
            w.router.sendToConnection(0, message);
        }
        if (!w.router.waitRelayAckOn(0, acked, 2000)) break;
        acked = w.router.relayAckedOn(0);
    }
    ASSERT_LT(sent, kMost) << "the client's socket never filled";
    ASSERT_NE(acked, 0xFFFFFFFFu);
    EXPECT_EQ(sent, acked + 1 + kWindow) << "the router's window is full";
    const uint64_t begun = (RLY_PROXY_Traffic.totalBytes.load() - bytesBefore) / message.size();
    EXPECT_GE(uint64_t{acked} + 1, begun + 96) << "sent " << sent;
    std::vector<uint8_t> all(size_t{sent} * message.size());
    ASSERT_TRUE(readExact(fd, all.data(), all.size(), 30000));
    size_t wrong = 0;
    for (size_t i = 0; i < all.size(); ++i)
        wrong += all[i] != static_cast<uint8_t>((i / message.size()) * 7 + 1) ? 1 : 0;
    EXPECT_EQ(wrong, 0u);
    close(fd);
}

TEST(RelayProxy, SameServerTwiceListensOnce)
{
    RelayWorld w;
    uint16_t port = w.addServer();
    w.addServer(port);
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    EXPECT_EQ(RLY_PROXY_ListeningCount(), 1u);
}

TEST(RelayProxy, EchoRoundTripAndOnlineLimitZero)
{
    RelayWorld w;
    uint16_t port = w.addServer();
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    const uint8_t hello[] = "hello through the channel";
    ASSERT_TRUE(writeAll(fd, hello, sizeof hello));
    uint8_t back[sizeof hello];
    ASSERT_TRUE(readExact(fd, back, sizeof back, 30000));
    EXPECT_EQ(memcmp(back, hello, sizeof hello), 0);
    close(fd);
    EXPECT_TRUE(eventually([] { return RLY_PROXY_OnlineCount() == 0; }));
    velorixStop();

    w.settings.onlineLimit = 0;
    w.publish();
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    size_t opened = w.router.connections();
    fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(closedWithin(fd, 30000));
    close(fd);
    EXPECT_EQ(w.router.connections(), opened);
}

TEST(RelayProxy, RouterCloseStillDeliversWhatWasQueued)
{
    RelayWorld w(sinkRouter());
    int fd = openClient(w);
    ASSERT_GE(fd, 0);
    w.router.sendToConnection(0, {'o', 'n', 'e'});
    w.router.sendToConnection(0, {'t', 'w', 'o'});
    w.router.sendToConnection(0, {'t', 'h', 'r', 'e', 'e'});
    w.router.closeConnection(0);
    std::string got;
    EXPECT_TRUE(closedWithin(fd, 30000, &got));
    EXPECT_EQ(got, "onetwothree");
    close(fd);
    EXPECT_TRUE(eventually([] { return RLY_PROXY_OnlineCount() == 0; }));
}

// A router that answers a connection's open, sends it messages and closes it all at once: the
// close comes before the relay's connection thread has looked at the answer. The connection
// opened all the same, and its client gets the messages and then the close, at once. Twenty
// connections, one after the other.
TEST(RelayProxy, ARouterThatAnswersSendsAndClosesAtOnceStillDelivers)
{
    FakeRouter::Options o = sinkRouter();
    o.withOpenThenClose = {{'o', 'n', 'e'}, {'t', 'w', 'o'}};
    RelayWorld w(o);
    const uint16_t port = w.addServer();
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE("connection " + std::to_string(i));
        const int fd = connectLoopback(port);
        ASSERT_GE(fd, 0);
        std::string got;
        const uint64_t start = steadyMs();
        EXPECT_TRUE(closedWithin(fd, 30000, &got));
        EXPECT_EQ(got, "onetwo");
        // Not the open's whole wait: at once, give or take a loaded machine.
        EXPECT_LT(steadyMs() - start, 10000u);
        close(fd);
    }
    EXPECT_TRUE(eventually([] { return RLY_PROXY_OnlineCount() == 0; }));
}

TEST(RelayProxy, MessagesHeldUpByASlowClientArriveInOrderAndAcknowledged)
{
    RelayWorld w(sinkRouter());
    int fd = openClient(w);
    ASSERT_GE(fd, 0);
    // 100 messages of 3000 bytes: more than the client's buffers take before it reads, so
    // the relay holds many and hands them on several at a time, some cut by the client.
    std::string want;
    for (int i = 0; i < 100; ++i) {
        Bytes m(3000);
        for (size_t k = 0; k < m.size(); ++k)
            m[k] = static_cast<uint8_t>(i * 7 + k);
        want.append(m.begin(), m.end());
        w.router.sendToConnection(0, m);
    }
    sleepMs(100);
    std::string got;
    uint64_t end = steadyMs() + 3000;
    while (got.size() < want.size() && steadyMs() < end) {
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EAGAIN)
            break;
        else
            sleepMs(1);
    }
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    // Acknowledged every 32 delivered: the last names message 95.
    EXPECT_TRUE(eventually([&] { return w.router.relayAckedOn(0) == 95; }));
    w.router.closeConnection(0);
    EXPECT_TRUE(closedWithin(fd, 30000));
    close(fd);
}

// The channel's receive thread writes a group for an idle connection to its client itself:
// waking the pump for it put one more thread hand-off on the way of every group and of its
// acknowledgement. A pump busy at that moment (the machine is shared) may take a group, so
// one group of several must go without it.
TEST(RelayProxy, AGroupForAnIdleConnectionReachesItsClientWithoutItsPump)
{
    RelayWorld w(sinkRouter());
    int fd = openClient(w);
    ASSERT_GE(fd, 0);
    const std::vector<std::pair<size_t, Bytes>> group(32, {0, Bytes(64, 0x33)});
    Bytes in(32 * 64);
    // Round 0 only makes sure the pump runs: once the client has a message, it does.
    bool withoutPump = false;
    for (uint32_t round = 0; round < 6 && !withoutPump; ++round) {
        const uint32_t acked = w.router.relayAckedOn(0);
        const uint64_t byPump = RLY_PROXY_PumpDeliveries();
        w.router.sendBurst(group);
        ASSERT_TRUE(readExact(fd, in.data(), in.size(), 30000)) << "round " << round;
        ASSERT_TRUE(w.router.waitRelayAckOn(0, acked, 30000)) << "round " << round;
        EXPECT_EQ(w.router.relayAckedOn(0), 32 * round + 31) << "round " << round;
        withoutPump = round > 0 && RLY_PROXY_PumpDeliveries() == byPump;
    }
    EXPECT_TRUE(withoutPump);
    close(fd);
}

// The acknowledgements one receive makes due, the group's and the channel's, leave in one
// write before the messages go on to their client, so the router takes them in one receive
// (it wakes once for them). Sent one by one, around the client's write, they came apart.
TEST(RelayProxy, AGroupsAcknowledgementLeavesWithTheChannelsInOneWrite)
{
    RelayWorld w(sinkRouter());
    int fd = openClient(w);
    ASSERT_GE(fd, 0);
    const std::vector<std::pair<size_t, Bytes>> group(32, {0, Bytes(64, 0x2C)});
    Bytes in(32 * 64);
    for (uint32_t round = 0; round < 4; ++round) {
        const uint32_t acked = w.router.relayAckedOn(0);
        w.router.sendBurst(group);
        ASSERT_TRUE(readExact(fd, in.data(), in.size(), 30000)) << "round " << round;
        ASSERT_TRUE(w.router.waitRelayAckOn(0, acked, 30000)) << "round " << round;
        ASSERT_EQ(w.router.relayAckedOn(0), 32 * round + 31) << "round " << round;
        // Channel frames: the open reply, then 32 a round, so the 32nd of each round's frames
        // (numbered from 0) is in its group.
        const uint32_t frame = 32 * round + 31;
        ASSERT_TRUE(eventually([&] { return w.router.readOfChannelAck(frame) != 0; })) << "round " << round;
        EXPECT_EQ(w.router.readOfChannelAck(frame), w.router.relayAckedReadOn(0)) << "round " << round;
    }
    close(fd);
}

TEST(RelayProxy, OneBurstForTwoConnectionsReachesEachInOrder)
{
    RelayWorld w(sinkRouter());
    uint16_t port = w.addServer();
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    int fds[2];
    for (size_t i = 0; i < 2; ++i) {
        fds[i] = connectLoopback(port);
        ASSERT_GE(fds[i], 0);
        ASSERT_TRUE(eventually([&] { return w.router.connections() == i + 1; }));
    }
    sleepMs(20);
    // 40 messages each, interleaved, written at once: one receive holds messages for both
    // connections, more for each than one gathered send takes.
    std::vector<std::pair<size_t, Bytes>> burst;
    std::string want[2];
    for (int i = 0; i < 80; ++i) {
        const size_t to = static_cast<size_t>(i % 2);
        Bytes m(700);
        for (size_t k = 0; k < m.size(); ++k)
            m[k] = static_cast<uint8_t>(i * 13 + k + to * 101);
        want[to].append(m.begin(), m.end());
        burst.emplace_back(to, std::move(m));
    }
    w.router.sendBurst(burst);
    for (size_t i = 0; i < 2; ++i) {
        std::string got(want[i].size(), '\0');
        ASSERT_TRUE(readExact(fds[i], reinterpret_cast<uint8_t*>(&got[0]), got.size(), 30000)) << "connection " << i;
        EXPECT_TRUE(got == want[i]) << "connection " << i;
        EXPECT_TRUE(eventually([&] { return w.router.relayAckedOn(i) == 31; })) << "connection " << i;
        uint8_t more;
        EXPECT_FALSE(readExact(fds[i], &more, 1, 50)) << "connection " << i;
        close(fds[i]);
    }
}

TEST(RelayProxy, OpenReplyWithoutRemoteIdShutsTheConnection)
{
    FakeRouter::Options o;
    o.openRemoteZero = true;
    RelayWorld w(o);
    uint16_t port = w.addServer();
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(closedWithin(fd, 30000));
    close(fd);
    EXPECT_TRUE(eventually([] { return RLY_PROXY_OnlineCount() == 0; }));
}

TEST(RelayProxy, SendWindowWaitsForAcknowledgements)
{
    FakeRouter::Options o;
    o.sink = true;
    o.connectionAcks = false;
    RelayWorld w(o);
    uint16_t port = w.addServer();
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    Bytes data(1 << 20, 0x42);
    std::thread writer([&] { writeAll(fd, data.data(), data.size(), 8000); });
    ASSERT_TRUE(eventually([&] { return w.router.messagesOn(0) == 128; }));
    sleepMs(100);
    EXPECT_EQ(w.router.messagesOn(0), 128u) << "the 129th waits";
    w.router.ackConnection(0);
    EXPECT_TRUE(eventually([&] { return w.router.messagesOn(0) > 128; }));
    shutdown(fd, SHUT_RDWR);
    writer.join();
    close(fd);
}

TEST(RelayProxy, MessagesForAFreedSlotAreIgnored)
{
    FakeRouter::Options o;
    o.sink = true;
    RelayWorld w(o);
    uint16_t port = w.addServer();
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    int first = connectLoopback(port);
    ASSERT_TRUE(eventually([&] { return w.router.connections() == 1; }));
    close(first);
    ASSERT_TRUE(eventually([] { return RLY_PROXY_OnlineCount() == 0; }));
    int second = connectLoopback(port);
    ASSERT_TRUE(eventually([&] { return w.router.connections() == 2; }));
    sleepMs(20);
    w.router.sendToConnection(0, {'o', 'l', 'd'});
    w.router.sendToConnection(1, {'n', 'e', 'w'});
    uint8_t got[3];
    ASSERT_TRUE(readExact(second, got, 3, 30000));
    EXPECT_EQ(memcmp(got, "new", 3), 0);
    uint8_t more;
    EXPECT_FALSE(readExact(second, &more, 1, 100));
    close(second);
}

TEST(RelayProxy, ClosedClientNeverEndsTheProcess)
{
    RelayWorld w;
    uint16_t port = w.addServer();
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    int fd = connectLoopback(port);
    ASSERT_TRUE(eventually([&] { return w.router.connections() == 1; }));
    sleepMs(20);
    // Reset the connection while the router keeps writing to it.
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
    Bytes chunk(4000, 7);
    for (int i = 0; i < 50; ++i)
        w.router.sendToConnection(0, chunk);
    EXPECT_TRUE(eventually([] { return RLY_PROXY_OnlineCount() == 0; }));
    // The relay told the router the connection ended.
    bool closeSeen = eventually([&] {
        for (auto& m : w.router.dataFromRelay()) {
            if (m.size() == 9 && m[0] == 4) return true;
        }
        return false;
    });
    EXPECT_TRUE(closeSeen);
}
