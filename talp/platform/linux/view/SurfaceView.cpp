/*
 * Opens the drawing surface, either an X11 window with a GLX or EGL context or a headless
 * framebuffer, and turns X events into engine input. A window tries GLX before EGL, and only
 * automatic mode falls back from a window to headless. One backend is in use after create:
 * makeCurrent and swapBuffers test _headless, then _glxContext, and take EGL as the remainder.
 * pollEvents drains the X queue and sends left-button touches through handOver to the GLView,
 * while mouse and key actions go to the installed handlers.
 */
#include "talp/platform/linux/view/SurfaceView.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "talp/foundation/Log.h"
#include "talp/platform/FrameHost.h"
#include "talp/platform/GLExtensions.h"
#include "talp/platform/GLView.h"
#include "talp/platform/linux/GLContextEGL.h"
#include "talp/platform/linux/view/KeyCodes.h"

// X11 last: its macros (None, Bool, Status) clash with engine names.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

namespace talp {

namespace {
// The platform hands over at most this many touches per call; more go in further calls.
constexpr size_t kTouchesPerCall = 10;
// The mouse is one finger.
constexpr intptr_t kMouseTouchId = 1;
// X numbers the buttons 1 left, 2 middle, 3 right; the wheel is buttons 4 to 7.
constexpr int kButtonIndexOfX[] = {-1, 0, 2, 1};

// GLX, opened at run time: the window prefers it to EGL, as Mesa's GLX presents a
// software-drawn frame through shared memory where its EGL sends every frame's pixels down
// the X socket (a copy in the program, two in the server). The values are GLX's own.
using GLXFBConfigP = void*;
constexpr int kGlxDoubleBuffer = 5, kGlxRedSize = 8, kGlxGreenSize = 9, kGlxBlueSize = 10, kGlxAlphaSize = 11,
              kGlxDepthSize = 12, kGlxStencilSize = 13, kGlxDrawableType = 0x8010, kGlxRenderType = 0x8011,
              kGlxWindowBit = 1, kGlxRgbaBit = 1, kGlxContextMajor = 0x2091, kGlxContextMinor = 0x2092,
              kGlxProfileMask = 0x9126, kGlxEs2ProfileBit = 4;
// A null pointer means the function was not found. initGlxWindow refuses GLX without the ones it
// needs; getCurrentContext, getCurrentDrawable and the two swap interval functions may stay null,
// and their users test them first.
struct GlxApi
{
    GLXFBConfigP* (*chooseFBConfig)(Display*, int, const int*, int*) = nullptr;
    XVisualInfo* (*getVisualFromFBConfig)(Display*, GLXFBConfigP) = nullptr;
    void* (*getProcAddress)(const unsigned char*) = nullptr;
    const char* (*queryExtensionsString)(Display*, int) = nullptr;
    Bool (*makeCurrent)(Display*, unsigned long, void*) = nullptr;
    void* (*getCurrentContext)() = nullptr;
    unsigned long (*getCurrentDrawable)() = nullptr;
    void (*destroyContext)(Display*, void*) = nullptr;
    void (*swapBuffers)(Display*, unsigned long) = nullptr;
    void* (*createContextAttribs)(Display*, GLXFBConfigP, void*, Bool, const int*) = nullptr;
    void (*swapIntervalEXT)(Display*, unsigned long, int) = nullptr;
    int (*swapIntervalMESA)(unsigned) = nullptr;
};

// The table is filled once, on the first call, and kept for the process. The library is not
// closed, so the pointers stay good; if it cannot be opened, every entry stays null and the window
// turns to EGL.
const GlxApi* glxApi()
{
    static const GlxApi api = [] {
        GlxApi a;
        void* lib = dlopen("libGLX.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (!lib) return a;
        a.chooseFBConfig = reinterpret_cast<decltype(a.chooseFBConfig)>(dlsym(lib, "glXChooseFBConfig"));
        a.getVisualFromFBConfig =
            reinterpret_cast<decltype(a.getVisualFromFBConfig)>(dlsym(lib, "glXGetVisualFromFBConfig"));
        a.getProcAddress = reinterpret_cast<decltype(a.getProcAddress)>(dlsym(lib, "glXGetProcAddressARB"));
        a.queryExtensionsString =
            reinterpret_cast<decltype(a.queryExtensionsString)>(dlsym(lib, "glXQueryExtensionsString"));
        a.makeCurrent = reinterpret_cast<decltype(a.makeCurrent)>(dlsym(lib, "glXMakeCurrent"));
        a.getCurrentContext = reinterpret_cast<decltype(a.getCurrentContext)>(dlsym(lib, "glXGetCurrentContext"));
        a.getCurrentDrawable = reinterpret_cast<decltype(a.getCurrentDrawable)>(dlsym(lib, "glXGetCurrentDrawable"));
        a.destroyContext = reinterpret_cast<decltype(a.destroyContext)>(dlsym(lib, "glXDestroyContext"));
        a.swapBuffers = reinterpret_cast<decltype(a.swapBuffers)>(dlsym(lib, "glXSwapBuffers"));
        if (a.getProcAddress) {
            auto proc = [&a](const char* name) {
                return a.getProcAddress(reinterpret_cast<const unsigned char*>(name));
            };
            a.createContextAttribs =
                reinterpret_cast<decltype(a.createContextAttribs)>(proc("glXCreateContextAttribsARB"));
            a.swapIntervalEXT = reinterpret_cast<decltype(a.swapIntervalEXT)>(proc("glXSwapIntervalEXT"));
            a.swapIntervalMESA = reinterpret_cast<decltype(a.swapIntervalMESA)>(proc("glXSwapIntervalMESA"));
        }
        return a;
    }();
    return &api;
}
} // namespace

// Answers null for a size that is not positive, or when no surface could be made. Mode::Window
// never falls back; Automatic tries a window only if DISPLAY is set and not empty. The caller owns
// the result.
std::unique_ptr<SurfaceView> SurfaceView::create(int width, int height, Mode mode, unsigned colorFormat,
                                                 unsigned depthFormat, const std::string& title)
{
    if (width <= 0 || height <= 0) {
        talp::logError("SurfaceView: invalid size %dx%d", width, height);
        return nullptr;
    }
    std::unique_ptr<SurfaceView> view(new SurfaceView());
    view->_colorFormat = colorFormat;
    view->_depthFormat = depthFormat;

    const char* display = std::getenv("DISPLAY");
    const bool wantWindow = mode == Mode::Window || (mode == Mode::Automatic && display && *display);
    if (wantWindow) {
        if (view->initWindow(width, height, title)) return view;
        // A failed attempt can leave a display, a context or a window behind. Clearing them here
        // keeps the headless view from polling X events, since pollEvents works whenever _xDisplay
        // is set.
        view->destroyWindow();
        if (mode == Mode::Window) return nullptr;
        talp::log("SurfaceView: no window could be opened; drawing headless");
    }
    if (!view->initHeadless(width, height)) return nullptr;
    return view;
}

SurfaceView::~SurfaceView()
{
    destroyWindow();
    _headless.reset();
}

bool SurfaceView::initHeadless(int width, int height)
{
    // The headless context always has 8-bit colour, 24-bit depth and 8-bit stencil.
    _headless = GLContextEGL::create(width, height, GLContextEGL::Target::Framebuffer);
    if (!_headless) return false;
    _width = width;
    _height = height;
    return true;
}

// Only a headless surface can be resized; for a window, or if the framebuffer refuses, it answers
// false and the recorded size stays as it was.
bool SurfaceView::resizeHeadless(int width, int height)
{
    if (!_headless || !_headless->resizeFramebuffer(width, height)) return false;
    _width = width;
    _height = height;
    return true;
}

// On failure the handles made so far stay in the members, and create calls destroyWindow to free
// them. That is why each handle is stored as soon as it is known to be good, before the next step
// that can fail.
bool SurfaceView::initWindow(int width, int height, const std::string& title)
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    _xDisplay = dpy;
    if (initGlxWindow(width, height, title)) return true;

