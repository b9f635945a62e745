// Network status for scripts: reachability queries and the connection type of the
// shell's network path.
#pragma once

#include <functional>

namespace talp {
namespace extra {

enum
{
    kTPNetworkStatusNotReachable = 0,
    kTPNetworkStatusReachableViaWiFi = 1,
    kTPNetworkStatusReachableViaWWAN = 2,
};

class Network
{
public:
    static bool isLocalWiFiAvailable();
    static bool isInternetConnectionAvailable();
    // Judged at the moment of the call; the name is not looked up.
    static bool isHostNameReachable(const char* hostName);
    // 0 none (also before the first path report), 1 WiFi, 2 cellular.
    static int getInternetConnectionStatus();

    // Where the path state is read: the start-up installs the shell's stored state. Without
    // a source there is no path.
    using PathStateSource = std::function<int()>;
    static void setPathStateSource(PathStateSource source);
};

} // namespace extra
} // namespace talp
