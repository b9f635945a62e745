// Start and stop of the whole relay: status codes, teardown and restart, and the exported
// surface of the shared library.
#include "RelayWorld.h"

#include "relay/RelayApiServer.h"
#include "relay/RelayChannel.h"
#include "relay/RelayEnv.h"
#include "relay/RelayProxy.h"
#include "relay/RelayState.h"
#include "relay/velorix.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace relaytest;

namespace {

size_t relayThreads()
{
    return RLY_PROXY_WorkerThreads.running() + RLY_PROXY_ConnectionThreads.running();
}

} // namespace

TEST(RelayStart, StartsStopsAndStartsAgain)
{
    RelayWorld w;
    w.settings.clientAddr = ip("203.0.113.77");
    uint16_t port = w.addServer();
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    EXPECT_EQ(velorixGetRunState(), 200u);
    EXPECT_EQ(velorixGetClientIP(), ip("203.0.113.77"));
    EXPECT_EQ(velorixGetCurrentTCPPort("198.18.0.10", port), port);
    EXPECT_EQ(velorixGetCurrentTCPPort("198.18.0.10", port + 1), 0);
    EXPECT_EQ(velorixGetCurrentTCPPort("not an address", port), 0);
    EXPECT_EQ(velorixGetCurrentTCPPort(nullptr, port), 0);
    EXPECT_EQ(w.router.logins(), 1);
    // The channel thread logs the line just after the channel is up, which the start waits for.
    EXPECT_TRUE(eventually([&] { return w.net.logged("管道创建:7000"); }));

    velorixStop();
    EXPECT_EQ(velorixGetRunState(), 100u);
    EXPECT_EQ(relayThreads(), 0u) << "stop joins every thread";
    EXPECT_FALSE(RLY_CHANNEL_IsConnected());
    EXPECT_EQ(velorixGetCurrentTCPPort("198.18.0.10", port), 0);
    EXPECT_TRUE(w.net.logged("管道关闭:7000"));

    // A start after a stop is a fresh start.
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    EXPECT_EQ(velorixGetCurrentTCPPort("198.18.0.10", port), port);
    // And a start while running restarts without doubling anything.
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    EXPECT_EQ(RLY_PROXY_WorkerThreads.running(), 5u) << "channel x2, link, timer, accept";
    velorixStop();
    EXPECT_EQ(relayThreads(), 0u);
}

TEST(RelayStart, ChannelNotUpInTimeGives201)
{
    RelayWorld w(FakeRouter::Options{}, 20.0); // the 3 s wait passes in 150 ms
    w.addServer();
    w.net.unmap(RelayWorld::defenderAddr());
    EXPECT_EQ(velorixStart(w.key.c_str()), 201);
    EXPECT_EQ(velorixGetRunState(), 201u);
    velorixStop();
    EXPECT_EQ(relayThreads(), 0u);
}

TEST(RelayStart, TakenPortGives202UnlessAutoChange)
{
    Listener taken;
    RelayWorld w;
    w.addServer(taken.port());
    uint16_t other = w.addServer();
    EXPECT_EQ(velorixStart(w.key.c_str()), 202);
    EXPECT_EQ(velorixGetCurrentTCPPort("198.18.0.10", taken.port()), 0);
    EXPECT_EQ(velorixGetCurrentTCPPort("198.18.0.10", other), other);
    EXPECT_TRUE(w.net.logged("CreateServer_ERROR:198.18.0.10:" + std::to_string(taken.port())));
    velorixStop();

    velorixSetAutoChangePort(1);
    EXPECT_EQ(velorixStart(w.key.c_str()), 200);
    uint16_t local = velorixGetCurrentTCPPort("198.18.0.10", taken.port());
    EXPECT_NE(local, 0);
    EXPECT_NE(local, taken.port());
    velorixStop();
    velorixSetAutoChangePort(0);
}