    EGLDisplay egl = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(dpy));
    if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, nullptr, nullptr)) {
        return talp::refuse("SurfaceView: no EGL display on the X server");
    }
    _eglDisplay = egl;
    eglBindAPI(EGL_OPENGL_ES_API);

    // Any colour format but RGB565 asks for 8 bits a channel. The defaults of GLViewImpl, RGB565
    // with DEPTH_COMPONENT16, ask for 5/6/5/0 colour, 16 depth and no stencil; DEPTH24_STENCIL8
    // asks for 24 and 8, and a depth format of 0 for neither.
    const bool rgba8 = _colorFormat != GL_RGB565;
    const bool packedDepth = _depthFormat == GL_DEPTH24_STENCIL8_OES;
    const EGLint attribs[] = {EGL_SURFACE_TYPE,
                              EGL_WINDOW_BIT,
                              EGL_RENDERABLE_TYPE,
                              EGL_OPENGL_ES2_BIT,
                              EGL_RED_SIZE,
                              rgba8 ? 8 : 5,
                              EGL_GREEN_SIZE,
                              rgba8 ? 8 : 6,
                              EGL_BLUE_SIZE,
                              rgba8 ? 8 : 5,
                              EGL_ALPHA_SIZE,
                              rgba8 ? 8 : 0,
                              EGL_DEPTH_SIZE,
                              packedDepth ? 24 : (_depthFormat ? 16 : 0),
                              EGL_STENCIL_SIZE,
                              packedDepth ? 8 : 0,
                              EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(egl, attribs, &config, 1, &count) || count == 0) {
        return talp::refuse("SurfaceView: no EGL configuration for the window");
    }
    EGLint visualId = 0;
    eglGetConfigAttrib(egl, config, EGL_NATIVE_VISUAL_ID, &visualId);

    // The window must have the visual the EGL configuration names, or eglCreateWindowSurface can
    // refuse it as a mismatch. The screen's default visual and depth serve if no visual of that id
    // is found.
    XVisualInfo templ;
    std::memset(&templ, 0, sizeof(templ));
    templ.visualid = static_cast<VisualID>(visualId);
    int visuals = 0;
    XVisualInfo* info = XGetVisualInfo(dpy, VisualIDMask, &templ, &visuals);
    const int screen = DefaultScreen(dpy);
    Visual* visual = info ? info->visual : DefaultVisual(dpy, screen);
    const int depth = info ? info->depth : DefaultDepth(dpy, screen);

    const bool made = createXWindow(visual, depth, width, height, title);
    if (info) XFree(info);
    if (!made) return false;

    EGLSurface surface = eglCreateWindowSurface(egl, config, static_cast<EGLNativeWindowType>(_window), nullptr);
    if (surface == EGL_NO_SURFACE) {
        talp::logError("SurfaceView: eglCreateWindowSurface failed (0x%x)", eglGetError());
        return false;
    }
    _eglSurface = surface;
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(egl, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        talp::logError("SurfaceView: OpenGL ES 2.0 is required (eglCreateContext failed, 0x%x)", eglGetError());
        return false;
    }
    _eglContext = context;
    if (!eglMakeCurrent(egl, surface, surface, context)) {
        talp::logError("SurfaceView: eglMakeCurrent failed (0x%x)", eglGetError());
        return false;
    }
    // The frame driver keeps the pace; a blocking swap would halve it.
    eglSwapInterval(egl, 0);
    GLContextEGL::loadExtensions();
    _width = width;
    _height = height;
    GLenum error = glGetError();
    if (error != GL_NO_ERROR) talp::logError("OpenGL error 0x%04X in %s %d\n", error, __FILE__, __LINE__);
    return true;
}

