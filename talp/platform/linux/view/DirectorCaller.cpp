/*
 * Paces the engine's main loop from a simulated 60 Hz refresh held in one shared object.
 * runRefreshes sleeps from tick to tick and calls refresh, which runs a frame on every
 * _interval-th tick while the loop is started. Each frame makes the surface's context current
 * before the host's main loop runs.
 */
#include "talp/platform/linux/view/DirectorCaller.h"

#include <chrono>
#include <thread>

#include "talp/platform/FrameHost.h"
#include "talp/platform/GLView.h"
#include "talp/platform/linux/view/SurfaceView.h"

namespace talp {

namespace {
DirectorCaller* s_sharedCaller = nullptr;
constexpr double kRefreshRate = 60.0;
} // namespace

DirectorCaller* DirectorCaller::sharedDirectorCaller()
{
    if (!s_sharedCaller) s_sharedCaller = new DirectorCaller();
    return s_sharedCaller;
}

void DirectorCaller::destroy()
{
    if (!s_sharedCaller) return;
    s_sharedCaller->stopMainLoop();
    delete s_sharedCaller;
    s_sharedCaller = nullptr;
}

bool DirectorCaller::exists()
{
    return s_sharedCaller != nullptr;
}

void DirectorCaller::startMainLoop()
{
    stopMainLoop();
    _linked = true;
    _refreshes = 0;
}

void DirectorCaller::stopMainLoop()
{
    _linked = false;
}

void DirectorCaller::setAnimationInterval(double seconds)
{
    stopMainLoop();
    // A display link cannot fire more than once per refresh.
    _interval = static_cast<int>(seconds * kRefreshRate);
    // An interval of 0.04 s is 2.4 refreshes, cut to 2. Anything below one refresh becomes 1,
    // because refresh divides by this value.
    if (_interval < 1) _interval = 1;
    startMainLoop();
}

void DirectorCaller::refresh()
{
    if (!_linked) return;
    const bool due = (_refreshes % _interval) == 0;
    // Counted before the frame runs: if the frame sets a new interval, the count stays at the zero
    // set by startMainLoop and the next refresh is due.
    ++_refreshes;
    if (due) doCaller();
}

void DirectorCaller::doCaller()
{
    FrameHost* host = FrameHost::get();
    GLView* glview = host ? host->getOpenGLView() : nullptr;
    if (!glview) return;
    auto* surface = static_cast<SurfaceView*>(glview->getEAGLView());
    if (!surface) return;
    surface->makeCurrent();
    host->mainLoop();
}

long DirectorCaller::runRefreshes(const std::function<bool()>& keepRunning)
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / kRefreshRate));
    long count = 0;
    auto next = Clock::now();
    // The pointer is tested on each pass because a frame may call destroy.
    while (s_sharedCaller && keepRunning()) {
        s_sharedCaller->refresh();
        ++count;
        next += period;
        const auto now = Clock::now();
        // After a long frame start afresh rather than firing a burst of refreshes.
        if (next < now - period) next = now;
        std::this_thread::sleep_until(next);
    }
    return count;
}

} // namespace talp
