// The pieces of the Linux shell's start sequence, for the program entry: the network
// gate over the netlink monitor, and the connectivity watcher that keeps the network
// type current and posts "CONNECTIVITY_ACTION" on the main thread.
#pragma once

#include "game/Classes/startup/NetworkPathMonitor.h"

#include <functional>
#include <memory>

namespace ShellStartup {

// Waits for a usable path, and returns as soon as one is seen: no gate screen is shown
// here, so there is nothing for the gate's half-second leave to show. Without a window the
// player cannot press "continue", so an offline gate continues by itself after offlineWaitMs.
// True when the network was available. Ends early once stopRequested (when given) says the run
// is to end.
bool runGate(int offlineWaitMs, const std::function<bool()>& stopRequested = nullptr);

// Watches the path for the rest of the process. Changes store the network type and are
// handed to the director's scheduler, which dispatches the event when the dispatcher is
// enabled (retrying every 0.2 s until it is; dropped when there is no director).
class ConnectivityWatcher
{
public:
    bool start();
    void stop();
    ~ConnectivityWatcher();

    static void dispatchConnectivityAction();

private:
    NetworkPathMonitor _monitor;
};

} // namespace ShellStartup
