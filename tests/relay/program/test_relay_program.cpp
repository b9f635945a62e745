// The relay inside the program: a game whose relay cannot get its settings still exits at
// once, a quit signal during the relay's start ends the run at once, and a router that is away is called again a few
// times, not hundreds, with one line. The peers listen on addresses of the loopback network at the ports the relay
// derives from them, as its servers do; the API servers' ports lie below 1024. Each case runs twice: with the API
// server at that port (where the test may listen there), and at that port shifted up, where a shim preloaded into the
// program moves the relay's connection (anywhere, root or not).
#include "FakeRouter.h"
#include "RelayTestKit.h"
#include "tests/shell/ProgramRun.h"

#include "relay/RelayApiServer.h"
#include "relay/RelayRoom.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace relaytest;
using shell_test::ProgramRun;
using Clock = std::chrono::steady_clock;

namespace {

// A peer made by `make` (address in network order, port) on some address 127.x.y.z at the port
// `derive` gives for it: another test's peers or a port in use elsewhere only make it try
// another address. Null when none could be bound; `dotted` says where it is.
template <class Make>
auto onDerivedPort(uint16_t (*derive)(const char*), Make make, std::string& dotted) -> decltype(make(0u, uint16_t(0)))
{
    std::mt19937 pick(static_cast<uint32_t>(std::random_device{}()) ^ static_cast<uint32_t>(getpid()));
    for (int attempt = 0; attempt < 40; ++attempt) {
        dotted = "127." + std::to_string(1 + pick() % 250) + "." + std::to_string(pick() % 256) + "." +
                 std::to_string(1 + pick() % 254);
        auto peer = make(ip(dotted.c_str()), derive(dotted.c_str()));
        if (peer->listening()) return peer;
    }
    return nullptr;
}

// Where the API server listens: at the port the relay derives, below 1024, which takes the
// privilege to listen there; or that port shifted up, with the shim moving the program's
// connection there.
enum class Ports
{
    Derived,
    Shifted
};
constexpr uint16_t kPortShift = 30000;

const char* portsName(Ports ports)
{
    return ports == Ports::Derived ? "below_1024" : "shifted_up";
}

void PrintTo(Ports ports, std::ostream* os)
{
    *os << portsName(ports);
}

uint16_t shiftedApiPort(const char* dotted)
{
    return static_cast<uint16_t>(RLY_PROX_GetApiServerPortA(dotted) + kPortShift);
}

// A program run's environment, `env` and what its relay needs to reach an API server placed as
// `ports` says.
std::vector<std::string> programEnv(Ports ports, std::vector<std::string> env = {})
{
    if (ports == Ports::Derived) return env;
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back("LD_PRELOAD=" TALP_LOOPBACK_PORT_SHIM);
    env.push_back("TALP_LOW_PORT_SHIFT=" + std::to_string(kPortShift));
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0");
    return env;
}

const char kNoLowPort[] = "no API server port below 1024 could be bound (needs the privilege; the shifted_up form "
                          "of this case runs without it)";

std::unique_ptr<FakeApiServer> apiServer(FakeApiServer::Options o, uint32_t* where, Ports ports)
{
    std::string dotted;
    auto api = onDerivedPort(
        ports == Ports::Derived ? RLY_PROX_GetApiServerPortA : shiftedApiPort,
        [&](uint32_t addr, uint16_t port) {
            o.bindAddr = addr;
            o.bindPort = port;
            return std::make_unique<FakeApiServer>(o);
        },
        dotted);
    if (api) *where = ip(dotted.c_str());
    return api;
}

// A bundle whose relay key names the API server at `api`.
std::string relayBundle(const std::string& name, uint32_t api, const std::string& mainLua)
{
    KeySpec k;
    k.groups = {{api}};
    const std::string bundle = shell_test::writeBundle(name, mainLua);
    if (bundle.empty()) return bundle;
    if (!shell_test::writeFile(bundle + "/config/velorix.config", "sdk_key = " + issueKey(k) + "\n")) return "";
    return bundle;
}

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

struct QuitCase
{
    const char* name;
    bool randomHello; // else a hello with a wrong checksum
    const char* quit;
};

void PrintTo(const QuitCase& c, std::ostream* os)
{
    *os << c.name;
}

const QuitCase kQuitCases[] = {
    {"wrong_checksum_and_director_end", false, "tp.Director:getInstance():endToLua()"},
    {"random_hello_and_os_exit", true, "os.exit(0)"},
};

class RelayProgramQuit : public ::testing::TestWithParam<std::tuple<QuitCase, Ports>>
{
};

// How long a run took to its "quitting" line and then to its end.
struct QuitTimes
{
    double toQuit = -1;
    double toExit = -1;
    int status = -1;
    std::string output;
};

QuitTimes runToQuit(const std::string& bundle, const std::vector<std::string>& env = {})
{
    QuitTimes t;
    const auto launched = Clock::now();
    ProgramRun run({bundle, "--headless"}, env);
    if (!run.started() || !run.waitForLine("quitting", std::chrono::seconds(60))) {
        t.output = run.output();
        return t;
    }
    const auto quit = Clock::now();
    t.toQuit = std::chrono::duration<double>(quit - launched).count();
    t.status = run.waitForExit(std::chrono::seconds(60));
    t.toExit = secondsSince(quit);
    t.output = run.output();
    return t;
}

// The relay's start keeps trying its settings for 30 s. The program waits 10 s for its answer,
// then runs the game, which quits at once; the stop at its exit ends the start.
// Bounds: the exit after the quit under 5 s (0.1 s here, 0.7 s sanitized), against about 20 s
// for a stop that waits out the start; and the game held at its start under 17 s longer than
// the same game without a relay key (10 s here, 11 s sanitized), against 30 s for a program
// that waits for the start's end. The second is measured against that run, so that a slow
// (sanitized, loaded) start-up cancels out.
TEST_P(RelayProgramQuit, AGameThatQuitsAtOnceExitsAtOnce)
{
    const QuitCase& c = std::get<0>(GetParam());
    const Ports ports = std::get<1>(GetParam());
    FakeApiServer::Options o;
    o.badChecksum = !c.randomHello;
    o.randomHello = c.randomHello;
    uint32_t where = 0;
    auto api = apiServer(o, &where, ports);
    if (!api && ports == Ports::Derived) GTEST_SKIP() << kNoLowPort;
    ASSERT_TRUE(api) << "no API server port could be bound";
    const std::string game = "tp.Director:getInstance():runWithScene(tp.Scene:create())\n"
                             "release_print('quitting')\n" +
                             std::string(c.quit) + "\n";
    // Named for the form too: the two forms may run at once, in processes of their own.
    const std::string name = std::string(c.name) + "_" + portsName(ports);
    const std::string bundle = relayBundle("relay_quit_" + name, where, game);
    const std::string plain = shell_test::writeBundle("relay_quit_plain_" + name, game);
    ASSERT_FALSE(bundle.empty());
    ASSERT_FALSE(plain.empty());

    const QuitTimes without = runToQuit(plain);
    const QuitTimes with = runToQuit(bundle, programEnv(ports));
    ASSERT_GE(without.toQuit, 0) << without.output;
    ASSERT_GE(with.toQuit, 0) << with.output;
    std::printf("exit %.2f s after the quit; the start held %.2f s (%.2f s against %.2f s without a key)\n",
                with.toExit, with.toQuit - without.toQuit, with.toQuit, without.toQuit);
    EXPECT_EQ(with.status, 0) << with.output;
    EXPECT_LT(with.toExit, 5.0) << with.output;
    EXPECT_LT(with.toQuit - without.toQuit, 17.0) << with.output;
    // The start was still trying when the game quit.
    EXPECT_GE(api->hellos(), 1);
    EXPECT_NE(with.output.find("velorix start gave no answer"), std::string::npos) << with.output;
    EXPECT_EQ(with.output.find("terminate called"), std::string::npos) << with.output;
}

INSTANTIATE_TEST_SUITE_P(Garbage, RelayProgramQuit,
                         ::testing::Combine(::testing::ValuesIn(kQuitCases),
                                            ::testing::Values(Ports::Derived, Ports::Shifted)),
                         [](const ::testing::TestParamInfo<RelayProgramQuit::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    portsName(std::get<1>(info.param));
                         });

// A quit signal while the program waits for the relay's start ends the run as at any other
// moment: at once, through the program's own end (status 128 + the signal, its line), not
// after the watchdog's grace for scripts that do not return (3 s).
class RelayProgramSignals : public ::testing::TestWithParam<Ports>
{
};

TEST_P(RelayProgramSignals, AQuitSignalDuringTheStartWaitEndsTheRunAtOnce)
{
    const Ports ports = GetParam();
    FakeApiServer::Options o;
    o.badChecksum = true;
    uint32_t where = 0;
    auto api = apiServer(o, &where, ports);
    if (!api && ports == Ports::Derived) GTEST_SKIP() << kNoLowPort;
    ASSERT_TRUE(api) << "no API server port could be bound";
    const std::string bundle = relayBundle(std::string("relay_start_signal_") + portsName(ports), where,
                                           "tp.Director:getInstance():runWithScene(tp.Scene:create())\n"
                                           "release_print('game running')\n");
    ASSERT_FALSE(bundle.empty());
    for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signo);
        const int hellos = api->hellos();
        ProgramRun run({bundle, "--headless"}, programEnv(ports, {"DISPLAY="}));
        ASSERT_TRUE(run.started());
        // The start is talking to its API server: the program is in its wait.
        ASSERT_TRUE(eventually([&] { return api->hellos() > hellos; })) << run.output();
        const auto sent = Clock::now();
        ASSERT_EQ(kill(run.pid(), signo), 0);
        EXPECT_EQ(run.waitForExit(std::chrono::seconds(30)), 128 + signo) << run.output();
        const double took = secondsSince(sent);
        std::printf("signal %d ended the run %.2f s after it was sent\n", signo, took);
        EXPECT_LT(took, 2.5) << run.output();
        EXPECT_NE(run.output().find("corvane_halder: stopped by SIG"), std::string::npos) << run.output();
        EXPECT_EQ(run.output().find("the scripts did not return"), std::string::npos) << run.output();
        EXPECT_EQ(run.output().find("game running"), std::string::npos) << run.output();
    }
}

