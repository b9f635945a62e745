// One large transfer through the relay (listening port, channel, fake router) against the
// same transfer over plain loopback, which is the limit here. The round trip of one group on
// an idle connection is measured apart (relay_roundtrip.cpp).
//
// The router keeps at most 128 messages of 4096 bytes unacknowledged per connection and the
// relay acknowledges every 32nd one as it arrives (while its client keeps up), so message
// k + 97 waits for the ack of k, the last of its group: the transfer takes at least size x ack
// round trip / ((128 - 31) x 4096), about 84 x the round trip (router read to ack back) for
// 32 MiB: window_floor_ms. While the window is full that round trip includes the messages
// queued ahead (it is the window over the rate). A relay_ms well above window_floor_ms means
// the window is not what paces the transfer; compare relay_cpu_ms with plain_cpu_ms.
//
// The source, the reader and the router run in this process too: relay_cpu_ms is their time
// and the relay's (relay_own_cpu_ms) together, and on a machine busy enough to leave the
// process one processor the wall-time ratio follows cpu_ratio, never below harness_cpu_ratio.
// BM_TwoForwardersAgainstLoopback gives the ratio of the same path with nothing but copies
// in the router's and the relay's places.
#include "RelayWorld.h"

#include "bench/round_timing.h"

#include "relay/RelayProxy.h"
#include "relay/velorix.h"

#include <benchmark/benchmark.h>

#include <mutex>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace relaytest;

namespace {

constexpr size_t kTransfer = 32u << 20;

// The processor seconds of the threads that served connections, added as each ends.
class ServedTally
{
public:
    // Called by a serving thread as it ends, and its clock with it.
    void add()
    {
        const double used = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
        std::lock_guard<std::mutex> g(_mutex);
        _cpuSeconds += used;
        ++_served;
    }
    // Waits (at most 2 s) until `count` connections were served; the processor seconds their
    // threads used.
    double cpuSecondsAfter(int count)
    {
        const double end = clockSeconds(CLOCK_MONOTONIC) + 2;
        while (clockSeconds(CLOCK_MONOTONIC) < end) {
            {
                std::lock_guard<std::mutex> g(_mutex);
                if (_served >= count) return _cpuSeconds;
            }
            usleep(100);
        }
        std::lock_guard<std::mutex> g(_mutex);
        return _cpuSeconds;
    }

private:
    std::mutex _mutex;
    double _cpuSeconds = 0;
    int _served = 0;
};

// Serves kTransfer bytes to every connection.
class Source : public ServedTally
{
public:
    Source()
        : _server([this](int fd) {
              std::vector<uint8_t> block(1 << 16, 0x5A);
              for (size_t sent = 0; sent < kTransfer; sent += block.size()) {
                  if (!writeAll(fd, block.data(), block.size(), 10000)) break;
              }
              shutdown(fd, SHUT_WR);
              add();
          })
    {
    }
    uint16_t port() const { return _server.port(); }

private:
    PeerServer _server;
};

// A bare user-space forwarder: every connection is carried to the source through its own
// loopback connection, one large receive and one send at a time. It stands in for the router's
// hop on the anchor's path, so that the anchor has a party in the router's place.
class Forwarder : public ServedTally
{
public:
    explicit Forwarder(uint16_t to)
        : _server([this, to](int fd) {
              int up = connectLoopback(to);
              std::vector<uint8_t> buf(256 * 1024);
              for (;;) {
                  ssize_t n = up < 0 ? 0 : recv(up, buf.data(), buf.size(), 0);
                  if (n <= 0 || !writeAll(fd, buf.data(), static_cast<size_t>(n), 10000)) break;
              }
              shutdown(fd, SHUT_WR);
              if (up >= 0) close(up);
              add();
          })
    {
    }
    uint16_t port() const { return _server.port(); }

private:
    PeerServer _server;
};

// Context switches of every thread of the process so far, voluntary (a wait) and not.
double contextSwitches()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_nvcsw + u.ru_nivcsw);
}

size_t drain(int fd)
{
    std::vector<uint8_t> buf(1 << 16);
    size_t total = 0;
    while (total < kTransfer) {
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        total += static_cast<size_t>(n);
    }
    return total;
}

void BM_PlainLoopback(benchmark::State& state)
{
    Source source;
    for (auto _ : state) {
        int fd = connectLoopback(source.port());
        size_t got = drain(fd);
        close(fd);
        if (got != kTransfer) state.SkipWithError("short transfer");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransfer));
}

