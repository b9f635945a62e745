// What the router sends the relay, the form chosen by the first byte: 0, connection-layer
// messages (each a 16-bit length and its bytes) checked and delivered as the channel does;
// 1, a byte stream of channel frames cut and handled by the channel's receive loop, read
// from a socket pair. A few connections exist, and a message whose id's low byte is below
// 3 is given the id of one of them, so deliveries reach live connections too.
#include "relay/RelayChannel.h"
#include "relay/RelayEnv.h"
#include "relay/RelayProxy.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const int kLive = 3;
uint32_t g_ids[kLive];

void openConnections()
{
    RLY_PROXY_ResetConnections();
    for (uint32_t& id : g_ids)
        id = RLY_PROXY_CreateNew(-1);
}

// The input's messages with their ids pointed at the live connections where asked.
void liveIds(uint8_t* message, size_t length)
{
    if (length < 5 || message[1] >= kLive) return;
    const uint32_t id = g_ids[message[1]];
    std::memcpy(message + 1, &id, sizeof id); // the relay's byte order is little-endian
}

void deliverMessages(const uint8_t* data, size_t size)
{
    size_t at = 0;
    while (at + 2 <= size) {
        size_t length = data[at] | size_t(data[at + 1]) << 8;
        at += 2;
        if (length > size - at) length = size - at;
        std::vector<uint8_t> message(data + at, data + at + length);
        at += length;
        liveIds(message.data(), message.size());
        if (RLY_PROXY_MessageParses(message.data(), message.size()))
            RLY_CHANNEL_OnChannelReceiveCallback(message.data(), message.size());
    }
}

void receiveFrames(const uint8_t* data, size_t size)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return;
    int buffer = 1 << 20;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // Frames whose message is for a live connection are rewritten like the messages above.
    std::vector<uint8_t> bytes(data, data + size);
    for (size_t at = 0; at + 3 <= bytes.size();) {
        const size_t frame = bytes[at] | size_t(bytes[at + 1]) << 8;
        if (frame < 3 || frame > bytes.size() - at) break;
        if (bytes[at + 2] == 3) liveIds(bytes.data() + at + 3, frame - 3);
        at += frame;
    }
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(pair[0], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    shutdown(pair[0], SHUT_WR);
    RLY_CHANNEL_ReceiveFrom(pair[1]);
    close(pair[0]);
    close(pair[1]);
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
    // The socket pair holds what one input sends at once.
    if (size < 1 || size > 256 * 1024) return 0;
    RLY_CHANNEL_Reset();
    openConnections();
    if (data[0] % 2 == 0)
        deliverMessages(data + 1, size - 1);
    else
        receiveFrames(data + 1, size - 1);
    RLY_PROXY_ResetConnections();
    RLY_CHANNEL_Reset();
    return 0;
}
