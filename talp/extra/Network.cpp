/*
 * Answers the yes-or-no queries by building a Reachability for the target and asking its status at
 * once. The connection type comes instead from an installed source function, which is shared
 * between threads under a mutex.
 */
#include "talp/extra/Network.h"

#include "talp/extra/Reachability.h"

#include <mutex>

namespace talp {
namespace extra {

namespace {

std::mutex& pathSourceMutex()
{
    static std::mutex m;
    return m;
}

Network::PathStateSource& pathSourceSlot()
{
    static Network::PathStateSource source;
    return source;
}

} // namespace

bool Network::isLocalWiFiAvailable()
{
    return Reachability::reachabilityForLocalWiFi().currentReachabilityStatus() != Reachability::NotReachable;
}

bool Network::isInternetConnectionAvailable()
{
    // Compared with NotReachable only, because the two enums number WiFi and cellular the other
    // way round.
    return Reachability::reachabilityForInternetConnection().currentReachabilityStatus() != Reachability::NotReachable;
}

bool Network::isHostNameReachable(const char* hostName)
{
    if (!hostName) return false;
    return Reachability::reachabilityWithHostName(hostName).currentReachabilityStatus() != Reachability::NotReachable;
}

int Network::getInternetConnectionStatus()
{
    PathStateSource source;
    {
        std::lock_guard<std::mutex> lock(pathSourceMutex());
        // Copied under the lock and called outside it, so the source may call setPathStateSource
        // without a deadlock.
        source = pathSourceSlot();
    }
    int state = source ? source() : kTPNetworkStatusNotReachable;
    // Any other value, such as 3, is reported as 0.
    return (state == kTPNetworkStatusReachableViaWiFi || state == kTPNetworkStatusReachableViaWWAN)
               ? state
               : kTPNetworkStatusNotReachable;
}

void Network::setPathStateSource(PathStateSource source)
{
    std::lock_guard<std::mutex> lock(pathSourceMutex());
    pathSourceSlot() = std::move(source);
}

} // namespace extra
} // namespace talp
