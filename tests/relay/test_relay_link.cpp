// The persistent API link: keep-alive pushes and the keep-alives' spacing, settings reloads,
// request expiry, the statistics record and the server clock.
#include "RelayWorld.h"

#include "relay/RelayApiLink.h"
#include "relay/RelayApiServer.h"
#include "relay/RelayConfig.h"
#include "relay/RelayEnv.h"
#include "relay/RelayProxy.h"
#include "relay/RelayState.h"
#include "relay/velorix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>

#include <unistd.h>

using namespace relaytest;

namespace {

Bytes push(uint8_t stamp0, uint8_t stamp1)
{
    Bytes p(52, 0);
    put<uint32_t>(&p[0], 52);
    put<uint32_t>(&p[4], 40007);
    put<uint32_t>(&p[16], 200);
    p[20] = stamp0; // a first stamp byte of 0 is an ordinary stamp
    p[21] = 0x33;
    p[36] = stamp1;
    return p;
}

} // namespace

TEST(RelayLink, ChangedStampsStartOneReload)
{
    RelayWorld w(FakeRouter::Options{}, 10.0);
    RLY_API_SERVER_Reset(true);
    uint16_t kept = w.addServer();
    uint16_t dropped = w.addServer();
    w.api.setKeepAlivePush(push(0, 1));
    // The start's 3 s wait for the channel in real time, or a loaded machine misses it.
    w.net.setSpeed(1.0);
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    w.net.setSpeed(10.0); // a keep-alive every 500 ms
    ASSERT_TRUE(eventually([&] { return w.api.count(40007) >= 2; }));
    EXPECT_EQ(RLY_API_SERVER_ReloadCount(), 0u) << "the first push only records its stamps";
    EXPECT_EQ(w.api.count(10005), 1);

    // New settings: one server gone, one new.
    w.settings.servers.erase(w.settings.servers.begin() + 1);
    uint16_t added = w.addServer();
    w.api.setKeepAlivePush(push(0, 2));
    ASSERT_TRUE(eventually([&] { return velorixGetCurrentTCPPort("198.18.0.10", added) == added; }));
    EXPECT_EQ(RLY_API_SERVER_ReloadCount(), 1u);
    EXPECT_TRUE(eventually([&] { return velorixGetCurrentTCPPort("198.18.0.10", dropped) == 0; }));
    EXPECT_EQ(velorixGetCurrentTCPPort("198.18.0.10", kept), kept);
    int keepAlives = w.api.count(40007);
    ASSERT_TRUE(eventually([&] { return w.api.count(40007) >= keepAlives + 2; }));
    EXPECT_EQ(RLY_API_SERVER_ReloadCount(), 1u) << "the same stamps again start nothing";
    EXPECT_EQ(w.api.count(10005), 2);
}

TEST(RelayLink, ServerAddedByAReloadAcceptsConnections)
{
    // At real speed the relay's waits last their whole span: an accept thread blocked on the
    // sockets it had must still take the new one.
    RelayWorld w;
    w.addServer();
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    uint16_t added = w.addServer();
    RLY_PROXY_ProcessLoadSettingsFromServerTask();
    ASSERT_EQ(velorixGetCurrentTCPPort("198.18.0.10", added), added);
    int fd = connectLoopback(added);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(eventually([&] { return w.router.connections() == 1; }))
        << "the new port is listened on but its connections are not taken";
    close(fd);
}

TEST(RelayLink, ReloadWithTheApplicationDisabledCloses)
{
    RelayWorld w(FakeRouter::Options{}, 10.0);
    RLY_API_SERVER_Reset(true);
    uint16_t port = w.addServer();
    w.api.setKeepAlivePush(push(1, 1));
    w.net.setSpeed(1.0);
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    w.net.setSpeed(10.0);
    ASSERT_TRUE(eventually([&] { return w.api.count(40007) >= 1; }));
    w.settings.appStatus = 0;
    w.publish();
    w.api.setKeepAlivePush(push(1, 9));
    ASSERT_TRUE(eventually([] { return velorixGetRunState() == 303u; }));
    EXPECT_TRUE(eventually([&] { return velorixGetCurrentTCPPort("198.18.0.10", port) == 0; }));
}

