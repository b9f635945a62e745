// Resident memory after a burst that queued up while the main thread was busy: the burst ends
// with the peer still connected (0) or with the peer's close right after its last byte (1).
// Either way the frames' batches are freed once delivered, and the heap they took should go
// back to the system.
//
// The peer writes BURST_MIB (1024 by default) of 1 KiB game frames while the main thread does
// not step; then the main thread steps until every frame (and the close event) was delivered,
// and ten frames more. Counters, in MiB: the resident memory before the burst, at its end
// (everything queued), and after the delivery; the heap's live bytes after it. The heap keeps
// freed memory as the program's does (talp::MemoryPolicy::keepFrameMemory).
#include "bench/gamenet_support.h"
#include "talp/foundation/MemoryPolicy.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

double residentMiB()
{
    long pages = 0, rss = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f && std::fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
    if (f) std::fclose(f);
    return double(rss) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// 4 MiB of 1 KiB game frames (12 + 1024 bytes each), written over and over.
std::string pattern(size_t* frames)
{
    std::string f("\x44\xFF\x44\xFF\x00\x17\x00\x04", 8);
    f += std::string(4, '\0');
    f += std::string(1024, 'd');
    *frames = (size_t(4) << 20) / f.size();
    std::string all;
    all.reserve(f.size() * *frames);
    for (size_t i = 0; i < *frames; ++i)
        all += f;
    return all;
}

void BM_SocketBurstMemory(benchmark::State& state)
{
    talp::MemoryPolicy::keepFrameMemory();
    const bool peerCloses = state.range(0) != 0;
    const char* text = std::getenv("BURST_MIB");
    const size_t mib = text ? size_t(std::max(4, std::atoi(text))) : 1024;
    size_t perPattern = 0;
    const std::string bytes = pattern(&perPattern);
    const size_t repeats = (mib << 20) / bytes.size();
    const size_t count = perPattern * repeats;

    LoopbackPeer peer;
    size_t delivered = 0;
    bool connected = false, closed = false;
    zqSocket* socket = zqSocket::create(0, 0);
    socket->setDelivery([&](zqSocket*, const zqSocketEvent& e) {
        connected = connected || e.type == zqSocketEvent::CONNECTED;
        delivered += e.type == zqSocketEvent::MESSAGE;
        closed = closed || e.type == zqSocketEvent::CLOSED;
        return zqSocket::Delivery::DELIVERED;
    });
    if (socket->connect("127.0.0.1", peer.port) != 0 || !peer.accept()) {
        state.SkipWithError("no loopback connection");
        delete socket;
        return;
    }
    // The connected event opens the receive gate.
    for (int i = 0; i < 10000 && !connected; ++i) {
        socket->update(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    double before = 0, busy = 0, after = 0, live = 0;
    for (auto _ : state) {
        before = residentMiB();
        // The main thread is busy: nothing is delivered while the burst comes in.
        for (size_t i = 0; i < repeats; ++i)
            if (!peer.write(bytes)) break;
        if (peerCloses) peer.closeConnection();
        // What the kernel still holds reaches the receive thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        busy = residentMiB();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while ((delivered < count || (peerCloses && !closed)) && std::chrono::steady_clock::now() < end) {
            const size_t was = delivered;
            socket->update(1.0f / 60);
            if (delivered == was) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (delivered < count || (peerCloses && !closed)) state.SkipWithError("frames missing");
        for (int frame = 0; frame < 10; ++frame) {
            socket->update(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::microseconds(16667));
        }
        after = residentMiB();
        live = double(mallinfo2().uordblks) / (1 << 20);
    }
    state.SetLabel(peerCloses ? "the peer closes" : "the peer stays");
    state.counters["burst_mib"] = double(repeats * bytes.size()) / (1 << 20);
    state.counters["rss_mib_before"] = before;
    state.counters["rss_mib_busy"] = busy;
    state.counters["rss_mib_after"] = after;
    state.counters["live_mib_after"] = live;
    delete socket;
}
BENCHMARK(BM_SocketBurstMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