// Needs _xDisplay to be open. Answers false without leaving a context or window of its own, so
// initWindow can go on to EGL on the same connection. The context is made before the window, so a
// refused OpenGL ES 2.0 context costs no window.
bool SurfaceView::initGlxWindow(int width, int height, const std::string& title)
{
    Display* dpy = static_cast<Display*>(_xDisplay);
    const GlxApi* glx = glxApi();
    if (!glx->chooseFBConfig || !glx->getVisualFromFBConfig || !glx->queryExtensionsString || !glx->makeCurrent ||
        !glx->destroyContext || !glx->swapBuffers || !glx->createContextAttribs)
        return false;
    const int screen = DefaultScreen(dpy);
    if (!GLContextEGL::hasToken(glx->queryExtensionsString(dpy, screen), "GLX_EXT_create_context_es2_profile"))
        return false;
    const bool rgba8 = _colorFormat != GL_RGB565;
    const bool packedDepth = _depthFormat == GL_DEPTH24_STENCIL8_OES;
    const int attribs[] = {kGlxDrawableType,
                           kGlxWindowBit,
                           kGlxRenderType,
                           kGlxRgbaBit,
                           kGlxDoubleBuffer,
                           True,
                           kGlxRedSize,
                           rgba8 ? 8 : 5,
                           kGlxGreenSize,
                           rgba8 ? 8 : 6,
                           kGlxBlueSize,
                           rgba8 ? 8 : 5,
                           kGlxAlphaSize,
                           rgba8 ? 8 : 0,
                           kGlxDepthSize,
                           packedDepth ? 24 : (_depthFormat ? 16 : 0),
                           kGlxStencilSize,
                           packedDepth ? 8 : 0,
                           None};
    int count = 0;
    GLXFBConfigP* configs = glx->chooseFBConfig(dpy, screen, attribs, &count);
    if (!configs || count == 0) {
        if (configs) XFree(configs);
        return false;
    }
    // GLX lists the best match first. The array is the caller's to free, but the configuration
    // handle in it stays valid after XFree, so it is copied out first.
    GLXFBConfigP config = configs[0];
    XFree(configs);
    XVisualInfo* info = glx->getVisualFromFBConfig(dpy, config);
    if (!info) return false;
    const int contextAttribs[] = {kGlxContextMajor, 2, kGlxContextMinor, 0, kGlxProfileMask, kGlxEs2ProfileBit, None};
    // A refused context comes as an X error, whose default handler would end the program:
    // here it only means falling back to EGL.
    XSync(dpy, False);
    // The sync before this line sends earlier errors to the old handler; the one after the context
    // call brings in its error while the quiet handler is still set. The handler is shared by the
    // whole process, so it is put back at once.
    int (*previousHandler)(Display*, XErrorEvent*) = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    void* context = glx->createContextAttribs(dpy, config, nullptr, True, contextAttribs);
    XSync(dpy, False);
    XSetErrorHandler(previousHandler);
    if (!context) {
        XFree(info);
        return false;
    }
    const bool made = createXWindow(info->visual, info->depth, width, height, title);
    XFree(info);
    // Undoes both the context and the window. Setting _window to 0 matters: the EGL attempt makes
    // its own window, and destroyWindow must not destroy this one a second time.
    if (!made || !glx->makeCurrent(dpy, _window, context)) {
        glx->destroyContext(dpy, context);
        if (_window) XDestroyWindow(dpy, static_cast<Window>(_window));
        _window = 0;
        return false;
    }
    _glxContext = context;
    // The frame driver keeps the pace; a blocking swap would halve it.
    if (glx->swapIntervalEXT)
        glx->swapIntervalEXT(dpy, _window, 0);
    else if (glx->swapIntervalMESA)
        glx->swapIntervalMESA(0);
    GLContextEGL::loadExtensions();
    _width = width;
    _height = height;
    GLenum error = glGetError();
    if (error != GL_NO_ERROR) talp::logError("OpenGL error 0x%04X in %s %d\n", error, __FILE__, __LINE__);
    return true;
}

