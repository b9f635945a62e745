#include "game/Classes/startup/ShellStartup.h"

#include "game/Classes/startup/NetworkGate.h"
#include "game/Classes/startup/NetworkType.h"
#include "talp/foundation/Log.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/Scheduler.h"

#include <atomic>
#include <thread>

namespace ShellStartup {

bool runGate(int offlineWaitMs)
{
    std::atomic<bool> done{false};
    std::atomic<bool> sawNetwork{false};
    NetworkGate gate([&](bool) { done = true; });
    NetworkPathMonitor monitor;
    bool monitoring = monitor.start([&](const NetworkPathState& s) {
        if (s.satisfied) sawNetwork = true;
        gate.handleNetworkPathStatus(s.satisfied);
    });
    if (!monitoring) gate.handleNetworkPathStatus(false);
    auto offlineSince = NetworkGate::Clock::now();
    while (!done) {
        gate.tick();
        if (gate.state() == NetworkGate::State::OFFLINE &&
            NetworkGate::Clock::now() - offlineSince > std::chrono::milliseconds(offlineWaitMs)) {
            talp::log("network gate: no usable network, entering the game anyway");
            gate.continueToGame();
        } else if (gate.state() == NetworkGate::State::CHECKING)
            offlineSince = NetworkGate::Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    monitor.stop();
    return sawNetwork;
}

void ConnectivityWatcher::dispatchConnectivityAction()
{
    talp::Director* director = talp::Director::getInstanceIfExists();
    if (!director) return;
    talp::EventDispatcher* dispatcher = director->getEventDispatcher();
    if (dispatcher && dispatcher->isEnabled()) {
        dispatcher->dispatchCustomEvent("CONNECTIVITY_ACTION");
        return;
    }
    talp::Scheduler* scheduler = director->getScheduler();
    if (!scheduler) return;
    // Try again 0.2 s later, from a per-frame callback that removes itself.
    static int retryTarget;
    static float waited;
    waited = 0.f;
    scheduler->unschedulePerFrame(&retryTarget);
    scheduler->schedulePerFrame(
        [scheduler](float dt) {
            waited += dt;
            if (waited < 0.2f) return;
            scheduler->unschedulePerFrame(&retryTarget);
            dispatchConnectivityAction();
        },
        &retryTarget, 0, false);
}

bool ConnectivityWatcher::start()
{
    return _monitor.start([](const NetworkPathState& s) {
        currentNetworkTypeValue().store(s.type());
        talp::Director* director = talp::Director::getInstanceIfExists();
        if (director && director->getScheduler())
            director->getScheduler()->performFunctionInTalpThread([] { dispatchConnectivityAction(); });
    });
}

void ConnectivityWatcher::stop()
{
    _monitor.stop();
}

ConnectivityWatcher::~ConnectivityWatcher()
{
    stop();
}

} // namespace ShellStartup
