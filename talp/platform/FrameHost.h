// What the platform's frame driver and back ends ask of the object that runs the frames (the
// director): its GL view, one pass of its main loop and callbacks once a frame. The driver
// installs its host; without one there is no view and no frame to run. Work for the main thread
// goes through MainThreadQueue. And the other way, what the director asks of the frame driver:
// the time between its frames.
#pragma once

#include <functional>

namespace talp {

class GLView;

class FrameHost
{
public:
    virtual ~FrameHost() = default;

    virtual GLView* getOpenGLView() const = 0;
    // One frame: update, visit and draw.
    virtual void mainLoop() = 0;
    // Calls `callback` with the frame's delta once a frame; one callback per target, in
    // priority order.
    virtual void schedulePerFrame(const std::function<void(float)>& callback, void* target, int priority) = 0;

    // The installed host, or null.
    static FrameHost* get();
    // Installs a host (null removes it); the caller keeps ownership.
    static void set(FrameHost* host);
};

// The platform's frame driver (the view's display link), as the frame host sees it. The
// platform's application installs it; without one an interval is only kept by the director.
class FrameDriver
{
public:
    virtual ~FrameDriver() = default;

    // Seconds between frames; the driver rounds to what its display can do.
    virtual void setAnimationInterval(double seconds) = 0;

    // The installed driver, or null.
    static FrameDriver* get();
    // Installs a driver (null removes it); the caller keeps ownership.
    static void set(FrameDriver* driver);
};

} // namespace talp
