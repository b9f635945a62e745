/*
 * Ties one owned SurfaceView to the engine's GLView interface. The create functions all meet in
 * createWithSurfaceView, which takes the surface, copies its pixel size into the frame size and
 * hooks its key and mouse handlers to the view. pollEvents then drives those handlers, which pass
 * input on to the soft keyboard and the GLView base. The statics for formats, surface mode and
 * default size are shared by the whole process and read when a surface is made, so they must be
 * set before a view is created.
 */
#include "talp/platform/linux/view/GLViewImpl.h"

#include <new>

#include "talp/foundation/Log.h"
#include "talp/platform/GLExtensions.h"
#include "talp/platform/linux/view/DirectorCaller.h"

namespace talp {

namespace {
unsigned s_pixelFormat = GL_RGB565;
unsigned s_depthFormat = GL_DEPTH_COMPONENT16;
SurfaceView::Mode s_surfaceMode = SurfaceView::Mode::Automatic;
int s_defaultWidth = 960;
int s_defaultHeight = 640;
} // namespace

// Changes a format only on an exact match: 8/8/8/8 colour bits select RGBA8, while 8/8/8/0 leaves
// the colour format as it stood. Depth needs 24 together with stencil 8, so 24/0 changes nothing.
void GLViewImpl::convertContextAttrs()
{
    const GLContextAttrs attrs = GLView::getGLContextAttrs();
    if (attrs.redBits == 8 && attrs.greenBits == 8 && attrs.blueBits == 8 && attrs.alphaBits == 8) {
        s_pixelFormat = GL_RGBA8_OES;
    }
    if (attrs.depthBits == 24 && attrs.stencilBits == 8) s_depthFormat = GL_DEPTH24_STENCIL8_OES;
}

unsigned GLViewImpl::getPixelFormat()
{
    return s_pixelFormat;
}
unsigned GLViewImpl::getDepthFormat()
{
    return s_depthFormat;
}

void GLViewImpl::setSurfaceMode(SurfaceView::Mode mode)
{
    s_surfaceMode = mode;
}

void GLViewImpl::setDefaultFrameSize(int width, int height)
{
    if (width > 0 && height > 0) {
        s_defaultWidth = width;
        s_defaultHeight = height;
    }
}

GLViewImpl* GLViewImpl::createWithSurfaceView(std::unique_ptr<SurfaceView> surfaceView)
{
    if (!surfaceView) return nullptr;
    auto* view = new (std::nothrow) GLViewImpl();
    if (!view) return nullptr;
    view->_surfaceView = std::move(surfaceView);
    view->setFrameSize(static_cast<float>(view->_surfaceView->getWidth()),
                       static_cast<float>(view->_surfaceView->getHeight()));
    view->_softKeyboard.reset(new (std::nothrow) SoftKeyboard(view));
    // The handlers keep a bare pointer to the view, which holds because the view owns the surface
    // that stores them.
    view->_surfaceView->setKeyHandler([view](const SurfaceView::KeyStroke& key) { view->handleKey(key); });
    view->_surfaceView->setMouseHandler([view](const SurfaceView::MouseAction& action) { view->handleMouse(action); });
    view->autorelease();
    return view;
}

GLViewImpl* GLViewImpl::createWithSize(const std::string& viewName, int width, int height)
{
    // Has to run before the surface is made, as the call below reads the two formats it sets.
    convertContextAttrs();
    auto surface = SurfaceView::create(width, height, s_surfaceMode, s_pixelFormat, s_depthFormat,
                                       viewName.empty() ? "corvane_halder" : viewName);
    if (!surface) {
        return talp::refuse("GLViewImpl: no surface for the view \"%s\"", viewName.c_str());
    }
    surface->makeCurrent();
    return createWithSurfaceView(std::move(surface));
}

GLViewImpl* GLViewImpl::create(const std::string& viewName)
{
    return createWithSize(viewName, s_defaultWidth, s_defaultHeight);
}

GLViewImpl* GLViewImpl::createWithFullScreen(const std::string& viewName)
{
    return createWithSize(viewName, s_defaultWidth, s_defaultHeight);
}

GLViewImpl* GLViewImpl::createWithRect(const std::string& viewName, const Rect& rect, float /*frameZoomFactor*/)
{
    return createWithSize(viewName, static_cast<int>(rect.size.width), static_cast<int>(rect.size.height));
}

GLViewImpl::~GLViewImpl() = default;

// The loop stops first so that no frame runs on a surface already gone, and release() comes last
// because it may delete this object. Surface methods called after the reset find a null pointer
// and do nothing or answer a default.
void GLViewImpl::end()
{
    DirectorCaller::destroy();
    _surfaceView.reset();
    release();
}

void GLViewImpl::handleKey(const SurfaceView::KeyStroke& key)
{
    // Text input and keyboard listeners both hear a key, as on a device with a keyboard.
    if (key.pressed && _softKeyboard) _softKeyboard->deliverKey(key.keysym, key.latin1Text);
    if (key.keyCode != 0) GLView::handleKey(key.keyCode, key.pressed);
}

void GLViewImpl::handleMouse(const SurfaceView::MouseAction& action)
{
    using Kind = SurfaceView::MouseAction::Kind;
    // A kind matched by none of the tests below stays a move.
    MouseInput kind = MouseInput::Move;
    if (action.kind == Kind::Down) kind = MouseInput::Down;
    if (action.kind == Kind::Up) kind = MouseInput::Up;
    if (action.kind == Kind::Scroll) kind = MouseInput::Scroll;
    GLView::handleMouse(kind, action.x, action.y, action.button, action.scrollX, action.scrollY);
}

void GLViewImpl::swapBuffers()
{
    if (_surfaceView) _surfaceView->swapBuffers();
}

void GLViewImpl::setIMEKeyboardState(bool open)
{
    if (!_softKeyboard) return;
    if (open)
        _softKeyboard->showKeyboard();
    else
        _softKeyboard->hideKeyboard();
}

bool GLViewImpl::windowShouldClose()
{
    return _surfaceView && _surfaceView->isCloseRequested();
}

void GLViewImpl::pollEvents()
{
    if (_surfaceView) _surfaceView->pollEvents();
}

bool GLViewImpl::setContentScaleFactor(float scaleFactor)
{
    _scaleX = _scaleY = scaleFactor;
    if (_surfaceView) _surfaceView->setContentScaleFactor(scaleFactor);
    return true;
}

float GLViewImpl::getContentScaleFactor() const
{
    return _surfaceView ? _surfaceView->getContentScaleFactor() : 1.0f;
}

} // namespace talp
