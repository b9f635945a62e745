// The round trip of one group of 32 messages on an idle relay connection: from the router's
// write of the group until the relay's acknowledgement of its last message is back at the
// router, against the same exchange over plain loopback (the 32 messages in one write, read
// by a peer that answers with one 9-byte acknowledgement), which is the floor here.
//
// Each iteration is one round of 200 round trips through the relay and 200 over plain
// loopback, one of each in turn (which goes first alternates), in one process, so that both
// see the same machine. The counters give the medians over rounds of each round's median, the
// median of the per-round ratios relay / plain, and the context switches per round trip of
// the whole process (its peers included) for each.
#include "RelayWorld.h"
#include "bench/round_timing.h"

#include "relay/velorix.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace relaytest;

namespace {

constexpr int kGroup = 32;
constexpr int kTripsPerRound = 200;

long contextSwitches()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

// Median microseconds per round trip and context switches per round trip of each path over
// one round, whose round trips alternate between the two paths.
struct Round
{
    double relayUs = 0, plainUs = 0, relaySwitches = 0, plainSwitches = 0;
    bool ok = false;
};

// A round trip timed in microseconds; negative on failure. Adds its context switches.
template <typename Trip> double timed(Trip trip, long& switches)
{
    const long before = contextSwitches();
    const double us = trip();
    switches += contextSwitches() - before;
    return us;
}

template <typename RelayTrip, typename PlainTrip> Round runRound(RelayTrip relay, PlainTrip plain)
{
    std::vector<double> r, p;
    r.reserve(kTripsPerRound);
    p.reserve(kTripsPerRound);
    long rs = 0, ps = 0;
    for (int i = 0; i < kTripsPerRound; ++i) {
        double a, b;
        if (i % 2 == 0) {
            a = timed(relay, rs);
            b = timed(plain, ps);
        } else {
            b = timed(plain, ps);
            a = timed(relay, rs);
        }
        if (a < 0 || b < 0) return {};
        r.push_back(a);
        p.push_back(b);
    }
    Round out;
    out.relayUs = median(r);
    out.plainUs = median(p);
    out.relaySwitches = static_cast<double>(rs) / kTripsPerRound;
    out.plainSwitches = static_cast<double>(ps) / kTripsPerRound;
    out.ok = true;
    return out;
}

class RelayPath
{
public:
    explicit RelayPath(size_t size) : _world(options()), _burst(kGroup, {0, Bytes(size, 0x33)}), _in(kGroup * size)
    {
        const uint16_t listen = _world.addServer();
        if (velorixStart(_world.key.c_str()) != 200) return;
        _fd = connectLoopback(listen);
        if (_fd < 0 || !eventually([&] { return _world.router.connections() == 1; })) return;
        sleepMs(20); // the open reply reaches the relay before any data
        _ready = true;
    }
    ~RelayPath()
    {
        if (_fd >= 0) close(_fd);
    }
    bool ready() const { return _ready; }

    double trip()
    {
        FakeRouter& router = _world.router;
        const uint32_t acked = router.relayAckedOn(0);
        router.sendBurst(_burst);
        if (!readExact(_fd, _in.data(), _in.size(), 5000) || !router.waitRelayAckOn(0, acked, 5000)) return -1;
        // From the write: building the router's frames is not the relay's time.
        return static_cast<double>(router.relayAckedAtNs(0) - router.burstWrittenAtNs()) / 1000.0;
    }

private:
    static FakeRouter::Options options()
    {
        FakeRouter::Options o;
        o.sink = true;
        return o;
    }

    RelayWorld _world;
    std::vector<std::pair<size_t, Bytes>> _burst;
    Bytes _in;
    int _fd = -1;
    bool _ready = false;
};

class PlainPath
{
public:
    explicit PlainPath(size_t size)
        : _peer([size](int fd) {
              Bytes in(kGroup * size);
              uint8_t ack[9] = {};
              while (readExact(fd, in.data(), in.size(), 5000) && writeAll(fd, ack, sizeof ack)) {
              }
          }),
          _group(kGroup * size, 0x33)
    {
        _fd = connectLoopback(_peer.port());
        int one = 1;
        if (_fd >= 0) setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~PlainPath()
    {
        if (_fd >= 0) close(_fd);
        _peer.stop();
    }
    bool ready() const { return _fd >= 0; }

    double trip()
    {
        uint8_t ack[9];
        const uint64_t t0 = steadyNs();
        if (!writeAll(_fd, _group.data(), _group.size()) || !readExact(_fd, ack, sizeof ack, 5000)) return -1;
        return static_cast<double>(steadyNs() - t0) / 1000.0;
    }

private:
    PeerServer _peer;
    Bytes _group;
    int _fd = -1;
};

void BM_IdleRoundTrip(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    RelayPath relay(size);
    PlainPath plain(size);
    if (!relay.ready() || !plain.ready()) {
        state.SkipWithError("no connection");
        return;
    }
    auto relayTrip = [&] { return relay.trip(); };
    auto plainTrip = [&] { return plain.trip(); };
    // One untimed round, so that neither path pays for first touches.
    runRound(relayTrip, plainTrip);
    std::vector<double> relayUs, plainUs, ratios, relaySw, plainSw;
    for (auto _ : state) {
        const Round r = runRound(relayTrip, plainTrip);
        if (!r.ok) {
            state.SkipWithError("no acknowledgement");
            break;
        }
        relayUs.push_back(r.relayUs);
        plainUs.push_back(r.plainUs);
        ratios.push_back(r.plainUs > 0 ? r.relayUs / r.plainUs : 0);
        relaySw.push_back(r.relaySwitches);
        plainSw.push_back(r.plainSwitches);
    }
    reportRounds(state, "relay_us", relayUs);
    reportRounds(state, "plain_us", plainUs);
    reportRounds(state, "ratio", ratios);
    reportRounds(state, "relay_switches", relaySw);
    reportRounds(state, "plain_switches", plainSw);
}

} // namespace

BENCHMARK(BM_IdleRoundTrip)->Arg(64)->Arg(4096)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
