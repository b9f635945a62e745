// A whole relay environment on loopback: one API server with settings and a room list, one
// defender forwarding to a FakeRouter, the address map and a key naming them.
#pragma once

#include "FakeRouter.h"
#include "RelayTestKit.h"

namespace relaytest {

class RelayWorld
{
public:
    static uint32_t apiAddr() { return ip("192.0.2.1"); }
    static uint32_t defenderAddr() { return ip("198.51.100.1"); }
    static uint32_t routerAddr() { return ip("203.0.113.1"); }
    // The address protected servers are listed under; the relay never dials it.
    static uint32_t serverAddr() { return ip("198.18.0.10"); }

    explicit RelayWorld(const FakeRouter::Options& ro = FakeRouter::Options{}, double speed = 1.0);
    ~RelayWorld();

    // Sends the current settings and room list with the API server's replies.
    void publish();
    // Adds a protected server entry on `port` (host order) and returns the port.
    uint16_t addServer(uint16_t port = 0);
    // Processor seconds used so far by the API server, the defender and the router.
    double peerCpuSeconds() { return api.cpuSeconds() + defender->cpuSeconds(); }

    Network net;
    FakeRouter router;
    FakeApiServer api;
    std::unique_ptr<FakeDefender> defender;
    SettingsSpec settings;
    std::string key;
};

} // namespace relaytest