TEST(RelayStart, FailuresReportTheirCodes)
{
    RelayWorld w(FakeRouter::Options{}, 100.0);
    EXPECT_EQ(velorixStart("short"), 300);
    EXPECT_EQ(velorixStart(nullptr), 300);

    w.settings.status = 500;
    w.publish();
    EXPECT_EQ(velorixStart(w.key.c_str()), 302);
    w.settings.status = 200;
    w.settings.appStatus = 0;
    w.publish();
    EXPECT_EQ(velorixStart(w.key.c_str()), 303);
    EXPECT_TRUE(w.net.logged("RLY_PROXY_Settings.AppStatus:0"));

    // No API server: the 30 s settings limit (300 ms here) gives 301.
    w.net.unmap(RelayWorld::apiAddr());
    EXPECT_EQ(velorixStart(w.key.c_str()), 301);
    EXPECT_EQ(velorixGetRunState(), 301u);
    velorixStop();
    EXPECT_EQ(relayThreads(), 0u);
}

TEST(RelayStart, RetryAfterFailedStartReportsTheTruth)
{
    RelayWorld w(FakeRouter::Options{}, 100.0);
    w.net.unmap(RelayWorld::apiAddr());
    ASSERT_EQ(velorixStart(w.key.c_str()), 301);
    // Hooks change only while stopped: the failed start's resolver thread may still run.
    velorixStop();
    w.net.map(RelayWorld::apiAddr(), w.api.port());
    w.net.install(1.0);
    EXPECT_EQ(velorixStart(w.key.c_str()), 200);
    EXPECT_EQ(velorixGetRunState(), 200u);
    velorixStop();
}

// A start that cannot end by itself: its clock stands still, so neither the 30 s of settings
// attempts nor the 3 s wait for the channel ever runs out. Only a stop can end it.
struct RunningStart
{
    const char* name;
    // Makes the world such that the start keeps trying; `garbage` is an API server of its own.
    void (*arrange)(RelayWorld& w, std::unique_ptr<FakeApiServer>& garbage);
    // True once the start is in the step that would last.
    bool (*trying)(RelayWorld& w, const std::unique_ptr<FakeApiServer>& garbage);
};

void PrintTo(const RunningStart& c, std::ostream* os)
{
    *os << c.name;
}

void answerGarbage(RelayWorld& w, std::unique_ptr<FakeApiServer>& garbage, FakeApiServer::Options o)
{
    garbage = std::make_unique<FakeApiServer>(o);
    w.net.map(RelayWorld::apiAddr(), garbage->port());
}

const RunningStart kRunningStarts[] = {
    {"hello_with_a_wrong_checksum",
     [](RelayWorld& w, std::unique_ptr<FakeApiServer>& garbage) {
         FakeApiServer::Options o;
         o.badChecksum = true;
         answerGarbage(w, garbage, o);
     },
     [](RelayWorld&, const std::unique_ptr<FakeApiServer>& garbage) { return garbage->hellos() >= 1; }},
    {"random_hello",
     [](RelayWorld& w, std::unique_ptr<FakeApiServer>& garbage) {
         FakeApiServer::Options o;
         o.randomHello = true;
         answerGarbage(w, garbage, o);
     },
     [](RelayWorld&, const std::unique_ptr<FakeApiServer>& garbage) { return garbage->hellos() >= 1; }},
    {"router_never_reached",
     [](RelayWorld& w, std::unique_ptr<FakeApiServer>&) { w.net.unmap(RelayWorld::defenderAddr()); },
     [](RelayWorld& w, const std::unique_ptr<FakeApiServer>&) {
         return w.net.logged("RLY_PROXY_Settings.ServerCount:");
     }},
};

class RelayRunningStart : public ::testing::TestWithParam<RunningStart>
{
};

