// The router channel: acknowledgements, resend after reconnect, giving up, limits.
#include "RelayWorld.h"

#include "relay/RelayChannel.h"
#include "relay/velorix.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace relaytest;

namespace {

// A connection the relay could have had but does not (slot 99, an old generation).
constexpr uint32_t kGoneConnection = 0xEEEE0063u;

// A close for that connection: the relay ignores it.
Bytes stray(uint8_t n)
{
    Bytes b(9, n);
    b[0] = 4;
    put<uint32_t>(&b[1], kGoneConnection);
    return b;
}

Bytes numbered(uint32_t n)
{
    Bytes b(12, 0);
    b[0] = 9;
    put<uint32_t>(&b[5], n);
    return b;
}

bool sendToRouter(const Bytes& b)
{
    return RLY_CHANNEL_Send(b.data(), b.size()) == 1;
}

bool contains(const std::vector<uint32_t>& v, uint32_t x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

TEST(RelayChannel, AcknowledgesEveryThirtyTwoFrames)
{
    RelayWorld w;
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    for (uint8_t i = 0; i < 32; ++i)
        w.router.sendMessage(stray(i));
    ASSERT_TRUE(eventually([&] { return contains(w.router.acksFromRelay(), 31); }));
    for (uint8_t i = 0; i < 32; ++i)
        w.router.sendMessage(stray(i));
    ASSERT_TRUE(eventually([&] { return contains(w.router.acksFromRelay(), 63); }));
    for (uint32_t a : w.router.acksFromRelay()) {
        EXPECT_TRUE(a == 0xFFFFFFFFu || a <= 63) << a;
    }
    EXPECT_EQ(RLY_CHANNEL_Snapshot().received, 64u);
}

// On an idle channel a lone acknowledgement from the router (7 bytes) does not wake the
// receive thread: the relay's own idle acknowledgement reads it. A frame put in the resend
// ring makes every byte wake the thread again before the frame goes, so that its
// acknowledgement is read as it arrives.
TEST(RelayChannel, AFrameAwaitingItsAcknowledgementEndsTheQuietReads)
{
    RelayWorld w;
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    ASSERT_TRUE(eventually([] { return RLY_CHANNEL_Snapshot().quietReads; }));
    FakeRouter::Options o;
    // The frame stays unacknowledged, so nothing makes the channel quiet again.
    o.channelAcks = false;
    w.router.setOptions(o);
    const size_t before = w.router.dataFromRelay().size();
    ASSERT_TRUE(sendToRouter(stray(1)));
    ASSERT_TRUE(eventually([&] { return w.router.dataFromRelay().size() > before; }));
    EXPECT_FALSE(RLY_CHANNEL_Snapshot().quietReads);
}

// The acknowledgement due at the 32nd frame waits until the frames that came with it were
// handled, and still names the 32nd.
TEST(RelayChannel, AcknowledgementOfTheThirtySecondFrameNamesItThoughMoreCameWithIt)
{
    RelayWorld w;
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    ASSERT_TRUE(eventually([&] { return w.router.connected(); }));
    Bytes frames;
    for (uint8_t i = 0; i < 40; ++i) {
        const Bytes m = stray(i);
        const size_t at = frames.size();
        frames.resize(at + 3 + m.size());
        put<uint16_t>(&frames[at], static_cast<uint16_t>(3 + m.size()));
        frames[at + 2] = 3;
        std::copy(m.begin(), m.end(), frames.begin() + static_cast<std::ptrdiff_t>(at + 3));
    }
    w.router.sendInPieces(frames, {frames.size()}, 0);
    ASSERT_TRUE(eventually([] { return RLY_CHANNEL_Snapshot().received == 40; }));
    // Acknowledgements before the frames name none; the first after them names the 32nd.
    uint32_t first = 0xFFFFFFFFu;
    ASSERT_TRUE(eventually([&] {
        for (uint32_t a : w.router.acksFromRelay()) {
            if (a != 0xFFFFFFFFu) {
                first = a;
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(first, 31u);
}

TEST(RelayChannel, FramesSplitAcrossReceivesArriveWhole)
{
    RelayWorld w;
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    ASSERT_TRUE(eventually([&] { return w.router.connected(); }));
    // Many frames in one write, then one cut inside its length and again inside its body.
    for (uint8_t i = 0; i < 40; ++i)
        w.router.sendMessage(stray(i));
    Bytes m(3000, 0xEE);
    m[0] = 3;
    put<uint32_t>(&m[1], kGoneConnection);
    Bytes f(m.size() + 3);
    put<uint16_t>(f.data(), static_cast<uint16_t>(f.size()));
    f[2] = 3;
    std::copy(m.begin(), m.end(), f.begin() + 3);
    w.router.sendInPieces(f, {1, 1000, f.size()}, 20);
    w.router.sendMessage(stray(41));
    ASSERT_TRUE(eventually([] { return RLY_CHANNEL_Snapshot().received == 42; }, 2000));
    EXPECT_TRUE(contains(w.router.acksFromRelay(), 31));
    EXPECT_EQ(RLY_CHANNEL_Snapshot().error, 0u);
    EXPECT_TRUE(RLY_CHANNEL_IsConnected());
}

// Messages queued together leave in one go, in order, up to a full resend ring: each one
// numbered goes out, and the rest wait in the queue for acknowledgements.
TEST(RelayChannel, MessagesQueuedTogetherLeaveInOrderUpToAFullRing)
{
    RelayWorld w;
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    // Sent and acknowledged first: the sender runs and the ring is empty.
    ASSERT_EQ(RLY_CHANNEL_SendNow(numbered(0).data(), numbered(0).size()), 1);
    ASSERT_TRUE(eventually([&] { return w.router.dataFromRelay().size() == 1; }));
    ASSERT_TRUE(eventually([] { return RLY_CHANNEL_Snapshot().ringInUse == 0; }));
    FakeRouter::Options o;
    o.channelAcks = false;
    w.router.setOptions(o);
    for (uint32_t i = 1; i <= 200; ++i) {
        const Bytes b = numbered(i);
        ASSERT_EQ(RLY_CHANNEL_Queue(b.data(), b.size()), 1);
    }
    RLY_CHANNEL_SendQueued();
    ASSERT_TRUE(eventually([&] { return w.router.dataFromRelay().size() == 129; }));
    const auto data = w.router.dataFromRelay();
    for (uint32_t i = 0; i < data.size(); ++i)
        EXPECT_EQ(data[i], numbered(i)) << i;
    const RelayChannelSnapshot s = RLY_CHANNEL_Snapshot();
    EXPECT_EQ(s.ringInUse, 128u);
    EXPECT_EQ(s.sendCount, 129u);
    EXPECT_EQ(s.queued, 72u);
}

TEST(RelayChannel, ReconnectResendsFromTheFrameTheRouterNames)
{
    FakeRouter::Options o;
    o.channelAcks = false; // every frame stays in the resend ring
    RelayWorld w(o);
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    for (uint32_t i = 0; i < 14; ++i)
        ASSERT_TRUE(sendToRouter(numbered(i)));
    ASSERT_TRUE(eventually([&] { return w.router.dataFromRelay().size() == 14; }));
    EXPECT_EQ(RLY_CHANNEL_Snapshot().ringInUse, 14u);

    o.nextExpectedOverride = 10;
    w.router.setOptions(o);
    w.router.dropChannel();
    ASSERT_TRUE(eventually([&] { return w.router.dataFromRelay().size() == 18; }));
    auto data = w.router.dataFromRelay();
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(data[14 + i], numbered(10 + i)) << i;
    EXPECT_EQ(w.router.reconnects(), 1);
    RelayChannelSnapshot s = RLY_CHANNEL_Snapshot();
    EXPECT_EQ(s.ringInUse, 4u) << "frames 0-9 freed, 10-13 kept";
    EXPECT_EQ(s.sendCount, 14u);
    EXPECT_EQ(s.channelId, 7000u);
    EXPECT_TRUE(w.net.logged("开始重连:7000"));
}

TEST(RelayChannel, ReconnectNamingAFrameOutsideTheRingFails)
{
    FakeRouter::Options o;
    o.channelAcks = false;
    RelayWorld w(o);
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(sendToRouter(numbered(i)));
    ASSERT_TRUE(eventually([&] { return w.router.dataFromRelay().size() == 4; }));
    o.nextExpectedOverride = 100;
    w.router.setOptions(o);
    w.router.dropChannel();
    ASSERT_TRUE(eventually([&] { return w.router.reconnects() >= 2; }));
    EXPECT_EQ(w.router.dataFromRelay().size(), 4u) << "nothing resent";
    EXPECT_FALSE(w.net.logged("管道重连"));

    // Once the router names a frame the ring holds, the channel comes back.
    o.nextExpectedOverride = 2;
    w.router.setOptions(o);
    ASSERT_TRUE(eventually([&] { return w.router.dataFromRelay().size() == 6; }));
    // Said once the resent frames have left, so it can come just after them.
    EXPECT_TRUE(eventually([&] { return w.net.logged("管道重连:7000"); }));
}

TEST(RelayChannel, UnknownFrameTypeGivesTheChannelUp)
{
    RelayWorld w;
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    w.router.sendRawFrame({5, 0, 5, 0, 0});
    ASSERT_TRUE(eventually([&] { return w.router.logins() == 2; }));
    EXPECT_TRUE(w.net.logged("管道关闭:7000"));
    EXPECT_TRUE(eventually([&] { return w.net.logged("管道创建:7001"); }));
    EXPECT_EQ(w.router.reconnects(), 0);
}

TEST(RelayChannel, RefusedReconnectStartsAFreshChannel)
{
    FakeRouter::Options o;
    o.reconnectStatus = 403;
    RelayWorld w(o);
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    w.router.dropChannel();
    ASSERT_TRUE(eventually([&] { return w.router.logins() == 2; }));
    EXPECT_EQ(w.router.reconnects(), 1);
    EXPECT_TRUE(eventually([&] { return RLY_CHANNEL_Snapshot().channelId == 7001u; }));
}

TEST(RelayChannel, OversizedMessageIsQueuedButNotSent)
{
    RelayWorld w;
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    Bytes big(4157, 1), fits(4156, 2);
    ASSERT_TRUE(sendToRouter(big));
    ASSERT_TRUE(sendToRouter(fits));
    ASSERT_TRUE(sendToRouter(stray(3)));
    ASSERT_TRUE(eventually([&] { return w.router.dataFromRelay().size() == 2; }));
    auto data = w.router.dataFromRelay();
    EXPECT_EQ(data[0], fits);
    EXPECT_EQ(data[1], stray(3));
    EXPECT_EQ(RLY_CHANNEL_Send(nullptr, 3), 0);
    EXPECT_EQ(RLY_CHANNEL_Send(big.data(), 0), 0);
}

TEST(RelayChannel, UploadLimitHoldsFramesBack)
{
    RelayWorld w;
    w.settings.uploadKiB = 1;
    w.publish();
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    Bytes m(600, 9);
    const uint64_t start = steadyMs();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(sendToRouter(m));
    // The first frame goes at once, however slow the machine; then 600 ms at least pass.
    ASSERT_TRUE(eventually([&] { return !w.router.dataFromRelay().empty(); }));
    const uint64_t least = start + 600;
    if (steadyMs() < least) sleepMs(static_cast<int>(least - steadyMs()));
    size_t n = w.router.dataFromRelay().size();
    // 1024 bytes a second plus the frame that crosses it: two frames, two more for each
    // second boundary passed meanwhile (one within 600 ms, more only on a loaded machine).
    const uint64_t boundaries = (steadyMs() - start) / 1000 + 1;
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 2 + 2 * boundaries);
}

// The budget holds even for frames that came in one receive: each is counted as it is
// handled, not once for all that the receive brought.
TEST(RelayChannel, DownloadLimitHoldsBackFramesThatCameTogether)
{
    RelayWorld w;
    w.settings.downloadKiB = 1;
    w.publish();
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    ASSERT_TRUE(eventually([&] { return w.router.connected(); }));
    // Ten data frames of 603 bytes for a connection the relay does not have, in one write.
    Bytes burst;
    for (int i = 0; i < 10; ++i) {
        Bytes f(603, 7);
        put<uint16_t>(f.data(), 603);
        f[2] = 3;
        f[3] = 3;
        put<uint32_t>(&f[4], kGoneConnection);
        burst.insert(burst.end(), f.begin(), f.end());
    }
    const uint32_t before = RLY_CHANNEL_Snapshot().received;
    const uint64_t start = steadyMs();
    w.router.sendInPieces(burst, {burst.size()}, 0);
    ASSERT_TRUE(eventually([&] { return RLY_CHANNEL_Snapshot().received != before; }));
    const uint64_t least = start + 600;
    if (steadyMs() < least) sleepMs(static_cast<int>(least - steadyMs()));
    const uint32_t n = RLY_CHANNEL_Snapshot().received - before;
    // 1024 bytes a second and the frame that crosses it: two frames, two more for each
    // second boundary passed meanwhile.
    const uint64_t boundaries = (steadyMs() - start) / 1000 + 1;
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 2 + 2 * boundaries);
}

TEST(RelayChannel, PingsMeasureTheRoundTrip)
{
    RelayWorld w;
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    ASSERT_TRUE(eventually([&] { return w.router.pings() >= 1; }));
    EXPECT_LT(RLY_CHANNEL_LastRoundTrip(), 1000u);
}

// A router that is away: its defender cannot forward and answers every login with 500, so each
// reconnect attempt shows as one login there.
struct AwayRouter
{
    explicit AwayRouter(RelayWorld& world) : w(world)
    {
        w.defender->setAnswerStatus(500);
        before = w.defender->logins();
        w.router.dropChannel();
    }
    int attempts() const { return w.defender->logins() - before; }
    // The router is back: the next attempt goes through.
    void back() { w.defender->setAnswerStatus(200); }

    RelayWorld& w;
    int before = 0;
};

TEST(RelayChannelReconnect, ARouterAwayForTwoSecondsGetsAFewAttemptsAndOneLine)
{
    RelayWorld w;
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    AwayRouter away(w);
    ASSERT_TRUE(eventually([&] { return away.attempts() >= 1; }));
    sleepMs(2000); // how long the router stays away
    const int attempts = away.attempts();
    away.back();
    ASSERT_TRUE(eventually([&] { return w.net.logged("管道重连:7000"); }));
    // Spaced 50, 100, 200, 400 and 800 ms apart: six attempts in two seconds, fewer when each
    // takes longer. Without the spacing it was hundreds.
    EXPECT_GE(attempts, 2);
    EXPECT_LE(attempts, 8);
    EXPECT_EQ(w.net.loggedCount("开始重连:"), 1u) << "one line for the whole run of attempts";
    EXPECT_EQ(w.router.reconnects(), 1);
    EXPECT_EQ(RLY_CHANNEL_Snapshot().channelId, 7000u);
}

TEST(RelayChannelReconnect, TheGapBetweenAttemptsStopsGrowingAtASecond)
{
    // Real time plus the jumps below; the relay's waits read it every millisecond. Reads by the
    // thread that reconnects are counted, so a jump can wait until that thread waits. Made
    // before the world, whose end stops the relay, which reads the clock until then.
    std::atomic<uint64_t> jumped{0};
    std::atomic<std::thread::id> reconnecting{};
    std::atomic<int> reads{0};
    const uint64_t realAt = steadyMs();
    RelayWorld w;
    w.net.installClock([&] {
        if (std::this_thread::get_id() == reconnecting.load()) ++reads;
        return 1000000 + (steadyMs() - realAt) + jumped.load();
    });
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    AwayRouter away(w);
    ASSERT_TRUE(eventually([&] { return w.net.logged("开始重连:7000"); }));
    reconnecting.store(w.net.loggedBy("开始重连:7000"));
    // Each jump moves the relay's clock by more than the longest gap: with the gap capped, every
    // jump ends a wait and one attempt follows; a gap that went on doubling needs ever more
    // jumps (the clock stays under the 30 s a run of attempts may last).
    constexpr int kJumps = 12;
    std::vector<bool> attempted;
    for (int i = 0; i < kJumps; ++i) {
        // The last attempt's connection closed, and two clock readings after that: the relay
        // waits for its gap now (a jump before its wait began would not count for it).
        ASSERT_TRUE(
            eventually([&] { return w.defender->logins() >= 1 && w.defender->loginsEnded() >= w.defender->logins(); }));
        const int read = reads.load();
        ASSERT_TRUE(eventually([&] { return reads.load() >= read + 2; }));
        const int seen = away.attempts();
        jumped.fetch_add(1001);
        attempted.push_back(eventually([&] { return away.attempts() > seen; }, 1000));
    }
    away.back();
    jumped.fetch_add(1001);
    ASSERT_TRUE(eventually([&] { return w.net.logged("管道重连:7000"); }));
    // The last six jumps come once the gap has grown past 800 ms: with the cap each is followed
    // by an attempt; a gap that doubled on (1.6, 3.2, 6.4 s) is reached by two of them.
    const int late = static_cast<int>(std::count(attempted.end() - 6, attempted.end(), true));
    EXPECT_EQ(late, 6) << "attempts after the last six jumps";
    EXPECT_EQ(w.net.loggedCount("开始重连:"), 1u);
}

} // namespace