INSTANTIATE_TEST_SUITE_P(Ports, RelayProgramSignals, ::testing::Values(Ports::Derived, Ports::Shifted),
                         [](const ::testing::TestParamInfo<Ports>& info) {
                             return std::string(portsName(info.param));
                         });

size_t linesWith(const ProgramRun& run, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : run.lines())
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// An API server with settings and a room whose defender forwards to a router: the relay's
// whole start succeeds.
class RelayProgramWorld : public ::testing::TestWithParam<Ports>
{
protected:
    void SetUp() override
    {
        api = apiServer(FakeApiServer::Options{}, &apiAt, GetParam());
        if (!api && GetParam() == Ports::Derived) GTEST_SKIP() << kNoLowPort;
        ASSERT_TRUE(api) << "no API server port could be bound";
        std::string defenderText;
        defender = onDerivedPort(
            RLY_PROXY_GetDefenderServerPortA,
            [&](uint32_t addr, uint16_t port) {
                FakeDefender::Options d;
                d.bindAddr = addr;
                d.bindPort = port;
                return std::make_unique<FakeDefender>(d, router.forwarder());
            },
            defenderText);
        ASSERT_TRUE(defender);
        api->setSettings(buildSettings(SettingsSpec{}));
        api->setRoomList(buildRoomList({{1, 1, ip("203.0.113.1"), {ip(defenderText.c_str()), 0, 0}}}));
    }

