/*
 * Joins loopback peers and the relay's hooks into one setup, whose key names the single API
 * server.
 */
#include "RelayWorld.h"

#include "relay/RelayEnv.h"
#include "relay/velorix.h"

namespace relaytest {

RelayWorld::RelayWorld(const FakeRouter::Options& ro, double speed) : router(ro)
{
    FakeDefender::Options d;
    defender = std::make_unique<FakeDefender>(d, router.forwarder());
    net.map(apiAddr(), api.port());
    net.map(defenderAddr(), defender->port());
    net.install(speed);
    KeySpec k;
    k.groups = {{apiAddr()}};
    key = issueKey(k);
    publish();
}

RelayWorld::~RelayWorld()
{
    // The relay stops first, while its peers still run; the hooks are reset last, before the
    // members they use are destroyed.
    velorixStop();
    router.stop();
    defender->stop();
    api.stop();
    talp::relay::resetHooks();
}

void RelayWorld::publish()
{
    api.setSettings(buildSettings(settings));
    api.setRoomList(buildRoomList({{1, 1, routerAddr(), {defenderAddr(), 0, 0}}}));
}

uint16_t RelayWorld::addServer(uint16_t port)
{
    if (!port) port = freePort();
    // Entries accumulate: a second call publishes two servers under the same address, told apart
    // by port.
    settings.servers.push_back({serverAddr(), port});
    publish();
    return port;
}

} // namespace relaytest