void BM_ThroughRelay(benchmark::State& state)
{
    Source source;
    RelayWorld world;
    uint16_t listen = world.addServer();
    uint16_t target = source.port();
    world.router.setTarget([listen, target](uint16_t p) { return p == listen ? target : 0; });
    if (velorixStart(world.key.c_str()) != 200) {
        state.SkipWithError("relay did not start");
        return;
    }
    for (auto _ : state) {
        int fd = connectLoopback(listen);
        size_t got = drain(fd);
        close(fd);
        if (got != kTransfer) state.SkipWithError("short transfer");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransfer));
    // What the acknowledgement window alone allows at the round trip measured here.
    const double rtt = world.router.medianAckRoundTripUs();
    state.counters["ack_rtt_us"] = rtt;
    state.counters["window_floor_ms"] = static_cast<double>(kTransfer) * rtt / (97.0 * 4096.0) / 1000.0;
}

// Two paths' transfers in turns: each transfer's wall and process processor time go to its
// path, and each round's ratios of path 0 to path 1.
struct TwoPaths
{
    std::vector<double> wall[2], cpu[2], wallRatio, cpuRatio;

    // One transfer read from `port` for path `which`; false when it came short.
    bool transfer(int which, uint16_t port)
    {
        const double wallStart = clockSeconds(CLOCK_MONOTONIC), cpuStart = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
        int fd = connectLoopback(port);
        const size_t got = drain(fd);
        close(fd);
        wall[which].push_back(clockSeconds(CLOCK_MONOTONIC) - wallStart);
        cpu[which].push_back(clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart);
        return got == kTransfer;
    }

    void endRound()
    {
        wallRatio.push_back(wall[0].back() / wall[1].back());
        cpuRatio.push_back(cpu[0].back() / cpu[1].back());
    }

    // The medians, under the two paths' names.
    void report(benchmark::State& state, const char* first, const char* second) const
    {
        reportRounds(state, std::string(first) + "_ms", wall[0], 1e3);
        reportRounds(state, std::string(second) + "_ms", wall[1], 1e3);
        reportRounds(state, std::string(first) + "_cpu_ms", cpu[0], 1e3);
        reportRounds(state, std::string(second) + "_cpu_ms", cpu[1], 1e3);
        reportRounds(state, "ratio", wallRatio);
        reportRounds(state, "cpu_ratio", cpuRatio);
    }
};

// The two above interleaved in one loop, the order turning each round. The counters are
// medians over the rounds: milliseconds of wall time per transfer of each, and the relay's
// ratios to plain loopback in wall time and in the CPU time of the whole process (the source,
// the router and the reader are counted in both), and the context switches of the whole
// process per MiB carried by each.
void BM_RelayAgainstLoopback(benchmark::State& state)
{
    Source source;
    RelayWorld world;
    uint16_t listen = world.addServer();
    uint16_t target = source.port();
    world.router.setTarget([listen, target](uint16_t p) { return p == listen ? target : 0; });
    if (velorixStart(world.key.c_str()) != 200) {
        state.SkipWithError("relay did not start");
        return;
    }
    TwoPaths paths;
    std::vector<double> switches[2];
    // The relay's own share of the process's processor time: what the source, the reader
    // (this thread) and the peers (defender and router) used is taken out.
    std::vector<double> relayOwnCpu, routerCpu, endsCpu[2], harnessRatio;
    int served = 0;
    const uint64_t pumpBefore = RLY_PROXY_PumpDeliveries();
    long rounds = 0;
    for (auto _ : state) {
        for (int step = 0; step < 2; ++step) {
            const int which = int((rounds + step) % 2);
            const double switchesStart = contextSwitches();
            const double endsStart = source.cpuSecondsAfter(served) + clockSeconds(CLOCK_THREAD_CPUTIME_ID);
            const double peersStart = world.peerCpuSeconds();
            const bool whole = paths.transfer(which, which == 0 ? listen : source.port());
            const double readerEnd = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
            // The source's thread may still be closing: read it after the process's clock.
            const double ends = source.cpuSecondsAfter(++served) + readerEnd - endsStart;
            const double peers = world.peerCpuSeconds() - peersStart;
            endsCpu[which].push_back(ends);
            if (which == 0) {
                routerCpu.push_back(peers);
                relayOwnCpu.push_back(paths.cpu[0].back() - ends - peers);
            }
            switches[which].push_back((contextSwitches() - switchesStart) / static_cast<double>(kTransfer >> 20));
            if (!whole) state.SkipWithError("short transfer");
        }
        paths.endRound();
        harnessRatio.push_back((endsCpu[0].back() + routerCpu.back()) / paths.cpu[1].back());
        ++rounds;
    }
    paths.report(state, "relay", "plain");
    reportRounds(state, "relay_own_cpu_ms", relayOwnCpu, 1e3);
    reportRounds(state, "router_cpu_ms", routerCpu, 1e3);
    // Source and reader together, through the relay and over plain loopback.
    reportRounds(state, "ends_cpu_ms", endsCpu[0], 1e3);
    reportRounds(state, "plain_ends_cpu_ms", endsCpu[1], 1e3);
    // The cpu_ratio a relay that used no processor time at all would show: where the machine
    // leaves the process about one processor, the wall-time ratio cannot go below it.
    reportRounds(state, "harness_cpu_ratio", harnessRatio);
    reportRounds(state, "relay_csw_per_mib", switches[0]);
    reportRounds(state, "plain_csw_per_mib", switches[1]);
    state.counters["ack_rtt_us"] = world.router.medianAckRoundTripUs();
    // Messages the connection's own pump had to deliver, the client's socket being full when
    // the channel's receive thread got to them (each costs a thread hand-off).
    state.counters["pump_deliveries"] = static_cast<double>(RLY_PROXY_PumpDeliveries() - pumpBefore);
}

