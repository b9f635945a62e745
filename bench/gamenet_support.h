// Shared set-up of the game socket benchmarks: a socket connected to a loopback peer.
#pragma once

#include "game/Classes/zqSocket.h"

#include <benchmark/benchmark.h>

#include "tests/gamenet/LoopbackPeer.h"

// A delivery that counts the messages among its events in *delivered, looking at each as the
// script's delivery does.
inline zqSocket::RunDelivery countingDelivery(size_t* delivered)
{
    return [delivered](zqSocket*, const zqSocketEvent* events, size_t count) {
        // Written so that it is not vectorised: gathering the types of a few records into a
        // vector goes through the stack and stalls on every group.
        size_t messages = 0;
        for (const zqSocketEvent *e = events, *end = events + count; e != end; ++e)
            if (e->type == zqSocketEvent::MESSAGE) ++messages;
        *delivered += messages;
        return zqSocket::Taken{count, false};
    };
}

// Counts the delivered messages in *delivered. Answers null after marking the
// benchmark skipped when no loopback connection comes up.
inline zqSocket* connectCountingSocket(benchmark::State& state, LoopbackPeer& peer, size_t* delivered)
{
    zqSocket* socket = zqSocket::create(0, 0);
    socket->setRunDelivery(countingDelivery(delivered));
    if (socket->connect("127.0.0.1", peer.port) != 0 || !peer.accept()) {
        state.SkipWithError("no loopback connection");
        delete socket;
        return nullptr;
    }
    socket->update(0); // the connected event opens the receive gate
    return socket;
}