// Serves both GLX and EGL, which pass the visual their configuration needs. Sets _window on
// success and answers false if no window was made; the callers see to its removal if a later step
// fails.
bool SurfaceView::createXWindow(void* visual, int depth, int width, int height, const std::string& title)
{
    Display* dpy = static_cast<Display*>(_xDisplay);
    XSetWindowAttributes swa;
    std::memset(&swa, 0, sizeof(swa));
    swa.colormap = XCreateColormap(dpy, RootWindow(dpy, DefaultScreen(dpy)), static_cast<Visual*>(visual), AllocNone);
    // ClientMessage and MappingNotify, which pollEvents also handles, need no bit here: X delivers
    // them whatever the mask.
    swa.event_mask =
        ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask;
    Window win = XCreateWindow(dpy, RootWindow(dpy, DefaultScreen(dpy)), 0, 0, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 0, depth, InputOutput, static_cast<Visual*>(visual),
                               CWColormap | CWEventMask, &swa);
    if (!win) return false;
    _window = win;

    // The surface keeps its size: the engine lays out once for the frame size.
    XSizeHints hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.flags = PMinSize | PMaxSize;
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    XSetWMNormalHints(dpy, win, &hints);
    XStoreName(dpy, win, title.c_str());
    // Joining this protocol makes the window manager send a ClientMessage when the user closes the
    // window, instead of cutting the connection. The atom is kept so pollEvents can recognise that
    // message and set _closeRequested.
    Atom deleteAtom = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, win, &deleteAtom, 1);
    _deleteAtom = deleteAtom;
    // A held key then repeats as presses alone, without a release before each.
    Bool repeatDetectable = False;
    XkbSetDetectableAutoRepeat(dpy, True, &repeatDetectable);
    if (!repeatDetectable) talp::log("SurfaceView: the X server reports a held key as releases and presses");
    XMapWindow(dpy, win);
    XFlush(dpy);

    return true;
}

