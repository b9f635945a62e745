// Local listeners, the connection table and the pumps, against the fake router.
#include "RelayWorld.h"

#include "relay/RelayProxy.h"
#include "relay/velorix.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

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

} // namespace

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
