// Reachability of the local WiFi, the internet or a host, judged from the state of the
// network interfaces (no traffic is sent: host names are not looked up).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace talp {
namespace extra {

struct NetworkInterfaceInfo
{
    std::string name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool hasIPv4 = false;
    bool hasIPv6 = false;
    bool wireless = false;
};

class Reachability
{
public:
    enum Status
    {
        NotReachable = 0,
        ReachableViaWWAN = 1,
        ReachableViaWiFi = 2,
    };

    static Reachability reachabilityForLocalWiFi();
    static Reachability reachabilityForInternetConnection();
    static Reachability reachabilityWithHostName(const std::string& hostName);

    Status currentReachabilityStatus() const;

    // Where the interface list comes from; null restores the system's (getifaddrs).
    using InterfaceSource = std::function<std::vector<NetworkInterfaceInfo>()>;
    static void setInterfaceSource(InterfaceSource source);
    static std::vector<NetworkInterfaceInfo> readSystemInterfaces();

private:
    enum class Target
    {
        LocalWiFi,
        Internet,
        Host,
    };
    Reachability(Target target, std::string host) : _target(target), _host(std::move(host)) {}

    Target _target;
    std::string _host;
};

} // namespace extra
} // namespace talp