// Can run on a half-made window and more than once, as create and then the destructor do: each
// handle is tested before use and cleared afterwards. The order goes from context to surface to
// window to connection, since each rests on the next.
void SurfaceView::destroyWindow()
{
    EGLDisplay egl = static_cast<EGLDisplay>(_eglDisplay);
    if (egl) {
        // A context that is still current is only marked for deletion, so it is released first.
        eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (_eglContext) eglDestroyContext(egl, static_cast<EGLContext>(_eglContext));
        if (_eglSurface) eglDestroySurface(egl, static_cast<EGLSurface>(_eglSurface));
        eglTerminate(egl);
    }
    _eglDisplay = _eglContext = _eglSurface = nullptr;
    Display* dpy = static_cast<Display*>(_xDisplay);
    if (dpy && _glxContext) {
        glxApi()->makeCurrent(dpy, 0, nullptr);
        glxApi()->destroyContext(dpy, _glxContext);
    }
    _glxContext = nullptr;
    if (dpy) {
        if (_window) XDestroyWindow(dpy, static_cast<Window>(_window));
        XCloseDisplay(dpy);
    }
    _xDisplay = nullptr;
    _window = 0;
}

// Answers whether the surface's context is current when it returns. The headless path also binds
// its framebuffer on each call, so a different framebuffer left bound by earlier drawing does not
// carry over into the next frame.
bool SurfaceView::makeCurrent()
{
    if (_headless) {
        if (!_headless->makeCurrent()) return false;
        glBindFramebuffer(GL_FRAMEBUFFER, _headless->getFramebuffer());
        return true;
    }
    // Made current again every frame: asked of the dispatch library's own record first, as the
    // call itself checks the process for a fork each time (a system call) even when nothing
    // changes.
    if (_glxContext) {
        const GlxApi* glx = glxApi();
        if (glx->getCurrentContext && glx->getCurrentDrawable && glx->getCurrentContext() == _glxContext &&
            glx->getCurrentDrawable() == _window)
            return true;
        return glx->makeCurrent(static_cast<Display*>(_xDisplay), _window, _glxContext) == True;
    }
    EGLSurface surface = static_cast<EGLSurface>(_eglSurface);
    if (eglGetCurrentContext() == static_cast<EGLContext>(_eglContext) && eglGetCurrentSurface(EGL_DRAW) == surface &&
        eglGetCurrentSurface(EGL_READ) == surface)
        return true;
    return eglMakeCurrent(static_cast<EGLDisplay>(_eglDisplay), surface, surface,
                          static_cast<EGLContext>(_eglContext)) == EGL_TRUE;
}

