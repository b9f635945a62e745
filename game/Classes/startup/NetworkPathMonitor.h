// Watches the link and address state through netlink and reports the network path:
// satisfied when a non-loopback interface is up and running with an address.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct NetworkInterfaceState
{
    std::string name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool hasAddress = false;
    bool wireless = false;
};

struct NetworkPathState
{
    bool satisfied = false;
    bool wifi = false;
    bool cellular = false;
    int type() const { return satisfied ? (wifi ? 1 : (cellular ? 2 : 0)) : 0; }
};

class NetworkPathMonitor
{
public:
    using Handler = std::function<void(const NetworkPathState&)>;

    ~NetworkPathMonitor();

    // Reports once at start, then on every link or address change; the handler runs on
    // the monitor's thread. False when the netlink socket cannot be opened.
    bool start(Handler handler);
    // Wakes the thread and waits for it.
    void stop();

    static NetworkPathState classify(const std::vector<NetworkInterfaceState>& interfaces);
    static std::vector<NetworkInterfaceState> readInterfaces();

private:
    void run();

    Handler _handler;
    std::thread _thread;
    std::atomic<bool> _stop{false};
    int _fd = -1;
    int _wakeFd = -1;
};
