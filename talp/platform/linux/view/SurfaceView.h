// The drawing surface and input source of the Linux GL view: an X11 window
// with an EGL window surface, or a headless EGL context drawing into a
// framebuffer object. Its touch entry points take touches from the mouse or
// from a test driver and hand them to the director's GL view; keys and mouse
// buttons of the window go to the handlers the GL view sets.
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
    // Window events: the left button also makes touches; answers whether the window asked to close.
    void pollEvents();
    bool isCloseRequested() const { return _closeRequested; }

    void touchesBegan(const std::vector<TouchPoint>& touches);
    void touchesMoved(const std::vector<TouchPoint>& touches);
    void touchesEnded(const std::vector<TouchPoint>& touches);
    void touchesCancelled(const std::vector<TouchPoint>& touches);

    // A key pressed or released in the window. A key held down repeats as presses
    // without releases.
    struct KeyStroke
    {
        bool pressed = false;
        // The engine key code of the key (KeyCodes.h), 0 when it has none.
        int keyCode = 0;
        // For presses: the X keysym the key types and its Latin-1 text.
        unsigned long keysym = 0;
        std::string latin1Text;
    };
    using KeyHandler = std::function<void(const KeyStroke&)>;
    void setKeyHandler(KeyHandler handler) { _keyHandler = std::move(handler); }

    // A mouse button (0 left, 1 right, 2 middle; -1 for a move with no button held or
    // for the wheel), the wheel or a move, at a point in surface pixels, origin top left.
    struct MouseAction
    {
        enum class Kind
        {
            Down,
            Up,
            Move,
            Scroll,
        };
        Kind kind = Kind::Move;
        int button = -1;
        float x = 0;
        float y = 0;
        // One wheel step is 1: down and right positive, as the view's axes run.
        float scrollX = 0;
        float scrollY = 0;
    };
    using MouseHandler = std::function<void(const MouseAction&)>;
    void setMouseHandler(MouseHandler handler) { _mouseHandler = std::move(handler); }

    // RGBA bytes of the surface, rows bottom-up as GL reads them.
    std::vector<uint8_t> readPixels(int x, int y, int width, int height);

private:
    SurfaceView() = default;
    bool initHeadless(int width, int height);
    bool initWindow(int width, int height, const std::string& title);
    bool initGlxWindow(int width, int height, const std::string& title);
    bool createXWindow(void* visual, int depth, int width, int height, const std::string& title);
    void destroyWindow();
    enum class Phase
    {
        Began,
        Moved,
        Ended,
        Cancelled,
    };
    void handOver(Phase phase, const std::vector<TouchPoint>& touches);
    void handleButton(bool pressed, unsigned button, int x, int y);
    void handleKey(void* xkeyEvent, bool pressed);

    std::unique_ptr<GLContextEGL> _headless;
    void* _xDisplay = nullptr;
    unsigned long _window = 0;
    unsigned long _deleteAtom = 0;
    void* _eglDisplay = nullptr;
    void* _eglContext = nullptr;
    void* _eglSurface = nullptr;
    // Set when the window draws through GLX instead of EGL.
    void* _glxContext = nullptr;
    int _width = 0;
    int _height = 0;
    unsigned _colorFormat = 0;
    unsigned _depthFormat = 0;
    float _contentScaleFactor = 1.0f;
    bool _closeRequested = false;
    bool _mouseDown = false;
    // Bit b: mouse button b (0 left, 1 right, 2 middle) is held.
    unsigned _buttonsHeld = 0;
    KeyHandler _keyHandler;
    MouseHandler _mouseHandler;
};

} // namespace talp
