// What the platform's frame driver and back ends ask of the object that runs the frames (the
// director): its GL view, one pass of its main loop, callbacks once a frame and work handed to
// the main thread. The driver installs its host; without one there is no view and no frame to
// run, and work handed over is dropped.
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
    // Runs `work` on the main thread in the next frame's update; any thread may call.
    virtual void performInMainThread(const std::function<void()>& work) = 0;

    // The installed host, or null.
    static FrameHost* get();
    // Installs a host (null removes it); the caller keeps ownership.
    static void set(FrameHost* host);
};

} // namespace talp
