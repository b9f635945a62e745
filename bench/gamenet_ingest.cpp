// Game socket ingest of whole frames against a plain recv loop on the same loopback.
#include "bench/game_frames.h"
#include "bench/gamenet_support.h"
#include "bench/round_timing.h"
#include "talp/foundation/MemoryPolicy.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const size_t kBatchBytes = 4u << 20;

std::string frames(size_t dataLength, size_t* count)
{
    // A batch of at least kBatchBytes.
    *count = kBatchBytes / (12 + dataLength) + 1;
    return repeatedGameFrames(dataLength, *count);
}

// One batch through the socket: true when every frame was delivered within the time.
bool socketRound(zqSocket* socket, LoopbackPeer& peer, const std::string& batch, size_t count, size_t* delivered)
{
    *delivered = 0;
    std::thread writer([&] { peer.write(batch); });
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (*delivered < count && std::chrono::steady_clock::now() < end) {
        const size_t before = *delivered;
        socket->update(0);
        // A game steps once a frame; a main thread spinning on an empty queue here only
        // took a core from the threads being measured. The plain reader blocks instead.
        if (*delivered == before) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    writer.join();
    return *delivered >= count;
}

void BM_SocketIngest(benchmark::State& state)
{
    size_t count = 0;
    const std::string batch = frames(size_t(state.range(0)), &count);
    LoopbackPeer peer;
    size_t delivered = 0;
    zqSocket* socket = connectCountingSocket(state, peer, &delivered);
    if (!socket) return;
    for (auto _ : state)
        if (!socketRound(socket, peer, batch, count, &delivered)) state.SkipWithError("frames missing");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(batch.size()));
    state.counters["frames"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
    delete socket;
}
BENCHMARK(BM_SocketIngest)->Arg(16)->Arg(1024)->Arg(32768)->UseRealTime();

// The physical limit: the same bytes read by one thread with nothing parsed.
struct PlainReader
{
    // -1 when no loopback connection came up.
    explicit PlainReader(LoopbackPeer& peer)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(peer.port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || !peer.accept()) {
            ::close(fd);
            fd = -1;
        }
    }
    ~PlainReader()
    {
        if (fd >= 0) ::close(fd);
    }
    bool round(LoopbackPeer& peer, const std::string& batch)
    {
        std::thread writer([&] { peer.write(batch); });
        size_t got = 0;
        while (got < batch.size()) {
            ssize_t n = ::recv(fd, &buffer[0], buffer.size(), 0);
            if (n <= 0) break;
            got += size_t(n);
        }
        writer.join();
        return got == batch.size();
    }

    int fd;
    std::string buffer = std::string(1 << 20, '\0');
};

// The same receives, and each frame's header walked as a parser must: its sign checked, its
// length and command read, frames cut by a receive carried over to the next. Nothing is handed
// to another thread.
struct HeaderWalker : PlainReader
{
    explicit HeaderWalker(LoopbackPeer& peer) : PlainReader(peer) {}

    bool round(LoopbackPeer& peer, const std::string& batch, size_t count)
    {
        std::thread writer([&] { peer.write(batch); });
        size_t got = 0, frames = 0;
        while (got < batch.size()) {
            ssize_t n = ::recv(fd, &buffer[held], buffer.size() - held, 0);
            if (n <= 0) break;
            got += size_t(n);
            held += size_t(n);
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
            size_t at = 0;
            while (held - at >= 12) {
                uint32_t sign;
                uint16_t length;
                std::memcpy(&sign, bytes + at, 4);
                std::memcpy(&length, bytes + at + 6, 2);
                if (sign != 0xFF44FF44u) {
                    ++at;
                    continue;
                }
                if (held - at < 12 + size_t(length)) break;
                games += bytes[at + 5] == 0x17;
                ++frames;
                at += 12 + size_t(length);
            }
            std::memmove(&buffer[0], &buffer[at], held - at);
            held -= at;
        }
        writer.join();
        return got == batch.size() && frames == count && held == 0;
    }

    size_t held = 0;
    size_t games = 0;
};

void BM_PlainRecv(benchmark::State& state)
{
    size_t count = 0;
    const std::string batch = frames(size_t(state.range(0)), &count);
    LoopbackPeer peer;
    PlainReader plain(peer);
    if (plain.fd < 0) {
        state.SkipWithError("no loopback connection");
        return;
    }
    for (auto _ : state)
        plain.round(peer, batch);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(batch.size()));
}
BENCHMARK(BM_PlainRecv)->Arg(16)->Arg(1024)->Arg(32768)->UseRealTime();

