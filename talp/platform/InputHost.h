// What the platform's views and device services hand their input to (the scene's event
// dispatch, which installs the host): touches, keys and the mouse in view points, accelerometer
// samples, and a view's new design resolution. Without a host the input goes nowhere and
// there are no touches.
#pragma once

#include <cstdint>
#include <vector>

#include "talp/foundation/Size.h"

namespace talp {

class GLView;
class Touch;

class InputHost
{
public:
    // The scene's touch event codes.
    enum class TouchPhase
    {
        Began = 0,
        Moved = 1,
        Ended = 2,
        Cancelled = 3,
    };
    enum class MouseInput
    {
        Down,
        Up,
        Move,
        Scroll,
    };

    virtual ~InputHost() = default;

    // Platform touch identities with their points in view coordinates.
    virtual void handleTouches(TouchPhase phase, int num, const intptr_t ids[], const float xs[], const float ys[]) = 0;
    // The touches under way, in slot order.
    virtual std::vector<Touch*> getAllTouches() const = 0;
    // A key code of the engine's table.
    virtual void handleKey(int keyCode, bool pressed) = 0;
    // The cursor in view coordinates.
    virtual void handleMouse(MouseInput kind, float x, float y, int button, float scrollX, float scrollY) = 0;
    // A sample in units of g, already turned to the interface orientation.
    virtual void handleAcceleration(double x, double y, double z, double timestamp) = 0;
    virtual void onDesignResolutionChanged(GLView* view, const Size& designResolution) = 0;

    // The installed host, or null.
    static InputHost* get();
    // Installs a host (null removes it); the caller keeps ownership.
    static void set(InputHost* host);
};

} // namespace talp
