// The network gate before the engine starts: leaves by itself 0.5 s after a usable path
// is reported, or when the player chooses to continue while offline. The completion
// runs once. Path reports may come from the monitor's thread; ticks from the main loop.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

class NetworkGate
{
public:
    using Clock = std::chrono::steady_clock;
    enum class State
    {
        CHECKING,
        OFFLINE, // the explanation and the two choices are shown
        LEAVING,
        DONE
    };

    explicit NetworkGate(std::function<void(bool)> onComplete);

    void handleNetworkPathStatus(bool available, Clock::time_point now = Clock::now());
    void continueToGame();
    // Runs the completion once the leave delay has passed.
    void tick(Clock::time_point now = Clock::now());
    State state() const;
    // When tick() will run the completion while leaving; max() in every other state.
    Clock::time_point leaveTime() const;

    static constexpr std::chrono::milliseconds kLeaveDelay{500};

private:
    void finish();

    mutable std::mutex _mutex;
    std::function<void(bool)> _onComplete;
    State _state = State::CHECKING;
    Clock::time_point _leaveAt;
};