TEST_P(RelayRunningStart, AStopEndsItAndReturnsAtOnce)
{
    const RunningStart& c = GetParam();
    // Before the world, whose end stops the relay (reading the clock) should the case end early.
    std::atomic<uint64_t> now{1000000};
    RelayWorld w;
    std::unique_ptr<FakeApiServer> garbage;
    c.arrange(w, garbage);
    w.net.installClock([&] { return now.load(); });
    auto start = std::async(std::launch::async, [&] { return velorixStart(w.key.c_str()); });
    ASSERT_TRUE(eventually([&] { return c.trying(w, garbage); })) << c.name;
    auto stop = std::async(std::launch::async, [] { velorixStop(); });
    // Generous: an ended start takes milliseconds, one that is not ended never returns.
    const bool stopped = stop.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    const bool ended = start.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    // Otherwise let the start's limits run out, so that the case ends.
    if (!stopped || !ended) now.fetch_add(3600 * 1000);
    EXPECT_TRUE(stopped) << "the stop waited for the start";
    EXPECT_TRUE(ended) << "the start went on after the stop";
    EXPECT_EQ(start.get(), VELORIX_STOPPED);
    stop.get();
    EXPECT_EQ(velorixGetRunState(), 100u);
    EXPECT_EQ(relayThreads(), 0u) << "the stop joined what the start began";
    EXPECT_FALSE(RLY_CHANNEL_IsConnected());

    // The next start is not stopped by the stop that came before it.
    w.net.map(RelayWorld::apiAddr(), w.api.port());
    w.net.map(RelayWorld::defenderAddr(), w.defender->port());
    w.net.install(1.0);
    EXPECT_EQ(velorixStart(w.key.c_str()), 200);
    velorixStop();
}

INSTANTIATE_TEST_SUITE_P(Steps, RelayRunningStart, ::testing::ValuesIn(kRunningStarts),
                         [](const ::testing::TestParamInfo<RunningStart>& info) {
                             return std::string(info.param.name);
                         });

