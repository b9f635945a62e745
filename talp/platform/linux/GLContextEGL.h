// Headless OpenGL ES 2.0 context on EGL (Mesa): a surfaceless display with
// either a pbuffer or an offscreen framebuffer object as the drawing target.
// Stands in for the platform GL surface where no window system is present.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace talp {

class GLContextEGL
{
public:
    enum class Target
    {
        Automatic,   // pbuffer when the display offers one, else a framebuffer object
        Pbuffer,     // window-system framebuffer 0 backed by a pbuffer surface
        Framebuffer, // surfaceless context drawing into a framebuffer object
    };

    // Colour 8/8/8/8, depth 24, stencil 8, as the application asks for.
    // Logs and answers null when no context can be made.
    static std::unique_ptr<GLContextEGL> create(int width, int height, Target target = Target::Automatic);
    ~GLContextEGL();

    GLContextEGL(const GLContextEGL&) = delete;
    GLContextEGL& operator=(const GLContextEGL&) = delete;

    bool makeCurrent();
    void swapBuffers();
    // Binds the drawing target (the framebuffer object or framebuffer 0) and a full viewport.
    void bindDrawTarget();

    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    // Gives the framebuffer object a new size (its contents are lost); false with a pbuffer.
    bool resizeFramebuffer(int width, int height);
    Target getTarget() const { return _target; }
    // GL name of the framebuffer that stands for the screen (0 with a pbuffer).
    unsigned getFramebuffer() const { return _fbo; }

    // RGBA bytes of the given rectangle of the drawing target, rows bottom-up as GL reads them.
    std::vector<uint8_t> readPixels(int x, int y, int width, int height);
    // One pixel as 0xRRGGBBAA.
    uint32_t readPixel(int x, int y);

    // Whether a space-separated extension list names the given extension exactly.
    static bool hasToken(const char* list, const char* name);
    // Fills the glext entry points from the current context, only those whose
    // extension it lists (eglGetProcAddress may hand out stubs for anything).
    static void loadExtensions();

private:
    GLContextEGL() = default;
    bool init(int width, int height, Target target);
    bool createFramebuffer();
    void destroy();

    void* _display = nullptr;
    void* _config = nullptr;
    void* _context = nullptr;
    void* _surface = nullptr;
    unsigned _fbo = 0;
    unsigned _colorRenderbuffer = 0;
    unsigned _depthRenderbuffer = 0;
    int _width = 0;
    int _height = 0;
    Target _target = Target::Automatic;
};

} // namespace talp
