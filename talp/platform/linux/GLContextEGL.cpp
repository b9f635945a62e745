/*
 * Creates an OpenGL ES 2.0 context through EGL that draws offscreen, either into a pbuffer surface
 * or into a framebuffer object on a surfaceless context. init opens the display, picks a
 * configuration, makes the context and its target, then loads extension functions and binds the
 * target. Handles are stored as they are made, so destroy can release a half-built context.
 * Drawing and reading go through _fbo, which is 0 for a pbuffer and so means the surface's own
 * framebuffer.
 */
#include "talp/platform/linux/GLContextEGL.h"

#include "talp/foundation/Log.h"
#include "talp/platform/GLExtensions.h"
#include "talp/platform/Viewport.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

namespace talp {

// Matches whole names in a space-separated list, because one extension's name can begin another's:
// "GL_OES_depth_texture" must not be found inside "GL_OES_depth_texture_cube_map", where the next
// character is '_'. A null list has no tokens, which covers a failed EGL or GL query.
bool GLContextEGL::hasToken(const char* list, const char* name)
{
    if (!list) return false;
    const size_t n = strlen(name);
    for (const char* p = list; (p = strstr(p, name)) != nullptr; p += n) {
        const bool startOk = p == list || p[-1] == ' ';
        const bool endOk = p[n] == '\0' || p[n] == ' ';
        if (startOk && endOk) return true;
    }
    return false;
}

// Needs a current context, since glGetString reads from it. The pointers live outside this class,
// so they are cleared first; otherwise a context without an extension would keep the functions
// loaded for an earlier one.
void GLContextEGL::loadExtensions()
{
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    using namespace glext;
    genVertexArraysOES = nullptr;
    bindVertexArrayOES = nullptr;
    deleteVertexArraysOES = nullptr;
    isVertexArrayOES = nullptr;
    mapBufferOES = nullptr;
    unmapBufferOES = nullptr;
    // The extension string decides, because eglGetProcAddress may return a non-null pointer for a
    // function the context does not support.
    if (hasToken(ext, "GL_OES_vertex_array_object")) {
        genVertexArraysOES = reinterpret_cast<PFNGLGENVERTEXARRAYSOESPROC>(eglGetProcAddress("glGenVertexArraysOES"));
        bindVertexArrayOES = reinterpret_cast<PFNGLBINDVERTEXARRAYOESPROC>(eglGetProcAddress("glBindVertexArrayOES"));
        deleteVertexArraysOES =
            reinterpret_cast<PFNGLDELETEVERTEXARRAYSOESPROC>(eglGetProcAddress("glDeleteVertexArraysOES"));
        isVertexArrayOES = reinterpret_cast<PFNGLISVERTEXARRAYOESPROC>(eglGetProcAddress("glIsVertexArrayOES"));
    }
    if (hasToken(ext, "GL_OES_mapbuffer")) {
        mapBufferOES = reinterpret_cast<PFNGLMAPBUFFEROESPROC>(eglGetProcAddress("glMapBufferOES"));
        unmapBufferOES = reinterpret_cast<PFNGLUNMAPBUFFEROESPROC>(eglGetProcAddress("glUnmapBufferOES"));
    }
}

namespace {

EGLDisplay openDisplay()
{
    // Asking without a display yields the client extensions, or null where EGL has no such query.
    const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // The surfaceless platform is tried first because it needs no window system. If it is not
    // offered or gives no display, the default display is used.
    if (GLContextEGL::hasToken(clientExt, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay) {
            EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (d != EGL_NO_DISPLAY) return d;
        }
    }
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

} // namespace

std::unique_ptr<GLContextEGL> GLContextEGL::create(int width, int height, Target target)
{
    std::unique_ptr<GLContextEGL> ctx(new GLContextEGL());
    // On failure ctx goes out of scope here, and its destructor releases whatever init had already
    // made.
    if (!ctx->init(width, height, target)) return nullptr;
    return ctx;
}

GLContextEGL::~GLContextEGL()
{
    destroy();
}

bool GLContextEGL::init(int width, int height, Target target)
{
    if (width <= 0 || height <= 0) {
        talp::logError("GLContextEGL: invalid size %dx%d", width, height);
        return false;
    }
    _width = width;
    _height = height;

    EGLDisplay display = openDisplay();
    if (display == EGL_NO_DISPLAY) {
        return talp::refuse("GLContextEGL: no EGL display");
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        talp::logError("GLContextEGL: eglInitialize failed (0x%x)", eglGetError());
        return false;
    }
    // Stored only once initialization has succeeded; until then destroy sees a null display and
    // does nothing.
    _display = display;
    // The bound API is per-thread state that decides which kind of context eglCreateContext makes,
    // so it is set first.
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        return talp::refuse("GLContextEGL: OpenGL ES is not available (0x%x)", eglGetError());
    }

