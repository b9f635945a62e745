// Game socket ingest of whole frames against a plain recv loop on the same loopback.
#include "bench/game_frames.h"
#include "bench/gamenet_support.h"
#include "bench/round_timing.h"
#include "talp/foundation/MemoryPolicy.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

// One batch through the socket: true when every frame was delivered within the time. With
// waitCpu, the main thread's CPU time in its waits between updates is added there, and their
// number to *waits.
bool socketRound(zqSocket* socket, LoopbackPeer& peer, const std::string& batch, size_t count, size_t* delivered,
                 double* waitCpu = nullptr, size_t* waits = nullptr)
{
    *delivered = 0;
    std::thread writer([&] { peer.write(batch); });
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (*delivered < count && std::chrono::steady_clock::now() < end) {
        const size_t before = *delivered;
        socket->update(0);
        if (*delivered != before) continue;
        // A game steps once a frame; a main thread spinning on an empty queue here only
        // took a core from the threads being measured. The plain reader blocks instead.
        const double waitStart = waitCpu ? clockSeconds(CLOCK_THREAD_CPUTIME_ID) : 0;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (waitCpu) *waitCpu += clockSeconds(CLOCK_THREAD_CPUTIME_ID) - waitStart;
        if (waits) ++*waits;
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

// Walks the frame headers in bytes[0, held) as a parser must: each sign checked (junk skipped a
// byte at a time), each length read, each whole frame handed to onFrame and counted in *frames.
// Answers where the unfinished end starts.
template <class OnFrame> size_t walkHeaders(const unsigned char* bytes, size_t held, size_t* frames, OnFrame&& onFrame)
{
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
        onFrame(bytes + at);
        ++*frames;
        at += 12 + size_t(length);
    }
    return at;
}

// The same receives, and each frame's header walked as a parser must: its sign checked, its
// length and command read, frames cut by a receive carried over to the next. Nothing is handed
// to another thread. With onFrame, each frame is counted there, through a std::function, instead
// of inline: what one opaque call a frame costs.
struct HeaderWalker : PlainReader
{
    explicit HeaderWalker(LoopbackPeer& peer, std::function<void(const unsigned char*)> frameCall = nullptr)
        : PlainReader(peer), onFrame(std::move(frameCall))
    {
    }

    bool round(LoopbackPeer& peer, const std::string& batch, size_t count)
    {
        // Two loops: the inline walker has no test of onFrame per frame.
        return onFrame ? walk<true>(peer, batch, count) : walk<false>(peer, batch, count);
    }

    template <bool kCall> bool walk(LoopbackPeer& peer, const std::string& batch, size_t count)
    {
        std::thread writer([&] { peer.write(batch); });
        size_t got = 0, frames = 0;
        while (got < batch.size()) {
            ssize_t n = ::recv(fd, &buffer[held], buffer.size() - held, 0);
            if (n <= 0) break;
            got += size_t(n);
            held += size_t(n);
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
            const size_t at = kCall ? walkHeaders(bytes, held, &frames, onFrame)
                                    : walkHeaders(bytes, held, &frames,
                                                  [this](const unsigned char* frame) { games += frame[5] == 0x17; });
            std::memmove(&buffer[0], &buffer[at], held - at);
            held -= at;
        }
        writer.join();
        return got == batch.size() && frames == count && held == 0;
    }

    size_t held = 0;
    size_t games = 0;
    std::function<void(const unsigned char*)> onFrame;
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

// The socket, the plain reader and the header walker, inline and calling, interleaved in one
// loop, the order turning each round. The counters are medians over the rounds: milliseconds of
// wall time per batch of each, and the socket's ratios to the plain reader ("ratio",
// "cpu_ratio"), to the walker ("walk_ratio", "walk_cpu_ratio") and to the calling walker
// ("call_walk_ratio", "call_walk_cpu_ratio") in wall time and in the CPU time of the whole
// process (all its threads, the peer's writer too), which a loaded machine disturbs less.
//
// What each side does for a batch. All of them: the main thread starts a writer thread, which
// sends the batch on its own connection to the peer, and joins it at the end. The plain reader:
// the main thread receives into one 1 MiB buffer until every byte came. The walker: the same
// receives, each frame's header walked and counted inline, the unfinished end moved to the
// front. The calling walker: the walker, each frame counted by a call through a std::function.
// The socket: its receive thread receives, cuts each receive into frames and queues them; the
// main thread calls update, which hands the frames in runs of events to its delivery (a
// std::function, as every delivery of the socket is), which counts the run's messages, and
// sleeps 50 us after an update that delivered nothing.
// That sleep stands for the rest of a game's frame: its CPU time ("socket_wait_cpu_ms", the
// main thread's in the sleeps: a timer's wake-up, a switch away and one back, each) is the
// harness's, not the socket's: a game's main thread draws then instead, and the less work the
// socket leaves its update, the more often this one sleeps. "socket_cpu_ms" and the CPU ratios
// keep it in; "socket_net_cpu_ms" and the "net_" CPU ratios leave it out.
//
// Also per side: the median CPU milliseconds of a batch, and context switches ("_csw_mib") and
// page faults ("_flt_mib") of the whole process per MiB received; "socket_main_cpu_ms" is the
// socket's main thread alone (its updates, its waits, its writer's start and join), and
// "socket_main_csw_mib" its switches, the rest being the receive thread's and the writer's.
// "socket_waits" is the median number of waits a batch, "socket_wait_cpu_us" the CPU time of
// one: on a virtual machine a 50 us sleep costs 10 to 40 us of it (the timer, the switches).
void BM_SocketAgainstPlainRecv(benchmark::State& state)
{
    size_t count = 0;
    const std::string batch = frames(size_t(state.range(0)), &count);
    LoopbackPeer socketPeer, plainPeer, walkerPeer, callWalkerPeer;
    size_t delivered = 0;
    zqSocket* socket = connectCountingSocket(state, socketPeer, &delivered);
    if (!socket) return;
    PlainReader plain(plainPeer);
    HeaderWalker walker(walkerPeer);
    size_t called = 0;
    HeaderWalker callWalker(callWalkerPeer, [&called](const unsigned char* frame) { called += frame[5] == 0x17; });
    // Opaque here as a delivery is to the socket: no call is inlined.
    benchmark::DoNotOptimize(callWalker.onFrame);
    if (plain.fd < 0 || walker.fd < 0 || callWalker.fd < 0) {
        state.SkipWithError("no loopback connection");
        delete socket;
        return;
    }
    benchmark::DoNotOptimize(called);
    const int kSides = 4;
    const char* const sides[kSides] = {"socket", "plain", "walker", "call_walker"};
    std::vector<double> wall[kSides], cpu[kSides], wallRatio[kSides], cpuRatio[kSides], netCpuRatio[kSides];
    std::vector<double> socketNetCpu;
    std::vector<double> waits, waitCounts, waitEach, mainCpu;
    double switches[kSides] = {0, 0, 0, 0}, faults[kSides] = {0, 0, 0, 0}, mainSwitches = 0;
    const auto usage = [](double* switchCount, double* faultCount) {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        *switchCount = double(u.ru_nvcsw + u.ru_nivcsw);
        *faultCount = double(u.ru_minflt + u.ru_majflt);
    };
    const auto threadSwitches = [] {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return double(u.ru_nvcsw + u.ru_nivcsw);
    };
    long rounds = 0;
    for (auto _ : state) {
        double wait = 0, main = 0;
        size_t waitCount = 0;
        for (int step = 0; step < kSides; ++step) {
            const int which = int((rounds + step) % kSides);
            double switchStart = 0, faultStart = 0, switchEnd = 0, faultEnd = 0;
            usage(&switchStart, &faultStart);
            const double mainStart = clockSeconds(CLOCK_THREAD_CPUTIME_ID), mainSwitchStart = threadSwitches();
            const double wallStart = clockSeconds(CLOCK_MONOTONIC), cpuStart = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
            bool whole = false;
            switch (which) {
            case 0:
                whole = socketRound(socket, socketPeer, batch, count, &delivered, &wait, &waitCount);
                break;
            case 1:
                whole = plain.round(plainPeer, batch);
                break;
            case 2:
                whole = walker.round(walkerPeer, batch, count);
                break;
            default:
                whole = callWalker.round(callWalkerPeer, batch, count);
                break;
            }
            wall[which].push_back(clockSeconds(CLOCK_MONOTONIC) - wallStart);
            cpu[which].push_back(clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart);
            if (which == 0) {
                main = clockSeconds(CLOCK_THREAD_CPUTIME_ID) - mainStart;
                mainSwitches += threadSwitches() - mainSwitchStart;
            }
            usage(&switchEnd, &faultEnd);
            switches[which] += switchEnd - switchStart;
            faults[which] += faultEnd - faultStart;
            if (!whole) state.SkipWithError("bytes or frames missing");
        }
        // The harness's sleeps are not the socket's.
        socketNetCpu.push_back(cpu[0].back() - wait);
        for (int anchor = 1; anchor < kSides; ++anchor) {
            wallRatio[anchor].push_back(wall[0].back() / wall[anchor].back());
            cpuRatio[anchor].push_back(cpu[0].back() / cpu[anchor].back());
            netCpuRatio[anchor].push_back(socketNetCpu.back() / cpu[anchor].back());
        }
        waits.push_back(wait);
        waitCounts.push_back(double(waitCount));
        if (waitCount > 0) waitEach.push_back(wait / double(waitCount));
        mainCpu.push_back(main);
        ++rounds;
    }
    const char* const ratioNames[kSides] = {"", "", "walk_", "call_walk_"};
    for (int which = 0; which < kSides; ++which) {
        const std::string side = sides[which];
        reportRounds(state, side + "_ms", wall[which], 1e3);
        reportRounds(state, side + "_cpu_ms", cpu[which], 1e3);
        if (which == 0) continue;
        const std::string ratio = ratioNames[which];
        reportRounds(state, ratio + "ratio", wallRatio[which]);
        reportRounds(state, ratio + "cpu_ratio", cpuRatio[which]);
        reportRounds(state, "net_" + ratio + "cpu_ratio", netCpuRatio[which]);
    }
    reportRounds(state, "socket_net_cpu_ms", socketNetCpu, 1e3);
    reportRounds(state, "socket_main_cpu_ms", mainCpu, 1e3);
    reportRounds(state, "socket_wait_cpu_ms", waits, 1e3);
    reportRounds(state, "socket_waits", waitCounts);
    reportRounds(state, "socket_wait_cpu_us", waitEach, 1e6);
    const double mib = double(rounds) * double(batch.size()) / (1 << 20);
    if (mib > 0) state.counters["socket_main_csw_mib"] = mainSwitches / mib;
    for (int which = 0; which < kSides && mib > 0; ++which) {
        state.counters[std::string(sides[which]) + "_csw_mib"] = switches[which] / mib;
        state.counters[std::string(sides[which]) + "_flt_mib"] = faults[which] / mib;
    }
    delete socket;
}
BENCHMARK(BM_SocketAgainstPlainRecv)->Arg(16)->Arg(1024)->MinTime(2)->UseRealTime();

// The main thread's delivery alone: the batch handed to the socket as the receive thread hands
// it on (receiveBytes copies a receive's worth and cuts its frames), each receive delivered by
// update right after. The bytes are handed in by this thread, so they are still in this core's
// cache (second argument 0), or by another thread, as the receive thread does (1). No
// connection. Beside it, each receive's worth is copied the same way into a region of its own
// and walked by the header walker's loop on this thread: what a parser on the main thread that
// hands on no events costs on the same bytes. The receives go on through that region as through
// the socket's two receive buffers, the unfinished end carried to its start when it wraps: bytes
// copied into one place used again stay in this core's cache and are walked at a third of the
// time for 1 KiB frames, which says where they lie, not what parsing costs.
// Counters: nanoseconds per frame of update, of the hand-in (copy and cut), of the walk and of
// its copy; milliseconds of update per batch; update's time over the walk's, and the socket's
// whole time (hand-in and update) over the walker's (copy and walk).
void BM_SocketDeliveryHot(benchmark::State& state)
{
    size_t count = 0;
    const std::string batch = frames(size_t(state.range(0)), &count);
    const bool otherCore = state.range(1) != 0;
    size_t delivered = 0;
    zqSocket* socket = zqSocket::create(0, 0);
    socket->setRunDelivery(countingDelivery(&delivered));
    std::vector<unsigned char> walkRegion(2 * size_t(zqSocket::RECEIVE_BUFFER_SIZE));
    // The unwalked bytes: walkAt[0, held).
    unsigned char* walkAt = walkRegion.data();
    size_t held = 0, walked = 0, games = 0;
    double spent = 0, walkSpent = 0, handSpent = 0, copySpent = 0;
    // Runs a receive's copy on this thread or on another one.
    const auto copying = [otherCore](const std::function<void()>& copy) {
        if (otherCore)
            std::thread(copy).join();
        else
            copy();
    };
    for (auto _ : state) {
        delivered = 0;
        walked = 0;
        for (size_t at = 0; at < batch.size(); at += zqSocket::kReceiveChunk) {
            const size_t n = std::min(zqSocket::kReceiveChunk, batch.size() - at);
            bool handed = false;
            // Each thread here never blocks: its wall time is its CPU time, and this clock costs
            // no system call.
            copying([&] {
                const double start = clockSeconds(CLOCK_MONOTONIC);
                handed = socket->receiveBytes(batch.data() + at, n);
                handSpent += clockSeconds(CLOCK_MONOTONIC) - start;
            });
            if (!handed) state.SkipWithError("no receive buffer");
            double start = clockSeconds(CLOCK_MONOTONIC);
            socket->update(0);
            spent += clockSeconds(CLOCK_MONOTONIC) - start;

            if (walkAt + held + n > walkRegion.data() + walkRegion.size()) {
                std::memmove(walkRegion.data(), walkAt, held);
                walkAt = walkRegion.data();
            }
            copying([&] {
                const double copyStart = clockSeconds(CLOCK_MONOTONIC);
                std::memcpy(walkAt + held, batch.data() + at, n);
                copySpent += clockSeconds(CLOCK_MONOTONIC) - copyStart;
            });
            held += n;
            start = clockSeconds(CLOCK_MONOTONIC);
            const size_t done =
                walkHeaders(walkAt, held, &walked, [&games](const unsigned char* frame) { games += frame[5] == 0x17; });
            walkAt += done;
            held -= done;
            walkSpent += clockSeconds(CLOCK_MONOTONIC) - start;
        }
        if (delivered != count || walked != count || held != 0) state.SkipWithError("frames missing");
    }
    benchmark::DoNotOptimize(games);
    const double rounds = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["update_ns_per_frame"] = 1e9 * spent / rounds / double(count);
    state.counters["hand_in_ns_per_frame"] = 1e9 * handSpent / rounds / double(count);
    state.counters["walk_ns_per_frame"] = 1e9 * walkSpent / rounds / double(count);
    state.counters["copy_ns_per_frame"] = 1e9 * copySpent / rounds / double(count);
    state.counters["update_ms"] = 1e3 * spent / rounds;
    state.counters["update_per_walk"] = walkSpent > 0 ? spent / walkSpent : 0;
    state.counters["socket_per_walker"] = walkSpent + copySpent > 0 ? (spent + handSpent) / (walkSpent + copySpent) : 0;
    delete socket;
}
BENCHMARK(BM_SocketDeliveryHot)->Args({16, 0})->Args({16, 1})->Args({1024, 0})->Args({1024, 1});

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
