// One large transfer through the relay (listening port, channel, fake router) against the
// same transfer over plain loopback, which is the limit here; and the round trip of one
// group of 32 messages to its acknowledgement, on an idle connection, against the same
// exchange over plain loopback.
//
// The router keeps at most 128 messages of 4096 bytes unacknowledged per connection and the
// relay acknowledges every 32nd one delivered, so message k + 97 waits for the ack of k, the
// last of its group: the transfer takes at least size x ack round trip / ((128 - 31) x 4096),
// about 84 x the round trip (router read to ack back) for 32 MiB: window_floor_ms. While the
// window is full that round trip includes the messages queued ahead (it is the window over
// the rate), so the latency of the relay itself is measured apart, with nothing queued.
// Both exchanges run round after round with no pause and time from the write of the group:
// waiting for the acknowledgement in 5 ms polls let every thread of the relay fall idle
// between rounds (where the plain peer never did), and building the router's frames was
// timed too.
#include "RelayWorld.h"

#include "relay/velorix.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace relaytest;

namespace {

constexpr size_t kTransfer = 32u << 20;

// Serves kTransfer bytes to every connection.
class Source
{
public:
    Source()
        : _server([](int fd) {
              std::vector<uint8_t> block(1 << 16, 0x5A);
              for (size_t sent = 0; sent < kTransfer; sent += block.size()) {
                  if (!writeAll(fd, block.data(), block.size(), 10000)) return;
              }
              shutdown(fd, SHUT_WR);
          })
    {
    }
    uint16_t port() const { return _server.port(); }

private:
    PeerServer _server;
};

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

constexpr int kGroup = 32;

double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// 32 messages of range(0) bytes from the router to an idle client, until the relay's
// acknowledgement of the last one is back at the router.
void BM_AckRoundTripThroughRelay(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    FakeRouter::Options o;
    o.sink = true;
    RelayWorld world(o);
    uint16_t listen = world.addServer();
    if (velorixStart(world.key.c_str()) != 200) {
        state.SkipWithError("relay did not start");
        return;
    }
    int fd = connectLoopback(listen);
    if (fd < 0 || !eventually([&] { return world.router.connections() == 1; })) {
        state.SkipWithError("no connection");
        return;
    }
    sleepMs(20); // the open reply reaches the relay before any data
    std::vector<std::pair<size_t, Bytes>> burst(kGroup, {0, Bytes(size, 0x33)});
    Bytes in(kGroup * size);
    std::vector<double> rtts;
    for (auto _ : state) {
        const uint32_t acked = world.router.relayAckedOn(0);
        world.router.sendBurst(burst);
        if (!readExact(fd, in.data(), in.size(), 5000) ||
            !world.router.waitRelayAckOn(0, acked, 5000)) {
            state.SkipWithError("no acknowledgement");
            break;
        }
        // From the write, as the plain exchange below: building the router's frames is not
        // the relay's time.
        const double us =
            static_cast<double>(world.router.relayAckedAtNs(0) - world.router.burstWrittenAtNs()) / 1000.0;
        rtts.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    state.counters["ack_rtt_us"] = median(rtts);
    close(fd);
}

// The same over plain loopback: the 32 messages in one write, as the router sends its
// burst, read by a peer that answers with one 9-byte acknowledgement.
void BM_AckRoundTripPlain(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    PeerServer peer([size](int fd) {
        Bytes in(kGroup * size);
        uint8_t ack[9] = {};
        while (readExact(fd, in.data(), in.size(), 5000) && writeAll(fd, ack, sizeof ack)) {
        }
    });
    int fd = connectLoopback(peer.port());
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Bytes group(kGroup * size, 0x33);
    uint8_t ack[9];
    std::vector<double> rtts;
    for (auto _ : state) {
        const uint64_t t0 = steadyNs();
        if (!writeAll(fd, group.data(), group.size()) || !readExact(fd, ack, sizeof ack, 5000)) {
            state.SkipWithError("no acknowledgement");
            break;
        }
        const double us = static_cast<double>(steadyNs() - t0) / 1000.0;
        rtts.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    state.counters["ack_rtt_us"] = median(rtts);
    close(fd);
    peer.stop();
}

} // namespace

BENCHMARK(BM_AckRoundTripPlain)->Arg(64)->Arg(4096)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AckRoundTripThroughRelay)->Arg(64)->Arg(4096)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThroughRelay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