TEST(RelayLink, StatisticsAndTimeAreReported)
{
    RelayWorld w;
    // A server date away from 00:00, which reads as the date already reported after a
    // reset; from the wall clock the case would fail for one minute every day.
    w.settings.serverTime = (1700000000ull + 11644473600ull) * 10000000ull; // 2023-11-14 22:13:20
    w.publish();
    RLY_API_SERVER_Reset(true);
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    ASSERT_TRUE(eventually([&] { return w.api.count(20001) >= 1; }));
    EXPECT_TRUE(w.net.logged("TIME:"));
    auto stats = w.api.requests(20001);
    ASSERT_EQ(stats[0].size(), 164u);
    EXPECT_EQ(get<uint32_t>(&stats[0][0]), 164u);
    EXPECT_EQ(get<uint64_t>(&stats[0][16]), RLY_PROXY_Config.projectId);
}

// A reload whose settings move the server date wakes the timer, which reports the new date at
// once: at real speed its wait would otherwise last until the next keep-alive, 5 s on.
TEST(RelayLink, NewSettingsThatMoveTheServerDateAreReportedAtOnce)
{
    RelayWorld w;
    w.settings.serverTime = (1700000000ull + 11644473600ull) * 10000000ull; // 2023-11-14 22:13:20
    w.publish();
    RLY_API_SERVER_Reset(true);
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    ASSERT_TRUE(eventually([&] { return w.net.logged("TIME:2023/11/14 22:13"); }));
    w.settings.serverTime += 3600ull * 10000000ull; // an hour on
    w.publish();
    RLY_PROXY_ProcessLoadSettingsFromServerTask();
    EXPECT_TRUE(eventually([&] { return w.net.logged("TIME:2023/11/14 23:13"); }, 2500));
}

TEST(RelayLink, StatisticsRecordRoundsUp)
{
    RLY_PROXY_Traffic.packetsFromClients.store(59);
    RLY_PROXY_Traffic.packetsToClients.store(121);
    RLY_PROXY_Traffic.periodBytes.store(1000);
    RLY_PROXY_Traffic.totalBytes.store(5 * 1024 + 1);
    uint8_t s[164];
    RLY_PROXY_BuildStatistics(s);
    EXPECT_EQ(get<uint32_t>(s + 0), 164u);
    EXPECT_EQ(get<uint32_t>(s + 4), 20001u);
    EXPECT_EQ(get<uint32_t>(s + 120), 1u);
    EXPECT_EQ(get<uint32_t>(s + 124), 2u);
    EXPECT_EQ(get<uint64_t>(s + 128), 5u);
    EXPECT_EQ(get<uint64_t>(s + 136), 1u);
    RLY_PROXY_BuildStatistics(s);
    EXPECT_EQ(get<uint32_t>(s + 120), 0u) << "per-period counters restart";
    EXPECT_EQ(get<uint64_t>(s + 136), 0u);
    EXPECT_EQ(get<uint64_t>(s + 128), 5u) << "the total does not";
}

TEST(RelayLink, ServerDateFromSettingsOrShiftedWallClock)
{
    Network net;
    net.install();
    RLY_SettingsClear();
    RelayServerDate d{};
    RLY_PROXY_GetServerSystemTime(&d);
    time_t shifted = time(nullptr) + 8 * 3600;
    tm parts{};
    gmtime_r(&shifted, &parts);
    EXPECT_EQ(d.hour, parts.tm_hour);
    EXPECT_EQ(d.day, parts.tm_mday);

    SettingsSpec s;
    // 2023-11-14 22:13:20 UTC in 100 ns intervals since 1601.
    s.serverTime = (1700000000ull + 11644473600ull) * 10000000ull;
    RLY_SettingsStore(buildSettings(s).data());
    RLY_PROXY_StartSystemTimeTick.store(talp::relay::monotonicMs());
    RLY_PROXY_GetServerSystemTime(&d);
    EXPECT_EQ(d.year, 2023);
    EXPECT_EQ(d.month, 11);
    EXPECT_EQ(d.day, 14);
    EXPECT_EQ(d.weekday, 2);
    EXPECT_EQ(d.hour, 22);
    EXPECT_EQ(d.minute, 13);
    RLY_SettingsClear();
    talp::relay::resetHooks();
}

