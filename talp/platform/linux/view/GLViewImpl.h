// The Linux GL view: the engine's view over a SurfaceView (an X11 window or a
// headless EGL surface), which it owns.
#pragma once

#include <memory>
#include <string>

#include "talp/platform/GLView.h"
#include "talp/platform/linux/SoftKeyboard.h"
#include "talp/platform/linux/view/SurfaceView.h"

namespace talp {

class GLViewImpl : public GLView
{
public:
    // Takes the surface view; frame size and design resolution = its pixel size.
    static GLViewImpl* createWithSurfaceView(std::unique_ptr<SurfaceView> surfaceView);
    // A new surface of the default frame size.
    static GLViewImpl* create(const std::string& viewName);
    static GLViewImpl* createWithFullScreen(const std::string& viewName);
    static GLViewImpl* createWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor = 1.0f);

    // Turns the GL context attributes into the surface formats.
    static void convertContextAttrs();
    static unsigned getPixelFormat();
    static unsigned getDepthFormat();

    // Shell settings standing in for the main screen: window or headless, and its size.
    static void setSurfaceMode(SurfaceView::Mode mode);
    static void setDefaultFrameSize(int width, int height);

    void end() override;
    bool isOpenGLReady() override { return _surfaceView != nullptr; }
    void swapBuffers() override;
    // Opens or closes the stand-in soft keyboard.
    void setIMEKeyboardState(bool open) override;
    bool windowShouldClose() override;
    void pollEvents() override;
    bool setContentScaleFactor(float scaleFactor) override;
    float getContentScaleFactor() const override;
    bool isRetinaDisplay() const override { return getContentScaleFactor() == 2.0f; }
    void* getEAGLView() const override { return _surfaceView.get(); }

    SurfaceView* getSurfaceView() const { return _surfaceView.get(); }
    // Window input: a key goes to the soft keyboard (presses) and as a keyboard event to the
    // event dispatcher; mouse buttons, moves and the wheel go there as mouse events.
    void handleKey(const SurfaceView::KeyStroke& key);
    void handleMouse(const SurfaceView::MouseAction& action);
    // Where typing and keyboard notifications enter; null before a surface is set.
    SoftKeyboard* getSoftKeyboard() const { return _softKeyboard.get(); }

protected:
    GLViewImpl() = default;
    ~GLViewImpl() override;

    static GLViewImpl* createWithSize(const std::string& viewName, int width, int height);

    std::unique_ptr<SurfaceView> _surfaceView;
    std::unique_ptr<SoftKeyboard> _softKeyboard;
};

} // namespace talp
