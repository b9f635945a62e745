// The round trip of one group of 32 messages on an idle relay connection: from the router's
// write of the group until the relay's acknowledgement of its last message is back at the
// router, against the same exchange over plain loopback (the 32 messages in one write, read
// by a peer that answers with one 9-byte acknowledgement), which is the floor here.
//
// Each iteration is one round: a run of round trips through the relay and a run over plain
// loopback, in turn (the first of the two alternates), in one process, so that both see the
// same machine. The counters give the medians over rounds of each round's median, the
// median of the per-round ratios relay / plain, and the context switches per round trip of
// the whole process (its peers included) for each.
#include "RelayWorld.h"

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
constexpr int kTripsPerRun = 100;

double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

long contextSwitches()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

struct Run
{
    double medianUs = 0;
    double switchesPerTrip = 0;
    bool ok = false;
};

// One exchange timed in microseconds; a negative time is a failure.
template <typename Trip> Run runTrips(Trip trip)
{
    std::vector<double> us;
    us.reserve(kTripsPerRun);
    const long before = contextSwitches();
    for (int i = 0; i < kTripsPerRun; ++i) {
        const double t = trip();
        if (t < 0) return {};
        us.push_back(t);
    }
    Run r;
    r.switchesPerTrip = static_cast<double>(contextSwitches() - before) / kTripsPerRun;
    r.medianUs = median(us);
    r.ok = true;
    return r;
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
    // One untimed run each, so that neither path pays for first touches.
    runTrips([&] { return relay.trip(); });
    runTrips([&] { return plain.trip(); });
    std::vector<double> relayUs, plainUs, ratios, relaySw, plainSw;
    bool relayFirst = true;
    for (auto _ : state) {
        Run r, p;
        if (relayFirst) {
            r = runTrips([&] { return relay.trip(); });
            p = runTrips([&] { return plain.trip(); });
        } else {
            p = runTrips([&] { return plain.trip(); });
            r = runTrips([&] { return relay.trip(); });
        }
        relayFirst = !relayFirst;
        if (!r.ok || !p.ok) {
            state.SkipWithError("no acknowledgement");
            break;
        }
        relayUs.push_back(r.medianUs);
        plainUs.push_back(p.medianUs);
        ratios.push_back(p.medianUs > 0 ? r.medianUs / p.medianUs : 0);
        relaySw.push_back(r.switchesPerTrip);
        plainSw.push_back(p.switchesPerTrip);
    }
    state.counters["relay_us"] = median(relayUs);
    state.counters["plain_us"] = median(plainUs);
    state.counters["ratio"] = median(ratios);
    state.counters["relay_switches"] = median(relaySw);
    state.counters["plain_switches"] = median(plainSw);
}

} // namespace

BENCHMARK(BM_IdleRoundTrip)->Arg(64)->Arg(4096)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
