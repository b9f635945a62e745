// What the platform's frame driver and back ends ask of the object that runs the frames (the
// director): its GL view, one pass of its main loop and callbacks once a frame. The driver
// installs its host; without one there is no view and no frame to run. Work for the main thread
// goes through MainThreadQueue.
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

} // namespace talp