// The relay against an anchor with a party in the router's place: the source's data goes
// through a bare forwarder (one more loopback hop, as the router's) to the reader, the two
// interleaved as above. Both paths then carry the harness's hops, and where the machine
// leaves the process about one processor the wall-time ratio shows what the relay adds to
// them rather than the router's share as well. forwarder_cpu_ms next to router_cpu_ms shows
// how near the router's cost the forwarder's is; the relay's own share is relay_own_cpu_ms.
void BM_RelayAgainstForwarded(benchmark::State& state)
{
    Source source;
    Forwarder forwarder(source.port());
    RelayWorld world;
    uint16_t listen = world.addServer();
    uint16_t target = source.port();
    world.router.setTarget([listen, target](uint16_t p) { return p == listen ? target : 0; });
    if (velorixStart(world.key.c_str()) != 200) {
        state.SkipWithError("relay did not start");
        return;
    }
    TwoPaths paths;
    std::vector<double> relayOwnCpu, routerCpu, forwarderCpu;
    int served = 0, forwarded = 0;
    long rounds = 0;
    for (auto _ : state) {
        for (int step = 0; step < 2; ++step) {
            const int which = int((rounds + step) % 2);
            const double endsStart = source.cpuSecondsAfter(served) + clockSeconds(CLOCK_THREAD_CPUTIME_ID);
            const double peersStart = world.peerCpuSeconds();
            const double forwarderStart = forwarder.cpuSecondsAfter(forwarded);
            const bool whole = paths.transfer(which, which == 0 ? listen : forwarder.port());
            const double readerEnd = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
            const double ends = source.cpuSecondsAfter(++served) + readerEnd - endsStart;
            if (which == 0) {
                const double peers = world.peerCpuSeconds() - peersStart;
                routerCpu.push_back(peers);
                relayOwnCpu.push_back(paths.cpu[0].back() - ends - peers);
            } else {
                forwarderCpu.push_back(forwarder.cpuSecondsAfter(++forwarded) - forwarderStart);
            }
            if (!whole) state.SkipWithError("short transfer");
        }
        paths.endRound();
        ++rounds;
    }
    paths.report(state, "relay", "forwarded");
    reportRounds(state, "relay_own_cpu_ms", relayOwnCpu, 1e3);
    reportRounds(state, "router_cpu_ms", routerCpu, 1e3);
    reportRounds(state, "forwarder_cpu_ms", forwarderCpu, 1e3);
}

// Two bare forwarders in a chain against plain loopback, interleaved as above: the router's
// hop and a relay that costs nothing beyond its own receive and send. The data crosses as many
// loopback connections and user-space copies as through the relay, with no framing, windows
// or acknowledgements, so its ratio is about the least BM_RelayAgainstLoopback's can be on
// this machine at its present load: what the relay could still remove is the difference.
void BM_TwoForwardersAgainstLoopback(benchmark::State& state)
{
    Source source;
    Forwarder first(source.port());
    Forwarder second(first.port());
    TwoPaths paths;
    std::vector<double> switches[2];
    long rounds = 0;
    for (auto _ : state) {
        for (int step = 0; step < 2; ++step) {
            const int which = int((rounds + step) % 2);
            const double switchesStart = contextSwitches();
            if (!paths.transfer(which, which == 0 ? second.port() : source.port()))
                state.SkipWithError("short transfer");
            switches[which].push_back((contextSwitches() - switchesStart) / static_cast<double>(kTransfer >> 20));
        }
        paths.endRound();
        ++rounds;
    }
    paths.report(state, "chain", "plain");
    // Next to relay_csw_per_mib: how often the same hops wait when nothing paces them.
    reportRounds(state, "chain_csw_per_mib", switches[0]);
    reportRounds(state, "plain_csw_per_mib", switches[1]);
}

} // namespace

BENCHMARK(BM_PlainLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThroughRelay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RelayAgainstLoopback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);
BENCHMARK(BM_RelayAgainstForwarded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);
BENCHMARK(BM_TwoForwardersAgainstLoopback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);