// A stop that comes once the settings are loaded, before the channel starts: the channel's
// start must not lower the exit flag the waiting stop raised, or the start goes on to its
// channel and listeners as if never stopped.
TEST(RelayStart, AStopBetweenTheSettingsAndTheChannelEndsTheStart)
{
    RelayWorld w;
    w.addServer();
    std::atomic<bool> held{false};
    // The last line before the channel's start: the start waits there until the stop is on.
    w.net.onLog([&](const std::string& line) {
        if (line.find("RLY_PROXY_Settings.AppStatus:") == std::string::npos) return;
        held = true;
        for (int i = 0; i < 20000 && !RLY_ShouldExit(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    auto start = std::async(std::launch::async, [&] { return velorixStart(w.key.c_str()); });
    ASSERT_TRUE(eventually([&] { return held.load(); }));
    auto stop = std::async(std::launch::async, [] { velorixStop(); });
    // Generous: an ended start takes milliseconds.
    ASSERT_EQ(start.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(start.get(), VELORIX_STOPPED);
    ASSERT_EQ(stop.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    stop.get();
    w.net.onLog(nullptr);
    // Nothing of the start's later steps ran: no channel, no listener.
    EXPECT_FALSE(w.net.logged("RLY_PROXY_Settings.ServerCount:")) << "the start went on after the stop";
    EXPECT_FALSE(w.net.logged("CreateServer:")) << "the start made its listeners after the stop";
    EXPECT_FALSE(w.net.logged("管道创建:7000")) << "the channel came up after the stop";
    EXPECT_EQ(velorixGetRunState(), 100u);
    EXPECT_EQ(relayThreads(), 0u);

    // The next start is not stopped by the stop that came before it.
    EXPECT_EQ(velorixStart(w.key.c_str()), 200);
    velorixStop();
}

TEST(RelayStart, AStopAfterAFailedStartDoesNotWaitForTheNameLookup)
{
    RelayWorld w(FakeRouter::Options{}, 100.0);
    // A lookup that hangs, as the system's does while no name server answers. Its thread may
    // outlive the case, so it shares what it uses.
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        std::atomic<int> lookups{0};
    };
    auto gate = std::make_shared<Gate>();
    w.net.setLookup([gate](const std::string&, std::vector<uint32_t>& out) {
        ++gate->lookups;
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->released.wait(lock, [&] { return gate->release; });
        out.push_back(addr(99));
        return true;
    });
    w.net.unmap(RelayWorld::apiAddr());
    w.net.install(100.0);
    ASSERT_EQ(velorixStart(w.key.c_str()), 301);
    ASSERT_TRUE(eventually([&] { return gate->lookups.load() == 1; }));
    auto stop = std::async(std::launch::async, [] { velorixStop(); });
    // Generous: the stop takes milliseconds, one that waits for the lookup never returns.
    const bool stopped = stop.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    {
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->release = true;
    }
    gate->released.notify_all();
    EXPECT_TRUE(stopped) << "the stop waited for the lookup";
    stop.get();
    EXPECT_EQ(relayThreads(), 0u);
}

TEST(RelayStart, AStopWithIdleConnectionsEndsEveryPumpPromptly)
{
    // In a child of its own: a pump that never wakes would hang the stop, and the child's alarm
    // ends it instead of the whole program.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(60);
            // The real clock: a pump that sat out one of its waits would take 30 s of it.
            RelayWorld w;
            const uint16_t port = w.addServer();
            if (velorixStart(w.key.c_str()) != 200) std::_Exit(2);
            constexpr int kClients = 6;
            std::vector<int> clients;
            for (int i = 0; i < kClients; ++i)
                clients.push_back(connectLoopback(port));
            for (int fd : clients) {
                if (fd < 0) std::_Exit(3);
            }
            if (!eventually([&] { return w.router.connections() == size_t(kClients); })) std::_Exit(4);
            // Both pumps of every connection are waiting by now.
            sleepMs(200);
            const uint64_t start = steadyMs();
            velorixStop();
            const uint64_t spent = steadyMs() - start;
            if (relayThreads() != 0) std::_Exit(5);
            std::fprintf(stderr, "stop took %llu ms\n", static_cast<unsigned long long>(spent));
            std::_Exit(spent < 10000 ? 0 : 6);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(RelayStart, StopBeforeStartChangesNothing)
{
    velorixStop();
    EXPECT_EQ(velorixGetRunState() == 0u || velorixGetRunState() == 100u, true);
    EXPECT_EQ(relayThreads(), 0u);
}

TEST(RelayExports, SharedLibraryExportsExactlyThePublicSurface)
{
    const std::set<std::string> expected = {
        "velorixStart",
        "velorixStop",
        "velorixGetRunState",
        "velorixGetClientIP",
        "velorixGetCurrentTCPPort",
        "velorixSetAutoChangePort",
        "velorixVersionString",
        "velorixVersionNumber",
        "RLY_CHANNEL_Sleep",
        "RLY_CHANNEL_MallocAlignedSize",
        "RLY_CHANNEL_FreeAligned",
        "RLY_CHANNEL_NtCreateThread",
        "RLY_CHANNEL_GetCurrentTimeMillis",
        "RLY_CHANNEL_GetTimestampMilliseconds",
        "RLY_CHANNEL_GetStringHashCode",
        "RLY_PROXY_GetStringHashCode",
        "RLY_CHANNEL_SetSocketReuseAddr",
        "RLY_CHANNEL_SetSocketDontLinger",
        "RLY_CHANNEL_SetSocketTcpNodelay",
        "RLY_CHANNEL_SetSocketSendBuffer",
        "RLY_CHANNEL_SetSocketRecvBuffer",
        "RLY_CHANNEL_GetSocketLocalAddr",
        "RLY_CHANNEL_GetSocketRemoteAddr",
        "RLY_CHANNEL_Listen",
        "RLY_CHANNEL_SendInternal",
        "RLY_CHANNEL_ReadNextFromSendQueueInternal",
        "RLY_CHANNEL_SendHeartbeatCommand",
        "RLY_CHANNEL_OnChannelCloseCallback",
        "RLY_CHANNEL_OnChannelConnectCallback",
        "RLY_CHANNEL_OnChannelReconnectCallback",
        "RLY_PROXY_GetObjectInternal",
        "RLY_PROXY_ProcessSocketProxyTask_0",
    };
    std::string cmd = std::string("nm -D --defined-only '") + VELORIX_LIBRARY + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> found;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        size_t sp = s.rfind(' ');
        if (sp != std::string::npos) found.insert(s.substr(sp + 1));
    }
    ASSERT_EQ(pclose(p), 0);
    EXPECT_EQ(found, expected);

    void* lib = dlopen(VELORIX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto runState = reinterpret_cast<uint32_t (*)()>(dlsym(lib, "velorixGetRunState"));
    auto stop = reinterpret_cast<void (*)()>(dlsym(lib, "velorixStop"));
    auto start = reinterpret_cast<int32_t (*)(const char*)>(dlsym(lib, "velorixStart"));
    auto hash = reinterpret_cast<uint32_t (*)(const void*, size_t)>(dlsym(lib, "RLY_CHANNEL_GetStringHashCode"));
    auto version = static_cast<const double*>(dlsym(lib, "velorixVersionNumber"));
    auto text = static_cast<const char*>(dlsym(lib, "velorixVersionString"));
    ASSERT_TRUE(runState && stop && start && hash && version && text);
    EXPECT_EQ(dlsym(lib, "RLY_PROXY_Initialize"), nullptr);
    EXPECT_EQ(runState(), 0u);
    stop();
    EXPECT_EQ(runState(), 0u);
    EXPECT_EQ(start("too short"), 300);
    EXPECT_EQ(runState(), 300u);
    EXPECT_EQ(*version, 1.0);
    EXPECT_STREQ(text, "@(#)PROGRAM:velorix  PROJECT:velorix-1\n");
    EXPECT_EQ(hash("ab", 2), 'a' * 131u + 'b');
    dlclose(lib);
}

TEST(RelayExports, UncalledChannelAndTableRoutines)
{
    Network net;
    net.install();
    RLY_CHANNEL_Reset();
    RLY_PROXY_ResetConnections();

    // The queue operations without the lock (nothing else runs here).
    const uint8_t message[3] = {1, 2, 3};
    EXPECT_EQ(RLY_CHANNEL_SendInternal(nullptr, 3), 0);
    EXPECT_EQ(RLY_CHANNEL_SendInternal(message, 0), 0);
    ASSERT_EQ(RLY_CHANNEL_SendInternal(message, sizeof message), 1);
    EXPECT_EQ(RLY_CHANNEL_Snapshot().queued, 1u);
    uint8_t out[8] = {};
    EXPECT_EQ(RLY_CHANNEL_ReadNextFromSendQueueInternal(out, 2), 0u) << "too small: the message stays";
    EXPECT_EQ(RLY_CHANNEL_ReadNextFromSendQueueInternal(out, sizeof out), 3u);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(RLY_CHANNEL_ReadNextFromSendQueueInternal(out, sizeof out), 0u);
    EXPECT_EQ(RLY_CHANNEL_SendHeartbeatCommand(), 0) << "no channel socket";

    RLY_CHANNEL_OnChannelCloseCallback(41);
    RLY_CHANNEL_OnChannelConnectCallback(42);
    RLY_CHANNEL_OnChannelReconnectCallback(43);
    EXPECT_TRUE(net.logged("管道关闭:41"));
    EXPECT_TRUE(net.logged("管道创建:42"));
    EXPECT_TRUE(net.logged("管道重连:43"));

    // Ids are valid only for a slot in use with its generation.
    EXPECT_EQ(RLY_PROXY_GetObjectInternal(0), nullptr);
    const uint32_t id = RLY_PROXY_CreateNew(-1);
    ASSERT_NE(id, 0u);
    EXPECT_NE(RLY_PROXY_GetObjectInternal(id), nullptr);
    EXPECT_EQ(RLY_PROXY_GetObjectInternal(id + 0x10000), nullptr);
    RLY_PROXY_Close(id);
    EXPECT_EQ(RLY_PROXY_GetObjectInternal(id), nullptr);

    // The online limit: two admitted, the third refused and not counted.
    std::vector<uint8_t> settings(kRelaySettingsSize, 0);
    settings[kSettingsOnlineLimitAt] = 2;
    RLY_SettingsStore(settings.data());
    EXPECT_EQ(RLY_PROXY_ProcessSocketProxyTask_0(), 1);
    EXPECT_EQ(RLY_PROXY_ProcessSocketProxyTask_0(), 1);
    EXPECT_EQ(RLY_PROXY_ProcessSocketProxyTask_0(), 0);
    EXPECT_EQ(RLY_PROXY_OnlineCount(), 2u);
    RLY_PROXY_ResetConnections();
    RLY_SettingsClear();
    talp::relay::resetHooks();
}
