/*
 * Checks how connection answers are derived from a list of network interfaces and from a numeric
 * path state. The fixture's use() replaces the source that Reachability reads, and the Wi-Fi,
 * internet and host queries of Network are then compared with what that list should give. The
 * connection status has a separate source of its own. One case reads the machine's real interfaces
 * instead, and TearDown resets both sources so that cases stay independent.
 */
#include "talp/extra/Network.h"
#include "talp/extra/Reachability.h"
#include "tests/support/TestStartup.h"

#include <gtest/gtest.h>

using talp::extra::Network;
using talp::extra::NetworkInterfaceInfo;
using talp::extra::Reachability;

namespace {

// The defaults describe a usable interface, up and running with an IPv4 address, so a case spells
// out only what differs from that.
NetworkInterfaceInfo iface(const char* name, bool loopback, bool wireless, bool up = true, bool running = true,
                           bool v4 = true, bool v6 = false)
{
    NetworkInterfaceInfo i;
    i.name = name;
    i.loopback = loopback;
    i.wireless = wireless;
    i.up = up;
    i.running = running;
    i.hasIPv4 = v4;
    i.hasIPv6 = v6;
    return i;
}

class NetworkTest : public ::testing::Test
{
protected:
    void use(std::vector<NetworkInterfaceInfo> list)
    {
        // The list is captured by value because the source is called after this function has
        // returned.
        Reachability::setInterfaceSource([list] { return list; });
    }
    void TearDown() override
    {
        Reachability::setInterfaceSource(nullptr);
        // Back to the start-up's path source, which cases replace.
        talp::test::startEngine();
    }
};

TEST_F(NetworkTest, ReachabilityFollowsTheInterfaceList)
{
    const auto lo = iface("lo", true, false);
    // Local Wi-Fi needs a wireless interface with IPv4, while an IPv6 address is enough for
    // internet. The eth0 and wwan0 entries differ in nothing but their name, so the name is what
    // marks a link as cellular. A wired link reports ReachableViaWiFi and wins over a cellular
    // one.
    struct Case
    {
        const char* what;
        std::vector<NetworkInterfaceInfo> list;
        bool localWiFi;
        bool internet;
        Reachability::Status internetStatus;
    } cases[] = {
        {"nothing", {}, false, false, Reachability::NotReachable},
        {"loopback only", {lo}, false, false, Reachability::NotReachable},
        {"wired", {lo, iface("eth0", false, false)}, false, true, Reachability::ReachableViaWiFi},
        {"wifi", {lo, iface("wlan0", false, true)}, true, true, Reachability::ReachableViaWiFi},
        {"wifi without IPv4",
         {lo, iface("wlan0", false, true, true, true, false, true)},
         false,
         true,
         Reachability::ReachableViaWiFi},
        {"cellular", {lo, iface("wwan0", false, false)}, false, true, Reachability::ReachableViaWWAN},
        {"cellular and wired",
         {lo, iface("rmnet0", false, false), iface("eth0", false, false)},
         false,
         true,
         Reachability::ReachableViaWiFi},
        {"down", {lo, iface("eth0", false, false, false, false)}, false, false, Reachability::NotReachable},
        {"up, no carrier", {lo, iface("wlan0", false, true, true, false)}, false, false, Reachability::NotReachable},
        {"no address",
         {lo, iface("eth0", false, false, true, true, false, false)},
         false,
         false,
         Reachability::NotReachable},
    };
    for (const Case& c : cases) {
        use(c.list);
        EXPECT_EQ(Network::isLocalWiFiAvailable(), c.localWiFi) << c.what;
        EXPECT_EQ(Network::isInternetConnectionAvailable(), c.internet) << c.what;
        EXPECT_EQ(Reachability::reachabilityForInternetConnection().currentReachabilityStatus(), c.internetStatus)
            << c.what;
        // A host that is not a loopback name is reachable exactly when the internet is, so the
        // same column serves both checks.
        EXPECT_EQ(Network::isHostNameReachable("example.org"), c.internet) << c.what;
    }
}

TEST_F(NetworkTest, LoopbackHostsNeedOnlyTheLoopbackInterface)
{
    use({iface("lo", true, false)});
    for (const char* host : {"localhost", "LOCALHOST", "game.localhost", "127.0.0.1", "127.3.4.5", "::1"})
        EXPECT_TRUE(Network::isHostNameReachable(host)) << host;
    for (const char* host : {"10.0.0.1", "example.org", "128.0.0.1", "localhostx", ""})
        EXPECT_FALSE(Network::isHostNameReachable(host)) << host;
    EXPECT_FALSE(Network::isHostNameReachable(nullptr));

    // With the loopback interface down, even its own address counts as unreachable.
    use({iface("lo", true, false, false, false)});
    EXPECT_FALSE(Network::isHostNameReachable("127.0.0.1"));
}

TEST_F(NetworkTest, ConnectionStatusComesFromThePathState)
{
    // Without the shell's state (and before its first report) the answer is 0.
    EXPECT_EQ(Network::getInternetConnectionStatus(), talp::extra::kTPNetworkStatusNotReachable);
    int state = 1;
    // The source reads the variable by reference, so each assignment below changes the next
    // answer. It must not outlive this case, which is why TearDown replaces it.
    Network::setPathStateSource([&] { return state; });
    EXPECT_EQ(Network::getInternetConnectionStatus(), talp::extra::kTPNetworkStatusReachableViaWiFi);
    state = 2;
    EXPECT_EQ(Network::getInternetConnectionStatus(), talp::extra::kTPNetworkStatusReachableViaWWAN);
    state = 0;
    EXPECT_EQ(Network::getInternetConnectionStatus(), 0);
    // A state outside the known 0 to 2 is reported as 0 and not passed through.
    state = 7;
    EXPECT_EQ(Network::getInternetConnectionStatus(), 0);
}

TEST_F(NetworkTest, TheSystemListHasTheLoopbackInterface)
{
    // This needs a machine whose loopback interface is up, as no list is installed here.
    auto list = Reachability::readSystemInterfaces();
    bool loopback = false;
    for (const auto& i : list)
        loopback = loopback || (i.loopback && i.up);
    EXPECT_TRUE(loopback);
    EXPECT_TRUE(Network::isHostNameReachable("127.0.0.1"));
}

} // namespace
