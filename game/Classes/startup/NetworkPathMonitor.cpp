/*
 * Listens on a netlink socket from its own thread and, after a burst of messages, rereads the
 * interfaces rather than parsing the messages. start() opens the descriptors and launches run();
 * stop() signals through _stop and _wakeFd, joins, and closes the descriptors last because the
 * thread uses them until then. readInterfaces() gathers the raw flags and classify() reduces them
 * to one state for the handler.
 */
#include "game/Classes/startup/NetworkPathMonitor.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ThreadStart.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <map>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

NetworkPathMonitor::~NetworkPathMonitor()
{
    stop();
}

NetworkPathState NetworkPathMonitor::classify(const std::vector<NetworkInterfaceState>& interfaces)
{
    NetworkPathState state;
    for (const auto& i : interfaces) {
        // An interface counts when all the conditions hold: eth0 up and running without an IPv4 or
        // IPv6 address leaves satisfied false.
        if (i.loopback || !i.up || !i.running || !i.hasAddress) continue;
        state.satisfied = true;
        // A wired link such as eth0 sets satisfied alone, so its type() is 0.
        if (i.wireless)
            state.wifi = true;
        else if (i.name.compare(0, 4, "wwan") == 0 || i.name.compare(0, 5, "rmnet") == 0 ||
                 i.name.compare(0, 3, "ppp") == 0)
            state.cellular = true;
    }
    return state;
}

std::vector<NetworkInterfaceState> NetworkPathMonitor::readInterfaces()
{
    std::map<std::string, NetworkInterfaceState> byName;
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    for (struct ifaddrs* a = list; a; a = a->ifa_next) {
        // getifaddrs can list an interface several times, once per address, so the entries are
        // merged by name and one address of either family is enough.
        NetworkInterfaceState& s = byName[a->ifa_name];
        s.name = a->ifa_name;
        s.up = s.up || (a->ifa_flags & IFF_UP);
        s.running = s.running || (a->ifa_flags & IFF_RUNNING);
        s.loopback = s.loopback || (a->ifa_flags & IFF_LOOPBACK);
        if (a->ifa_addr && (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6))
            s.hasAddress = true;
    }
    freeifaddrs(list);
    std::vector<NetworkInterfaceState> out;
    for (auto& e : byName) {
        struct stat st;
        e.second.wireless = stat(("/sys/class/net/" + e.first + "/wireless").c_str(), &st) == 0;
        out.push_back(e.second);
    }
    return out;
}

bool NetworkPathMonitor::start(Handler handler)
{
    // A running thread must be joined first: assigning to a joinable std::thread would terminate
    // the process.
    stop();
    _fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (_fd < 0) return false;
    struct sockaddr_nl addr = {};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (bind(_fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(_fd);
        _fd = -1;
        return false;
    }
    // Stopping wakes the thread at once: the start-up gate waits for it.
    _wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    _handler = std::move(handler);
    _stop = false;
    std::string why;
    _thread = talp::tryStartThread(&why, &NetworkPathMonitor::run, this);
    if (!_thread.joinable()) {
        talp::refuse("NetworkPathMonitor: no thread to watch links with: %s", why.c_str());
        stop();
        return false;
    }
    return true;
}

void NetworkPathMonitor::stop()
{
    _stop = true;
    if (_wakeFd >= 0) {
        // Should the write fail, the thread still sees the request within its poll bound.
        const uint64_t one = 1;
        ssize_t written = write(_wakeFd, &one, sizeof one);
        (void)written;
    }
    // The handler must not call stop(): it runs on this thread, and a thread cannot join itself.
    if (_thread.joinable()) _thread.join();
    if (_fd >= 0) {
        close(_fd);
        _fd = -1;
    }
    if (_wakeFd >= 0) {
        close(_wakeFd);
        _wakeFd = -1;
    }
}

void NetworkPathMonitor::run()
{
    // The socket is already bound, so a change during this first read is queued and picked up by
    // the loop.
    if (_handler) _handler(classify(readInterfaces()));
    char buf[8192];
    while (!_stop) {
        struct pollfd p[2] = {{_fd, POLLIN, 0}, {_wakeFd, POLLIN, 0}};
        int r = poll(p, _wakeFd >= 0 ? 2 : 1, 200);
        if (r <= 0 || !(p[0].revents & POLLIN)) continue;
        bool changed = false;
        ssize_t n;
        // Drains the queue so that several messages cause one reread; the non-blocking socket ends
        // the loop with -1 once it is empty.
        while ((n = recv(_fd, buf, sizeof(buf), 0)) > 0)
            changed = true;
        if (changed && _handler && !_stop) _handler(classify(readInterfaces()));
    }
}
