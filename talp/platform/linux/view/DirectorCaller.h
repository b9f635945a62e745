// The display link of the Linux shell: refreshes at 60 Hz on the steady clock,
// and on every interval-th refresh makes the GL view's context current and runs
// one pass of the director's main loop.
#pragma once

#include <functional>

namespace talp {

class DirectorCaller
{
public:
    static DirectorCaller* sharedDirectorCaller();
    // Stops the main loop and forgets the shared caller (the GL view's end).
    static void destroy();
    static bool exists();

    void startMainLoop();
    void stopMainLoop();
    // Refreshes per frame = integer part of seconds × 60, at least 1.
    void setAnimationInterval(double seconds);
    int getInterval() const { return _interval; }
    void setInterval(int interval) { _interval = interval; }
    bool isMainLoopRunning() const { return _linked; }

    // One display refresh.
    void refresh();
    // One frame: nothing without a director's GL view or its surface.
    void doCaller();

    // Runs display refreshes until the predicate answers false or the shared
    // caller is destroyed; answers the number of refreshes.
    static long runRefreshes(const std::function<bool()>& keepRunning);

private:
    DirectorCaller() = default;

    bool _linked = false;
    int _interval = 1;
    long _refreshes = 0;
};

} // namespace talp
