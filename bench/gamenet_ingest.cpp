// Game socket ingest of whole frames against a plain recv loop on the same loopback.
#include "bench/gamenet_support.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

const size_t kBatchBytes = 4u << 20;

std::string frames(size_t dataLength, size_t* count)
{
    std::string f("\x44\xFF\x44\xFF\x00\x17", 6);
    f += char(dataLength & 0xFF);
    f += char(dataLength >> 8);
    f += std::string(4, '\0');
    f += std::string(dataLength, 'd');
    *count = kBatchBytes / f.size() + 1;
    std::string all;
    all.reserve(f.size() * *count);
    for (size_t i = 0; i < *count; ++i)
        all += f;
    return all;
}

void BM_SocketIngest(benchmark::State& state)
{
    size_t count = 0;
    const std::string batch = frames(size_t(state.range(0)), &count);
    LoopbackPeer peer;
    size_t delivered = 0;
    zqSocket* socket = connectCountingSocket(state, peer, &delivered);
    if (!socket) return;
    for (auto _ : state) {
        delivered = 0;
        std::thread writer([&] { peer.write(batch); });
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (delivered < count && std::chrono::steady_clock::now() < end) {
            const size_t before = delivered;
            socket->update(0);
            // A game steps once a frame; a main thread spinning on an empty queue here only
            // took a core from the threads being measured. The plain reader blocks instead.
            if (delivered == before) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        writer.join();
        if (delivered < count) state.SkipWithError("frames missing");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(batch.size()));
    state.counters["frames"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
    delete socket;
}
BENCHMARK(BM_SocketIngest)->Arg(16)->Arg(1024)->Arg(32768)->UseRealTime();

// The physical limit: the same bytes read by one thread with nothing parsed.
void BM_PlainRecv(benchmark::State& state)
{
    size_t count = 0;
    const std::string batch = frames(size_t(state.range(0)), &count);
    LoopbackPeer peer;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(peer.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || !peer.accept()) {
        state.SkipWithError("no loopback connection");
        ::close(fd);
        return;
    }
    std::string buffer(1 << 20, '\0');
    for (auto _ : state) {
        std::thread writer([&] { peer.write(batch); });
        size_t got = 0;
        while (got < batch.size()) {
            ssize_t n = ::recv(fd, &buffer[0], buffer.size(), 0);
            if (n <= 0) break;
            got += size_t(n);
        }
        writer.join();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(batch.size()));
    ::close(fd);
}
BENCHMARK(BM_PlainRecv)->Arg(16)->Arg(1024)->Arg(32768)->UseRealTime();

} // namespace
