// Shared set-up of the game socket benchmarks: a socket connected to a loopback peer.
#pragma once

#include "game/Classes/zqSocket.h"

#include <benchmark/benchmark.h>

#include "tests/gamenet/LoopbackPeer.h"

// Counts the delivered messages in *delivered. Answers null after marking the
// benchmark skipped when no loopback connection comes up.
inline zqSocket* connectCountingSocket(benchmark::State& state, LoopbackPeer& peer, size_t* delivered)
{
    zqSocket* socket = zqSocket::create(0, 0);
    socket->setDelivery([delivered](zqSocket*, const zqSocketEvent& e) {
        *delivered += e.type == zqSocketEvent::MESSAGE;
        return zqSocket::Delivery::DELIVERED;
    });
    if (socket->connect("127.0.0.1", peer.port) != 0 || !peer.accept()) {
        state.SkipWithError("no loopback connection");
        delete socket;
        return nullptr;
    }
    socket->update(0); // the connected event opens the receive gate
    return socket;
}