void SurfaceView::swapBuffers()
{
    if (_headless) {
        _headless->swapBuffers();
        return;
    }
    if (_glxContext) {
        glxApi()->swapBuffers(static_cast<Display*>(_xDisplay), _window);
        return;
    }
    eglSwapBuffers(static_cast<EGLDisplay>(_eglDisplay), static_cast<EGLSurface>(_eglSurface));
}

// For a window the bytes are RGBA, four a pixel: 960×640 gives 2,457,600. They come from the
// framebuffer bound in the current context, so makeCurrent has to come first, and rows start at
// the bottom, as OpenGL counts y upward. A window read with no area answers an empty vector.
std::vector<uint8_t> SurfaceView::readPixels(int x, int y, int width, int height)
{
    if (_headless) return _headless->readPixels(x, y, width, height);
    std::vector<uint8_t> pixels;
    if (width <= 0 || height <= 0) return pixels;
    pixels.resize(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Returns once the queue is empty and does not wait for input, as XNextEvent is called only while
// XPending reports an event. A headless surface has no display and returns at once. Handlers and
// touches run inside this call, on the caller's thread.
void SurfaceView::pollEvents()
{
    Display* dpy = static_cast<Display*>(_xDisplay);
    if (!dpy) return;
    while (XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        // Touches are divided by the scale here and multiplied again in handOver: at scale 2 a
        // pixel x of 300 becomes 150 and reaches the GLView as 300. Mouse actions carry the window
        // pixels unscaled.
        const float scale = _contentScaleFactor > 0 ? _contentScaleFactor : 1.0f;
        switch (event.type) {
        case ButtonPress:
        case ButtonRelease:
            handleButton(event.type == ButtonPress, event.xbutton.button, event.xbutton.x, event.xbutton.y);
            break;
        case MotionNotify: {
            if (_mouseDown) touchesMoved({{kMouseTouchId, event.xmotion.x / scale, event.xmotion.y / scale}});
            if (!_mouseHandler) break;
            MouseAction move;
            move.kind = MouseAction::Kind::Move;
            // A move names one held button, the lowest index first: with right (1) and middle (2)
            // held, _buttonsHeld is 6 and the move gets 1. The loop ends once move.button is no
            // longer negative.
            for (int b = 0; b < 3 && move.button < 0; ++b) {
                if (_buttonsHeld & (1u << b)) move.button = b;
            }
            move.x = float(event.xmotion.x);
            move.y = float(event.xmotion.y);
            _mouseHandler(move);
            break;
        }
        case KeyPress:
        case KeyRelease:
            handleKey(&event.xkey, event.type == KeyPress);
            break;
        case MappingNotify:
            // A program that remaps keys to type a symbol (as input tools do) changes the
            // mapping just before the key: the cached one would type the old symbol.
            XRefreshKeyboardMapping(&event.xmapping);
            break;
        case ClientMessage:
            if (static_cast<unsigned long>(event.xclient.data.l[0]) == _deleteAtom) _closeRequested = true;
            break;
        default:
            break;
        }
    }
}

// One X button event can give two results: a touch for the left button and a mouse action for the
// handler. _mouseDown keeps touches paired, so a second press, or a release without a press,
// starts or ends nothing.
void SurfaceView::handleButton(bool pressed, unsigned button, int x, int y)
{
    const float scale = _contentScaleFactor > 0 ? _contentScaleFactor : 1.0f;
    if (button == Button1 && pressed && !_mouseDown) {
        _mouseDown = true;
        touchesBegan({{kMouseTouchId, x / scale, y / scale}});
    } else if (button == Button1 && !pressed && _mouseDown) {
        _mouseDown = false;
        touchesEnded({{kMouseTouchId, x / scale, y / scale}});
    }
    if (!_mouseHandler) return;
    MouseAction action;
    action.x = float(x);
    action.y = float(y);
    if (button >= Button1 && button <= Button3) {
        // The table swaps middle and right: X button 3 gives index 1, so a right press sets bit 1
        // (value 2) in _buttonsHeld and its release clears it. Entry 0 of the table is not
        // reached, as Button1 is 1.
        action.button = kButtonIndexOfX[button];
        action.kind = pressed ? MouseAction::Kind::Down : MouseAction::Kind::Up;
        if (pressed)
            _buttonsHeld |= 1u << action.button;
        else
            _buttonsHeld &= ~(1u << action.button);
    } else if (button >= 4 && button <= 7) {
        // Each wheel step is a press and a release; the press stands for the step.
        if (!pressed) return;
        action.kind = MouseAction::Kind::Scroll;
        if (button == 4) action.scrollY = -1;
        if (button == 5) action.scrollY = 1;
        if (button == 6) action.scrollX = -1;
        if (button == 7) action.scrollX = 1;
    } else {
        return;
    }
    _mouseHandler(action);
}

// Does nothing until a handler is set. For Shift with the A key the code comes from the unshifted
// symbol and is 65, while latin1Text holds "A" and keysym the shifted symbol. A release fills in
// only the key code, so only presses type.
void SurfaceView::handleKey(void* xkeyEvent, bool pressed)
{
    if (!_keyHandler) return;
    auto* xkey = static_cast<XKeyEvent*>(xkeyEvent);
    KeyStroke stroke;
    stroke.pressed = pressed;
    // The unshifted symbol names the key whatever the modifiers.
    stroke.keyCode = keyCodeForKeysym(XLookupKeysym(xkey, 0));
    if (pressed) {
        char text[32];
        KeySym keysym = 0;
        // XLookupString answers the number of bytes and adds no terminator, so the text is taken
        // by length. Keys that type nothing, such as Shift, give 0 and an empty string.
        const int n = XLookupString(xkey, text, sizeof text, &keysym, nullptr);
        stroke.keysym = keysym;
        stroke.latin1Text.assign(text, n > 0 ? size_t(n) : 0);
    }
    _keyHandler(stroke);
}

// Touches are dropped while there is no frame host or no GL view. Otherwise they go in order in
// groups of at most ten: 23 touches make calls of 10, 10 and 3, and an empty list makes none.
void SurfaceView::handOver(Phase phase, const std::vector<TouchPoint>& touches)
{
    FrameHost* host = FrameHost::get();
    GLView* glview = host ? host->getOpenGLView() : nullptr;
    if (!glview) return;
    const float scale = _contentScaleFactor;
    for (size_t start = 0; start < touches.size(); start += kTouchesPerCall) {
        const size_t n = std::min(kTouchesPerCall, touches.size() - start);
        intptr_t ids[kTouchesPerCall];
        float xs[kTouchesPerCall];
        float ys[kTouchesPerCall];
        for (size_t i = 0; i < n; ++i) {
            ids[i] = touches[start + i].id;
            xs[i] = touches[start + i].x * scale;
            ys[i] = touches[start + i].y * scale;
        }
        const int count = static_cast<int>(n);
        switch (phase) {
        case Phase::Began:
            glview->handleTouchesBegin(count, ids, xs, ys);
            break;
        case Phase::Moved:
            glview->handleTouchesMove(count, ids, xs, ys);
            break;
        case Phase::Ended:
            glview->handleTouchesEnd(count, ids, xs, ys);
            break;
        case Phase::Cancelled:
            glview->handleTouchesCancel(count, ids, xs, ys);
            break;
        }
    }
}

// This and the next three differ only in the phase they pass. Positions are expected already
// divided by the content scale factor, as handOver multiplies them by it.
void SurfaceView::touchesBegan(const std::vector<TouchPoint>& touches)
{
    handOver(Phase::Began, touches);
}
void SurfaceView::touchesMoved(const std::vector<TouchPoint>& touches)
{
    handOver(Phase::Moved, touches);
}
void SurfaceView::touchesEnded(const std::vector<TouchPoint>& touches)
{
    handOver(Phase::Ended, touches);
}
void SurfaceView::touchesCancelled(const std::vector<TouchPoint>& touches)
{
    handOver(Phase::Cancelled, touches);
}

} // namespace talp
