// The engine's view of the drawing surface: frame size in pixels, the design
// resolution and the policy that maps one onto the other, viewport and scissor
// in design points, and the hand-over of raw touches, keys and mouse to the input host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Vec2.h"
#include "talp/platform/InputHost.h"

namespace talp {

class Touch;

enum class ResolutionPolicy
{
    Stretch = 0,
    Cover = 1,
    Fit = 2,
    KeepHeight = 3,
    KeepWidth = 4,
    Unset = 5,
};

// Bit counts of the GL surface the application asks for.
struct GLContextAttrs
{
    int redBits;
    int greenBits;
    int blueBits;
    int alphaBits;
    int depthBits;
    int stencilBits;
};

class GLView : public Ref
{
public:
    // 15 is the engine's touch limit.
    static constexpr int MAX_TOUCHES = 15;

    static void setGLContextAttrs(GLContextAttrs& attrs);
    static GLContextAttrs getGLContextAttrs();

    ~GLView() override;

    virtual void end() = 0;
    virtual bool isOpenGLReady() = 0;
    virtual void swapBuffers() = 0;
    virtual void setIMEKeyboardState(bool open) = 0;
    virtual bool windowShouldClose() { return false; }
    virtual void pollInputEvents() { pollEvents(); }
    virtual void pollEvents() {}

    virtual const Size& getFrameSize() const { return _frameSize; }
    // Sets frame size and design resolution; scales and viewport stay.
    virtual void setFrameSize(float width, float height);
    virtual void setFrameZoomFactor(float /*zoomFactor*/) {}
    virtual float getFrameZoomFactor() const { return 1.0f; }
    virtual int getRetinaFactor() const { return 1; }
    virtual bool setContentScaleFactor(float /*scaleFactor*/) { return false; }
    virtual float getContentScaleFactor() const { return 1.0f; }
    virtual bool isRetinaDisplay() const { return false; }
    // The platform surface this view draws into, or null.
    virtual void* getEAGLView() const { return nullptr; }

    virtual Size getVisibleSize() const;
    virtual Vec2 getVisibleOrigin() const;
    virtual Rect getVisibleRect() const;
    virtual Rect getSafeAreaRect() const { return getVisibleRect(); }

    virtual void setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy);
    virtual const Size& getDesignResolutionSize() const { return _designResolutionSize; }

    virtual void setViewPortInPoints(float x, float y, float w, float h);
    virtual void setScissorInPoints(float x, float y, float w, float h);
    virtual bool isScissorEnabled();
    virtual Rect getScissorRect() const;

    virtual void setViewName(const std::string& viewname) { _viewName = viewname; }
    const std::string& getViewName() const { return _viewName; }

    // Platform touches: identities and coordinates in surface pixels, origin top left.
    virtual void handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[]);
    // Window keys and mouse as the scene's keyboard and mouse events. A key code of the
    // engine's table; the mouse position in surface pixels, origin top left.
    using MouseInput = InputHost::MouseInput;
    void handleKey(int keyCode, bool pressed);
    void handleMouse(MouseInput kind, float x, float y, int button, float scrollX, float scrollY);

    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }
    const Rect& getViewPortRect() const { return _viewPortRect; }
    ResolutionPolicy getResolutionPolicy() const { return _resolutionPolicy; }
    // The touches of the occupied slots, in slot order.
    std::vector<Touch*> getAllTouches() const;

protected:
    GLView();

    void applyDesignResolution();
    // Turns surface pixels into view coordinates and hands the touches to the input host.
    void handleTouches(InputHost::TouchPhase phase, int num, intptr_t ids[], float xs[], float ys[]);

    Size _frameSize;
    Size _designResolutionSize;
    Rect _viewPortRect;
    std::string _viewName;
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    ResolutionPolicy _resolutionPolicy = ResolutionPolicy::Unset;
};

} // namespace talp
