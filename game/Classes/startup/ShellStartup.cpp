#include "game/Classes/startup/ShellStartup.h"

#include "game/Classes/startup/NetworkGate.h"
#include "game/Classes/startup/NetworkType.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/MainThreadQueue.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/Scheduler.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ShellStartup {

bool runGate(int offlineWaitMs, const std::function<bool()>& stopRequested)
{
    std::atomic<bool> done{false};
    std::atomic<bool> sawNetwork{false};
    // The loop sleeps until the gate's next deadline or a path report, whichever is first.
    std::mutex mutex;
    std::condition_variable reported;
    bool news = false;
    NetworkGate gate([&](bool) { done = true; });
    NetworkPathMonitor monitor;
    bool monitoring = monitor.start([&](const NetworkPathState& s) {
        if (s.satisfied) sawNetwork = true;
        gate.handleNetworkPathStatus(s.satisfied);
        {
            std::lock_guard<std::mutex> lock(mutex);
            news = true;
        }
        reported.notify_one();
    });
    if (!monitoring) gate.handleNetworkPathStatus(false);
    const auto offlineWait = std::chrono::milliseconds(offlineWaitMs);
    auto offlineSince = NetworkGate::Clock::now();
    while (!done) {
        // A run that is to end does not wait for the network (a step of 200 ms at most).
        if (stopRequested && stopRequested()) break;
        gate.tick();
        if (done) break;
        const NetworkGate::State state = gate.state();
        // The gate's half second lets a player watch its screen go; this shell draws no
        // gate screen, so the run goes on as soon as a usable path is known.
        if (state == NetworkGate::State::LEAVING) break;
        const auto now = NetworkGate::Clock::now();
        if (state == NetworkGate::State::OFFLINE && now - offlineSince > offlineWait) {
            talp::log("network gate: no usable network, entering the game anyway");
            gate.continueToGame();
            continue;
        }
        if (state == NetworkGate::State::CHECKING) offlineSince = now;
        auto deadline = gate.leaveTime();
        if (state == NetworkGate::State::OFFLINE) deadline = offlineSince + offlineWait + std::chrono::milliseconds(1);
        // Bounded even while checking, should a report never come.
        if (deadline > now + std::chrono::milliseconds(200)) deadline = now + std::chrono::milliseconds(200);
        std::unique_lock<std::mutex> lock(mutex);
        reported.wait_until(lock, deadline, [&] { return news; });
        news = false;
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
    // The monitor's thread never reads the director: it posts to the frame loop's queue of the
    // moment (the watcher outlives directors), which drops the work once the run has ended.
    return _monitor.start([](const NetworkPathState& s) {
        currentNetworkTypeValue().store(s.type());
        talp::MainThreadQueue::current()->post([] { dispatchConnectivityAction(); });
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
