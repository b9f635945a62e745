// Game socket resynchronisation: 1 MiB of near-sign junk followed by one frame.
#include "bench/gamenet_support.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

void BM_ResyncAfterJunk(benchmark::State& state)
{
    std::string junk;
    junk.reserve(1u << 20);
    // Three sign bytes and a miss: every position looks like a possible frame start.
    while (junk.size() < (1u << 20))
        junk.append("\x44\xFF\x44\x00", 4);
    std::string frame("\x44\xFF\x44\xFF\x00\x17\x0c\x00\x00\x00\x00\x00", 12);
    frame += std::string(12, '\0');
    const std::string bytes = junk + frame;

    LoopbackPeer peer;
    size_t delivered = 0;
    zqSocket* socket = connectCountingSocket(state, peer, &delivered);
    if (!socket) return;
    for (auto _ : state) {
        delivered = 0;
        std::thread writer([&] { peer.write(bytes); });
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (delivered < 1 && std::chrono::steady_clock::now() < end)
            socket->update(0);
        writer.join();
        if (delivered < 1) state.SkipWithError("frame not found");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    delete socket;
}
BENCHMARK(BM_ResyncAfterJunk)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
