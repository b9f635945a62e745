// Processor time the relay spends with no connection and while 100 carried connections sit
// idle: the median of five one-second rounds. The process also runs the test's servers and router: their threads' time
// is counted apart (peer_cpu_percent) and left out of the relay's (cpu_percent).
#include "RelayWorld.h"

#include "bench/round_timing.h"

#include "relay/RelayProxy.h"
#include "relay/velorix.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace relaytest;

namespace {

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_IdleConnections(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    RelayWorld world;
    world.settings.onlineLimit = 100;
    uint16_t listen = world.addServer();
    if (velorixStart(world.key.c_str()) != 200) {
        state.SkipWithError("relay did not start");
        return;
    }
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        int fd = connectLoopback(listen);
        if (fd >= 0) fds.push_back(fd);
    }
    for (int i = 0; i < 400 && world.router.connections() < fds.size(); ++i)
        sleepMs(5);
    // One round per iteration; the median leaves out a round that met the end of the
    // connections' set-up or a burst of the machine's other work.
    std::vector<double> relay, peer;
    for (auto _ : state) {
        double c0 = cpuSeconds(RUSAGE_SELF), p0 = world.peerCpuSeconds(), m0 = cpuSeconds(RUSAGE_THREAD);
        uint64_t t0 = steadyMs();
        sleepMs(1000);
        const double p = world.peerCpuSeconds() - p0;
        const double cpu = cpuSeconds(RUSAGE_SELF) - c0 - p - (cpuSeconds(RUSAGE_THREAD) - m0);
        const double wall = (steadyMs() - t0) / 1000.0;
        relay.push_back(100.0 * cpu / wall);
        peer.push_back(100.0 * p / wall);
    }
    state.counters["connections"] = static_cast<double>(RLY_PROXY_OnlineCount());
    reportRounds(state, "cpu_percent", relay);
    reportRounds(state, "peer_cpu_percent", peer);
    for (int fd : fds)
        close(fd);
}

} // namespace

BENCHMARK(BM_IdleConnections)->Arg(0)->Arg(100)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