    const bool canSurfaceless = hasToken(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
    // Target::Framebuffer skips the pbuffer, Target::Pbuffer insists on it, and any other target
    // tries it and falls back to a framebuffer if the display supports surfaceless contexts.
    bool usePbuffer = target != Target::Framebuffer;

    EGLConfig config = nullptr;
    EGLint count = 0;
    if (usePbuffer) {
        const EGLint attrs[] = {EGL_SURFACE_TYPE,
                                EGL_PBUFFER_BIT,
                                EGL_RENDERABLE_TYPE,
                                EGL_OPENGL_ES2_BIT,
                                EGL_RED_SIZE,
                                8,
                                EGL_GREEN_SIZE,
                                8,
                                EGL_BLUE_SIZE,
                                8,
                                EGL_ALPHA_SIZE,
                                8,
                                EGL_DEPTH_SIZE,
                                24,
                                EGL_STENCIL_SIZE,
                                8,
                                EGL_NONE};
        // eglChooseConfig can succeed with no match, so the count is tested as well. The sizes in
        // the list are minimums.
        if (!eglChooseConfig(display, attrs, &config, 1, &count) || count < 1) {
            if (target == Target::Pbuffer || !canSurfaceless) {
                return talp::refuse("GLContextEGL: no pbuffer configuration for OpenGL ES 2.0");
            }
            usePbuffer = false;
        }
    }
    if (!usePbuffer) {
        if (!canSurfaceless) {
            return talp::refuse("GLContextEGL: the display supports neither pbuffers nor surfaceless contexts");
        }
        // A surface type of 0 asks for no surface support; left out, it would default to window
        // support, which a display without windows may not offer. No color or depth sizes are
        // needed, as the renderbuffers supply those.
        const EGLint attrs[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
        if (!eglChooseConfig(display, attrs, &config, 1, &count) || count < 1) {
            return talp::refuse("GLContextEGL: no configuration for OpenGL ES 2.0");
        }
    }
    _config = config;

    const EGLint contextAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttrs);
    if (context == EGL_NO_CONTEXT) {
        talp::logError("GLContextEGL: eglCreateContext failed (0x%x)", eglGetError());
        return false;
    }
    _context = context;

    if (usePbuffer) {
        const EGLint surfaceAttrs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttrs);
        if (surface == EGL_NO_SURFACE) {
            talp::logError("GLContextEGL: eglCreatePbufferSurface failed (0x%x)", eglGetError());
            return false;
        }
        _surface = surface;
        // Records which kind was really made, since resizeFramebuffer and the steps below depend
        // on it and not on the request.
        _target = Target::Pbuffer;
    } else {
        _target = Target::Framebuffer;
    }

