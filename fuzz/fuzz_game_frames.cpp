// The game socket's frame parser fed from memory, and the delivery of what it parsed.
#include "game/Classes/zqSocket.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zqSocket* socket = zqSocket::create(0, 0);
    volatile size_t seen = 0;
    socket->setDelivery([&](zqSocket*, const zqSocketEvent& e) {
        if (e.data() && e.length() > 0) seen = seen + e.data()[e.length() - 1];
        return zqSocket::Delivery::DELIVERED;
    });
    // Split at the first byte's choice, so frames also arrive in pieces.
    const size_t cut = size ? data[0] % (size + 1) : 0;
    if (socket->receiveBytes(data, cut)) socket->receiveBytes(data + cut, size - cut);
    socket->update(0);
    delete socket;
    return 0;
}
