// The drawing surface and input source of the Linux GL view: an X11 window
// with an EGL window surface, or a headless EGL context drawing into a
// framebuffer object. Its touch entry points take touches from the mouse or
// from a test driver and hand them to the director's GL view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace talp {

class GLContextEGL;

class SurfaceView
{
public:
    enum class Mode
    {
        Automatic, // a window when DISPLAY is set, else headless
        Window,
        Headless,
    };

    struct TouchPoint
    {
        intptr_t id;
        // In view coordinates: surface pixels divided by the content scale factor.
        float x;
        float y;
    };

    // Colour and depth formats are GL names (GL_RGBA8_OES / GL_RGB565,
    // GL_DEPTH24_STENCIL8_OES / GL_DEPTH_COMPONENT16 / 0). Logs and answers null on failure.
    static std::unique_ptr<SurfaceView> create(int width, int height, Mode mode, unsigned colorFormat,
                                               unsigned depthFormat, const std::string& title);
    ~SurfaceView();

    SurfaceView(const SurfaceView&) = delete;
    SurfaceView& operator=(const SurfaceView&) = delete;

    // Pixels.
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    // A headless surface takes a new size (its pixels are lost); false for a window.
    bool resizeHeadless(int width, int height);
    bool isWindow() const { return _window != 0; }
    // The X11 window id, 0 when headless; native child views are placed inside it.
    unsigned long getNativeWindow() const { return _window; }
    unsigned getColorFormat() const { return _colorFormat; }
    unsigned getDepthFormat() const { return _depthFormat; }
    float getContentScaleFactor() const { return _contentScaleFactor; }
    void setContentScaleFactor(float factor) { _contentScaleFactor = factor; }

    // Makes the context current and binds the framebuffer that stands for the screen.
    bool makeCurrent();
    void swapBuffers();
    // Window events: mouse buttons become touches; answers whether the window asked to close.
    void pollEvents();
    bool isCloseRequested() const { return _closeRequested; }

    void touchesBegan(const std::vector<TouchPoint>& touches);
    void touchesMoved(const std::vector<TouchPoint>& touches);
    void touchesEnded(const std::vector<TouchPoint>& touches);
    void touchesCancelled(const std::vector<TouchPoint>& touches);

    // Called for every key pressed in the window: the X keysym and its Latin-1 text.
    using KeyHandler = std::function<void(unsigned long keysym, const std::string& latin1Text)>;
    void setKeyHandler(KeyHandler handler) { _keyHandler = std::move(handler); }

    // RGBA bytes of the surface, rows bottom-up as GL reads them.
    std::vector<uint8_t> readPixels(int x, int y, int width, int height);

private:
    SurfaceView() = default;
    bool initHeadless(int width, int height);
    bool initWindow(int width, int height, const std::string& title);
    void destroyWindow();
    enum class Phase
    {
        Began,
        Moved,
        Ended,
        Cancelled,
    };
    void handOver(Phase phase, const std::vector<TouchPoint>& touches);

    std::unique_ptr<GLContextEGL> _headless;
    void* _xDisplay = nullptr;
    unsigned long _window = 0;
    unsigned long _deleteAtom = 0;
    void* _eglDisplay = nullptr;
    void* _eglContext = nullptr;
    void* _eglSurface = nullptr;
    int _width = 0;
    int _height = 0;
    unsigned _colorFormat = 0;
    unsigned _depthFormat = 0;
    float _contentScaleFactor = 1.0f;
    bool _closeRequested = false;
    bool _mouseDown = false;
    KeyHandler _keyHandler;
};

} // namespace talp
