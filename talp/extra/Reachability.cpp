/*
 * Judges reachability by listing the network interfaces and testing their flags and addresses. A
 * Reachability object holds only a target and a host name, so each status call takes a new list,
 * from the installed source or from the system. Internet and ordinary host targets share one rule,
 * while loopback hosts and local WiFi have their own. The source slot is the one piece of shared
 * state, guarded by a mutex.
 */
#include "talp/extra/Reachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <map>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace talp {
namespace extra {

namespace {

std::mutex& sourceMutex()
{
    static std::mutex m;
    return m;
}

Reachability::InterfaceSource& sourceSlot()
{
    static Reachability::InterfaceSource source;
    return source;
}

std::vector<NetworkInterfaceInfo> currentInterfaces()
{
    Reachability::InterfaceSource source;
    {
        std::lock_guard<std::mutex> lock(sourceMutex());
        // The copy lets the source run without the lock, so a slow one does not hold up
        // setInterfaceSource.
        source = sourceSlot();
    }
    return source ? source() : Reachability::readSystemInterfaces();
}

bool usable(const NetworkInterfaceInfo& i)
{
    // Being up is not enough: the interface must also be running and have an address of either
    // family.
    return i.up && i.running && (i.hasIPv4 || i.hasIPv6);
}

bool isCellularName(const std::string& name)
{
    // Prefix tests, so "wwan0" and "ppp1" count as cellular.
    return name.compare(0, 4, "wwan") == 0 || name.compare(0, 5, "rmnet") == 0 || name.compare(0, 3, "ppp") == 0;
}

// WiFi or wired wins over cellular, as the device prefers it when both are up.
Reachability::Status internetStatus(const std::vector<NetworkInterfaceInfo>& list)
{
    // Cellular is only noted, since a later entry in the list may still be WiFi or wired.
    bool cellular = false;
    for (const auto& i : list) {
        if (i.loopback || !usable(i)) continue;
        if (!isCellularName(i.name)) return Reachability::ReachableViaWiFi;
        cellular = true;
    }
    return cellular ? Reachability::ReachableViaWWAN : Reachability::NotReachable;
}

// Decides by text alone. "LOCALHOST" and "app.localhost" match, but a bare ".localhost" does not,
// as something must stand before the suffix.
bool isLoopbackHost(const std::string& host)
{
    if (strcasecmp(host.c_str(), "localhost") == 0) return true;
    static const char suffix[] = ".localhost";
    if (host.size() > sizeof(suffix) - 1 && strcasecmp(host.c_str() + host.size() - (sizeof(suffix) - 1), suffix) == 0)
        return true;
    in_addr v4;
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6;
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

} // namespace

Reachability Reachability::reachabilityForLocalWiFi()
{
    return Reachability(Target::LocalWiFi, std::string());
}

Reachability Reachability::reachabilityForInternetConnection()
{
    return Reachability(Target::Internet, std::string());
}

Reachability Reachability::reachabilityWithHostName(const std::string& hostName)
{
    return Reachability(Target::Host, hostName);
}

Reachability::Status Reachability::currentReachabilityStatus() const
{
    // An empty name is refused before the interfaces are read.
    if (_target == Target::Host && _host.empty()) return NotReachable;
    std::vector<NetworkInterfaceInfo> list = currentInterfaces();
    switch (_target) {
    case Target::LocalWiFi:
        // An address of IPv4 is required here, so a wireless interface with IPv6 alone does not
        // count.
        for (const auto& i : list)
            if (!i.loopback && i.wireless && i.up && i.running && i.hasIPv4) return ReachableViaWiFi;
        return NotReachable;
    case Target::Internet:
        return internetStatus(list);
    case Target::Host:
        if (isLoopbackHost(_host)) {
            // A loopback host needs just the loopback interface, so it stays reachable with no
            // network; the result is then ReachableViaWiFi.
            for (const auto& i : list)
                if (i.loopback && usable(i)) return ReachableViaWiFi;
            return NotReachable;
        }
        return internetStatus(list);
    }
    return NotReachable;
}

void Reachability::setInterfaceSource(InterfaceSource source)
{
    std::lock_guard<std::mutex> lock(sourceMutex());
    sourceSlot() = std::move(source);
}

// The system gives one entry per address, so an interface with IPv4 and IPv6 appears several
// times. Entries are merged by name, each flag staying set once seen, and the result comes out in
// name order.
std::vector<NetworkInterfaceInfo> Reachability::readSystemInterfaces()
{
    std::map<std::string, NetworkInterfaceInfo> byName;
    struct ifaddrs* list = nullptr;
    // On failure the empty list makes each target not reachable.
    if (getifaddrs(&list) != 0) return {};
    for (struct ifaddrs* a = list; a; a = a->ifa_next) {
        NetworkInterfaceInfo& s = byName[a->ifa_name];
        s.name = a->ifa_name;
        s.up = s.up || (a->ifa_flags & IFF_UP);
        s.running = s.running || (a->ifa_flags & IFF_RUNNING);
        s.loopback = s.loopback || (a->ifa_flags & IFF_LOOPBACK);
        // An entry may carry no address, so the pointer is tested before the family is read.
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) s.hasIPv4 = true;
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET6) s.hasIPv6 = true;
    }
    freeifaddrs(list);
    std::vector<NetworkInterfaceInfo> out;
    for (auto& e : byName) {
        struct stat st;
        // The kernel shows this directory for wireless interfaces; its mere existence is the test.
        e.second.wireless = stat(("/sys/class/net/" + e.first + "/wireless").c_str(), &st) == 0;
        out.push_back(e.second);
    }
    return out;
}

} // namespace extra
} // namespace talp
