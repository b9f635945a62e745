// The router's channel frames cut at receive boundaries: the first byte chooses the cuts (0
// one byte per receive, else pieces of pseudo-random sizes up to 16 times that many bytes),
// the rest is the byte stream of frames. It is received once whole and once in those pieces,
// through record sockets so that every piece is one receive; what the channel made of it (frames
// counted, refusal, acknowledged index, messages queued to the router, connections shut or
// still online) must be the same both times. Message ids whose low byte is below 3 are pointed
// at the live connections, as in the router target.
#include "relay/RelayChannel.h"
#include "relay/RelayEnv.h"
#include "relay/RelayProxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

const int kLive = 3;

struct Outcome
{
    uint32_t received, error, lastAcked;
    size_t queued, ringInUse;
    uint32_t online;
    bool shut[kLive];

    bool operator==(const Outcome& o) const
    {
        return received == o.received && error == o.error && lastAcked == o.lastAcked && queued == o.queued &&
               ringInUse == o.ringInUse && online == o.online && std::memcmp(shut, o.shut, sizeof shut) == 0;
    }
};

void pointAtLive(uint8_t* message, size_t length, const uint32_t* ids)
{
    if (length < 5 || message[1] >= kLive) return;
    std::memcpy(message + 1, &ids[message[1]], sizeof(uint32_t)); // little-endian, as the relay's
}

// Sends the pieces, one record each, reading away what the channel answers meanwhile; then
// ends the stream and reads on until the channel's end is closed (bounded).
void feed(int fd, const std::vector<uint8_t>* stream, const std::vector<size_t>* pieces)
{
    size_t piece = 0, at = 0;
    uint8_t sink[8192];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    bool ended = false;
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, short(POLLIN | (ended ? 0 : POLLOUT)), 0};
        if (poll(&p, 1, 50) <= 0) continue;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return;
        }
        if (!ended && (p.revents & POLLOUT)) {
            if (piece == pieces->size()) {
                shutdown(fd, SHUT_WR);
                ended = true;
                continue;
            }
            const ssize_t n = send(fd, stream->data() + at, (*pieces)[piece], MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                at += (*pieces)[piece];
                ++piece;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return;
            }
        }
    }
}

Outcome receive(const std::vector<uint8_t>& input, const std::vector<size_t>& pieces)
{
    RLY_CHANNEL_Reset();
    RLY_PROXY_ResetConnections();
    int far[kLive];
    uint32_t ids[kLive];
    for (int i = 0; i < kLive; ++i) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::abort();
        far[i] = pair[1];
        ids[i] = RLY_PROXY_CreateNew(pair[0]);
    }
    std::vector<uint8_t> stream(input);
    for (size_t at = 0; at + 3 <= stream.size();) {
        const size_t frame = stream[at] | size_t(stream[at + 1]) << 8;
        if (frame < 3 || frame > stream.size() - at) break;
        if (stream[at + 2] == 3) pointAtLive(stream.data() + at + 3, frame - 3, ids);
        at += frame;
    }

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) std::abort();
    int buffer = 4 << 20;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    std::thread feeder(feed, pair[0], &stream, &pieces);
    RLY_CHANNEL_ReceiveFrom(pair[1]);
    close(pair[1]);
    feeder.join();
    close(pair[0]);

    const RelayChannelSnapshot s = RLY_CHANNEL_Snapshot();
    Outcome o{};
    o.received = s.received;
    o.error = s.error;
    o.lastAcked = s.lastAcked;
    o.queued = s.queued;
    o.ringInUse = s.ringInUse;
    o.online = RLY_PROXY_OnlineCount();
    for (int i = 0; i < kLive; ++i) {
        char c;
        o.shut[i] = recv(far[i], &c, 1, MSG_DONTWAIT) == 0;
    }
    RLY_PROXY_ResetConnections();
    RLY_CHANNEL_Reset();
    for (int fd : far)
        close(fd);
    return o;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    talp::relay::Hooks hooks;
    hooks.log = [](const char*) {};
    talp::relay::setHooks(hooks);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One record holds the whole stream, and a piece per byte stays quick.
    if (size < 2 || size > 8 * 1024) return 0;
    const std::vector<uint8_t> stream(data + 1, data + size);
    std::vector<size_t> pieces;
    uint32_t state = 0x9E3779B9u ^ data[0];
    for (size_t left = stream.size(); left > 0;) {
        size_t n = 1;
        if (data[0] != 0) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            n = 1 + state % (size_t(data[0]) * 16);
        }
        n = std::min(n, left);
        pieces.push_back(n);
        left -= n;
    }
    const auto start = std::chrono::steady_clock::now();
    const Outcome whole = receive(stream, {stream.size()});
    const Outcome cut = receive(stream, pieces);
    // The channel ends itself after 1.5 s without a frame: on a machine so loaded that the
    // receives took that long, the two may differ for that alone.
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1400)) return 0;
    if (!(whole == cut)) std::abort();
    return 0;
}