// The socket, the plain reader and the header walker interleaved in one loop, the order
// turning each round. The counters are medians over the rounds: milliseconds of wall time per
// batch of each, and the socket's ratios to the plain reader ("ratio", "cpu_ratio") and to the
// walker ("walk_ratio", "walk_cpu_ratio") in wall time and in the CPU time of the whole process
// (all its threads, the peer's writer too), which a loaded machine disturbs less.
void BM_SocketAgainstPlainRecv(benchmark::State& state)
{
    size_t count = 0;
    const std::string batch = frames(size_t(state.range(0)), &count);
    LoopbackPeer socketPeer, plainPeer, walkerPeer;
    size_t delivered = 0;
    zqSocket* socket = connectCountingSocket(state, socketPeer, &delivered);
    if (!socket) return;
    PlainReader plain(plainPeer);
    HeaderWalker walker(walkerPeer);
    if (plain.fd < 0 || walker.fd < 0) {
        state.SkipWithError("no loopback connection");
        delete socket;
        return;
    }
    std::vector<double> wall[3], cpu[3], wallRatio, cpuRatio, walkRatio, walkCpuRatio;
    long rounds = 0;
    for (auto _ : state) {
        for (int step = 0; step < 3; ++step) {
            const int which = int((rounds + step) % 3);
            const double wallStart = clockSeconds(CLOCK_MONOTONIC), cpuStart = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
            const bool whole = which == 0   ? socketRound(socket, socketPeer, batch, count, &delivered)
                               : which == 1 ? plain.round(plainPeer, batch)
                                            : walker.round(walkerPeer, batch, count);
            wall[which].push_back(clockSeconds(CLOCK_MONOTONIC) - wallStart);
            cpu[which].push_back(clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart);
            if (!whole) state.SkipWithError("bytes or frames missing");
        }
        wallRatio.push_back(wall[0].back() / wall[1].back());
        cpuRatio.push_back(cpu[0].back() / cpu[1].back());
        walkRatio.push_back(wall[0].back() / wall[2].back());
        walkCpuRatio.push_back(cpu[0].back() / cpu[2].back());
        ++rounds;
    }
    state.counters["socket_ms"] = 1e3 * median(wall[0]);
    state.counters["plain_ms"] = 1e3 * median(wall[1]);
    state.counters["walker_ms"] = 1e3 * median(wall[2]);
    state.counters["ratio"] = median(wallRatio);
    state.counters["cpu_ratio"] = median(cpuRatio);
    state.counters["walk_ratio"] = median(walkRatio);
    state.counters["walk_cpu_ratio"] = median(walkCpuRatio);
    delete socket;
}
BENCHMARK(BM_SocketAgainstPlainRecv)->Arg(16)->Arg(1024)->MinTime(2)->UseRealTime();

// Memory of a socket under a steady stream: a peer writes 1 KiB frames at 50 MB/s while the
// main thread steps at 60 frames a second, for STREAM_SECONDS (20 by default). Counters: the
// resident memory and the heap's live bytes at the start (after the first second), at their
// highest and at the end, in MiB: live bytes that keep growing would be a leak, resident
// memory above them free heap the process keeps. The heap keeps freed memory as the program's
// does (talp::MemoryPolicy::keepFrameMemory; this runs last, so the others keep the default).
void BM_SocketSteadyStreamMemory(benchmark::State& state)
{
    talp::MemoryPolicy::keepFrameMemory();
    const char* text = std::getenv("STREAM_SECONDS");
    const int seconds = text ? std::max(2, std::atoi(text)) : 20;
    size_t count = 0;
    const std::string batch = frames(1024, &count);
    LoopbackPeer peer;
    size_t delivered = 0;
    zqSocket* socket = connectCountingSocket(state, peer, &delivered);
    if (!socket) return;
    const auto resident = [] {
        long pages = 0, rss = 0;
        FILE* f = std::fopen("/proc/self/statm", "r");
        if (f && std::fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
        if (f) std::fclose(f);
        return double(rss) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
    };
    const auto live = [] { return double(mallinfo2().uordblks) / (1 << 20); };
    double rssStart = 0, rssMax = 0, liveStart = 0, liveMax = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        // 50 MB/s in pieces of a sixtieth of a second.
        const size_t piece = 50'000'000 / 60;
        std::thread writer([&] {
            auto next = std::chrono::steady_clock::now();
            size_t at = 0;
            while (!stop.load()) {
                std::string chunk;
                while (chunk.size() < piece) {
                    const size_t n = std::min(piece - chunk.size(), batch.size() - at);
                    chunk.append(batch, at, n);
                    at = (at + n) % batch.size();
                }
                if (!peer.write(chunk)) break;
                next += std::chrono::microseconds(16667);
                std::this_thread::sleep_until(next);
            }
        });
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        for (int frame = 0; frame < seconds * 60; ++frame) {
            socket->update(1.0f / 60);
            if (frame == 60) {
                rssStart = resident();
                liveStart = live();
            }
            if (frame >= 60) {
                rssMax = std::max(rssMax, resident());
                liveMax = std::max(liveMax, live());
            }
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
        stop.store(true);
        writer.join();
    }
    state.counters["rss_mib_start"] = rssStart;
    state.counters["rss_mib_max"] = rssMax;
    state.counters["rss_mib_end"] = resident();
    state.counters["live_mib_start"] = liveStart;
    state.counters["live_mib_max"] = liveMax;
    state.counters["live_mib_end"] = live();
    state.counters["delivered_mb_per_s"] = double(delivered) * 1036 / 1e6 / seconds;
    delete socket;
}
BENCHMARK(BM_SocketSteadyStreamMemory)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