    // The context must be current before the GL calls that follow. The framebuffer has to exist
    // before bindDrawTarget binds it.
    if (!makeCurrent()) return false;
    if (_target == Target::Framebuffer && !createFramebuffer()) return false;
    loadExtensions();
    bindDrawTarget();
    return true;
}

// Builds the color and depth storage at _width by _height and leaves _fbo bound. It overwrites the
// stored names, so older objects must be deleted before it is called again.
bool GLContextEGL::createFramebuffer()
{
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // GL_RGBA4 is a renderbuffer format that core ES 2.0 guarantees, at 4 bits per channel; the
    // 8-bit one needs the extension.
    const GLenum colorFormat = hasToken(ext, "GL_OES_rgb8_rgba8") ? GL_RGBA8_OES : GL_RGBA4;
    glGenFramebuffers(1, &_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
    glGenRenderbuffers(1, &_colorRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, _colorRenderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, colorFormat, _width, _height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _colorRenderbuffer);
    glGenRenderbuffers(1, &_depthRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, _depthRenderbuffer);
    if (hasToken(ext, "GL_OES_packed_depth_stencil")) {
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, _width, _height);
        // ES 2.0 has no combined attachment point, so the one packed renderbuffer is attached
        // twice, for depth and for stencil.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthRenderbuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthRenderbuffer);
    } else {
        // Without the packed format there is a 16-bit depth buffer and no stencil.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, _width, _height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthRenderbuffer);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        return talp::refuse("GLContextEGL: framebuffer incomplete (0x%x)", status);
    }
    return true;
}

// Replaces the framebuffer with a new one, so its old contents are lost. A pbuffer context or a
// size that is not positive is refused before anything is deleted. The context is made current
// first because the deletions act on the current one.
bool GLContextEGL::resizeFramebuffer(int width, int height)
{
    if (_target != Target::Framebuffer || width <= 0 || height <= 0 || !makeCurrent()) return false;
    glDeleteFramebuffers(1, &_fbo);
    glDeleteRenderbuffers(1, &_colorRenderbuffer);
    glDeleteRenderbuffers(1, &_depthRenderbuffer);
    _fbo = _colorRenderbuffer = _depthRenderbuffer = 0;
    _width = width;
    _height = height;
    if (!createFramebuffer()) return false;
    bindDrawTarget();
    return true;
}

void GLContextEGL::destroy()
{
    EGLDisplay display = static_cast<EGLDisplay>(_display);
    if (!display) return;
    // GL objects can be deleted only while their context is current. If that fails, the deletions
    // are skipped and the EGL objects are still released.
    if (_context && eglMakeCurrent(display, static_cast<EGLSurface>(_surface), static_cast<EGLSurface>(_surface),
                                   static_cast<EGLContext>(_context))) {
        if (_fbo) glDeleteFramebuffers(1, &_fbo);
        if (_colorRenderbuffer) glDeleteRenderbuffers(1, &_colorRenderbuffer);
        if (_depthRenderbuffer) glDeleteRenderbuffers(1, &_depthRenderbuffer);
    }
    // Released before being destroyed, because EGL keeps a context or surface alive for as long as
    // it is current.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (_surface) eglDestroySurface(display, static_cast<EGLSurface>(_surface));
    if (_context) eglDestroyContext(display, static_cast<EGLContext>(_context));
    // The display is shared by every context of the process; terminating it
    // here would pull it from under another live context.
    _surface = nullptr;
    _context = nullptr;
    // A null display makes a second destroy, such as the destructor's after an explicit call,
    // return at once.
    _display = nullptr;
    _fbo = _colorRenderbuffer = _depthRenderbuffer = 0;
}

bool GLContextEGL::makeCurrent()
{
    // With no surface the context is bound surfaceless, and drawing then needs the framebuffer
    // object.
    EGLSurface surface = _surface ? static_cast<EGLSurface>(_surface) : EGL_NO_SURFACE;
    if (!eglMakeCurrent(static_cast<EGLDisplay>(_display), surface, surface, static_cast<EGLContext>(_context))) {
        talp::logError("GLContextEGL: eglMakeCurrent failed (0x%x)", eglGetError());
        return false;
    }
    return true;
}

void GLContextEGL::swapBuffers()
{
    if (_surface) {
        eglSwapBuffers(static_cast<EGLDisplay>(_display), static_cast<EGLSurface>(_surface));
    } else {
        // Nothing presents an offscreen frame, so nothing would make the driver wait for it:
        // with only a flush, frames queue up (memory grows, frame times lie).
        glFinish();
    }
}

// Makes the whole target the drawing area. The viewport goes through viewport::set, so the stored
// rectangle stays in step with GL's and no guard band applies.
void GLContextEGL::bindDrawTarget()
{
    glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
    viewport::set(0, 0, _width, _height);
}

// Returns tightly packed RGBA bytes, bottom row first as GL reads them, or an empty vector for a
// size that is not positive. The context must be current. The caller's framebuffer binding is put
// back, while the pack alignment stays at 1.
std::vector<uint8_t> GLContextEGL::readPixels(int x, int y, int width, int height)
{
    std::vector<uint8_t> pixels;
    if (width <= 0 || height <= 0) return pixels;
    // The cast comes first so that the product is computed in size_t and not in int; a 2 by 3 area
    // takes 24 bytes.
    pixels.resize(static_cast<size_t>(width) * height * 4);
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    return pixels;
}

uint32_t GLContextEGL::readPixel(int x, int y)
{
    const std::vector<uint8_t> p = readPixels(x, y, 1, 1);
    // Packs red into the highest byte and alpha into the lowest: 255, 128, 0, 255 gives
    // 0xFF8000FF. A 1 by 1 read always returns four bytes, so the indexing holds.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

} // namespace talp