TEST(RelayLink, TimerSleepsUntilTheDatesMinuteTurns)
{
    struct Case
    {
        const char* what;
        uint64_t serverTime;
        uint64_t elapsedMs;
        uint64_t wallMs;
        uint64_t expected;
    };
    const uint64_t at1320 = (1700000000ull + 11644473600ull) * 10000000ull; // 22:13:20
    const Case cases[] = {
        {"server date at :20", at1320, 0, 0, 40000},
        {"a millisecond before the turn", at1320 + 399990000ull, 0, 0, 1},
        {"the server date moved on by the clock", at1320, 39999, 0, 1},
        {"on the turn a whole minute is left", at1320, 40000, 0, 60000},
        {"a part of a millisecond counts as none", at1320 + 5000ull, 0, 0, 40000},
        {"the shifted wall clock at :20.123", 0, 0, 1700000000123ull, 39877},
    };
    std::atomic<uint64_t> mono{5000}, wall{0};
    talp::relay::Hooks h;
    h.monotonicMs = [&] { return mono.load(); };
    h.wallMs = [&] { return wall.load(); };
    talp::relay::setHooks(h);
    for (const Case& c : cases) {
        SettingsSpec s;
        s.serverTime = c.serverTime;
        RLY_SettingsStore(buildSettings(s).data());
        RLY_PROXY_StartSystemTimeTick.store(5000);
        mono.store(5000 + c.elapsedMs);
        wall.store(c.wallMs);
        EXPECT_EQ(RLY_PROXY_UntilMinuteTurns(), c.expected) << c.what;
    }
    RLY_SettingsClear();
    talp::relay::resetHooks();
}

TEST(RelayLink, RequestsWaitingThirtySecondsAreDropped)
{
    Network net;
    FakeApiServer api;
    net.install();
    KeySpec k;
    k.groups = {{ip("192.0.2.1")}};
    ASSERT_EQ(RLY_PROXY_Initialize(issueKey(k).c_str()), 1);
    RLY_API_SERVER_Reset(true);
    RLY_LowerExit();
    std::thread link(RLY_ROUTER_BeginApiServerTask);

    uint8_t old[164];
    RLY_PROXY_BuildStatistics(old);
    ASSERT_EQ(RLY_ROUTER_Send(old, sizeof old), 1);
    net.advance(31000);
    uint8_t fresh[124];
    RLY_PROXY_BuildRequest(fresh, sizeof fresh, 40007);
    ASSERT_EQ(RLY_ROUTER_Send(fresh, sizeof fresh), 1);
    net.map(ip("192.0.2.1"), api.port());
    bool sent = eventually([&] { return api.count(40007) == 1; });
    RLY_RaiseExit();
    link.join();
    RLY_LowerExit();
    EXPECT_TRUE(sent);
    EXPECT_EQ(api.count(20001), 0);
    EXPECT_EQ(RLY_API_SERVER_QueuedCount(), 0u);
    EXPECT_EQ(RLY_ROUTER_Send(fresh, 0), 0);
    Bytes tooLong(4097);
    EXPECT_EQ(RLY_ROUTER_Send(tooLong.data(), tooLong.size()), 0);
    talp::relay::resetHooks();
}

TEST(RelayLink, KeepAlivesAreQueuedOnceEveryFiveSecondsOfTheRelaysClock)
{
    Network net;
    net.install();
    KeySpec k;
    k.groups = {{ip("192.0.2.1")}};
    ASSERT_EQ(RLY_PROXY_Initialize(issueKey(k).c_str()), 1);
    RLY_SettingsClear();
    RLY_API_SERVER_Reset(true);
    RLY_LowerExit();
    // Moved only by the timer's own readings and held still at the end, so that how many
    // keep-alives fall in the span depends on no machine's speed. No link runs: what the
    // timer queued stays in the queue to be counted.
    static constexpr uint64_t kStart = 1000000, kStep = 20, kEnd = kStart + 62500;
    std::atomic<uint64_t> clock{kStart};
    talp::relay::Hooks h;
    h.monotonicMs = [&clock] {
        uint64_t now = clock.load();
        while (!clock.compare_exchange_weak(now, std::min(now + kStep, kEnd))) {
        }
        return std::min(now + kStep, kEnd);
    };
    // A server date that never reaches its next minute: one statistics record, at the start.
    h.wallMs = [] { return 1700000000123ull; };
    h.log = [](const char*) {};
    h.maxWaitMs = 1;
    talp::relay::setHooks(h);
    std::thread timer(RLY_PROXY_BeginSocketTimerTask);
    const bool reached = eventually([&] { return clock.load() == kEnd; }, 120000);
    // A few more looks at the held clock: nothing more falls due.
    sleepMs(50);
    RLY_RaiseExit();
    timer.join();
    RLY_LowerExit();
    ASSERT_TRUE(reached);
    // Keep-alives at 0, 5, 10 ... 60 s of the 62.5 s.
    EXPECT_EQ(RLY_API_SERVER_QueuedCount(), 1u + 13u);
    RLY_API_SERVER_Reset(true);
    talp::relay::resetHooks();
}
