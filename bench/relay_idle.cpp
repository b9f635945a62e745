// Processor time the relay spends while 100 carried connections sit idle.
#include "RelayWorld.h"

#include "relay/RelayProxy.h"
#include "relay/velorix.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace relaytest;

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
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
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(listen);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) fds.push_back(fd);
    }
    for (int i = 0; i < 400 && world.router.connections() < fds.size(); ++i)
        sleepMs(5);
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        double c0 = cpuSeconds();
        uint64_t t0 = steadyMs();
        sleepMs(1000);
        cpu += cpuSeconds() - c0;
        wall += (steadyMs() - t0) / 1000.0;
    }
    state.counters["connections"] = static_cast<double>(RLY_PROXY_OnlineCount());
    state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
    for (int fd : fds)
        close(fd);
}

} // namespace

BENCHMARK(BM_IdleConnections)->Arg(0)->Arg(100)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