    uint32_t apiAt = 0;
    std::unique_ptr<FakeApiServer> api;
    FakeRouter router;
    std::unique_ptr<FakeDefender> defender;
};

// A script's os.exit ends the process without the program's own stop: the relay stops itself
// at the exit, its threads ended before its state goes.
TEST_P(RelayProgramWorld, AScriptsExitStopsARunningRelay)
{
    const std::string bundle = relayBundle(std::string("relay_running_exit_") + portsName(GetParam()), apiAt,
                                           "tp.Director:getInstance():runWithScene(tp.Scene:create())\n"
                                           "release_print('quitting')\n"
                                           "os.exit(0)\n");
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless"}, programEnv(GetParam()));
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find("velorix start status 200"), std::string::npos) << out;
    EXPECT_NE(out.find("quitting"), std::string::npos) << out;
    EXPECT_NE(out.find("管道关闭:7000"), std::string::npos) << "the channel closed by a stop\n" << out;
    EXPECT_EQ(out.find("terminate called"), std::string::npos) << out;
}

TEST_P(RelayProgramWorld, ARouterAwayForTwoSecondsGetsAFewAttemptsAndOneLine)
{
    const std::string name = std::string("relay_router_away_") + portsName(GetParam());
    const std::string quitFile = std::string(TALP_TEST_BINARY_DIR) + "/" + name + ".quit";
    std::remove(quitFile.c_str());
    const std::string bundle = relayBundle(name, apiAt,
                                           "local scene = tp.Scene:create()\n"
                                           "tp.Director:getInstance():runWithScene(scene)\n"
                                           "scene:scheduleUpdateWithPriorityLua(function()\n"
                                           "  local f = io.open('" +
                                               quitFile +
                                               "')\n"
                                               "  if f then f:close() tp.Director:getInstance():endToLua() end\n"
                                               "end, 0)\n");
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless"}, programEnv(GetParam()));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForLine("管道创建:7000", std::chrono::seconds(60))) << run.output();

    // The router goes away: its defender cannot forward and refuses every login.
    defender->setAnswerStatus(500);
    const int before = defender->logins();
    router.dropChannel();
    ASSERT_TRUE(run.waitForLine("开始重连:7000", std::chrono::seconds(30))) << run.output();
    ASSERT_TRUE(eventually([&] { return defender->logins() > before; }));
    sleepMs(2000); // how long it stays away
    const int attempts = defender->logins() - before;
    defender->setAnswerStatus(200);
    ASSERT_TRUE(run.waitForLine("管道重连:7000", std::chrono::seconds(30))) << run.output();

    shell_test::writeFile(quitFile, "");
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    std::remove(quitFile.c_str());
    std::printf("%d reconnect attempts while the router was away\n", attempts);
    // Spaced 50 ms apart at first and twice as far each time: six in two seconds at most.
    EXPECT_GE(attempts, 2) << run.output();
    EXPECT_LE(attempts, 8) << run.output();
    EXPECT_EQ(linesWith(run, "开始重连:"), 1u) << run.output();
    EXPECT_EQ(router.reconnects(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ports, RelayProgramWorld, ::testing::Values(Ports::Derived, Ports::Shifted),
                         [](const ::testing::TestParamInfo<Ports>& info) {
                             return std::string(portsName(info.param));
                         });

} // namespace
