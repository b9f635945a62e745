/*
 * Moves a small state machine under _mutex and runs the completion after the lock is released. A
 * path report starts the leave delay or marks the gate offline; tick() or continueToGame() then
 * sets DONE, which lets a single caller reach finish().
 */
#include "game/Classes/startup/NetworkGate.h"

NetworkGate::NetworkGate(std::function<void(bool)> onComplete) : _onComplete(std::move(onComplete)) {}

void NetworkGate::handleNetworkPathStatus(bool available, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Once leaving, later reports neither cancel the exit nor push _leaveAt back.
    if (_state == State::LEAVING || _state == State::DONE) return;
    if (available) {
        _state = State::LEAVING;
        _leaveAt = now + kLeaveDelay;
    } else
        _state = State::OFFLINE;
}

void NetworkGate::continueToGame()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_state == State::LEAVING || _state == State::DONE) return;
        _state = State::DONE;
    }
    // Called without the lock, since the completion may call back into the gate and _mutex is not
    // recursive.
    finish();
}

void NetworkGate::tick(Clock::time_point now)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_state != State::LEAVING || now < _leaveAt) return;
        _state = State::DONE;
    }
    finish();
}

NetworkGate::State NetworkGate::state() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _state;
}

NetworkGate::Clock::time_point NetworkGate::leaveTime() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _state == State::LEAVING ? _leaveAt : Clock::time_point::max();
}

void NetworkGate::finish()
{
    auto done = std::move(_onComplete);
    _onComplete = nullptr;
    if (done) done(true);
}
